// A UTF-8 caller at the door: at every key, the caller's terminal (libvterm
// decoding UTF-8, fed everything the line carried) shows the same character
// and colour in every cell as the local screen shows from the CP437 bytes,
// through the main menu, the add dialogue, a vote and its results. A question
// typed with accented letters is stored as the same bytes as one a CP437
// caller types.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "door/kit/activity_log_session.h"
#include "door/kit/kit.h"
#include "door/kit/line/charset_probe.h"
#include "door/polls/poll_files.h"
#include "door/polls/records.h"
#include "door/session/main_menu.h"
#include "door/session/shared/settings.h"
#include "door/text/cp437.h"
#include "tests/support/session_fixture.h"
#include "tests/support/vterm_screen.h"

namespace plebix {
namespace {

using namespace std::chrono_literals;
using test::SessionFixture;
using test::VtermScreen;

// The first cell where the two screens differ, or "".
std::string difference(const kit::LocalScreen& local, const VtermScreen& caller) {
  for (int r = 0; r < kit::LocalScreen::k_rows; ++r) {
    for (int c = 0; c < kit::LocalScreen::k_cols; ++c) {
      const kit::Cell& cell = local.cell(r, c);
      const char32_t expected = text::cp437_to_unicode(cell.ch);
      const char32_t shown = caller.character(r, c);
      if (expected != shown || cell.attr != caller.pc_attribute(r, c)) {
        return "row " + std::to_string(r + 1) + " column " + std::to_string(c + 1) + ": local U+" +
               std::to_string(static_cast<unsigned>(expected)) + " attribute " +
               std::to_string(cell.attr) + ", caller U+" + std::to_string(static_cast<unsigned>(shown)) +
               " attribute " + std::to_string(caller.pc_attribute(r, c));
      }
    }
  }
  return "";
}

// The caller's line with a look at the screens whenever a key arrives, before
// the door reads it: the screens as they stood while the door waited for it.
// `input` says how the caller's terminal reads the bytes.
class ComparedLine final : public kit::Connection {
 public:
  ComparedLine(test::ManualClock& clock, VtermScreen::Input input) : m_script(clock), m_input(input) {}
  test::ScriptedConnection& script() { return m_script; }

  bool send(std::span<const std::uint8_t> bytes) override { return m_script.send(bytes); }
  std::optional<std::uint8_t> receive(kit::Ms timeout) override {
    const auto b = m_script.receive(timeout);
    // At each keystroke: a UTF-8 character's later bytes are part of it.
    if (b && (m_input == VtermScreen::Input::Cp437 || (*b & 0xC0) != 0x80)) look();
    return b;
  }
  bool carrier() const override { return m_script.carrier(); }

  // At each key: the local screen, and the caller's terminal fed everything
  // the line carried so far.
  struct Look {
    kit::LocalScreen local;
    std::shared_ptr<VtermScreen> caller;
  };
  std::vector<Look> looks;

 private:
  void look() {
    auto caller = std::make_shared<VtermScreen>(m_input);
    caller->feed(m_script.output());
    looks.push_back({kit::kit().screen, std::move(caller)});
  }

  test::ScriptedConnection m_script;
  VtermScreen::Input m_input;
};

// The first cell where two terminals differ, or "".
std::string difference(const VtermScreen& a, const VtermScreen& b) {
  for (int r = 0; r < kit::LocalScreen::k_rows; ++r) {
    for (int c = 0; c < kit::LocalScreen::k_cols; ++c) {
      if (a.character(r, c) != b.character(r, c) || a.pc_attribute(r, c) != b.pc_attribute(r, c)) {
        return "row " + std::to_string(r + 1) + " column " + std::to_string(c + 1);
      }
    }
  }
  return "";
}

QuestionRecord a_question() {
  QuestionRecord q;
  set_text(q.question, "Caf\x82 or tea \x84 la carte?");
  set_text(q.answers[0], "Caf\x82");
  set_text(q.answers[1], "Th\x82");
  q.answer_count = 2;
  q.votes[0] = 3;
  q.votes[1] = 1;
  q.total_votes = 4;
  set_text(q.author, "Ren\x82 Fran\x87ois");
  return q;
}

// A caller at the main menu in `charset`, with one question on file.
class CallerSession {
 public:
  explicit CallerSession(text::CharsetSetting charset) {
    kit::kit_log_discard();
    reset_session_settings();
    auto& control = kit().control;
    control.charset = charset;
    control.log_enabled = true;
    std::snprintf(control.log_file_name, sizeof control.log_file_name, "%s", "PLB31.LOG");
    std::snprintf(control.program_name, sizeof control.program_name, "%s", "PLeBiX v3.1");
    control.before_exit_hook = log_session_votes;
    auto line = std::make_unique<ComparedLine>(
        m_session.clock(),
        charset == text::CharsetSetting::Utf8 ? VtermScreen::Input::Utf8 : VtermScreen::Input::Cp437);
    m_line = line.get();
    kit().line = std::move(line);
    current_user = {};
    set_text(current_user.name, control.user_name);
    current_user_index = 0;
    const UserBytes user = encode(current_user);
    test::write_file(m_dir / "PLB31.USR", std::string(user.begin(), user.end()));
    const QuestionBytes q = encode(a_question());
    test::write_file(m_dir / "PLB31.QST", std::string(q.begin(), q.end()));
    m_session.run([] { kit::kit_choose_caller_charset(); });
  }
  ~CallerSession() {
    kit::kit_log_discard();
    reset_session_settings();
  }
  CallerSession(const CallerSession&) = delete;
  CallerSession& operator=(const CallerSession&) = delete;

  kit::Kit& kit() { return m_session.kit(); }
  ComparedLine& line() { return *m_line; }
  // One keystroke at a time, 200 ms apart; a UTF-8 character's bytes come
  // together, as a terminal sends them.
  void type(const std::string& keys) {
    for (std::size_t at = 0; at < keys.size();) {
      std::size_t length = 1;
      while (at + length < keys.size() && (static_cast<unsigned char>(keys[at + length]) & 0xC0) == 0x80 &&
             (static_cast<unsigned char>(keys[at]) & 0xC0) == 0xC0) {
        ++length;
      }
      m_line->script().type(keys.substr(at, length), 200ms);
      at += length;
    }
  }
  int run_menu() { return m_session.run([] { run_main_menu(); }); }
  std::string questions() { return test::read_file(m_dir / "PLB31.QST"); }

 private:
  test::TempDir m_dir;
  SessionFixture m_session;
  ComparedLine* m_line = nullptr;
};

// Add "Café über naïve" with two answers, vote on the first question, see the
// results, quit.
std::string dialogue(const std::string& question, const std::string& answer) {
  return "a" + question + "\r" + answer + "\rNon\r\r" "n" "Y" "y"
         "v1" "1\r" "\r" "q" "q\r";
}

// The same keys at the same moments from a CP437 caller and a UTF-8 caller:
// the UTF-8 terminal shows what the CP437 terminal shows, and both local
// screens are the same. Where the CP437 terminal shows what the local screen
// does (everywhere but where the two families of terminals differ: libvterm
// wraps late after column 80), the UTF-8 terminal does too.
TEST(Utf8Caller, EveryScreenShowsTheLocalScreensGlyphsCellByCell) {
  const std::string utf8_keys = dialogue("Caf\xc3\xa9 \xc3\xbc" "ber na\xc3\xafve", "Ja, gr\xc3\xbc\xc3\x9f Gott");
  const std::string cp437_keys = dialogue("Caf\x82 \x81" "ber na\x8bve", "Ja, gr\x81\xe1 Gott");
  CallerSession cp437(text::CharsetSetting::Cp437);
  cp437.type(cp437_keys);
  EXPECT_EQ(cp437.run_menu(), 0);
  CallerSession utf8(text::CharsetSetting::Utf8);
  ASSERT_EQ(utf8.kit().caller_terminal.charset, text::Charset::Utf8);
  utf8.type(utf8_keys);
  EXPECT_EQ(utf8.run_menu(), 0);

  const auto& before = cp437.line().looks;
  const auto& after = utf8.line().looks;
  ASSERT_EQ(after.size(), before.size());
  std::size_t like_local = 0;
  std::string texts;
  for (std::size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE("key " + std::to_string(i + 1) + "\n" + after[i].local.dump_utf8());
    EXPECT_EQ(after[i].local.dump_utf8(), before[i].local.dump_utf8());
    EXPECT_EQ(difference(*after[i].caller, *before[i].caller), "");
    if (difference(after[i].local, *before[i].caller).empty()) {
      ++like_local;
      EXPECT_EQ(difference(after[i].local, *after[i].caller), "");
    }
    for (int r = 0; r < kit::LocalScreen::k_rows; ++r) texts += after[i].local.row_text(r) + "\n";
  }
  // The screens compared were the ones meant: the menu, the add dialogue with
  // the question as typed, the list and the results with their accented letters.
  for (const char* text : {"Quit to the BbS", "Enter Your Question", "Caf\x82 \x81" "ber na\x8bve",
                           "Ja, gr\x81\xe1 Gott", "Caf\x82 or tea \x84 la carte?", "Ren\x82 Fran\x87ois"}) {
    EXPECT_NE(texts.find(text), std::string::npos) << text;
  }
  EXPECT_GT(after.size(), 40u);
  EXPECT_GT(like_local, after.size() / 2);
}

TEST(Utf8Caller, StoresTheSameBytesAsACp437Caller) {
  std::string stored[2];
  for (int i = 0; i < 2; ++i) {
    const bool utf8 = i == 0;
    CallerSession caller(utf8 ? text::CharsetSetting::Utf8 : text::CharsetSetting::Cp437);
    caller.type(utf8 ? dialogue("Caf\xc3\xa9 \xc3\xbc" "ber na\xc3\xafve", "Ja, gr\xc3\xbc\xc3\x9f Gott")
                     : dialogue("Caf\x82 \x81" "ber na\x8bve", "Ja, gr\x81\xe1 Gott"));
    EXPECT_EQ(caller.run_menu(), 0);
    stored[i] = caller.questions();
  }
  ASSERT_EQ(stored[0].size(), 2 * question_layout::k_size);
  EXPECT_EQ(stored[0], stored[1]);
  EXPECT_EQ(stored[0].substr(question_layout::k_size, 16), std::string("Caf\x82 \x81" "ber na\x8bve\0", 16));
}

}  // namespace
}  // namespace plebix
