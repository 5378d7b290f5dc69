// The sysop's keyboard in the charset of the sysop's terminal: what the locale
// says that charset is, and the keys decoded to the CP437 the door reads, with
// the keys CP437 cannot give counted for a beep.
#include "door/kit/console/keyboard.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plebix::kit::console {
namespace {

struct Decoded {
  std::string keys;
  std::size_t dropped = 0;
};

// `typed` in pieces, as separate reads of the terminal.
Decoded decode(std::string_view codeset, const std::vector<std::string>& reads) {
  KeyboardDecoder decoder(codeset);
  Decoded d;
  for (const std::string& r : reads) {
    d.dropped += decoder.decode(std::span(reinterpret_cast<const std::uint8_t*>(r.data()), r.size()), d.keys);
  }
  return d;
}

struct Case {
  const char* name;
  const char* codeset;
  std::vector<std::string> reads;
  std::string keys;
  std::size_t dropped;
};

TEST(KeyboardDecoder, TheTerminalsCharactersBecomeCp437AndTheOthersAreDropped) {
  const std::vector<Case> cases = {
      // UTF-8, the usual terminal today.
      {"UTF-8 letters", "UTF-8", {"caf\xc3\xa9 \xc3\xbc" "ber"}, "caf\x82 \x81" "ber", 0},
      {"UTF-8 box and shade", "UTF-8", {"\xe2\x94\x80\xe2\x96\x91"}, "\xc4\xb0", 0},
      {"the euro sign, which CP437 lacks", "UTF-8", {"a\xe2\x82\xac" "b"}, "ab", 1},
      {"an emoji", "UTF-8", {"\xf0\x9f\x98\x80"}, "", 1},
      {"a glyph of CP437's control range (not Ctrl-A)", "UTF-8", {"\xe2\x98\xba"}, "", 1},
      {"malformed: cut short by a key", "UTF-8", {"\xc3" "A"}, "A", 1},
      {"malformed: a lone continuation byte", "UTF-8", {"\xa9"}, "", 1},
      {"split across reads", "UTF-8", {"caf\xc3", "\xa9", "\xe2\x94", "\x80"}, "caf\x82\xc4", 0},
      {"utf8 written another way", "utf8", {"\xc3\xa9"}, "\x82", 0},
      // The sysop keys and the other ASCII keys are the same bytes in every charset.
      {"Alt-C, Ctrl-O H, a cursor key, Esc", "UTF-8", {"\x1b" "c\x0fH\x1b[A\x1b"}, "\x1b" "c\x0fH\x1b[A\x1b", 0},
      {"the same in Latin-1", "ISO-8859-1", {"\x1b" "c\x0fH\x1b[A"}, "\x1b" "c\x0fH\x1b[A", 0},
      // A single-byte charset.
      {"Latin-1 letters", "ISO-8859-1", {"caf\xe9 \xfc" "ber"}, "caf\x82 \x81" "ber", 0},
      {"the currency sign, which CP437 lacks", "ISO-8859-1", {"a\xa4" "b"}, "ab", 1},
      {"the euro sign of Latin-9", "ISO-8859-15", {"\xa4\xe9"}, "\x82", 1},
      // A multi-byte charset other than UTF-8.
      {"GB18030 letters", "GB18030", {"caf\xa8\xa6"}, "caf\x82", 0},
      {"GB18030 split across reads", "GB18030", {"\xa8", "\xa6\xa8", "\xb9"}, "\x82\x81", 0},
      {"GB18030 cut short by Enter", "GB18030", {"\xa8\r"}, "\r", 1},
      // Plain ASCII (the C locale) and a charset this machine does not know.
      {"ASCII", "ANSI_X3.4-1968", {"caf\xc3\xa9!"}, "caf!", 2},
      {"an unknown charset", "NO-SUCH-CHARSET", {"caf\xe9!"}, "caf!", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(c.codeset, c.reads);
    EXPECT_EQ(d.keys, c.keys);
    EXPECT_EQ(d.dropped, c.dropped);
  }
}

TEST(KeyboardDecoder, HoldsTheStartOfACharacterUntilItsRest) {
  for (const char* codeset : {"UTF-8", "GB18030"}) {
    SCOPED_TRACE(codeset);
    KeyboardDecoder decoder(codeset);
    std::string out;
    const std::uint8_t lead = std::string_view(codeset) == "UTF-8" ? 0xC3 : 0xA8;
    EXPECT_EQ(decoder.decode(std::span(&lead, 1), out), 0u);
    EXPECT_TRUE(decoder.pending());
    EXPECT_EQ(out, "");
    const std::uint8_t rest = std::string_view(codeset) == "UTF-8" ? 0xA9 : 0xA6;
    EXPECT_EQ(decoder.decode(std::span(&rest, 1), out), 0u);
    EXPECT_FALSE(decoder.pending());
    EXPECT_EQ(out, "\x82");
  }
}

// The locale variables as a test sets them, put back afterwards.
class Locale {
 public:
  Locale(const char* lc_all, const char* lang = nullptr) {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(name);
      m_saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    if (lc_all != nullptr) ::setenv("LC_ALL", lc_all, 1);
    if (lang != nullptr) ::setenv("LANG", lang, 1);
  }
  ~Locale() {
    for (const auto& [name, value] : m_saved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(TerminalCodeset, IsTheLocalesCodeset) {
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  struct Named {
    const char* lc_all;
    const char* lang;
    const char* codeset;
  };
  for (const Named& n : {
           Named{"C.UTF-8", nullptr, "UTF-8"},
           Named{nullptr, "C.UTF-8", "UTF-8"},
           Named{"C", nullptr, "ANSI_X3.4-1968"},
           Named{"POSIX", "C.UTF-8", "ANSI_X3.4-1968"},  // LC_ALL wins
           Named{nullptr, nullptr, "ANSI_X3.4-1968"},
           // Locales that no machine has installed: the codeset their name says.
           Named{"xx_YY.UTF-8", nullptr, "UTF-8"},
           Named{"xx_YY.ISO-8859-1@euro", nullptr, "ISO-8859-1"},
           Named{"xx_YY", nullptr, "ANSI_X3.4-1968"},
       }) {
    SCOPED_TRACE(std::string(n.lc_all ? n.lc_all : "-") + " " + (n.lang ? n.lang : "-"));
    Locale locale(n.lc_all, n.lang);
    EXPECT_EQ(terminal_codeset(), n.codeset);
    // The process's own locale is as it was.
    EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before);
  }
  EXPECT_TRUE(is_utf8_codeset("UTF-8"));
  EXPECT_TRUE(is_utf8_codeset("utf8"));
  EXPECT_FALSE(is_utf8_codeset("ISO-8859-1"));
}

}  // namespace
}  // namespace plebix::kit::console
