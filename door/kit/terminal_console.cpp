#include "door/kit/terminal_console.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "door/kit/signals.h"

namespace plebix::kit {

namespace {

// Alternate screen, cursor hidden, auto-wrap off (so that writing the cell at row
// 25, column 80 cannot scroll the real terminal), then a clean page.
constexpr std::string_view k_enter = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
constexpr std::string_view k_leave = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

const char* env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

ScreenFrame ScreenFrame::of(const LocalScreen& screen) {
  ScreenFrame frame;
  for (int r = 0; r < LocalScreen::k_rows; ++r) {
    for (int c = 0; c < LocalScreen::k_cols; ++c) {
      frame.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = screen.cell(r, c);
    }
  }
  frame.cursor_row = screen.cursor_row();
  frame.cursor_col = screen.cursor_col();
  frame.cursor_visible = screen.cursor_visible();
  frame.ice = screen.ice_colours();
  return frame;
}

PaintStyle TerminalConsole::style_from_environment() {
  // The locale that governs character encoding: the first of these that is set.
  const char* locale = "";
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    locale = env_or_empty(name);
    if (*locale != '\0') break;
  }
  return paint_style_for(env_or_empty("TERM"), env_or_empty("COLORTERM"), locale);
}

std::unique_ptr<TerminalConsole> TerminalConsole::open(int in_fd, int out_fd,
                                                       const PaintStyle& style) {
  if (!::isatty(in_fd) || !::isatty(out_fd)) return nullptr;
  std::unique_ptr<TerminalConsole> console(new TerminalConsole(in_fd, out_fd, style));
  if (!console->m_mode.make_raw(in_fd)) return nullptr;
  console->m_active = true;
  console->write_all(k_enter);
  return console;
}

TerminalConsole::TerminalConsole(int in_fd, int out_fd, const PaintStyle& style)
    : m_in(in_fd), m_out(out_fd), m_style(style) {}

TerminalConsole::~TerminalConsole() { shutdown(); }

void TerminalConsole::refresh(const LocalScreen& screen) {
  if (!m_active || m_gone) return;
  if (m_shown && screen.generation() == m_shown_generation) return;
  const ScreenFrame frame = ScreenFrame::of(screen);
  write_all(paint_frame(m_shown ? &*m_shown : nullptr, frame, m_style));
  m_shown = frame;
  m_shown_generation = screen.generation();
}

std::optional<std::uint8_t> TerminalConsole::read_key(Ms timeout) {
  if (m_next < m_end) return m_keys[m_next++];
  if (!m_active || m_gone) return std::nullopt;
  pollfd p{m_in, POLLIN, 0};
  const int wait = static_cast<int>(std::clamp<long long>(timeout.count(), 0, INT_MAX));
  if (::poll(&p, 1, wait) <= 0) return std::nullopt;
  const ssize_t n = ::read(m_in, m_keys.data(), m_keys.size());
  if (n > 0) {
    m_next = 1;
    m_end = static_cast<std::size_t>(n);
    return m_keys[0];
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return std::nullopt;
  // End of file or EIO: the terminal was closed or hung up.
  m_gone = true;
  return std::nullopt;
}

void TerminalConsole::shutdown() {
  if (!m_active) return;
  if (!m_gone) write_all(k_leave);
  m_mode.restore();
  m_active = false;
}

void TerminalConsole::beep() {
  if (m_active) write_all("\a");
}

void TerminalConsole::write_all(std::string_view bytes) {
  while (!bytes.empty() && !m_gone) {
    const ssize_t n = ::write(m_out, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR && !end_signalled()) {
      continue;
    } else {
      // Gone, or the host wants the door to end: stop drawing rather than block.
      if (!(n < 0 && errno == EINTR)) m_gone = true;
      return;
    }
  }
}

}  // namespace plebix::kit
