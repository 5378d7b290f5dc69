/*
 * Plays the sysop's side on a manual clock: typed bytes wait in a queue with their due times, and
 * reading them moves the clock instead of sleeping. While the scripted shell runs no key is handed
 * out, until enough shell_done polls have ended it.
 */
#include "tests/support/fake_console.h"

namespace plebix::test {

void FakeConsole::type(const std::string& bytes, kit::Ms delay) {
  kit::TimePoint at = m_keys.empty() ? m_clock.now() : m_keys.back().at;
  // Never in the past, which keeps the queue in time order.
  if (at < m_clock.now()) at = m_clock.now();
  at += delay;
  for (char c : bytes) m_keys.push_back({at, static_cast<std::uint8_t>(c)});
}

std::optional<std::uint8_t> FakeConsole::read_key(kit::Ms timeout) {
  if (m_gone || in_shell) return std::nullopt;
  if (m_keys.empty() || !watched()) {
    if (timeout.count() > 0) m_clock.advance(timeout);
    return std::nullopt;
  }
  const Key next = m_keys.front();
  if (next.at > m_clock.now()) {
    const auto wait = std::chrono::duration_cast<kit::Ms>(next.at - m_clock.now());
    // A key due in 30 ms: a timeout of 20 advances the clock by 20 and yields nothing, one of 50
    // advances it by 30 and yields the key.
    if (wait > timeout) {
      if (timeout.count() > 0) m_clock.advance(timeout);
      return std::nullopt;
    }
    m_clock.advance(wait);
  }
  m_keys.pop_front();
  return next.byte;
}

void FakeConsole::show_status(std::span<const StatusRow> rows) {
  status.assign(rows.begin(), rows.end());
  ++status_updates;
}

std::string FakeConsole::status_text() const {
  std::string text;
  for (const StatusRow& row : status) {
    if (!text.empty()) text += '\n';
    std::string line;
    for (const kit::Cell& cell : row) line += static_cast<char>(cell.ch);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line;
  }
  return text;
}

bool FakeConsole::begin_shell() {
  note("begin_shell");
  if (!m_can_shell) return false;
  in_shell = true;
  shell_polls = 0;
  // Runs with in_shell already set, so the callback sees the shell as open.
  if (m_on_begin) m_on_begin();
  return true;
}

bool FakeConsole::shell_done() {
  if (!in_shell) return true;
  ++shell_polls;
  // With 3 polls scripted, two calls answer false and the third true.
  if (shell_polls < m_shell_polls) return false;
  in_shell = false;
  note("shell_done");
  return true;
}

}  // namespace plebix::test
