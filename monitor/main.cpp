// plbmon: the sysop's monitor of one node's session (monitor/monitor.h).
#include <cstdio>

#include "monitor/monitor.h"
#include "plebix_version.h"

// Parses first, then acts: the monitor's exit code is returned as the program's own. Version and
// help are answered on standard output without opening a session.
int main(int argc, char** argv) {
  using plebix::monitor::Arguments;
  const Arguments arguments = plebix::monitor::parse_arguments(argc, argv);
  switch (arguments.action) {
    case Arguments::Action::Version:
      std::fputs("plbmon " PLEBIX_VERSION "\n", stdout);
      return 0;
    case Arguments::Action::Help:
      std::fputs(plebix::monitor::k_help_text, stdout);
      return 0;
    case Arguments::Action::Wrong:
      // The complaint goes to standard error, apart from the output of the help and version
      // options.
      std::fprintf(stderr,
                   "plbmon: %s\nusage: plbmon [-d directory] [-r] [-w] node, or plbmon [-d directory] [-l]"
                   " (plbmon -help tells more)\n",
                   arguments.error.c_str());
      return plebix::monitor::k_exit_usage;
    case Arguments::Action::List:
      return plebix::monitor::list(arguments.options);
    case Arguments::Action::Watch:
      // Leaves the switch for the watch call below, which ends the function.
      break;
  }
  return plebix::monitor::watch(arguments.options);
}
