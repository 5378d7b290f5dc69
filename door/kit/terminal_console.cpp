/*
 * Draws the local screen and status rows on a terminal and reads raw keys from it. open() switches
 * the terminal to raw mode and enters the view; refresh() and show_status() then go through
 * draw(), which paints against the view last shown. A failed write or an ended input sets m_gone,
 * after which drawing and polling stop. shutdown(), also run by the destructor, undoes what open()
 * did.
 */
#include "door/kit/terminal_console.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "door/kit/console/terminal.h"
#include "door/kit/signals.h"

namespace plebix::kit {

PaintStyle TerminalConsole::style_from_environment() { return console::paint_style_from_environment(); }

std::unique_ptr<TerminalConsole> TerminalConsole::open(int in_fd, int out_fd,
                                                       const PaintStyle& style) {
  if (!::isatty(in_fd) || !::isatty(out_fd)) return nullptr;
  std::unique_ptr<TerminalConsole> terminal(new TerminalConsole(in_fd, out_fd, style));
  // On failure m_active is still false, so the destructor's shutdown() writes nothing and restores
  // nothing.
  if (!terminal->m_mode.make_raw(in_fd)) return nullptr;
  terminal->m_active = true;
  console::watch_terminal_resize();
  terminal->m_rows = console::terminal_rows(out_fd);
  terminal->write_all(console::k_enter_view);
  return terminal;
}

TerminalConsole::TerminalConsole(int in_fd, int out_fd, const PaintStyle& style)
    : m_in(in_fd), m_out(out_fd), m_style(style) {}

TerminalConsole::~TerminalConsole() { shutdown(); }

void TerminalConsole::refresh(const LocalScreen& screen) {
  if (!m_active || m_gone) return;
  if (console::take_terminal_resized()) {
    m_rows = console::terminal_rows(m_out);
    m_stale = true;
  }
  // Needs both an earlier drawing and an unchanged generation; a resize overrides them, since the
  // new height can move the status rows.
  if (m_shown && !m_stale && screen.generation() == m_shown_generation) return;
  draw(SysopView{ScreenFrame::of(screen), m_status, m_rows});
  m_shown_generation = screen.generation();
}

void TerminalConsole::show_status(std::span<const StatusRow> rows) {
  m_status = status_rows_of(rows);
  // The rows are already stored, so before the first drawing they simply wait for refresh() to
  // include them.
  if (!m_active || m_gone || !m_shown || m_shown->status == m_status) return;
  SysopView view = *m_shown;
  view.status = m_status;
  draw(view);
}

void TerminalConsole::draw(const SysopView& view) {
  // After a resize the terminal's content is not known: everything is drawn.
  write_all(paint_view(m_shown && !m_stale ? &*m_shown : nullptr, view, m_style));
  m_shown = view;
  m_stale = false;
}

std::optional<std::uint8_t> TerminalConsole::read_key(Ms timeout) {
  // Bytes left from an earlier read go out first, without polling, even once the terminal is gone.
  // A read of 3 bytes returns the first and leaves m_next 1 and m_end 3, so the next two calls
  // take the others.
  if (m_next < m_end) return m_keys[m_next++];
  if (!m_active || m_gone) return std::nullopt;
  pollfd p{m_in, POLLIN, 0};
  // poll() takes an int and treats a negative value as an endless wait, so a timeout of -5 becomes
  // 0 and only looks.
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
  if (!m_gone) write_all(console::k_leave_view);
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
