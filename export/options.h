// plbexp's command line:
//
//   plbexp FORMAT [OUTPUT] [-utf8] [-questions FILE] [-wait SECONDS]
//   plbexp -help | -version
//
// Options begin with - (or --), in any case, anywhere on the line.
#pragma once

#include <optional>
#include <string>

#include "export/formats.h"

namespace plebix::exporter {

inline constexpr const char* k_default_question_file = "PLB31.QST";
inline constexpr int k_default_wait_seconds = 20;
inline constexpr int k_max_wait_seconds = 3600;

struct Options {
  bool help = false;
  bool version = false;
  Format format = Format::Text;
  std::string output;  // empty or "-": standard output
  std::string question_file = k_default_question_file;
  bool utf8 = false;
  int wait_seconds = k_default_wait_seconds;
};

struct ParsedOptions {
  std::optional<Options> options;
  std::string error;  // why there are none, for the message
};

[[nodiscard]] ParsedOptions parse_options(int argc, const char* const* argv);

// The text of -help.
[[nodiscard]] const char* help_text();

}  // namespace plebix::exporter
