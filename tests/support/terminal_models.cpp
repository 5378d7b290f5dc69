/*
 * Plays the CP437 terminal's side of a line: it draws the bytes before each cursor request, then
 * answers, then goes on, so a report gives the position at that point in the stream.
 */
#include "tests/support/terminal_models.h"

namespace plebix::test {

namespace {

constexpr std::string_view k_request = "\x1b[6n";

}  // namespace

std::string Cp437Terminal::receive(std::string_view bytes) {
  std::string data = m_carry + std::string(bytes);
  m_carry.clear();
  std::string replies;
  std::size_t from = 0;
  for (std::size_t at = data.find(k_request); at != std::string::npos; at = data.find(k_request, from)) {
    m_screen.feed(data.substr(from, at - from));
    replies += "\x1b[" + std::to_string(m_screen.cursor_row() + 1) + ";" +
               std::to_string(m_screen.cursor_col() + 1) + "R";
    if (m_trailing_cr) replies += '\r';
    from = at + k_request.size();
  }
  // A request may be cut anywhere: its first bytes wait for the rest.
  std::string rest = data.substr(from);
  // The longest tail is tried first, up to three bytes since whole requests are already gone:
  // "abESC[" draws "ab" and holds two bytes.
  for (std::size_t keep = std::min(rest.size(), k_request.size() - 1); keep > 0; --keep) {
    if (k_request.starts_with(std::string_view(rest).substr(rest.size() - keep))) {
      m_carry = rest.substr(rest.size() - keep);
      rest.resize(rest.size() - keep);
      break;
    }
  }
  m_screen.feed(rest);
  return replies;
}

}  // namespace plebix::test
