// The built door and the caller's charset on a pseudo-terminal: real terminal
// emulators answer the start-up probe (libvterm decoding UTF-8 gets UTF-8, a
// CP437 terminal gets CP437, one that never answers gets CP437 once the wait
// is over), the sysop's setting wins over the probe, keys typed during the
// probe reach the menu, and a UTF-8 caller sees the menu and stores his
// accented question exactly as a CP437 caller does.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "door/kit/line/charset_probe.h"
#include "door/polls/records.h"
#include "tests/e2e/door_host.h"
#include "tests/support/drop_file_samples.h"
#include "tests/support/terminal_models.h"
#include "tests/support/vterm_screen.h"

namespace plebix::test::door_host {
namespace {

const std::string k_question(kit::k_probe_question);
const std::string k_erase(kit::k_probe_erase);

// A terminal that answers nothing: a pipe to a program, a viewer.
struct SilentTerminal {
  std::string receive(std::string_view) { return {}; }
};

// The door on a pty with `terminal` at the other end: everything the door
// writes goes to the terminal, and what the terminal answers goes back.
template <typename Terminal>
class Served {
 public:
  Served(const std::vector<std::string>& args, Terminal& terminal)
      : m_door(door_on_pty(args)), m_terminal(terminal) {}

  PtyChild& door() { return *m_door; }
  // Serves the terminal until the door's bytes hold `text`.
  bool until(const std::string& text, Ms timeout = 20s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      serve();
      if (contains(m_door->output(), text)) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      m_door->read_until("\x01\x02never", 20ms);
    }
  }
  // Serves the terminal until `text` appears after what was seen so far, in
  // the bytes or in the visible text (the door's own texts have a colour
  // change at every letter).
  bool next(const std::string& text, Ms timeout = 20s) {
    const std::size_t from = m_door->output().size();
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      serve();
      const std::string since = m_door->output().substr(from);
      if (contains(since, text) || contains(visible_text(since), text)) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      m_door->read_until("\x01\x02never", 20ms);
    }
  }
  void send(const std::string& keys) { m_door->send(keys); }
  std::optional<int> wait_exit(Ms timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      serve();
      if (auto code = m_door->wait_exit(20ms)) return code;
    }
    return std::nullopt;
  }

 private:
  void serve() {
    const std::string& out = m_door->output();
    if (m_fed >= out.size()) return;
    const std::string replies = m_terminal.receive(std::string_view(out).substr(m_fed));
    m_fed = out.size();
    if (!replies.empty()) m_door->send(replies);
  }

  std::unique_ptr<PtyChild> m_door;
  Terminal& m_terminal;
  std::size_t m_fed = 0;
};

class CallerCharset : public ::testing::Test {
 protected:
  CallerCharset() {
    write_file(dir / "DOOR.SYS", door_sys());
    write_file(dir / "plb1.cfg", "Node 1\r\n");
  }
  TempDir dir;
};

// The first cell where the two terminals differ, or "".
std::string difference(const VtermScreen& a, const VtermScreen& b) {
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      if (a.character(r, c) != b.character(r, c) || a.pc_attribute(r, c) != b.pc_attribute(r, c)) {
        return "row " + std::to_string(r + 1) + " column " + std::to_string(c + 1);
      }
    }
  }
  return "";
}

// The door's bytes up to and including the first `marker`.
std::string up_to(const std::string& out, const std::string& marker) {
  const std::size_t at = out.find(marker);
  return at == std::string::npos ? out : out.substr(0, at + marker.size());
}

TEST_F(CallerCharset, LibvtermAnswersAndGetsTheMenuInUtf8AsACp437TerminalShowsIt) {
  Utf8Terminal utf8;
  Served<Utf8Terminal> caller({"plb1.cfg"}, utf8);
  ASSERT_TRUE(caller.until(k_menu_ready)) << visible_text(caller.door().output());
  // The same session with a terminal that keeps quiet: CP437.
  SilentTerminal silent;
  Served<SilentTerminal> other({"plb1.cfg"}, silent);
  ASSERT_TRUE(other.until(k_menu_ready)) << visible_text(other.door().output());

  const std::string utf8_bytes = up_to(caller.door().output(), k_menu_ready);
  const std::string cp437_bytes = up_to(other.door().output(), k_menu_ready);
  EXPECT_TRUE(contains(utf8_bytes, "\xe2\x96\x88")) << "the art's full blocks in UTF-8";
  EXPECT_TRUE(contains(cp437_bytes, "\xdb"));
  EXPECT_FALSE(contains(cp437_bytes, "\xe2\x96\x88"));
  VtermScreen utf8_screen(VtermScreen::Input::Utf8);
  utf8_screen.feed(utf8_bytes);
  VtermScreen cp437_screen(VtermScreen::Input::Cp437);
  cp437_screen.feed(cp437_bytes);
  EXPECT_EQ(difference(utf8_screen, cp437_screen), "");
  EXPECT_EQ(utf8_screen.character(11, 5), U'┌');
  caller.send("q");
  ASSERT_TRUE(caller.next("ENTER"));
  caller.send("\r");
  EXPECT_EQ(caller.wait_exit(10s), 0);
}

TEST_F(CallerCharset, ACp437TerminalAnswersAndGetsCp437) {
  Cp437Terminal cp437;
  Served<Cp437Terminal> caller({"plb1.cfg"}, cp437);
  ASSERT_TRUE(caller.until(k_menu_ready)) << visible_text(caller.door().output());
  const std::string& out = caller.door().output();
  // Both questions went out (the size was asked), and the menu in CP437.
  EXPECT_TRUE(contains(out, k_question));
  EXPECT_TRUE(contains(out, "\x1b[255;255H\x1b[6n"));
  EXPECT_TRUE(contains(out, "\xdb"));
  EXPECT_FALSE(contains(out, "\xe2\x96\x88"));
  EXPECT_EQ(cp437.screen().cell(11, 5).ch, 0xDA);  // ┌
}

TEST_F(CallerCharset, NoAnswerGivesCp437AfterTheWait) {
  SilentTerminal silent;
  Served<SilentTerminal> caller({"plb1.cfg"}, silent);
  ASSERT_TRUE(caller.until(k_question));
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(caller.until(k_question + k_erase));
  const auto erased = std::chrono::steady_clock::now();
  ASSERT_TRUE(caller.until(k_menu_ready));
  EXPECT_TRUE(contains(caller.door().output(), "\xdb"));
  // Half a second, and not much more even on a busy machine.
  EXPECT_LT(erased - asked, 5s);
  // Nothing of the probe is left on a CP437 terminal's screen.
  VtermScreen screen(VtermScreen::Input::Cp437);
  screen.feed(up_to(caller.door().output(), k_question + k_erase));
  for (int c = 0; c < 80; ++c) EXPECT_EQ(screen.character(0, c), U' ') << c;
}

TEST_F(CallerCharset, TheSettingWinsOverTheProbe) {
  struct Case {
    std::vector<std::string> args;
    std::string config;
    bool utf8;
  };
  const std::vector<Case> cases = {
      {{"plb1.cfg", "-CHARSET", "CP437"}, "Node 1\r\n", false},
      {{"plb1.cfg", "-CHARSET", "UTF8"}, "Node 1\r\n", true},
      {{"plb1.cfg"}, "Node 1\r\nCharset UTF-8\r\n", true},
      {{"plb1.cfg", "-CHARSET", "UTF8"}, "Node 1\r\nCharset CP437\r\n", false},
  };
  for (const Case& c : cases) {
    write_file(dir / "plb1.cfg", c.config);
    Utf8Terminal utf8;  // would answer UTF-8 if it were asked
    Served<Utf8Terminal> caller(c.args, utf8);
    ASSERT_TRUE(caller.until(k_menu_ready)) << c.config;
    const std::string& out = caller.door().output();
    EXPECT_FALSE(contains(out, "\x1b[6n")) << c.config;
    EXPECT_EQ(contains(out, "\xe2\x96\x88"), c.utf8) << c.config;
    EXPECT_EQ(contains(out, "\xdb"), !c.utf8) << c.config;
  }
}

// Q typed while the probe waits for its answer reaches the menu.
TEST_F(CallerCharset, KeysTypedDuringTheProbeReachTheMenu) {
  SilentTerminal silent;
  Served<SilentTerminal> caller({"plb1.cfg"}, silent);
  ASSERT_TRUE(caller.until(k_question));
  caller.send("q");
  ASSERT_TRUE(caller.until("ENTER")) << visible_text(caller.door().output());
  caller.send("\r");
  EXPECT_EQ(caller.wait_exit(10s), 0);
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", session_log("Walter Hensley", "Exiting door with errorlevel 0")));
}

// "Café über naïve" with two answers, added by a caller on libvterm (UTF-8),
// by one on a CP437 terminal, and by a UTF-8 terminal's keys on a line the
// probe found CP437 (a host that translates the door's output for the caller's
// terminal but passes the keys on untranslated): the same record on file.
TEST_F(CallerCharset, AUtf8CallersQuestionIsStoredAsACp437CallersIs) {
  std::string stored[3];
  for (int i = 0; i < 3; ++i) {
    std::filesystem::remove(dir / "PLB31.QST");
    std::filesystem::remove(dir / "PLB31.USR");
    const bool utf8 = i == 0;
    const bool utf8_keys = i != 1;
    const std::string question = utf8_keys ? "Caf\xc3\xa9 \xc3\xbc" "ber na\xc3\xafve" : "Caf\x82 \x81" "ber na\x8bve";
    const std::string answer = utf8_keys ? "Gr\xc3\xbc\xc3\x9f Gott" : "Gr\x81\xe1 Gott";
    Utf8Terminal utf8_terminal;
    Cp437Terminal cp437_terminal;
    auto add = [&](auto& caller) {
      ASSERT_TRUE(caller.until(k_menu_ready)) << visible_text(caller.door().output());
      caller.send("a");
      ASSERT_TRUE(caller.next("blank line cancels"));
      caller.send(question + "\r");
      ASSERT_TRUE(caller.next("blank line when done"));
      for (const std::string& a : {answer, std::string("Nein")}) {
        caller.send(a + "\r");
        ASSERT_TRUE(caller.next(":")) << visible_text(caller.door().output());
      }
      caller.send("\r");
      ASSERT_TRUE(caller.next("Anonymous"));
      caller.send("n");
      ASSERT_TRUE(caller.next("own options"));
      caller.send("Y");
      ASSERT_TRUE(caller.next("save this new question"));
      caller.send("y");
      ASSERT_TRUE(caller.next(k_menu_ready)) << visible_text(caller.door().output());
      caller.send("q");
      ASSERT_TRUE(caller.next("ENTER"));
      caller.send("\r");
      EXPECT_EQ(caller.wait_exit(10s), 0);
    };
    if (utf8) {
      Served<Utf8Terminal> caller({"plb1.cfg"}, utf8_terminal);
      add(caller);
      // The echo came back in UTF-8.
      EXPECT_TRUE(contains(caller.door().output(), "Caf\xc3\xa9 \xc3\xbc" "ber na\xc3\xafve"));
    } else {
      Served<Cp437Terminal> caller({"plb1.cfg"}, cp437_terminal);
      add(caller);
      // The echo is the door's CP437, UTF-8 keys or not.
      EXPECT_TRUE(contains(caller.door().output(), "Caf\x82 \x81" "ber na\x8bve"));
    }
    stored[i] = read_file(dir / "PLB31.QST");
  }
  ASSERT_EQ(stored[0].size(), question_layout::k_size);
  EXPECT_EQ(stored[0], stored[1]);
  EXPECT_EQ(stored[2], stored[1]);
  EXPECT_EQ(stored[0].substr(0, 16), std::string("Caf\x82 \x81" "ber na\x8bve\0", 16));
}

}  // namespace
}  // namespace plebix::test::door_host
