// A caller's line for in-process tests: input is queued (optionally to arrive at a
// given time on a ManualClock), output is captured, and the carrier can be dropped.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "door/kit/line/connection.h"
#include "tests/support/manual_clock.h"

namespace plebix::test {

class ScriptedConnection final : public kit::Connection {
 public:
  explicit ScriptedConnection(ManualClock& clock) : m_clock(clock) {}

  // Queues keys that arrive `delay` after the previous queued input (or after now).
  void type(const std::string& keys, kit::Ms delay = kit::Ms(0));
  // Drops the carrier once the queued input has been read.
  void hang_up_when_drained() { m_hang_up_when_drained = true; }
  void hang_up() { m_carrier = false; }
  // The line also drops when no input is queued and this much time passes
  // without any, so that a test with too few keys ends instead of hanging.
  void set_idle_limit(kit::Ms limit) { m_idle_limit = limit; }

  bool send(std::span<const std::uint8_t> bytes) override;
  std::optional<std::uint8_t> receive(kit::Ms timeout) override;
  bool carrier() const override { return m_carrier; }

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
  kit::Ms m_idle_limit = std::chrono::hours(2);
  kit::TimePoint m_last_activity = m_clock.now();
};

}  // namespace plebix::test
