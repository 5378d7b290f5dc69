// The sysop's side of the built door in end-to-end tests: a terminal that follows
// a program's output through libvterm, the sysop's monitor (plbmon) on a
// pseudo-terminal of its own, and the comparison of two terminals cell by cell.
#pragma once

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/door_host.h"
#include "tests/support/vterm_screen.h"

namespace plebix::test::sysop_host {

using door_host::contains;
using Ms = std::chrono::milliseconds;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

inline const std::string k_monitor = PLBMON_BINARY;
// The monitor's terminal: tall enough for the caller's 25 rows and any status
// rows below them, so that all 25 compare whatever the status line shows.
inline constexpr int k_monitor_rows = 25 + 8;
inline constexpr Ms k_wait = 20s;

// A terminal that follows a child's output as it comes.
class Follower {
 public:
  Follower(PtyChild& child, int rows, VtermScreen::Input input) : m_child(child), m_vt(rows, input) {}
  // Reads for at most `wait` and feeds what came.
  void pump(Ms wait = 20ms) {
    m_child.read_until("\x01\x02never sent", wait);
    catch_up();
  }
  void catch_up() {
    const std::string& out = m_child.output();
    if (out.size() < m_fed) m_fed = 0;  // the output was cleared
    if (out.size() > m_fed) m_vt.feed(std::string_view(out).substr(m_fed));
    m_fed = out.size();
  }
  const VtermScreen& vt() const { return m_vt; }
  // Row `r` (0-based) as CP437 bytes, blanks at the end cut off.
  std::string row(int r) const {
    std::string s;
    for (int c = 0; c < 80; ++c) s += static_cast<char>(m_vt.cell(r, c).byte);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // The first row (0-based) that holds `text`, or -1.
  int row_with(const std::string& text) const {
    for (int r = 0; r < m_vt.rows(); ++r) {
      if (contains(row(r), text)) return r;
    }
    return -1;
  }
  bool shows(const std::string& text) const { return row_with(text) >= 0; }
  bool wait_for(const std::string& text, Ms timeout = k_wait) {
    return wait_until([&] { return shows(text); }, timeout);
  }
  bool wait_gone(const std::string& text, Ms timeout = k_wait) {
    return wait_until([&] { return !shows(text); }, timeout);
  }
  template <typename Done>
  bool wait_until(Done done, Ms timeout = k_wait) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    catch_up();
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      pump();
    }
    return true;
  }
  std::string all() const {
    std::string s;
    for (int r = 0; r < m_vt.rows(); ++r) s += row(r) + "\n";
    return s;
  }

 private:
  PtyChild& m_child;
  VtermScreen m_vt;
  std::size_t m_fed = 0;
};

// The first of the caller's `rows` x 80 cells where the two terminals differ, or "".
inline std::string difference(const VtermScreen& caller, const VtermScreen& monitor, int rows = 25) {
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < 80; ++c) {
      const auto a = caller.cell(r, c);
      const auto b = monitor.cell(r, c);
      if (a.byte != b.byte || caller.pc_attribute(r, c) != monitor.pc_attribute(r, c)) {
        char text[160];
        std::snprintf(text, sizeof text, "row %d column %d: caller 0x%02X/0x%02X, monitor 0x%02X/0x%02X", r + 1,
                      c + 1, a.byte, caller.pc_attribute(r, c), b.byte, monitor.pc_attribute(r, c));
        return text;
      }
    }
  }
  return "";
}

// The sysop's monitor on a pseudo-terminal in its usual (cooked) settings.
class Monitor {
 public:
  explicit Monitor(const fs::path& dir, int node = 1, int rows = k_monitor_rows,
                   std::vector<std::string> environment = {})
      : m_pty(command(dir, node, std::move(environment)), rows, 80, false),
        m_screen(m_pty, rows, VtermScreen::Input::Utf8) {}
  PtyChild& pty() { return m_pty; }
  Follower& screen() { return m_screen; }
  // Detaches with Ctrl-].
  void detach() { m_pty.send("\x1d"); }

 private:
  static std::vector<std::string> command(const fs::path& dir, int node, std::vector<std::string> env) {
    std::vector<std::string> argv{"env", "-u", "COLORTERM", "TERM=xterm", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), {k_monitor, "-d", dir.string(), std::to_string(node)});
    return argv;
  }
  PtyChild m_pty;
  Follower m_screen;
};

// The settings a fresh pseudo-terminal starts with, which the monitor must
// leave as it found them.
inline termios fresh_pty_settings() {
  int master = -1;
  int slave = -1;
  termios t{};
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    ::tcgetattr(slave, &t);
    ::close(slave);
    ::close(master);
  }
  return t;
}

// The terminal is as a fresh one: cooked, echoing, the monitor's raw mode gone.
inline ::testing::AssertionResult settings_as_fresh(const PtyChild& child) {
  const auto settings = child.settings();
  if (!settings) return ::testing::AssertionFailure() << "no settings to read";
  const termios fresh = fresh_pty_settings();
  if (settings->c_lflag != fresh.c_lflag || settings->c_iflag != fresh.c_iflag ||
      settings->c_oflag != fresh.c_oflag) {
    return ::testing::AssertionFailure() << std::hex << "lflag " << settings->c_lflag << " (fresh " << fresh.c_lflag
                                         << "), iflag " << settings->c_iflag << " (" << fresh.c_iflag << "), oflag "
                                         << settings->c_oflag << " (" << fresh.c_oflag << ")";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace plebix::test::sysop_host
