// The sysop's console for in-process tests: keys queued (optionally to arrive at
// a given time on a ManualClock), the status rows the kit hands over kept, the
// shell scripted, and every call noted in order.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/kit/line/connection.h"
#include "door/kit/screen/local_screen.h"
#include "tests/support/manual_clock.h"

namespace plebix::test {

class FakeConsole final : public kit::LocalConsole {
 public:
  explicit FakeConsole(ManualClock& clock) : m_clock(clock) {}

  // Queues the sysop's key bytes to arrive `delay` after the previous queued ones
  // (or after now), all at once.
  void type(const std::string& bytes, kit::Ms delay = kit::Ms(0));
  std::size_t pending_keys() const { return m_keys.size(); }

  // begin_shell() answers `can`; the shell then ends at the `polls`-th shell_done().
  // `on_begin` runs inside begin_shell (a test may drop the caller's line there).
  void script_shell(bool can, int polls, std::function<void()> on_begin = {}) {
    m_can_shell = can;
    m_shell_polls = polls;
    m_on_begin = std::move(on_begin);
  }
  void set_gone() { m_gone = true; }
  // The sysop leaves the console `after` from now (a monitor detaching): it is
  // no longer watched, and yields no keys.
  void leave_after(kit::Ms after) { m_left_at = m_clock.now() + after; }
  bool watched() const override { return !m_gone && !(m_left_at && m_clock.now() >= *m_left_at); }

  void refresh(const kit::LocalScreen& screen) override {
    ++refreshes;
    if (on_refresh) on_refresh(screen);
  }
  // Sees the local screen at every refresh (a test keeps what it needs of it).
  std::function<void(const kit::LocalScreen&)> on_refresh;
  // A byte that is due, else waits (the clock jumps) up to `timeout` for the next.
  std::optional<std::uint8_t> read_key(kit::Ms timeout) override;
  void shutdown() override { note("shutdown"); }
  void beep() override { ++beeps; }
  bool gone() const override { return m_gone; }
  void show_status(std::span<const StatusRow> rows) override;
  bool begin_shell() override;
  bool shell_done() override;
  void session_ended(std::string_view exit_line, int exit_code) override {
    ended = Ended{std::string(exit_line), exit_code};
  }

  // What the kit told the console when the session ended.
  struct Ended {
    std::string exit_line;
    int exit_code;
    bool operator==(const Ended&) const = default;
  };
  std::optional<Ended> ended;

  // The status rows last shown; empty when hidden.
  std::vector<StatusRow> status;
  int status_updates = 0;
  // The status rows as text, the two rows joined with '\n' (trailing blanks cut).
  std::string status_text() const;
  int refreshes = 0;
  int beeps = 0;
  int shell_polls = 0;
  bool in_shell = false;
  // "begin_shell", "shell_done", "shutdown", and whatever a test adds, in order.
  std::vector<std::string>& events() { return m_events; }
  void note(const std::string& event) { m_events.push_back(event); }

 private:
  struct Key {
    kit::TimePoint at;
    std::uint8_t byte;
  };
  ManualClock& m_clock;
  std::deque<Key> m_keys;
  std::vector<std::string> m_events;
  bool m_gone = false;
  std::optional<kit::TimePoint> m_left_at;
  bool m_can_shell = false;
  int m_shell_polls = 1;
  std::function<void()> m_on_begin;
};

}  // namespace plebix::test
