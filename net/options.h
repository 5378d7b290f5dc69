// plbnet's command line:
//
//   plbnet [-config FILE] [-wait SECONDS] export | import | run | status
//   plbnet [-config FILE] [-wait SECONDS] share N | withdraw N
//   plbnet -help | -version
//
// Options begin with - (or --), in any case, anywhere on the line.
#pragma once

#include <optional>
#include <string>

namespace plebix::net {

inline constexpr const char* k_default_config_file = "plbnet.cfg";
inline constexpr int k_max_wait_seconds = 3600;

enum class Command { Export, Import, Run, Status, Share, Withdraw };

struct Options {
  bool help = false;
  bool version = false;
  Command command = Command::Status;
  int record = 0;  // share, withdraw: the question's number as the door's lists count (1-700)
  std::string config_file = k_default_config_file;
  int wait_seconds = 20;
};

struct ParsedOptions {
  std::optional<Options> options;
  std::string error;
};

[[nodiscard]] ParsedOptions parse_options(int argc, const char* const* argv);
[[nodiscard]] const char* help_text();

}  // namespace plebix::net
