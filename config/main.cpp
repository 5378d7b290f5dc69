// plbcfg: writes a node's configuration file.
int main() { return 0; }
