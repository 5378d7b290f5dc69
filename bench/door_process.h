// The built door as a BBS host runs it, for the benchmarks that measure whole
// processes: a node's directory with its drop file and configuration, the door
// on a pseudo-terminal, what its caller sees (a local screen fed with the line),
// and what the kernel counts of a process (processor time, wake-ups, memory).
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/screen_floor.h"
#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "door/kit/screen/local_screen.h"
#include "door/kit/sysop/sysop.h"
#include "door/polls/poll_files.h"
#include "door/polls/records.h"
#include "door/session/main_menu.h"
#include "door/session/shared/settings.h"
#include "tests/support/pty_child.h"
#include "tests/support/session_fixture.h"

namespace plebix::bench {

using kit::LocalScreen;
using test::Picture;
using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// Time the process has run on a processor, in nanoseconds (the first field of
// /proc/PID/schedstat); -1 when the process is gone.
inline long long run_time_ns(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = -1;
  if (!(in >> ns)) return -1;
  return ns;
}

// A number of /proc/PID/status ("VmHWM", "voluntary_ctxt_switches", ...); -1
// when the process is gone.
inline long proc_status(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size() + 1, key + ":") == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return -1;
}

// How often the process has gone to sleep (and so been woken again): its
// voluntary context switches. Being preempted is no wake-up.
inline long wakeups(pid_t pid) { return proc_status(pid, "voluntary_ctxt_switches"); }

// A node's door directory: DOOR.SYS of a remote ANSI caller, Walter Hensley
// (sysop Dana Whitfield), and plb1.cfg for node 1. With `ansi` false the drop
// file says the caller has no graphics.
inline void write_node(const std::filesystem::path& dir, bool ansi = true) {
  std::filesystem::create_directories(dir);
  std::ifstream in(std::string(PLEBIX_SOURCE_DIR) + "/tests/data/dropfiles/door-sys-remote/DOOR.SYS",
                   std::ios::binary);
  std::string drop((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!ansi) {
    const std::size_t at = drop.find("\r\nGR\r\n");
    if (at != std::string::npos) drop.replace(at, 6, "\r\nNG\r\n");
  }
  std::ofstream(dir / "DOOR.SYS", std::ios::binary) << drop;
  std::ofstream(dir / "plb1.cfg", std::ios::binary) << "Node 1\r\n";
}

inline const char* k_caller_name = "Walter Hensley";

// Full poll files in `dir`: 700 questions, and 3000 callers with the node's
// caller last, so that finding him reads the whole user file.
inline bool write_full_poll_files(const std::filesystem::path& dir) {
  std::ofstream questions(dir / k_question_file_name, std::ios::binary | std::ios::trunc);
  for (int n = 0; n < MAX_QUESTIONS; ++n) {
    QuestionRecord q;
    set_text(q.question, "Is question number " + std::to_string(n) + " worth a vote of yours?");
    for (int a = 0; a < 5; ++a) set_text(q.answers[static_cast<std::size_t>(a)], "An answer");
    q.answer_count = 5;
    set_text(q.author, "Some Caller");
    const QuestionBytes b = encode(q);
    questions.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  std::ofstream users(dir / k_user_file_name, std::ios::binary | std::ios::trunc);
  for (int n = 0; n < MAX_USERS; ++n) {
    UserRecord u;
    set_text(u.name, n + 1 == MAX_USERS ? std::string(k_caller_name) : "Caller " + std::to_string(n));
    const UserBytes b = encode(u);
    users.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  return questions.good() && users.good();
}

// The door started by a host in `dir`: plb1.cfg, CP437 (no probe), on a pty.
inline std::unique_ptr<test::PtyChild> start_door(const std::filesystem::path& dir,
                                                  std::vector<std::string> extra = {}) {
  std::vector<std::string> argv{PLEBIX_BINARY, "plb1.cfg", "-CHARSET", "CP437"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  if (const char* door = std::getenv("PLEBIX_DOOR")) argv[0] = door;
  std::error_code ec;
  const auto previous = std::filesystem::current_path(ec);
  std::filesystem::current_path(dir, ec);
  auto child = std::make_unique<test::PtyChild>(argv);
  std::filesystem::current_path(previous, ec);
  return child;
}

// What a caller's terminal shows of everything a child wrote so far.
class CallerView {
 public:
  const LocalScreen& update(const std::string& output) {
    if (m_fed < output.size()) {
      m_screen.feed(output.substr(m_fed));
      m_fed = output.size();
    }
    return m_screen;
  }
  const LocalScreen& screen() const { return m_screen; }
  bool shows(const std::string& text) const {
    for (int r = 0; r < LocalScreen::k_rows; ++r) {
      if (m_screen.row_text(r).find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  LocalScreen m_screen;
  std::size_t m_fed = 0;
};

// The main menu's picture as the door draws it, from an in-process session, and
// the row of its marquee (0-based), which changes as it runs.
struct MenuPicture {
  Picture picture;
  int marquee_row = 21;
};

inline const MenuPicture& menu_picture() {
  static const MenuPicture menu = [] {
    MenuPicture m;
    test::TempDir dir;
    test::SessionFixture s(test::SessionFixture::Mode::Ansi);
    reset_session_settings();
    s.line().type("Q", Ms(1000));
    s.line().type("\r", Ms(1000));
    const auto start = s.clock().now();
    s.run([] { run_main_menu(); });
    LocalScreen screen;
    for (const auto& chunk : s.line().chunks()) {
      if (chunk.at != start) break;
      screen.feed(chunk.bytes);
    }
    m.picture = Picture::of(screen);
    m.marquee_row = screen.cursor_row();
    return m;
  }();
  return menu;
}

// The caller's screen shows the main menu: every row as the door draws it but
// the marquee's, which moves.
inline bool shows_menu(const LocalScreen& screen) {
  const MenuPicture& menu = menu_picture();
  for (int r = 0; r < LocalScreen::k_rows; ++r) {
    if (r == menu.marquee_row) continue;
    for (int c = 0; c < LocalScreen::k_cols; ++c) {
      if (!test::looks_alike(screen.cell(r, c), menu.picture.cells[r][c], menu.picture.ice)) return false;
    }
  }
  return true;
}

// Reads the door's line until its caller sees the main menu, or `timeout`.
inline bool wait_for_menu(test::PtyChild& door, CallerView& view, Ms timeout) {
  const auto end = SteadyClock::now() + timeout;
  // Looked at as each piece of output comes, so that the time taken is the door's.
  while (SteadyClock::now() < end) {
    const bool open = door.read_some(Ms(20));
    if (shows_menu(view.update(door.output()))) return true;
    if (!open) return false;
  }
  return false;
}

// Reads the door's line until its caller's screen shows `text`, or `timeout`.
inline bool wait_for_text(test::PtyChild& door, CallerView& view, const std::string& text, Ms timeout) {
  const auto end = SteadyClock::now() + timeout;
  while (SteadyClock::now() < end) {
    const bool open = door.read_some(Ms(20));
    view.update(door.output());
    if (view.shows(text)) return true;
    if (!open) return false;
  }
  return false;
}

// In a child process: a remote caller's session on standard input and output,
// the rate and port given so that it starts without a drop file.
inline void start_session_on_stdio(bool ansi) {
  kit::kit_install_sysop();
  auto& control = kit::door_control();
  control.bps = 38400;
  control.bps_given = true;
  control.port = 0;
  control.port_given = true;
  control.ansi = ansi;
  kit::kit_ensure_started();
}

// The floor of an idle process: a child that sleeps in poll() on its terminal and
// a socket, as a door waiting for keys does, waking every `interval`.
inline int idle_poller(Ms interval) {
  // A forked copy holds every descriptor of the program: other children's
  // terminals among them, which would never hang up while it lives.
  for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) ::close(fd);
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 1;
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {pair[0], POLLIN, 0}};
  const int timeout = static_cast<int>(std::max<long long>(1, interval.count()));
  (void)!::write(STDOUT_FILENO, "poller-ready", 12);
  for (;;) {
    if (::poll(fds, 2, timeout) > 0 && (fds[0].revents & (POLLHUP | POLLERR))) return 0;
  }
}

// Percent of one core that a process used between two readings of run_time_ns.
inline double percent_of_core(long long ns, double seconds) { return 100.0 * static_cast<double>(ns) / 1e9 / seconds; }

// The floor of an idle process's cost, measured in the same window as the process
// it stands beside: an idle poller wakes every 100 ms meanwhile, and what one of
// its wake-ups costs, times the wake-ups of the measured process, is the least
// that waking as often costs. Start it, begin() at the start of the window,
// percent_for() at its end.
class IdleFloor {
 public:
  IdleFloor() {
    termios raw{};
    cfmakeraw(&raw);
    m_poller = std::make_unique<test::PtyChild>(&raw, [] { return idle_poller(Ms(100)); });
    m_ready = m_poller->read_until("poller-ready", Ms(5000));
  }
  bool ready() const { return m_ready; }
  void begin() {
    m_ns = run_time_ns(m_poller->pid());
    m_wakes = wakeups(m_poller->pid());
  }
  // The floor, in percent of one core, of a process that woke `wakes` times in
  // `seconds`; NaN when the poller could not be read.
  double percent_for(long wakes, double seconds) {
    if (!m_ready) return NAN;
    const long long ns = run_time_ns(m_poller->pid()) - m_ns;
    const long own = wakeups(m_poller->pid()) - m_wakes;
    if (own <= 0) return NAN;
    return percent_of_core(static_cast<long long>(static_cast<double>(ns) / static_cast<double>(own) *
                                                  static_cast<double>(wakes)),
                           seconds);
  }

 private:
  std::unique_ptr<test::PtyChild> m_poller;
  bool m_ready = false;
  long long m_ns = 0;
  long m_wakes = 0;
};

}  // namespace plebix::bench
