// plbcfg: asks the sysop for a node's settings and writes the node's
// configuration file, "plb" + node + ".cfg", in the current directory.
// Takes no arguments but -version (or --version), which prints the version and
// ends with exit code 0; others are ignored. Exit codes: 0 written, 2 the file
// could not be written, 4 the sysop kept the node's existing file.

#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>

#include "config/dialogue.h"
#include "config/terminal_console.h"
#include "door/kit/os/output_file.h"
#include "door/kit/os/standard_descriptors.h"
#include "plebix_version.h"

namespace {

extern "C" void end_on_signal(int signal_number) {
  plebix::config::restore_terminal_now();
  plebix::kit::discard_pending_temp_file();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = end_on_signal;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    sigaddset(&action.sa_mask, signal_number);
  }
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    ::sigaction(signal_number, &action, nullptr);
  }
  // A console that went away must not stop the file from being finished.
  ::signal(SIGPIPE, SIG_IGN);
}

bool asks_for_version(int argc, char** argv) {
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    if (::strcasecmp(argv[i], "-version") == 0 || ::strcasecmp(argv[i], "--version") == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard output must not become the
  // configuration file.
  if (!plebix::kit::ensure_standard_descriptors()) return 2;
  if (asks_for_version(argc, argv)) {
    std::fputs("plbcfg " PLEBIX_VERSION "\n", stdout);
    return 0;
  }
  install_signal_handlers();
  plebix::config::TerminalConsole console(STDIN_FILENO, STDOUT_FILENO);
  const int code = plebix::config::run_dialogue(console);
  return code;
}
