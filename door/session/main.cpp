// plebix: the poll door's entry point.
#include "door/session/startup.h"

int main(int argc, char** argv) { return plebix::run_door(argc, argv); }
