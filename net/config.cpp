/*
 * Turns the text of a configuration file into a NetConfig, or into the list of what is wrong with
 * it. Each line is split into keyword and value and stored in a working copy. Errors are gathered
 * as they come, so one run can report several of them. The copy is handed out only when the whole
 * text gave no error; the accept list filled here is what accepts() later consults.
 */
#include "net/config.h"

#include "door/text/characters.h"
#include "door/text/config_file.h"
#include "net/clean_text.h"

namespace plebix::net {

// Compares in key form, so `key` must come from key_of or be spelt the same way. With accept_all
// off and an empty list nobody is accepted.
bool NetConfig::accepts(const std::string& key) const {
  if (accept_all) return true;
  for (const auto& a : accepted) {
    if (key_of(a) == key) return true;
  }
  return false;
}

ConfigResult parse_net_config(std::string_view text) {
  ConfigResult result;
  NetConfig c;
  bool have_address = false, have_area = false, have_accept = false;
  std::size_t number = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(start, end - start);
    // Moved on before the line is interpreted, so a `continue` further down cannot read the same
    // line again.
    start = end + 1;
    ++number;
    const auto line = text::split_config_line(raw);
    if (!line) {
      if (end == text.size()) break;
      continue;
    }
    const std::string& k = line->keyword;
    const std::string& v = line->value;
    const auto error = [&](const std::string& what) {
      result.errors.push_back("line " + std::to_string(number) + ": " + what);
    };
    // Gives 0 or 1 for the matching word. -1 means the error is already recorded, so callers just
    // leave the default in place.
    const auto choice = [&](std::string_view a, std::string_view b) -> int {
      if (text::equal_ignoring_case(v, a)) return 0;
      if (text::equal_ignoring_case(v, b)) return 1;
      error(k + " takes " + std::string(a) + " or " + std::string(b) + ", not '" + clean_cp437(v, 40) + "'");
      return -1;
    };
    if (k == "DOORDIR") {
      c.door_dir = v.empty() ? "." : v;
    } else if (k == "ADDRESS") {
      const auto a = parse_address(v);
      if (!a) {
        error("Address is no FTN address (zone:net/node[.point][@domain]): '" + clean_cp437(v, 40) + "'");
      } else {
        c.address = *a;
        have_address = true;
      }
    } else if (k == "BOARDNAME") {
      c.board_name = clean_cp437(v, 60);
    } else if (k == "AREAPATH") {
      // The last AreaPath line counts: an empty one takes back a path given earlier.
      c.area_path = v;
      have_area = !v.empty();
    } else if (k == "AREAFORMAT") {
      if (const int n = choice("MSG", "JAM"); n >= 0) c.area_format = n == 0 ? AreaFormat::Msg : AreaFormat::Jam;
    } else if (k == "SHARE") {
      if (const int n = choice("New", "None"); n >= 0) c.share = n == 0 ? ShareMode::New : ShareMode::None;
    } else if (k == "ACCEPTFROM") {
      if (text::equal_ignoring_case(v, "All")) {
        c.accept_all = true;
        have_accept = true;
        continue;
      }
      if (!have_accept) c.accept_all = false;
      have_accept = true;
      // The last AcceptFrom line decides between everyone and the list, while addresses from all
      // such lines add up.
      c.accept_all = false;
      std::string_view rest = v;
      while (!(rest = text::skip_blanks(rest)).empty()) {
        std::size_t n = 0;
        while (n < rest.size() && !text::is_blank(rest[n]) && rest[n] != ',') ++n;
        const std::string_view word = rest.substr(0, n);
        // Drops the word and the one separator after it. "2:999/1, 2:999/2" gives the first
        // address, then the blank is skipped before the second; a doubled comma gives an empty
        // word.
        rest.remove_prefix(n < rest.size() ? n + 1 : n);
        if (word.empty()) continue;
        const auto a = parse_address(word);
        if (!a) {
          error("AcceptFrom holds no address: '" + clean_cp437(word, 40) + "'");
        } else {
          c.accepted.push_back(*a);
        }
      }
    } else if (k == "ACCEPTWITHDRAWALS") {
      if (const int n = choice("Yes", "No"); n >= 0) c.accept_withdrawals = n == 0;
    } else if (k == "CHARSET") {
      // Tested before choice(), which would record an error for the hyphenated spelling.
      if (text::equal_ignoring_case(v, "UTF-8")) {
        c.charset = Charset::Utf8;
      } else if (const int n = choice("CP437", "UTF8"); n >= 0) {
        c.charset = n == 0 ? Charset::Cp437 : Charset::Utf8;
      }
    } else if (k == "LOGFILENAME") {
      c.log_file = v.empty() ? "PLBNET.LOG" : v;
    } else {
      result.warnings.push_back("line " + std::to_string(number) + ": unknown keyword " + clean_cp437(k, 40) +
                                " left alone");
    }
    if (end == text.size()) break;
  }
  // A malformed Address is reported twice, once with its line and once here.
  if (!have_address) result.errors.push_back("no Address: this board's FTN address is needed");
  if (!have_area) result.errors.push_back("no AreaPath: the echo area's message base is needed");
  if (c.board_name.empty()) result.errors.push_back("no BoardName: the board's name is needed for the messages");
  if (result.errors.empty()) result.config = std::move(c);
  return result;
}

}  // namespace plebix::net
