// plbcfg: asks the sysop for a node's settings and writes the node's
// configuration file, "plb" + node + ".cfg", in the current directory.
// Takes no arguments but -help and -version (in any case, also with two
// dashes), which answer and end with exit code 0; any other argument is refused
// with the usage, before anything is asked or written. Exit codes: 0 written,
// 1 a wrong argument, 2 the file could not be written, 4 the sysop kept the
// node's existing file.

#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>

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

constexpr const char* k_usage =
    "Usage: plbcfg [-help | -version]\n"
    "Asks for a node's settings and writes its configuration file, plb<node>.cfg,\n"
    "in the current directory. Run it in the door's directory, once per node.\n"
    "  -help, --help, -h  this text\n"
    "  -version           the program's version\n"
    "Exit codes: 0 written, 1 a wrong argument, 2 the file could not be written,\n"
    "4 the node's existing file was kept.\n";

enum class Request { Dialogue, Help, Version, Refused };

bool is_one_of(const char* arg, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (::strcasecmp(arg, name) == 0) return true;
  }
  return false;
}

// Every argument must be one of ours, or none is acted on: a mistyped option
// never runs the dialogue and writes a blank file. Of help and version, the
// first one given answers.
Request request_of(int argc, char** argv, const char*& refused) {
  Request request = Request::Dialogue;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const char* arg = argv[i];
    Request asked = Request::Refused;
    if (is_one_of(arg, {"-help", "--help", "-h", "-?"})) asked = Request::Help;
    if (is_one_of(arg, {"-version", "--version"})) asked = Request::Version;
    if (asked == Request::Refused) {
      refused = arg;
      return Request::Refused;
    }
    if (request == Request::Dialogue) request = asked;
  }
  return request;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard output must not become the
  // configuration file.
  if (!plebix::kit::ensure_standard_descriptors()) return 2;
  const char* refused = "";
  switch (request_of(argc, argv, refused)) {
    case Request::Dialogue:
      break;
    case Request::Help:
      std::fputs(k_usage, stdout);
      return 0;
    case Request::Version:
      std::fputs("plbcfg " PLEBIX_VERSION "\n", stdout);
      return 0;
    case Request::Refused:
      std::fprintf(stderr, "plbcfg: unknown argument: %s\n", refused);
      std::fputs(k_usage, stderr);
      return 1;
  }
  install_signal_handlers();
  plebix::config::TerminalConsole console(STDIN_FILENO, STDOUT_FILENO);
  const int code = plebix::config::run_dialogue(console);
  return code;
}
