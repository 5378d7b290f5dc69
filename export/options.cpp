/*
 * Turns the command line into an Options value or a message that says why there is none.
 * parse_options() goes through the arguments once, sets options as it meets them and collects the
 * rest as positionals. Those are counted and read as format and output only after the loop, which
 * is what lets options stand anywhere on the line.
 */
#include "export/options.h"

#include <string_view>
#include <vector>

#include "door/text/characters.h"

namespace plebix::exporter {

namespace {

// Takes off one or two dashes and compares the whole remainder, so --UTF8 matches utf8 but -ut
// does not. A lone dash is not an option.
bool is_option(std::string_view arg, std::string_view name) {
  if (arg.starts_with("--")) {
    arg.remove_prefix(2);
  } else if (arg.starts_with("-") && arg.size() > 1) {
    arg.remove_prefix(1);
  } else {
    return false;
  }
  return text::equal_ignoring_case(arg, name);
}

// The limit of four characters keeps n at 9999 or less, so the sum cannot overflow. "0020" gives
// 20, "00020" is refused for its length, "3601" for its value, and a sign fails the digit test.
std::optional<int> seconds_of(std::string_view value) {
  if (value.empty() || value.size() > 4) return std::nullopt;
  int n = 0;
  for (const char c : value) {
    if (!text::is_digit(c)) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n > k_max_wait_seconds) return std::nullopt;
  return n;
}

}  // namespace

ParsedOptions parse_options(int argc, const char* const* argv) {
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc && argv[i + 1] != nullptr;
    if (is_option(arg, "help") || is_option(arg, "h") || arg == "-?") {
      o.help = true;
    } else if (is_option(arg, "version")) {
      o.version = true;
    } else if (is_option(arg, "utf8")) {
      o.utf8 = true;
    } else if (is_option(arg, "questions")) {
      // The next argument is taken as the name just as it stands, even if it begins with a dash.
      if (!has_value || std::string_view(argv[i + 1]).empty()) {
        return {std::nullopt, "-questions needs the question file's name"};
      }
      o.question_file = argv[++i];
    } else if (is_option(arg, "wait")) {
      const auto seconds = has_value ? seconds_of(argv[i + 1]) : std::nullopt;
      if (!seconds) return {std::nullopt, "-wait needs a number of seconds from 0 to 3600"};
      o.wait_seconds = *seconds;
      // Steps over the value, which would otherwise be taken as a positional on the next round.
      ++i;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return {std::nullopt, "unknown option " + std::string(arg)};
    } else {
      // A lone dash ends up here too, and as the second positional it means standard output.
      positional.emplace_back(arg);
    }
  }
  // Comes before the checks on the positionals so that -help and -version need no format. A bad
  // option still wins, since it has already returned from the loop.
  if (o.help || o.version) return {o, ""};
  if (positional.empty()) return {std::nullopt, "no format given (text, ansi, csv, json or html)"};
  if (positional.size() > 2) return {std::nullopt, "more than a format and one output file given"};
  const auto format = parse_format(positional[0]);
  if (!format) return {std::nullopt, "unknown format " + positional[0] + " (text, ansi, csv, json or html)"};
  o.format = *format;
  if (positional.size() == 2) o.output = positional[1];
  return {o, ""};
}

// The default file name and the 20 seconds are written out in this text, so a change to the
// constants in options.h has to be made here as well.
const char* help_text() {
  return "plbexp: the results of the plebix polls for a bulletin, a web page or a script\n"
         "\n"
         "usage: plbexp FORMAT [OUTPUT] [-utf8] [-questions FILE] [-wait SECONDS]\n"
         "       plbexp -help | -version\n"
         "\n"
         "FORMAT  text  the results tables as plain text (CP437, LF line ends)\n"
         "        ansi  a bulletin screen in the door's colours (CP437, CR LF)\n"
         "        csv   one row per answer (UTF-8, RFC 4180)\n"
         "        json  every question with its answers (UTF-8)\n"
         "        html  a web page of the results tables with bars (UTF-8)\n"
         "OUTPUT  the file to write; it is replaced whole, and only when the export\n"
         "        is complete (through a link, the file it leads to). A device or a\n"
         "        FIFO is written in place. Standard output when left out or -.\n"
         "\n"
         "-utf8            text and ansi in UTF-8 instead of CP437\n"
         "-questions FILE  the question file (default PLB31.QST, in the current directory)\n"
         "-wait SECONDS    how long to wait while a node holds the file, or for a\n"
         "                 FIFO's reader (default 20)\n"
         "\n"
         "Exit codes: 0 written, 1 bad command line, 2 the question file cannot be read,\n"
         "3 the output cannot be written (an old output file is left as it was).\n";
}

}  // namespace plebix::exporter
