// plbnet: the door's polls shared over an FTN echomail area. The sysop runs it
// from cron or from the tosser's after-toss step; the door's screens and its two
// poll files stay as they are. Exit codes in commands.h.

#include <langinfo.h>
#include <signal.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "door/kit/clock.h"
#include "door/kit/os/output_file.h"
#include "door/kit/os/standard_descriptors.h"
#include "door/text/regular_file.h"
#include "net/commands.h"
#include "net/config.h"
#include "net/options.h"
#include "plebix_version.h"

namespace {

using namespace plebix;
using namespace plebix::net;

// Whether the sysop's terminal reads UTF-8, as its locale says (LC_ALL, else
// LC_CTYPE, else LANG), as for every Linux program; the program's own locale
// stays "C".
bool terminal_reads_utf8() {
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) utf8 = std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}

class WallClock final : public kit::Clock {
 public:
  kit::TimePoint now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(kit::Ms duration) override { std::this_thread::sleep_for(duration); }
  bool is_real() const override { return true; }
};

extern "C" void end_on_signal(int signal_number) {
  kit::discard_pending_temp_file();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = end_on_signal;
  sigemptyset(&action.sa_mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&action.sa_mask, s);
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(s, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
  (void)kit::ensure_standard_descriptors();
  const ParsedOptions parsed = parse_options(argc, argv);
  if (!parsed.options) {
    std::fprintf(stderr, "plbnet: %s\nplbnet -help shows how to use it.\n", parsed.error.c_str());
    return k_exit_usage;
  }
  const Options& options = *parsed.options;
  if (options.version) {
    std::fputs("plbnet " PLEBIX_VERSION "\n", stdout);
    return k_exit_done;
  }
  if (options.help) {
    std::fputs(help_text(), stdout);
    return k_exit_done;
  }
  install_signal_handlers();

  const text::RegularFile file = text::read_regular_file(options.config_file);
  if (!file.ok()) {
    std::fprintf(stderr, "plbnet: cannot read the configuration file %s\n", options.config_file.c_str());
    return k_exit_config;
  }
  const ConfigResult config = parse_net_config(file.bytes);
  for (const auto& w : config.warnings) std::fprintf(stderr, "plbnet: %s: %s\n", options.config_file.c_str(), w.c_str());
  if (!config.config) {
    for (const auto& e : config.errors) std::fprintf(stderr, "plbnet: %s: %s\n", options.config_file.c_str(), e.c_str());
    return k_exit_config;
  }

  WallClock clock;
  Environment env;
  env.config = *config.config;
  env.clock = &clock;
  env.wait = kit::Ms{static_cast<long long>(options.wait_seconds) * 1000};
  env.now = std::time(nullptr);
  env.utf8_out = terminal_reads_utf8();
  switch (options.command) {
    case Command::Export:
      return command_export(env);
    case Command::Import:
      return command_import(env);
    case Command::Run:
      return command_run(env);
    case Command::Status:
      return command_status(env);
    case Command::Share:
      return command_share(env, options.record);
    case Command::Withdraw:
      return command_withdraw(env, options.record);
  }
  return k_exit_usage;
}
