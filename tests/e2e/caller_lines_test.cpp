// The built door on every line a Linux host hands a door: standard I/O on a
// cooked pty and on pipes, a socket inherited through DOOR32.SYS (telnet on and
// off), a connection back to the host, a pty as the serial line. On each: the
// launch shapes of the hosts, Enter however terminals send it, cursor and
// function keys in every common encoding, telnet's own bytes, bad input, and a
// caller who stops reading.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "door/polls/records.h"
#include "tests/e2e/door_host.h"
#include "tests/e2e/line_door.h"

namespace plebix::test::door_host {
namespace {

const std::string k_caller = "Walter Hensley";
constexpr Ms k_step = 20s;  // generous: the machine may be busy
const std::string k_nul(1, '\0');
constexpr int k_exit_carrier_lost_code = 1;

std::string iac(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s += static_cast<char>(c);
  return s;
}
constexpr int IAC = 255, DONT = 254, DO = 253, WILL = 251, SB = 250, SE = 240, NOP = 241;
const std::string k_telnet_offer = iac({IAC, WILL, 1, IAC, WILL, 3});

// ---- the lines ----

enum class On { CookedPty, Pipes, Socket, SocketNoTelnet, ConnectBack, Serial };

const char* name_of(On on) {
  switch (on) {
    case On::CookedPty: return "CookedPty";
    case On::Pipes: return "Pipes";
    case On::Socket: return "Socket";
    case On::SocketNoTelnet: return "SocketNoTelnet";
    case On::ConnectBack: return "ConnectBack";
    case On::Serial: return "Serial";
  }
  return "?";
}

bool speaks_telnet(On on) { return on == On::Socket || on == On::ConnectBack; }

// The door on one of the lines, the test at the caller's end.
class Caller {
 public:
  Caller(On on, std::vector<std::string> args, const fs::path& err) : m_on(on) {
    if (on == On::SocketNoTelnet) args.push_back("-NOTELNET");
    switch (on) {
      case On::CookedPty: m_pty = door_on_pty(args); break;
      case On::Pipes: m_line = std::make_unique<LineDoor>(LineDoor::Line::Pipes, args, Environment{}, err); break;
      case On::Socket:
      case On::SocketNoTelnet:
        m_line = std::make_unique<LineDoor>(LineDoor::Line::InheritedSocket, args, Environment{}, err);
        break;
      case On::ConnectBack:
        m_line = std::make_unique<LineDoor>(LineDoor::Line::ConnectBack, args, Environment{}, err);
        break;
      case On::Serial: m_line = std::make_unique<LineDoor>(LineDoor::Line::SerialPty, args, Environment{}, err); break;
    }
  }
  bool connected() { return m_line ? m_line->connected(k_step) : true; }
  void send(const std::string& keys) { m_pty ? m_pty->send(keys) : m_line->send(keys); }
  // Keys as this line's caller types them: a data byte 0xFF doubled on telnet.
  void type(const std::string& keys) {
    if (!speaks_telnet(m_on)) return send(keys);
    std::string doubled;
    for (char c : keys) {
      doubled += c;
      if (c == '\xff') doubled += c;
    }
    send(doubled);
  }
  bool read_until(const std::string& text, Ms timeout) {
    return m_pty ? m_pty->read_until(text, timeout) : m_line->read_until(text, timeout);
  }
  std::optional<int> wait_exit(Ms timeout) { return m_pty ? m_pty->wait_exit(timeout) : m_line->wait_exit(timeout); }
  void hang_up() { m_pty ? m_pty->hang_up() : m_line->hang_up(); }
  const std::string& output() const { return m_pty ? m_pty->output() : m_line->output(); }
  void clear_output() { m_pty ? m_pty->clear_output() : m_line->clear_output(); }
  PtyChild* pty() { return m_pty.get(); }

 private:
  On m_on;
  std::unique_ptr<PtyChild> m_pty;
  std::unique_ptr<LineDoor> m_line;
};

// A node directory: the configuration file and a drop file for `on`.
class LineSession : public ::testing::Test {
 protected:
  void write_config(const std::string& extra = "") {
    write_file(dir / "plb1.cfg", "Node 2\r\nBBSDir " + dir.path().string() +
                                     "\r\nSysopName Dana Whitfield\r\nInactivityTimeout 600\r\n" + extra);
  }
  // DOOR32.SYS from the sample, with the comm type and handle a host writes.
  void write_door32(const std::string& name, const std::string& type, const std::string& handle,
                    bool lf_only = false) {
    std::string file = with_line(with_line(sample("door32-sys-remote", "DOOR32.SYS"), 1, type), 2, handle);
    write_file(dir / name, lf_only ? door_host::lf_only(file) : file);
  }
  void write_drop_file_for(On on) {
    if (on == On::Socket || on == On::SocketNoTelnet) {
      write_door32("DOOR32.SYS", "2", std::to_string(k_door_socket_fd));
    } else if (on == On::Serial) {
      write_file(dir / "DOOR.SYS", sample("door-sys-remote", "DOOR.SYS"));
    } else {
      write_door32("DOOR32.SYS", "2", "-1");
    }
  }
  std::unique_ptr<Caller> start(On on, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"plb1.cfg"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto caller = std::make_unique<Caller>(on, args, dir / "door.err");
    EXPECT_TRUE(caller->connected()) << "the door did not connect back";
    return caller;
  }
  bool at_menu(Caller& c) { return c.read_until(k_menu_ready, k_step); }
  // Quits from the menu: Q, then Enter at the closing pause.
  ::testing::AssertionResult quits(Caller& c, const std::string& enter = "\r\n") {
    c.send("q");
    if (!read_until_visible(c, "Press [ENTER] to continue", k_step)) {
      return ::testing::AssertionFailure() << "no closing pause: " << visible_text(c.output());
    }
    c.send(enter);
    const auto code = c.wait_exit(k_step);
    if (code != 0) return ::testing::AssertionFailure() << "exit code " << (code ? *code : -1);
    return ::testing::AssertionSuccess();
  }
  std::vector<QuestionRecord> questions() {
    const std::string all = read_file(dir / "PLB31.QST");
    std::vector<QuestionRecord> out;
    for (std::size_t at = 0; at + QuestionRecord::k_size <= all.size(); at += QuestionRecord::k_size) {
      QuestionBytes bytes{};
      std::copy_n(all.begin() + static_cast<std::ptrdiff_t>(at), bytes.size(), bytes.begin());
      out.push_back(decode(bytes));
    }
    return out;
  }
  void write_questions(int count) {
    std::string image;
    for (int i = 0; i < count; ++i) {
      QuestionRecord q;
      set_text(q.question, "Question number " + std::to_string(i));
      set_text(q.answers[0], "Yes");
      set_text(q.answers[1], "No");
      q.answer_count = 2;
      set_text(q.author, "Some Author");
      const QuestionBytes b = encode(q);
      image.append(b.begin(), b.end());
    }
    write_file(dir / "PLB31.QST", image);
  }

  TempDir dir;
};

// ---- the launch shapes of the hosts ----

struct Shape {
  const char* host;
  On on;
  const char* drop_name;   // the drop file's name, in the host's case
  const char* comm_type;   // DOOR32.SYS lines 1 and 2 as the host writes them
  const char* handle;
  bool lf_only;            // Linux-native writers end lines with LF alone
  std::vector<std::string> args;
  const char* time_line;   // DOOR32.SYS line 9, or nullptr to keep the sample's
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.host; }

class LaunchShape : public LineSession, public ::testing::WithParamInterface<Shape> {};

TEST_P(LaunchShape, ReachesTheMenuAndQuitsWithZero) {
  const Shape& s = GetParam();
  write_config();
  std::string file =
      with_line(with_line(sample("door32-sys-remote", "DOOR32.SYS"), 1, s.comm_type), 2, s.handle);
  if (s.time_line != nullptr) file = with_line(file, 9, s.time_line);
  write_file(dir / s.drop_name, s.lf_only ? lf_only(file) : file);
  auto caller = start(s.on, s.args);
  ASSERT_TRUE(at_menu(*caller)) << visible_text(caller->output());
  if (speaks_telnet(s.on)) {
    EXPECT_EQ(caller->output().rfind(k_telnet_offer, 0), 0u) << "telnet's offer comes first";
  } else {
    EXPECT_FALSE(contains(caller->output(), k_telnet_offer));
  }
  EXPECT_TRUE(quits(*caller));
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", session_log(k_caller, "Exiting door with errorlevel 0")));
  EXPECT_EQ(read_file(dir / "door.err"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, LaunchShape,
    ::testing::Values(
        Shape{"SynchronetStdio", On::CookedPty, "DOOR32.SYS", "0", "-1", false, {}, nullptr},
        Shape{"SynchronetSocket", On::Socket, "DOOR32.SYS", "2", "5", true, {}, nullptr},
        Shape{"MysticLinux", On::CookedPty, "door32.sys", "2", "0", true, {}, nullptr},
        // WWIV: comm type 0 with its socket's handle, and seconds where minutes belong.
        Shape{"WwivLinux", On::Socket, "door32.sys", "0", "5", true, {}, "4380"},
        Shape{"EnigmaSocketMode", On::ConnectBack, "DOOR32.SYS", "2", "-1", false, {}, "546"},
        Shape{"EnigmaStdio", On::CookedPty, "DOOR32.SYS", "2", "-1", false, {}, "546"},
        Shape{"Door32SocketHost", On::Socket, "DOOR32.SYS", "2", "5", false, {}, nullptr},
        Shape{"Door32SocketHostCleanStream", On::SocketNoTelnet, "door32.sys", "2", "5", false, {}, nullptr},
        Shape{"SerialLine", On::Serial, "DOOR32.SYS", "1", "0", false, {}, nullptr},
        Shape{"StdioPipes", On::Pipes, "DOOR32.SYS", "0", "-1", true, {}, nullptr},
        // An explicit choice wins over DOOR32.SYS's socket.
        Shape{"StdioOptionOverASocket", On::CookedPty, "DOOR32.SYS", "2", "5", false, {"-STDIO"}, nullptr}),
    [](const auto& info) { return std::string(info.param.host); });

// ---- Enter and the cursor keys on every line ----

class EachLine : public LineSession, public ::testing::WithParamInterface<On> {};

// Each of the four Enter forms ends one prompt: the question, its two answers and
// the blank line that ends the answers each take exactly one Enter, so the door
// goes on to its next question instead of skipping one.
TEST_P(EachLine, EnterIsOneEnterInEveryForm) {
  write_config();
  write_drop_file_for(GetParam());
  auto caller = start(GetParam());
  ASSERT_TRUE(at_menu(*caller)) << visible_text(caller->output());
  caller->send("a");
  ASSERT_TRUE(read_until_visible(*caller, "blank line cancels", k_step));
  caller->send("Tea or coffee?\r");
  ASSERT_TRUE(read_until_visible(*caller, "blank line when done", k_step));
  caller->send("Tea\r\n");
  ASSERT_TRUE(read_until_visible(*caller, " 2: ", k_step));
  caller->send("Coffee\r" + k_nul);
  ASSERT_TRUE(read_until_visible(*caller, " 3: ", k_step));
  caller->send("\n");
  ASSERT_TRUE(read_until_visible(*caller, "Do you want to be Anonymous?", k_step)) << visible_text(caller->output());
  caller->send("n");
  ASSERT_TRUE(read_until_visible(*caller, "add their own options?", k_step));
  caller->send("n");
  ASSERT_TRUE(read_until_visible(*caller, "save this new question?", k_step));
  caller->clear_output();
  caller->send("y");
  ASSERT_TRUE(read_until_visible(*caller, "Quit to the BbS", k_step));
  EXPECT_TRUE(quits(*caller, "\r" + k_nul));
  const auto stored = questions();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(text_of(stored[0].question), "Tea or coffee?");
  EXPECT_EQ(stored[0].answer_count, 2);
  EXPECT_EQ(text_of(stored[0].answers[0]), "Tea");
  EXPECT_EQ(text_of(stored[0].answers[1]), "Coffee");
}

// Every cursor, editing and function key, in the encodings of ANSI terminals,
// xterm, VT100 application mode, SyncTERM, the Linux console and DoorWay, at the
// menu and in the question list: each is one key that opens nothing.
TEST_P(EachLine, CursorAndFunctionKeysOpenNothing) {
  const std::vector<std::string> keys = {
      "\x1b[A",   "\x1b[B",   "\x1b[C",  "\x1b[D",   "\x1bOA",   "\x1bOB",    "\x1bOC",    "\x1bOD",
      "\x1b[1;5A", "\x1b[1;2D", "\x1b[H", "\x1b[F",   "\x1b[1~",  "\x1b[4~",   "\x1b[2~",   "\x1b[5~",
      "\x1b[6~",  "\x1b[K",   "\x1b[V",  "\x1b[U",   "\x1b[@",   "\x1bOP",    "\x1bOQ",    "\x1bOR",
      "\x1bOS",   "\x1b[15~", "\x1b[24~", "\x1b[[A", "\x1b[[E",  k_nul + "H", k_nul + "P", k_nul + "K",
      k_nul + "M", k_nul + "G", k_nul + "O", k_nul + "I", k_nul + "Q", k_nul + ";", k_nul + "D"};
  write_config();
  write_drop_file_for(GetParam());
  write_questions(12);
  auto caller = start(GetParam());
  ASSERT_TRUE(at_menu(*caller)) << visible_text(caller->output());
  for (const std::string& key : keys) caller->send(key);
  caller->send("v");
  ASSERT_TRUE(read_until_visible(*caller, "[Page 1]  Choose a question", k_step)) << visible_text(caller->output());
  for (const std::string& key : keys) caller->send(key);
  // Back at the menu: drawn again, and its marquee started.
  const std::size_t from = caller->output().size();
  caller->send("q");
  const auto back_at_menu = [&] { return caller->output().find(k_menu_ready, from) != std::string::npos; };
  for (const auto end = std::chrono::steady_clock::now() + k_step; !back_at_menu();) {
    if (std::chrono::steady_clock::now() >= end) break;
    caller->read_until("\x01\x02never", std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(back_at_menu()) << visible_text(caller->output());
  const std::string before_quit = visible_text(caller->output());
  EXPECT_TRUE(quits(*caller));
  for (const char* opened : {"Add A Question", "Enter answer number", "Press a key to continue",
                             "Why would you like to chat", "View Results", "[Page 2]"}) {
    EXPECT_FALSE(contains(before_quit, opened)) << opened;
  }
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", session_log(k_caller, "Exiting door with errorlevel 0")));
}

INSTANTIATE_TEST_SUITE_P(Lines, EachLine,
                         ::testing::Values(On::CookedPty, On::Pipes, On::Socket, On::SocketNoTelnet,
                                           On::ConnectBack, On::Serial),
                         [](const auto& info) { return std::string(name_of(info.param)); });

// ---- telnet's own bytes ----

// A data byte 0xFF (CP437's no-break space) in a question: typed as IAC IAC, it
// is stored once and echoed doubled; the client's commands, written a byte at a
// time between the keys, reach neither the screen nor the stored text.
TEST_F(LineSession, TelnetDoublesFfAndKeepsItsCommandsOutOfTheText) {
  write_config();
  write_drop_file_for(On::Socket);
  auto caller = start(On::Socket);
  ASSERT_TRUE(at_menu(*caller));
  caller->send("a");
  ASSERT_TRUE(read_until_visible(*caller, "blank line cancels", k_step));
  const std::string typed = "Tea" + iac({IAC, IAC}) + iac({IAC, DO, 1}) + "or" +
                            iac({IAC, SB, 31, 0, 80, 0, 24, IAC, SE}) + iac({IAC, IAC, IAC, NOP}) +
                            "x" + iac({IAC, WILL, 24}) + "?\r";
  for (const char c : typed) caller->send(std::string(1, c));
  ASSERT_TRUE(read_until_visible(*caller, "blank line when done", k_step)) << visible_text(caller->output());
  // The door answers a command as soon as it reads it, which may be before it
  // echoes the keys typed ahead of it: the echo is whole once the answer is out.
  const std::string answer = iac({IAC, DO, 24, IAC, SB, 24, 1, IAC, SE});
  std::string echo = caller->output();
  if (const auto at = echo.find(answer); at != std::string::npos) echo.erase(at, answer.size());
  EXPECT_TRUE(contains(echo, "Tea\xff\xff" "or\xff\xff" "x?")) << visible_text(caller->output());
  // The answers to DO ECHO (already offered) and WILL TERMINAL-TYPE.
  EXPECT_FALSE(contains(caller->output(), iac({IAC, 252, 1})));
  EXPECT_TRUE(contains(caller->output(), answer));
  caller->send("Yes\r\nNo\r\n\r\n");
  ASSERT_TRUE(read_until_visible(*caller, "Do you want to be Anonymous?", k_step));
  caller->clear_output();
  caller->send("nny");
  ASSERT_TRUE(read_until_visible(*caller, "Quit to the BbS", k_step));
  EXPECT_TRUE(quits(*caller));
  const auto stored = questions();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(text_of(stored[0].question), "Tea\xff" "or\xff" "x?");
}

// Without telnet the same byte is a key of its own and goes back as a blank, as
// on standard I/O; and on standard I/O the commands a host hands on are taken
// out: a client's window size (80 is P, the page key) pages nobody.
TEST_F(LineSession, WithoutTelnetFfIsABlankAndStandardIoStillStripsCommands) {
  write_config();
  {
    write_drop_file_for(On::SocketNoTelnet);
    auto caller = start(On::SocketNoTelnet);
    ASSERT_TRUE(at_menu(*caller));
    caller->send("a");
    ASSERT_TRUE(read_until_visible(*caller, "blank line cancels", k_step));
    caller->send("T\xff" "a\r");
    ASSERT_TRUE(read_until_visible(*caller, "blank line when done", k_step)) << visible_text(caller->output());
    EXPECT_TRUE(contains(caller->output(), "T a")) << visible_text(caller->output());
    EXPECT_FALSE(contains(caller->output(), "\xff"));
    caller->clear_output();
    caller->send("\r");  // no answers: the question is not stored
    ASSERT_TRUE(read_until_visible(*caller, "Quit to the BbS", k_step)) << visible_text(caller->output());
    EXPECT_TRUE(quits(*caller));
  }
  fs::remove(dir / "DOOR32.SYS");
  write_drop_file_for(On::CookedPty);
  auto caller = start(On::CookedPty);
  ASSERT_TRUE(at_menu(*caller));
  caller->send(iac({IAC, SB, 31, 0, 80, 0, 24, IAC, SE}) + iac({IAC, DO, 3, IAC, WILL, 80}) + "k");
  ASSERT_TRUE(read_until_visible(*caller, "Press a key to continue", k_step));
  EXPECT_FALSE(contains(visible_text(caller->output()), "Why would you like to chat"));
  EXPECT_FALSE(contains(caller->output(), iac({IAC, 252})) || contains(caller->output(), iac({IAC, DONT})))
      << "standard I/O answers nothing";
}

// ---- bad input ----

// Floods at a prompt: only telnet commands, an IAC at the end of every write, a
// megabyte of IAC IAC, a subnegotiation that never ends, NULs, a 100 KB paste.
// The door stays responsive, keeps the text to its field, and quits cleanly.
TEST_F(LineSession, FloodsOnATelnetSocketAreBounded) {
  write_config();
  write_drop_file_for(On::Socket);
  auto caller = start(On::Socket);
  ASSERT_TRUE(at_menu(*caller));
  std::string commands;
  for (int i = 0; i < 20000; ++i) commands += iac({IAC, i % 2 ? DO : DONT, 1, IAC, NOP});
  caller->send(commands);
  caller->send(std::string(100000, '\0'));
  caller->send("a");
  ASSERT_TRUE(read_until_visible(*caller, "blank line cancels", k_step));
  for (const char* piece : {"x\xff", "\xfd", "\x01y\xff", "\xf1z"}) caller->send(piece);
  std::string ff;
  for (int i = 0; i < 512 * 1024; ++i) ff += iac({IAC, IAC});
  caller->send(ff);
  caller->send(iac({IAC, SB, 39}) + std::string(5000, 'v'));
  caller->send(std::string(100 * 1024, 'p') + "\r");
  ASSERT_TRUE(read_until_visible(*caller, "blank line when done", 60s)) << "the door stopped answering";
  caller->send("\r");
  ASSERT_TRUE(read_until_visible(*caller, "Quit to the BbS", k_step));
  EXPECT_TRUE(quits(*caller));
}

// A DOOR32.SYS handle that is no caller's socket (closed, a regular file, a
// pipe, a listening socket): the door runs on standard I/O.
TEST_F(LineSession, ADoor32HandleThatIsNoConnectedSocketMeansStandardIo) {
  write_config();
  write_door32("DOOR32.SYS", "2", "5");
  for (const char* what : {"closed", "file", "pipe", "listener"}) {
    SCOPED_TRACE(what);
    fs::remove(dir / "PLB31.LOG");
    const std::string kind = what;
    const termios settings = host_settings();
    const fs::path file = dir / "handle.txt";
    PtyChild child(&settings, [kind, file]() -> int {
      int fd = -1;
      if (kind == "file") fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
      if (kind == "pipe") {
        int p[2];
        if (::pipe(p) == 0) fd = p[0];
      }
      if (kind == "listener") {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(sa_family_t));  // an abstract autobind
        ::listen(fd, 1);
      }
      if (fd >= 0 && fd != k_door_socket_fd) ::dup2(fd, k_door_socket_fd);
      if (kind == "closed") ::close(k_door_socket_fd);
      exec_door({"plb1.cfg"});
    });
    ASSERT_TRUE(child.read_until(k_menu_ready, k_step)) << visible_text(child.output());
    child.send("q");
    ASSERT_TRUE(read_until_visible(child, "Press [ENTER] to continue", k_step));
    child.send("\r");
    EXPECT_EQ(child.wait_exit(k_step), 0);
  }
}

// Nobody listens where the door is to connect, and a serial device that is not
// there or is no terminal: a clear message, the exit code and log line of a
// carrier loss.
TEST_F(LineSession, ALineThatCannotBeOpenedIsACarrierLoss) {
  write_config();
  write_door32("DOOR32.SYS", "2", "-1");
  // A port that was free a moment ago and has no listener.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &length), 0);
  const std::string port = std::to_string(ntohs(a.sin_port));
  ::close(probe);
  struct Case {
    std::vector<std::string> args;
    Environment env;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"-CONNECT", "127.0.0.1:" + port}, {}, "Unable to connect to 127.0.0.1 port " + port + ": Connection refused"},
      {{}, {{"PLEBIX_SERIAL_DEVICE", "/dev/no-such-port"}},
       "Unable to open serial device /dev/no-such-port: No such file or directory"},
      {{"-SERIAL", "/dev/null"}, {}, "Unable to use serial device /dev/null: it is not a terminal"},
      {{"-SOCKET", "9"}, {}, "Unable to use the caller's socket: descriptor 9 is no connected socket"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    fs::remove(dir / "PLB31.LOG");
    fs::remove(dir / "door.err");
    std::vector<std::string> args{"plb1.cfg"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    LineDoor door(LineDoor::Line::Pipes, args, c.env, dir / "door.err");
    EXPECT_EQ(door.wait_exit(k_step), k_exit_carrier_lost_code);
    EXPECT_EQ(read_file(dir / "door.err"), "PLeBiX v3.1: " + c.message + "\n");
    auto want = session_log(k_caller, "Carrier lost, exiting door");
    want.insert(want.begin() + 3, c.message);
    EXPECT_TRUE(log_is(dir / "PLB31.LOG", want));
  }
}

// The far side of the serial line hangs up (a pty has no DCD: its master
// closing is the hang-up): the door ends at once as on a carrier loss.
TEST_F(LineSession, TheSerialLineDroppingEndsTheSession) {
  write_config();
  write_drop_file_for(On::Serial);
  auto caller = start(On::Serial);
  ASSERT_TRUE(at_menu(*caller));
  caller->hang_up();
  EXPECT_EQ(caller->wait_exit(k_step), k_exit_carrier_lost_code);
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", session_log(k_caller, "Carrier lost, exiting door")));
}

// ---- a caller who stops reading ----

struct Stall {
  const char* name;
  std::string config;
  int code;
  std::vector<std::string> log_tail;  // the entries after the caller's entering one
};

void PrintTo(const Stall& s, std::ostream* os) { *os << s.name; }

class CallerStopsReading : public LineSession, public ::testing::WithParamInterface<Stall> {};

// The door fills a pipe that nobody reads: neither the inactivity timeout nor the
// output timeout is held up by the write, and each ends the node's session with
// its exit code and log lines.
TEST_P(CallerStopsReading, TheNodeIsFreedWithinTheLimit) {
  const Stall& s = GetParam();
  write_config(s.config);
  write_file(dir / "DOOR.SYS", sample("door-sys-remote", "DOOR.SYS"));
  PipeDoor door({"plb1.cfg"}, 4096);
  ASSERT_TRUE(door.wait_until_output_blocked(k_step));
  EXPECT_EQ(door.wait_exit(30s, false), s.code);
  std::vector<std::string> want{"", "----------  ", k_caller + " entering door"};
  want.insert(want.end(), s.log_tail.begin(), s.log_tail.end());
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", want));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, CallerStopsReading,
    ::testing::Values(
        Stall{"OutputTimeout", "OutputTimeout 3\r\n", 1,
              {"Caller's line took no output for 3 seconds", "User has voted on 0 question(s)",
               "Carrier lost, exiting door"}},
        // Long enough for the menu and its marquee to fill the pipe first.
        Stall{"Inactivity", "InactivityTimeout 10\r\n", 4,
              {"User has voted on 0 question(s)", "User keyboard inactivity time limit exceeded, exiting door"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plebix::test::door_host
