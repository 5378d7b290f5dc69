// A caller's line for in-process tests: input is queued (optionally to arrive at a
// given time on a ManualClock), output is captured, and the carrier can be dropped.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "door/kit/line/connection.h"
#include "tests/support/manual_clock.h"

namespace plebix::test {

class ScriptedConnection final : public kit::Connection {
 public:
  explicit ScriptedConnection(ManualClock& clock) : m_clock(clock) {}

  // Queues keys that arrive `delay` after the previous queued input (or after now).
  void type(const std::string& keys, kit::Ms delay = kit::Ms(0));
  // Bytes that arrive at `at`, among the input queued already in the order of
  // their times (after input due at the same moment).
  void arrive(const std::string& bytes, kit::TimePoint at);
  // A terminal at the far end: `answer` sees the bytes as the caller reads
  // them and returns what the terminal sends back (cursor reports), which
  // arrives `delay` later.
  using Answerer = std::function<std::string(std::string_view received)>;
  void answer_with(Answerer answer, kit::Ms delay = kit::Ms(0)) {
    m_answer = std::move(answer);
    m_answer_delay = delay;
  }
  // Drops the carrier once the queued input has been read.
  void hang_up_when_drained() { m_hang_up_when_drained = true; }
  // The caller hangs up now.
  void caller_hangs_up() { m_carrier = false; }
  // The door hangs up (door_exit with hang up): the line drops, and it is known.
  void hang_up() override {
    m_hung_up_by_door = true;
    m_carrier = false;
  }
  bool hung_up_by_door() const { return m_hung_up_by_door; }
  // The line also drops when no input is queued and this much time passes
  // without any, so that a test with too few keys ends instead of hanging.
  void set_idle_limit(kit::Ms limit) { m_idle_limit = limit; }

  // The caller stops reading: from now on the line takes no output, which waits
  // in order. `for_how_long`: it reads again once that much time has passed on
  // the clock (never, when none is given).
  void stop_reading(std::optional<kit::Ms> for_how_long = std::nullopt);

  bool send(std::span<const std::uint8_t> bytes) override;
  std::size_t output_waiting() const override { return m_carrier ? m_waiting.size() : 0; }
  std::size_t flush_output() override;
  // Time passes on the clock, as a real wait would let it.
  void wait_output(kit::Ms timeout) override;
  void drop_carrier() override {
    m_carrier = false;
    m_dropped += m_waiting;
    m_waiting.clear();
  }
  std::optional<std::uint8_t> receive(kit::Ms timeout) override;
  bool carrier() const override { return m_carrier; }
  // What a telnet client said of its window (NAWS): columns, rows.
  void set_window_size(std::optional<std::pair<int, int>> size) { m_window = size; }
  std::optional<std::pair<int, int>> window_size() const override { return m_window; }

  // Output the caller has not read (while it does not read), including what was
  // dropped with the carrier.
  std::string unread_output() const { return m_dropped + m_waiting; }
  // Everything sent so far.
  const std::string& output() const { return m_output; }
  void clear_output() { m_output.clear(); }
  // Time-stamped output: each send() with the clock reading at that moment.
  struct Chunk {
    kit::TimePoint at;
    std::string bytes;
  };
  const std::vector<Chunk>& chunks() const { return m_chunks; }
  std::size_t pending_input() const { return m_input.size(); }

 private:
  struct Key {
    kit::TimePoint at;
    std::uint8_t byte;
  };
  ManualClock& m_clock;
  std::deque<Key> m_input;
  std::string m_output;
  std::vector<Chunk> m_chunks;
  bool m_carrier = true;
  bool m_hang_up_when_drained = false;
  std::string m_waiting;  // output the caller has not read
  std::string m_dropped;  // ... and what was dropped with the carrier
  std::optional<kit::TimePoint> m_reads_again;  // set while the caller does not read
  bool reading() const { return !m_reads_again || m_clock.now() >= *m_reads_again; }
  kit::Ms m_idle_limit = std::chrono::hours(2);
  kit::TimePoint m_last_activity = m_clock.now();
  bool m_hung_up_by_door = false;
  std::optional<std::pair<int, int>> m_window;
  Answerer m_answer;
  kit::Ms m_answer_delay{0};
};

}  // namespace plebix::test
