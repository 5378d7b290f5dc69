/*
 * Turns the command line into an Options value or one line of error text, and holds the help text.
 * parse_options walks the arguments once, applies options as it meets them and sets other words
 * aside, so options may stand before or after the command. Only when the walk has ended are the
 * words read: the first is the command, a second is the question's number. An error comes back
 * with no options, so a caller tests options before using it.
 */
#include "net/options.h"

#include <string_view>
#include <vector>

#include "door/text/characters.h"

namespace plebix::net {

namespace {

// Takes one or two leading dashes in any case, so -wait, --wait and --WAIT all match "wait". A
// lone "-" is no option; "--" leaves an empty name, which equals none of the names asked for.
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

// Reads plain digits only: a sign, a blank or a letter gives nullopt. At most four characters are
// taken, so n stays at 9999 or below and cannot overflow; with max 3600, "3600" is read, "3601"
// and "00020" are not.
std::optional<int> number_of(std::string_view value, int max) {
  if (value.empty() || value.size() > 4) return std::nullopt;
  int n = 0;
  for (const char c : value) {
    if (!text::is_digit(c)) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n > max) return std::nullopt;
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
    } else if (is_option(arg, "config")) {
      if (!has_value || std::string_view(argv[i + 1]).empty()) return {std::nullopt, "-config needs the configuration file's name"};
      o.config_file = argv[++i];
    } else if (is_option(arg, "wait")) {
      // A missing value and a bad number both end as nullopt and share one error.
      const auto seconds = has_value ? number_of(argv[i + 1], k_max_wait_seconds) : std::nullopt;
      if (!seconds) return {std::nullopt, "-wait needs a number of seconds from 0 to 3600"};
      o.wait_seconds = *seconds;
      ++i;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return {std::nullopt, "unknown option " + std::string(arg)};
    } else {
      positional.emplace_back(arg);
    }
  }
  // Help and version need no command, so they return before the words are looked at. A bad option
  // anywhere on the line has already returned its error by then.
  if (o.help || o.version) return {o, ""};
  if (positional.empty()) return {std::nullopt, "no command given (export, import, run, status, share or withdraw)"};
  const std::string& c = positional[0];
  const bool takes_number = text::equal_ignoring_case(c, "share") || text::equal_ignoring_case(c, "withdraw");
  if (text::equal_ignoring_case(c, "export")) {
    o.command = Command::Export;
  } else if (text::equal_ignoring_case(c, "import")) {
    o.command = Command::Import;
  } else if (text::equal_ignoring_case(c, "run")) {
    o.command = Command::Run;
  } else if (text::equal_ignoring_case(c, "status")) {
    o.command = Command::Status;
  } else if (text::equal_ignoring_case(c, "share")) {
    o.command = Command::Share;
  } else if (text::equal_ignoring_case(c, "withdraw")) {
    o.command = Command::Withdraw;
  } else {
    return {std::nullopt, "unknown command " + c + " (export, import, run, status, share or withdraw)"};
  }
  if (takes_number) {
    if (positional.size() != 2) return {std::nullopt, c + " needs the question's number (1 to 700)"};
    const auto n = number_of(positional[1], 700);
    // number_of lets 0 through, since -wait 0 is valid; question numbers start at 1, so 0 is
    // refused here.
    if (!n || *n == 0) return {std::nullopt, c + " needs the question's number (1 to 700), not " + positional[1]};
    o.record = *n;
  } else if (positional.size() > 1) {
    return {std::nullopt, c + " takes no further argument"};
  }
  return {o, ""};
}

const char* help_text() {
  return "plbnet: the plebix polls shared over an FTN echomail area\n"
         "\n"
         "usage: plbnet [-config FILE] [-wait SECONDS] COMMAND\n"
         "       plbnet -help | -version\n"
         "\n"
         "export      write this board's news into the area for the tosser to send\n"
         "import      read what the tosser has put into the area since the last import\n"
         "run         import, then export\n"
         "status      the shared questions with their local and network votes\n"
         "share N     share question N (as the door's lists count them)\n"
         "withdraw N  withdraw question N of this board from the network\n"
         "\n"
         "-config FILE    the configuration file (default plbnet.cfg)\n"
         "-wait SECONDS   how long to wait while a node holds the question file (default 20)\n"
         "\n"
         "Exit codes: 0 done, 1 bad command line, 2 bad configuration, 3 the question\n"
         "file cannot be used, 4 the message base cannot be used, 5 plbnet's own files\n"
         "cannot be used (or another plbnet runs), 6 no such question.\n";
}

}  // namespace plebix::net
