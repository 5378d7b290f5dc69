/*
 * Plays the caller's end of a line on a manual clock, where a wait moves the clock on instead of
 * sleeping. Output gathers in m_waiting and passes to m_output and m_chunks when the caller reads.
 * What was read may bring a reply, which joins the same time-ordered queue that receive() takes
 * bytes from. Once the carrier is gone, sending fails and nothing more is received.
 */
#include "tests/support/scripted_connection.h"

namespace plebix::test {

void ScriptedConnection::type(const std::string& keys, kit::Ms delay) {
  // With the last key due at 500 ms, a delay of 100 gives 600; if the clock already stands at 900,
  // it gives 1000.
  kit::TimePoint at = m_input.empty() ? m_clock.now() : m_input.back().at;
  if (at < m_clock.now()) at = m_clock.now();
  at += delay;
  for (char c : keys) m_input.push_back({at, static_cast<std::uint8_t>(c)});
}

void ScriptedConnection::arrive(const std::string& bytes, kit::TimePoint at) {
  auto where = m_input.begin();
  while (where != m_input.end() && where->at <= at) ++where;
  for (char c : bytes) {
    where = m_input.insert(where, Key{at, static_cast<std::uint8_t>(c)});
    ++where;
  }
}

void ScriptedConnection::stop_reading(std::optional<kit::Ms> for_how_long) {
  m_reads_again = for_how_long ? m_clock.now() + *for_how_long : kit::TimePoint::max();
}

bool ScriptedConnection::send(std::span<const std::uint8_t> bytes) {
  if (!m_carrier) return false;
  m_waiting.append(bytes.begin(), bytes.end());
  (void)flush_output();
  // True means queued: the bytes may still wait in m_waiting.
  return true;
}

std::size_t ScriptedConnection::flush_output() {
  if (!m_carrier || m_waiting.empty() || !reading()) return 0;
  const std::size_t n = m_waiting.size();
  m_output += m_waiting;
  const std::string read = std::move(m_waiting);
  // A moved-from string has no guaranteed content, so it is emptied explicitly before the answerer
  // runs.
  m_waiting.clear();
  if (m_answer) {
    const std::string reply = m_answer(read);
    if (!reply.empty()) arrive(reply, m_clock.now() + m_answer_delay);
  }
  m_chunks.push_back({m_clock.now(), read});
  return n;
}

void ScriptedConnection::wait_output(kit::Ms timeout) {
  if (!m_carrier || m_waiting.empty() || reading() || timeout.count() <= 0) return;
  m_clock.advance(std::min(timeout, std::chrono::duration_cast<kit::Ms>(*m_reads_again - m_clock.now())));
}

std::optional<std::uint8_t> ScriptedConnection::receive(kit::Ms timeout) {
  if (!m_carrier) return std::nullopt;
  if (m_input.empty()) {
    if (m_hang_up_when_drained) {
      m_carrier = false;
      return std::nullopt;
    }
    // Tested before the wait, so a wait that passes the limit drops the carrier only at the next
    // call.
    if (m_clock.now() - m_last_activity >= m_idle_limit) {
      m_carrier = false;
      return std::nullopt;
    }
    if (timeout.count() > 0) m_clock.advance(timeout);
    return std::nullopt;
  }
  const Key& next = m_input.front();
  if (next.at > m_clock.now()) {
    auto wait = std::chrono::duration_cast<kit::Ms>(next.at - m_clock.now());
    // A byte due in 300 ms with a timeout of 100 moves the clock by 100 and stays queued.
    if (wait > timeout) {
      if (timeout.count() > 0) m_clock.advance(timeout);
      return std::nullopt;
    }
    m_clock.advance(wait);
  }
  // Copied first, since next refers into the deque and pop_front ends its life.
  std::uint8_t b = next.byte;
  m_input.pop_front();
  m_last_activity = m_clock.now();
  return b;
}

}  // namespace plebix::test
