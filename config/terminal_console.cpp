#include "config/terminal_console.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>

namespace plebix::config {

namespace {

// What a signal handler needs to put the terminal back, in plain storage.
termios g_restore_settings{};
int g_restore_in = -1;
int g_restore_out = -1;
volatile sig_atomic_t g_restore_armed = 0;

constexpr char k_reset[] = "\x1b[0m";
constexpr std::size_t k_longest_line = 4096;
// How long the rest of a multi-byte key (an arrow's escape sequence, a UTF-8
// character) may take to arrive after its first byte.
constexpr int k_key_tail_ms = 30;

// PC colour number (0-7) to ANSI colour number.
constexpr std::array<int, 8> k_ansi{0, 4, 2, 6, 1, 5, 3, 7};

void write_fd(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed console: the file is still written
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string sgr(Colour colour) {
  if (colour == k_normal_colour) return k_reset;
  const unsigned attribute = static_cast<unsigned>(colour) & 0xFF;
  const int foreground = ((attribute & 0x08) ? 90 : 30) + k_ansi[attribute & 7];
  const int background = 40 + k_ansi[(attribute >> 4) & 7];
  std::string out = "\x1b[0;";
  if (attribute & 0x80) out += "5;";
  out += std::to_string(foreground) + ";" + std::to_string(background) + "m";
  return out;
}

TerminalConsole::TerminalConsole(int in_fd, int out_fd)
    : m_in(in_fd), m_out(out_fd), m_in_tty(::isatty(in_fd) == 1), m_out_tty(::isatty(out_fd) == 1) {
  if (m_in_tty && ::tcgetattr(m_in, &m_saved) != 0) m_in_tty = false;
  g_restore_armed = 0;
  g_restore_settings = m_saved;
  g_restore_in = m_in_tty ? m_in : -1;
  g_restore_out = m_out_tty ? m_out : -1;
  g_restore_armed = 1;
}

TerminalConsole::~TerminalConsole() {
  g_restore_armed = 0;
  if (m_in_tty) ::tcsetattr(m_in, TCSANOW, &m_saved);
  if (m_out_tty) write_out(k_reset);
}

void restore_terminal_now() noexcept {
  if (!g_restore_armed) return;
  g_restore_armed = 0;
  if (g_restore_in >= 0) ::tcsetattr(g_restore_in, TCSANOW, &g_restore_settings);
  if (g_restore_out >= 0) write_fd(g_restore_out, "\x1b[0m\n", 5);
}

void TerminalConsole::write_out(std::string_view bytes) { write_fd(m_out, bytes.data(), bytes.size()); }

void TerminalConsole::print(std::string_view text, Colour colour) {
  if (!m_colour_known || colour != m_colour) {
    write_out(sgr(colour));
    m_colour = colour;
    m_colour_known = true;
  }
  write_out(text);
}

void TerminalConsole::clear(Colour colour) {
  write_out(sgr(colour) + "\x1b[2J\x1b[H");
  m_colour = colour;
  m_colour_known = true;
}

void TerminalConsole::set_mode(Mode mode) {
  if (!m_in_tty || mode == m_mode) return;
  termios settings = m_saved;
  if (mode == Mode::Line) {
    settings.c_lflag |= ICANON | ECHO | ECHOE | ECHOK;
    settings.c_iflag |= ICRNL;
  } else {
    // Signal keys stay on, so that Ctrl-C still ends the program.
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
  }
  if (::tcsetattr(m_in, TCSANOW, &settings) == 0) m_mode = mode;
}

std::optional<unsigned char> TerminalConsole::read_byte() {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(m_in, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    return std::nullopt;  // end of input, or a terminal that has gone (EIO)
  }
}

std::optional<std::string> TerminalConsole::read_line() {
  set_mode(Mode::Line);
  std::string line;
  bool got_any = false;
  for (;;) {
    const std::optional<unsigned char> byte = read_byte();
    if (!byte) break;
    got_any = true;
    if (*byte == '\n') return line;
    if (*byte == '\r') continue;
    if (line.size() < k_longest_line) line += static_cast<char>(*byte);
  }
  if (!got_any) return std::nullopt;
  return line;
}

void TerminalConsole::skip_rest_of_key(unsigned char first) {
  std::size_t left = 0;
  bool escape = false;
  if (first == 0x1B) {
    escape = true;
  } else if (first >= 0xF0) {
    left = 3;
  } else if (first >= 0xE0) {
    left = 2;
  } else if (first >= 0xC0) {
    left = 1;
  } else {
    return;
  }
  bool csi = false;
  for (std::size_t taken = 0; taken < 16; ++taken) {
    if (!escape && left == 0) return;
    pollfd ready{m_in, POLLIN, 0};
    if (::poll(&ready, 1, k_key_tail_ms) <= 0 || !(ready.revents & POLLIN)) return;
    const std::optional<unsigned char> byte = read_byte();
    if (!byte) return;
    if (!escape) {
      --left;
      continue;
    }
    // ESC [ ... final, ESC O x, or ESC x (Alt and a key).
    if (taken == 0) {
      if (*byte == '[') {
        csi = true;
      } else if (*byte == 'O') {
        left = 1;
        escape = false;
      } else {
        return;
      }
    } else if (csi && *byte >= 0x40 && *byte <= 0x7E) {
      return;
    }
  }
}

std::optional<char> TerminalConsole::read_key() {
  set_mode(Mode::Key);
  const std::optional<unsigned char> byte = read_byte();
  if (!byte) return std::nullopt;
  // On a terminal one key press can be several bytes; they make one key, so that
  // the rest does not turn up in the next answer.
  if (m_in_tty) skip_rest_of_key(*byte);
  return static_cast<char>(*byte);
}

void TerminalConsole::sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace plebix::config
