// The built door at its main menu, as a caller with a DOOR.SYS drop file meets it
// over a pseudo-terminal and over pipes; the menu as a terminal draws it; the
// reset; the first argument; the user file at start-up.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "door/polls/records.h"
#include "door/session/art.h"
#include "tests/support/door_output.h"
#include "tests/support/menu_layout.h"
#include "tests/support/pty_child.h"
#include "tests/support/session_fixture.h"
#include "tests/support/vterm_screen.h"

namespace plebix::test {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;
namespace fs = std::filesystem;

// How long any one step may take; generous, since the machine may be busy.
constexpr Ms k_deadline = 20s;
const std::string k_door = PLEBIX_BINARY;
const fs::path k_samples = fs::path(PLEBIX_SOURCE_DIR) / "tests/data/dropfiles";
const std::string k_caller = "Walter Hensley";  // the sample DOOR.SYS's caller
// The tests count whole copies of these bytes in the output to know how many times the door has
// drawn its menu.
const std::string k_menu_art = art::menu_screen();
const std::string k_user_file_message = "Unable to access user file. File may be locked or full.\n\r";
// Matched byte for byte with a bare LF between the two lines, so output in which the terminal had
// turned LF into CR LF would not match.
const std::string k_config_message =
    "PLeBiX v3.1: Unable to access configuration file.\n"
    "Use the -HELP command line option for help, or -LOCAL for local mode.\n";
const std::string k_drop_file_message =
    "PLeBiX v3.1: Unable to read door information (drop) file.\n"
    "Use the -HELP command line option for help, or -LOCAL for local mode.\n";

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// Overlapping matches count too, because the search resumes one byte after each hit: "aa" is found
// twice in "aaa".
std::size_t count_of(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// The door on plain pipes, as a "stdio" host starts it.
class PipeChild {
 public:
  // The first element of argv is the program's path, which execv takes as it stands without a PATH
  // search. If the exec fails, the child ends with 127 and wait_exit() reports that code.
  explicit PipeChild(const std::vector<std::string>& argv) {
    ::signal(SIGPIPE, SIG_IGN);  // a write after the door ended must not end the test
    int to_door[2];
    int from_door[2];
    if (::pipe(to_door) != 0 || ::pipe(from_door) != 0) throw std::runtime_error("pipe");
    // Built before the fork, so the child has only descriptors to arrange and execv to call. The
    // pointers lead into the caller's strings, which must live until the fork.
    std::vector<char*> av;
    for (const auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(to_door[0], 0);
      ::dup2(from_door[1], 1);
      ::close(to_door[0]);
      ::close(to_door[1]);
      ::close(from_door[0]);
      ::close(from_door[1]);
      ::execv(av[0], av.data());
      ::_exit(127);
    }
    ::close(to_door[0]);
    ::close(from_door[1]);
    // The parent keeps one end of each pipe. Its copy of the door's writing end is closed above;
    // while that stayed open, read() in pump() could not report end of file after the door exits.
    m_in = to_door[1];
    m_out_fd = from_door[0];
  }
  // A status already collected means the process is reaped and its number may belong to another
  // process, so only a door without a status is killed. The waitpid after SIGKILL leaves no zombie
  // behind.
  ~PipeChild() {
    if (!m_status) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_in >= 0) ::close(m_in);
    if (m_out_fd >= 0) ::close(m_out_fd);
  }
  // A copy would close the same descriptors and kill the same process a second time.
  PipeChild(const PipeChild&) = delete;
  PipeChild& operator=(const PipeChild&) = delete;

  // A write may take only part of the keys, so the loop goes on from the first byte not taken. A
  // door that has ended gives EPIPE, since the constructor ignores SIGPIPE, and the remaining keys
  // are dropped silently.
  void send(const std::string& keys) {
    for (std::size_t off = 0; off < keys.size();) {
      const ssize_t n = ::write(m_in, keys.data() + off, keys.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      off += static_cast<std::size_t>(n);
    }
  }
  // Searches everything received since the start, so text that came earlier satisfies it at once.
  // To wait for a fresh occurrence, use wait_after() or wait_count().
  bool read_until(const std::string& text, Ms timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!contains(m_out, text)) {
      // Rounded up so that a remainder below one millisecond still polls for 1 ms instead of
      // counting as zero and ending the wait early.
      const auto left = std::chrono::ceil<Ms>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0 || !pump(static_cast<int>(left))) return contains(m_out, text);
    }
    return true;
  }
  // Gives the exit code, 128 plus the signal number (137 for SIGKILL, which is 9), or nullopt on
  // timeout. The status is kept, so a later call returns it without another waitpid.
  std::optional<int> wait_exit(Ms timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!m_status) {
      // Reading while waiting keeps the door from blocking on a full pipe. After end of file
      // pump() returns at once, and the sleep then keeps the loop from spinning.
      if (!pump(20)) ::usleep(10'000);
      int st = 0;
      if (::waitpid(m_pid, &st, WNOHANG) == m_pid) {
        m_status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      // Tested after waitpid, so a door that has already ended is noticed even when the timeout is
      // zero.
      if (!m_status && std::chrono::steady_clock::now() >= end) break;
    }
    return m_status;
  }
  const std::string& output() const { return m_out; }

 private:
  // True means that more may come, which includes a poll that timed out. False means end of file
  // or a read error, and m_eof makes that answer final.
  bool pump(int timeout_ms) {
    if (m_out_fd < 0 || m_eof) return false;
    pollfd p{m_out_fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return true;
    char buf[4096];
    const ssize_t n = ::read(m_out_fd, buf, sizeof buf);
    if (n > 0) {
      m_out.append(buf, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) return true;
    m_eof = true;
    return false;
  }

  pid_t m_pid = -1;
  int m_in = -1;
  int m_out_fd = -1;
  bool m_eof = false;
  std::optional<int> m_status;
  std::string m_out;
};

// Waits until `needle` has appeared at least `times` times in the output.
template <typename Child>
bool wait_count(Child& door, const std::string& needle, std::size_t times, Ms timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (count_of(door.output(), needle) < times) {
    if (std::chrono::steady_clock::now() >= end) return false;
    // The marker is a text the door is not expected to send, so this call simply reads for up to
    // 50 ms before the count is taken again.
    door.read_until("\x01\x02 not sent", 50ms);
  }
  return true;
}

// Waits until `needle` appears at or after byte `from` of the output.
template <typename Child>
bool wait_after(Child& door, const std::string& needle, std::size_t from, Ms timeout) {
  // Callers take `from` as the output's size just before they send a key, so that a match left
  // over from an earlier screen does not end the wait.
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (door.output().find(needle, from) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end) return false;
    door.read_until("\x01\x02 not sent", 50ms);
  }
  return true;
}

// libvterm's screen, 1-based, as the layout check reads it.
struct VtermView {
  // Only a reference: the view shows the screen as it is at each call, later feeds included, and
  // must not outlive it.
  const VtermScreen& vt;
  // The screen counts from 0 and the view from 1, so row 22, column 32 here is cell (21, 31)
  // there.
  std::uint8_t ch(int row, int col) const { return vt.cell(row - 1, col - 1).byte; }
  std::uint8_t attr(int row, int col) const { return vt.pc_attribute(row - 1, col - 1); }
  std::string text(int row, int col, int length) const {
    std::string s;
    for (int c = col; c < col + length; ++c) s += static_cast<char>(ch(row, c));
    return s;
  }
  // All 25 rows, each without its trailing blanks and ended by LF. The number of LFs before a
  // match plus one is therefore its row, and a text that runs over two rows is not found.
  std::string all() const {
    std::string s;
    for (int r = 1; r <= 25; ++r) {
      std::string row = text(r, 1, 80);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      s += row + "\n";
    }
    return s;
  }
};

// The output so far, rendered; waits until the screen shows `text`.
template <typename Child>
class Rendered {
 public:
  explicit Rendered(Child& door) : m_door(door) {}
  // Looks at the drawn screen, so words with colour codes or cursor moves between them are still
  // found. Text that has been erased or has scrolled away is not, unlike with read_until().
  bool wait_for(const std::string& text, Ms timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      catch_up();
      if (contains(view().all(), text)) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      m_door.read_until("\x01\x02 not sent", 50ms);
    }
  }
  // Shows what the last wait_for() had fed; it reads nothing new from the door.
  VtermView view() const { return {m_vt}; }

 private:
  void catch_up() {
    const std::string& out = m_door.output();
    // Feeds only the bytes that came since the last call: with 100 fed and 160 received, the last
    // 60. Feeding earlier bytes again would draw them twice.
    if (out.size() > m_fed) m_vt.feed(std::string_view(out).substr(m_fed));
    m_fed = out.size();
  }
  // Held by reference, so the door must be declared before its Rendered and live longer.
  Child& m_door;
  VtermScreen m_vt;
  std::size_t m_fed = 0;
};

// The record as a string, so that records can be joined into a file and compared with what
// read_file() returns.
std::string record_bytes(const QuestionRecord& q) {
  const QuestionBytes b = encode(q);
  return {b.begin(), b.end()};
}

std::string record_bytes(const UserRecord& u) {
  const UserBytes b = encode(u);
  return {b.begin(), b.end()};
}

QuestionRecord question(const std::string& text) {
  QuestionRecord q;
  set_text(q.question, text);
  set_text(q.answers[0], "One");
  set_text(q.answers[1], "Other");
  q.answer_count = 2;
  set_text(q.author, "Some Author");
  return q;
}

// The numbers in `voted` are question positions counted from 0: {0} marks the first question of
// the file.
std::string user_bytes(const std::string& name, std::initializer_list<int> voted = {}) {
  UserRecord u;
  set_text(u.name, name);
  for (int q : voted) (void)u.set_voted(q);
  return record_bytes(u);
}

// Each test gets a new fixture and so its own directory with a configuration file and a caller's
// drop file. The tests name the configuration file without a path, so that name has to resolve
// inside `dir`.
class DoorMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    write_config("");
    fs::copy_file(k_samples / "door-sys-remote/DOOR.SYS", dir / "DOOR.SYS");
  }
  // `extra` comes after the default lines and must bring its own line ends. A SysopName given
  // there follows the default one, and the sysop case of the AllowAdd test needs the later line to
  // count.
  void write_config(const std::string& extra) {
    write_file(dir / "plb1.cfg", "; test node\r\nNode 1\r\nBBSDir " + dir.path().string() +
                                     "\r\nSysopName Dana Whitfield\r\n" + extra);
  }
  // Two questions; the caller has voted on the first.
  void write_polls() {
    write_file(dir / "PLB31.QST", record_bytes(question("Tea or coffee?")) + record_bytes(question("Cats or dogs?")));
    write_file(dir / "PLB31.USR", user_bytes(k_caller, {0}));
  }
  // Quits from the menu: Q, then Enter at the closing screen's pause.
  template <typename Child>
  void quit(Child& door, int expected = 0) {
    // Taken before the key is sent, so that an ENTER prompt from an earlier screen is not mistaken
    // for the closing one.
    const std::size_t from = door.output().size();
    door.send("q");
    ASSERT_TRUE(wait_after(door, "ENTER", from, k_deadline)) << door.output().substr(from);
    door.send("\r");
    EXPECT_EQ(door.wait_exit(k_deadline), expected);
  }
  TempDir dir;
};

// ---- the menu's keys, over a terminal and over pipes ----

struct KeyRun {
  bool pipes;
  bool lower;
};

// One walk serves both kinds of line. It is a template because it needs only send(), output(),
// read_until() and wait_exit() of the door, not a common base class.
class DoorMenuKeys : public DoorMenu, public ::testing::WithParamInterface<KeyRun> {
 protected:
  template <typename Child>
  void walk_every_key(Child& door) {
    const bool lower = GetParam().lower;
    auto key = [lower](char k) { return std::string(1, lower ? static_cast<char>(std::tolower(k)) : k); };
    // The number of menus expected in the whole output, the first one included. After V, S, A, D,
    // K and P it stands at 7.
    std::size_t menus = 1;
    // Waits for the running total rather than for one more menu. A failed ASSERT leaves only this
    // lambda, so the walk goes on with the failure recorded.
    auto menu_again = [&](const char* after) {
      ++menus;
      ASSERT_TRUE(wait_count(door, k_menu_art, menus, k_deadline)) << "no menu after " << after;
    };
    ASSERT_TRUE(wait_count(door, k_menu_art, 1, k_deadline)) << door.output();

    // V lists the question not voted on yet.
    std::size_t from = door.output().size();
    door.send(key('V'));
    ASSERT_TRUE(wait_after(door, " Cats or dogs?", from, k_deadline));
    door.send("q");
    menu_again("V");
    // Checked only once the menu is back, when the whole list has been received; earlier the other
    // question might just not have arrived yet.
    EXPECT_FALSE(contains(door.output().substr(from), " Tea or coffee?"));

    // S lists the results of the question voted on.
    from = door.output().size();
    door.send(key('S'));
    ASSERT_TRUE(wait_after(door, " Tea or coffee?", from, k_deadline));
    door.send("q");
    menu_again("S");
    EXPECT_FALSE(contains(door.output().substr(from), " Cats or dogs?"));

    // A: the new question's input line, which a blank line cancels.
    from = door.output().size();
    door.send(key('A'));
    // The input line is recognised by its 70 fill bytes and the closing bracket.
    ASSERT_TRUE(wait_after(door, std::string(70, '\xC4') + "]", from, k_deadline));
    door.send("\r");
    menu_again("A");

    // D by a caller who is not the sysop: only the menu again, nothing in between.
    from = door.output().size();
    door.send(key('D'));
    menu_again("D");
    {
      const std::string& out = door.output();
      const std::size_t art = out.find(k_menu_art, from);
      ASSERT_NE(art, std::string::npos);
      // Everything between the key and the next menu. It is then cut to begin at the clearing of
      // the screen, which drops what the marquee was still writing.
      std::string before = out.substr(from, art - from);
      // The marquee of the previous round may still have been drawing a step.
      const std::size_t clear = before.find("\x1b[2J");
      ASSERT_NE(clear, std::string::npos);
      // After the clear only escape sequences may come before the menu; any visible character
      // would mean that D had shown this caller something.
      EXPECT_EQ(without_escapes(before.substr(clear)), "");
    }

    // K: two keys for the two marquees, then Enter twice.
    from = door.output().size();
    door.send(key('K'));
    ASSERT_TRUE(wait_after(door, art::info_screen_first(), from, k_deadline));
    door.send("x");
    door.send("y");
    ASSERT_TRUE(wait_after(door, "ENTER", from, k_deadline));
    door.send("\r");
    ASSERT_TRUE(wait_after(door, art::info_screen_second(), from, k_deadline));
    // The first screen's ENTER also lies after the old offset and would satisfy the next wait at
    // once, so the search now starts at the second screen.
    from = door.output().find(art::info_screen_second(), from);
    ASSERT_TRUE(wait_after(door, "ENTER", from, k_deadline));
    door.send("\r");
    menu_again("K");

    // P: the page dialogue, cancelled by a blank line.
    from = door.output().size();
    door.send(key('P'));
    ASSERT_TRUE(wait_after(door, "Why would you like to chat with the sysop?", from, k_deadline));
    door.send("\r");
    menu_again("P");

    from = door.output().size();
    door.send(key('Q'));
    ASSERT_TRUE(wait_after(door, "ENTER", from, k_deadline));
    door.send("\r");
    EXPECT_EQ(door.wait_exit(k_deadline), 0);
    // An exact count, where the waits ask only for "at least": a menu drawn once too often, or
    // again after Q, fails here.
    EXPECT_EQ(count_of(door.output(), k_menu_art), menus);
    const auto log = log_texts(dir / "PLB31.LOG");
    ASSERT_GE(log.size(), 2u);
    // The caller's record already holds one vote, yet the entry says 0: it counts the votes of
    // this session, and the walk casts none.
    EXPECT_EQ(log[log.size() - 2], "User has voted on 0 question(s)");
    EXPECT_EQ(log.back(), "Exiting door with errorlevel 0");
  }
};

TEST_P(DoorMenuKeys, EveryKeyDoesItsWork) {
  write_polls();
  const std::string questions = read_file(dir / "PLB31.QST");
  if (GetParam().pipes) {
    PipeChild door({k_door, "plb1.cfg"});
    walk_every_key(door);
  } else {
    PtyChild door({k_door, "plb1.cfg"});
    walk_every_key(door);
  }
  // Listing, the cancelled A and the D of an ordinary caller must leave the question file
  // unchanged to the byte.
  EXPECT_EQ(read_file(dir / "PLB31.QST"), questions);
}

INSTANTIATE_TEST_SUITE_P(Lines, DoorMenuKeys,
                         ::testing::Values(KeyRun{false, false}, KeyRun{false, true}, KeyRun{true, false},
                                           KeyRun{true, true}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores and must be
                           // unique: KeyRun{true, false} becomes "PipesUpperCase".
                           return std::string(info.param.pipes ? "Pipes" : "Pty") +
                                  (info.param.lower ? "LowerCase" : "UpperCase");
                         });

// ---- the menu as a terminal shows it ----

TEST_F(DoorMenu, TerminalShowsTheMenuLayoutCellByCell) {
  PtyChild door({k_door, "plb1.cfg"});
  ASSERT_TRUE(wait_count(door, k_menu_art, 1, k_deadline)) << door.output();
  // Moves the cursor to row 22, column 32, the first cell of the marquee's window, so each
  // occurrence can mark a step's start.
  const std::string move = "\x1b[22;32H";
  const std::size_t art_end = door.output().find(k_menu_art) + k_menu_art.size();
  // Twelve steps of the marquee: the twelfth move starts a step that may not be complete.
  ASSERT_TRUE(wait_count(door, move, 1 + 12, k_deadline));
  const std::string out = door.output();

  VtermScreen vt;
  // Only the bytes up to the end of the menu art are fed, so that the marquee has not yet drawn
  // over the window when the layout is checked.
  vt.feed(std::string_view(out).substr(0, art_end));
  const VtermView view{vt};
  // Read from the screen and handed back as the expected text, so the comparison below checks the
  // label's place and colours, not its wording. The two checks on its ends make sure it fills its
  // whole field.
  const std::string label = view.text(20, k_info_label_column, k_info_label_length);
  EXPECT_NE(label.front(), ' ');
  EXPECT_NE(label.back(), ' ');
  EXPECT_EQ(menu_layout_differences(view, expected_menu_rows(label, false)), "") << view.all();
  // Counted from 0, this is row 22, column 32: the art leaves the cursor where the marquee begins.
  EXPECT_EQ(vt.cursor(), std::make_pair(21, 31));
  EXPECT_TRUE(contains(view.all(), "Version 3.1")) << view.all();

  // The marquee's steps, each complete: the frame stays, the window has its bands.
  std::size_t last_move = out.rfind(move);
  // Feeds the rest up to the last move but without it, so a step that was cut off while arriving
  // does not reach the screen.
  vt.feed(std::string_view(out).substr(art_end, last_move - art_end));
  EXPECT_EQ(menu_layout_differences(view, expected_menu_rows(label, true)), "") << view.all();
  // PC attributes in groups of three cells: dark grey 8, light grey 7, bright white 15 in the
  // middle, then back the same way.
  const int bands[15] = {8, 8, 8, 7, 7, 7, 15, 15, 15, 7, 7, 7, 8, 8, 8};
  for (int j = 0; j < 15; ++j) EXPECT_EQ(view.attr(22, 32 + j), bands[j]) << j;
  // Blanks before the text let the window start empty and fill from the right. Whatever step was
  // reached, its 15 characters must be a piece of this tape.
  const std::string tape = std::string(15, ' ') + art::menu_marquee_text() + " ";
  EXPECT_TRUE(contains(tape, view.text(22, 32, 15))) << view.text(22, 32, 15);
  // An all-blank window would also be found in the tape, so this makes sure that text has really
  // moved in.
  EXPECT_NE(view.text(22, 32, 15), std::string(15, ' '));
  quit(door);
}

TEST_F(DoorMenu, AllowAddNoInTheConfigurationFileStopsCallersButNotTheSysop) {
  for (const bool sysop : {false, true}) {
    // The caller becomes the sysop by having the drop file's name set as SysopName. The two rounds
    // also spell the option in different case, so both spellings have to work.
    write_config(sysop ? "AllowAdd no\r\nSysopName " + k_caller + "\r\n" : "ALLOWADD NO\r\n");
    PtyChild door({k_door, "plb1.cfg"});
    ASSERT_TRUE(wait_count(door, k_menu_art, 1, k_deadline)) << door.output();
    const std::size_t from = door.output().size();
    door.send("a");
    if (sysop) {
      ASSERT_TRUE(wait_after(door, std::string(70, '\xC4') + "]", from, k_deadline)) << "sysop";
      door.send("\r");
    }
    ASSERT_TRUE(wait_count(door, k_menu_art, 2, k_deadline)) << sysop;
    // The input field must appear exactly when the caller is the sysop; for the other caller the
    // key brings only the second menu.
    EXPECT_EQ(contains(door.output().substr(from), std::string(70, '\xC4')), sysop);
    quit(door);
  }
}

TEST_F(DoorMenu, AddKeyThatCannotOpenTheQuestionFileEndsTheDoor) {
  // A directory under the file's name cannot be opened for writing even by root, whom file
  // permissions would not stop.
  fs::create_directory(dir / "PLB31.QST");
  PtyChild door({k_door, "plb1.cfg"});
  ASSERT_TRUE(wait_count(door, k_menu_art, 1, k_deadline)) << door.output();
  door.send("a");
  ASSERT_TRUE(door.read_until("Unable to access the question file.\n\r", k_deadline)) << door.output();
  ASSERT_TRUE(door.read_until("ENTER", k_deadline));
  door.send("\r");
  const auto code = door.wait_exit(k_deadline);
  ASSERT_TRUE(code.has_value());
  // The exact code is left open. wait_exit() gives 128 or more for a door killed by a signal, so
  // this tells an orderly end from a crash.
  EXPECT_LT(*code, 128) << "ended by a signal";
  const auto log = log_texts(dir / "PLB31.LOG");
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "User has voted on 0 question(s)");
}

// ---- the reset ----

struct ResetCase {
  const char* name;
  std::vector<std::string> files;  // present before the reset
};

TEST_F(DoorMenu, ResetWithYesDeletesBothFilesAndTheirJournalsAndEndsWithThree) {
  const ResetCase cases[] = {
      {"both", {"PLB31.USR", "PLB31.QST"}},
      {"neither", {}},
      {"other case", {"plb31.usr", "Plb31.Qst"}},
      {"with their journals", {"PLB31.USR", "PLB31.QST", "PLB31.USR.JNL", "PLB31.QST.JNL"}},
  };
  // The cases share one directory, so each must leave the configuration and drop files in place
  // for the next; the checks at the end of the loop confirm it.
  for (const auto& c : cases) {
    for (const auto& f : c.files) write_file(dir / f, "poll data of " + f);
    PtyChild door({k_door, "-reset"});
    Rendered<PtyChild> screen(door);
    ASSERT_TRUE(screen.wait_for("Are you sure you want to reset the door?", k_deadline)) << c.name << door.output();
    // Neither key is an answer, so the question must still be open when the Y arrives.
    door.send("x\r");  // only Y or N
    door.send("y");
    ASSERT_TRUE(screen.wait_for("Game Reset", k_deadline)) << c.name;
    ASSERT_TRUE(door.read_until("ENTER", k_deadline));
    door.send("\r");
    EXPECT_EQ(door.wait_exit(k_deadline), 3) << c.name;
    for (const auto& f : c.files) EXPECT_FALSE(fs::exists(dir / f)) << c.name << ": " << f;
    EXPECT_TRUE(fs::exists(dir / "plb1.cfg"));
    EXPECT_TRUE(fs::exists(dir / "DOOR.SYS"));
    EXPECT_FALSE(fs::exists(dir / "PLB31.LOG")) << "the reset writes no log";
  }
}

TEST_F(DoorMenu, ResetWithNoKeepsBothFilesAndEndsWithFive) {
  write_polls();
  const std::string questions = read_file(dir / "PLB31.QST");
  const std::string users = read_file(dir / "PLB31.USR");
  PtyChild door({k_door, "-reset"});
  Rendered<PtyChild> screen(door);
  ASSERT_TRUE(screen.wait_for("Are you sure you want to reset the door?", k_deadline)) << door.output();
  door.send("n");
  ASSERT_TRUE(screen.wait_for("Game NOT reset", k_deadline));
  // NOT flashes in bright white.
  const auto view = screen.view();
  const std::string all = view.all();
  const std::size_t at = all.find("Game NOT reset");
  // Turns the offset in the joined rows into a screen position. With two LFs before the match, the
  // second at offset 1, a match at offset 5 is row 3 and column 5 - 2 + 1 = 4. In the first row
  // there is no LF, and the column counts from 0.
  const int row = static_cast<int>(std::count(all.begin(), all.begin() + static_cast<long>(at), '\n')) + 1;
  const int col = static_cast<int>(at - (all.rfind('\n', at) == std::string::npos ? 0 : all.rfind('\n', at) + 1)) + 1;
  // "Game " takes five columns, so col + 5 is the N of NOT. 0x8F is the blink bit 0x80 plus bright
  // white 0x0F; "Game" itself has 15, the same colour without blinking.
  EXPECT_EQ(view.attr(row, col + 5), 0x8F);
  EXPECT_EQ(view.attr(row, col), 15);
  ASSERT_TRUE(door.read_until("ENTER", k_deadline));
  door.send("\r");
  EXPECT_EQ(door.wait_exit(k_deadline), 5);
  EXPECT_EQ(read_file(dir / "PLB31.QST"), questions);
  EXPECT_EQ(read_file(dir / "PLB31.USR"), users);
  EXPECT_FALSE(fs::exists(dir / "PLB31.LOG"));
}

TEST_F(DoorMenu, ResetAtTheConsoleAsksForANameFirst) {
  fs::remove(dir / "DOOR.SYS");
  write_polls();
  PtyChild door({k_door, "-reset", "-local"});
  Rendered<PtyChild> screen(door);
  ASSERT_TRUE(screen.wait_for("Please enter your name:", k_deadline)) << door.output();
  // Nothing may be asked about the reset before a name has been given.
  EXPECT_FALSE(contains(screen.view().all(), "Are you sure"));
  door.send("Sysop At The Console\r");
  ASSERT_TRUE(screen.wait_for("Are you sure you want to reset the door?", k_deadline)) << screen.view().all();
  door.send("y");
  ASSERT_TRUE(screen.wait_for("Game Reset", k_deadline));
  ASSERT_TRUE(screen.wait_for("ENTER", k_deadline));
  door.send("\r");
  EXPECT_EQ(door.wait_exit(k_deadline), 3);
  EXPECT_FALSE(fs::exists(dir / "PLB31.QST"));
  EXPECT_FALSE(fs::exists(dir / "PLB31.USR"));
}

TEST_F(DoorMenu, ResetWithoutADropFileEndsBeforeTheQuestion) {
  fs::remove(dir / "DOOR.SYS");
  write_polls();
  const std::string users = read_file(dir / "PLB31.USR");
  PtyChild door({k_door, "-reset"});
  EXPECT_EQ(door.wait_exit(k_deadline), 0);
  EXPECT_TRUE(contains(door.output(), k_drop_file_message)) << door.output();
  // Escape sequences are removed first, since a colour code inside the question would otherwise
  // hide it from this negative check.
  EXPECT_FALSE(contains(without_escapes(door.output()), "Are you sure")) << door.output();
  EXPECT_EQ(read_file(dir / "PLB31.USR"), users);
  EXPECT_TRUE(fs::exists(dir / "PLB31.QST"));
}

// Only a first argument of exactly "-reset" resets; "-RESET" is a file name, and
// "-reset" later on the line is skipped like any unknown option.
TEST_F(DoorMenu, OtherFormsOfResetDoNotReset) {
  write_polls();
  const std::string users = read_file(dir / "PLB31.USR");
  {
    PtyChild door({k_door, "-RESET"});
    EXPECT_EQ(door.wait_exit(k_deadline), 0);
    EXPECT_TRUE(contains(door.output(), k_config_message)) << door.output();
    EXPECT_FALSE(contains(without_escapes(door.output()), "Are you sure"));
  }
  {
    PtyChild door({k_door, "plb1.cfg", "-reset"});
    ASSERT_TRUE(wait_count(door, k_menu_art, 1, k_deadline)) << door.output();
    EXPECT_FALSE(contains(without_escapes(door.output()), "Are you sure"));
    quit(door);
  }
  EXPECT_EQ(read_file(dir / "PLB31.USR"), users);
  EXPECT_TRUE(fs::exists(dir / "PLB31.QST"));
}

// ---- the first argument ----

// The first argument names the configuration file, whatever it holds, and is
// used whole: a full path works, and a longer name is never taken for the shorter
// one its first characters spell. Without arguments "PLB31.CFG" is read.
TEST_F(DoorMenu, FirstArgumentNamesTheConfigurationFile) {
  struct Case {
    std::vector<std::string> args;
    const char* config;  // where plb1.cfg's contents are put; nullptr = nowhere else
    bool session;        // true: the menu comes; false: the kit's configuration message
  };
  const std::string full = (dir / "plb1.cfg").string();
  // The full path proves something only if it is longer than the nine characters of "PLB31.CFG"; a
  // shorter one would not exercise the long-name case.
  ASSERT_GT(full.size(), 9u);
  const Case cases[] = {
      {{}, "PLB31.CFG", true},
      {{"plb12.cfg"}, "plb12.cfg", true},      // nine characters, the field's own size
      {{"plb1234.cfg"}, "plb1234.cfg", true},  // longer
      {{full}, nullptr, true},
      {{"PLB31.CFG.missing"}, "PLB31.CFG", false},
      {{"-local"}, "PLB31.CFG", false},  // an option first is a file name too
  };
  for (const auto& c : cases) {
    const std::string what = c.args.empty() ? "(none)" : c.args.front();
    // In the "PLB31.CFG.missing" case the file PLB31.CFG does exist. A door that cut its argument
    // to nine characters would open it and show the menu instead of the message.
    if (c.config != nullptr) fs::copy_file(dir / "plb1.cfg", dir / c.config);
    std::vector<std::string> argv{k_door};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    PtyChild door(argv);
    if (c.session) {
      ASSERT_TRUE(wait_count(door, k_menu_art, 1, k_deadline)) << what << ": " << door.output();
      quit(door);
    } else {
      EXPECT_EQ(door.wait_exit(k_deadline), 0) << what;
      EXPECT_TRUE(contains(door.output(), k_config_message)) << what << ": " << door.output();
      EXPECT_FALSE(contains(door.output(), k_menu_art)) << what;
    }
    // Removed after each case; a PLB31.CFG left behind would still be there for the cases that
    // follow.
    if (c.config != nullptr) fs::remove(dir / c.config);
  }
}

// ---- the user file at start-up ----

TEST_F(DoorMenu, FirstStartCreatesTheCallersRecordAndAKnownNameKeepsIt) {
  for (int start = 0; start < 2; ++start) {
    PtyChild door({k_door, "plb1.cfg"});
    ASSERT_TRUE(wait_count(door, k_menu_art, 1, k_deadline)) << door.output();
    quit(door);
    // The first start has no user file and must create one with a single record. The second must
    // find that record: adding another would double the file's length.
    EXPECT_EQ(read_file(dir / "PLB31.USR"), user_bytes(k_caller)) << "start " << start;
  }
}

TEST_F(DoorMenu, NamesDifferingInCaseAreTwoCallers) {
  const std::string upper = user_bytes("WALTER HENSLEY", {5});
  write_file(dir / "PLB31.USR", upper);
  PtyChild door({k_door, "plb1.cfg"});
  ASSERT_TRUE(wait_count(door, k_menu_art, 1, k_deadline)) << door.output();
  quit(door);
  // The existing record stays as it was, its vote included, and the new caller's record is added
  // behind it.
  EXPECT_EQ(read_file(dir / "PLB31.USR"), upper + user_bytes(k_caller));
}

TEST_F(DoorMenu, FullUserFileEndsTheSessionWithOne) {
  std::string users;
  // As many records as the file may hold, none of them with the caller's name, so there is neither
  // a match nor room for a new one.
  for (int i = 0; i < MAX_USERS; ++i) users += user_bytes("Caller " + std::to_string(i));
  write_file(dir / "PLB31.USR", users);
  PtyChild door({k_door, "plb1.cfg"});
  ASSERT_TRUE(door.read_until(k_user_file_message, k_deadline)) << door.output();
  ASSERT_TRUE(door.read_until("ENTER", k_deadline));
  EXPECT_FALSE(contains(door.output(), k_menu_art));
  door.send("\r");
  EXPECT_EQ(door.wait_exit(k_deadline), 1);
  EXPECT_EQ(read_file(dir / "PLB31.USR"), users);
  const auto log = log_texts(dir / "PLB31.LOG");
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "User has voted on 0 question(s)");
  EXPECT_EQ(log.back(), "Exiting door with errorlevel 1");

  // One of the 3000 still gets in.
  users.replace(static_cast<std::size_t>(MAX_USERS - 1) * 736, 736, user_bytes(k_caller));
  write_file(dir / "PLB31.USR", users);
  PtyChild known({k_door, "plb1.cfg"});
  ASSERT_TRUE(wait_count(known, k_menu_art, 1, k_deadline)) << known.output();
  quit(known);
  EXPECT_EQ(read_file(dir / "PLB31.USR"), users);
}

}  // namespace
}  // namespace plebix::test
