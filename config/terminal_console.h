// The Console on a real terminal or on a script.
//
// When the input is a terminal, keys are read one at a time without echo and
// lines with the terminal's own line editing (canonical mode, echo on); the
// terminal's settings are saved first and put back by the destructor, and by
// restore_terminal_now() from a signal handler. Any other input (a pipe, a file)
// is read as it comes: a key is the next byte, a line is the bytes up to LF with
// CR removed, so that the program can be driven by a script.
//
// Colours go out as SGR sequences (16 colours, 90-97 for bright, 5 for flashing).
#pragma once

#include <termios.h>

#include <string>

#include "config/console.h"

namespace plebix::config {

// The SGR sequence that selects `colour` (k_normal_colour gives ESC[0m).
std::string sgr(Colour colour);

class TerminalConsole final : public Console {
 public:
  // Reads from `in_fd` and writes to `out_fd`; neither is closed.
  TerminalConsole(int in_fd, int out_fd);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void print(std::string_view text, Colour colour) override;
  void clear(Colour colour) override;
  std::optional<std::string> read_line() override;
  std::optional<char> read_key() override;
  void sleep(std::chrono::milliseconds duration) override;

 private:
  enum class Mode { Unset, Line, Key };
  void set_mode(Mode mode);
  void write_out(std::string_view bytes);
  std::optional<unsigned char> read_byte();
  void skip_rest_of_key(unsigned char first);

  int m_in;
  int m_out;
  bool m_in_tty;
  bool m_out_tty;
  termios m_saved{};
  Mode m_mode = Mode::Unset;
  Colour m_colour = k_normal_colour;
  bool m_colour_known = false;
};

// Puts the terminal settings saved by the live TerminalConsole back and resets
// the colours. Safe to call from a signal handler.
void restore_terminal_now() noexcept;

}  // namespace plebix::config
