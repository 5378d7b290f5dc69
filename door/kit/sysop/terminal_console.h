// The sysop's console on the Linux terminal that started a local session: the
// local screen drawn on the terminal's alternate screen, keys read raw.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>
#include <termios.h>

#include "door/kit/line/connection.h"
#include "door/kit/screen/screen_painter.h"
#include "door/kit/screen/sysop_view.h"
#include "door/kit/console/keyboard.h"
#include "door/kit/console/tty_mode.h"

namespace plebix::kit {

// How long the notice of a terminal smaller than the door's screen waits for a key.
inline constexpr Ms k_small_terminal_wait{15'000};

class TerminalConsole final : public LocalConsole {
 public:
  // Takes over the terminal: raw keyboard (Alt-letter arrives as ESC and the
  // letter), alternate screen, auto-wrap off, cleared. nullptr when `in_fd` or
  // `out_fd` is no terminal. The descriptors are not owned.
  //
  // A terminal smaller than the door's 80 x 25 would show its screen cut off at
  // the right and the bottom without a word. Before it is taken the sysop is told,
  // on the terminal's own screen, what size it has and that the door needs 80 x
  // 25, and the door waits for a key (which goes no further), for the terminal to
  // grow to that size, or k_small_terminal_wait; then it goes on all the same.
  static std::unique_ptr<TerminalConsole> open(int in_fd, int out_fd, const PaintStyle& style);
  // The style that the environment (TERM, COLORTERM, locale) describes.
  static PaintStyle style_from_environment();

  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // Draws what changed since the last refresh; nothing when the model is unchanged.
  void refresh(const LocalScreen& screen) override;
  // Waits in poll() for at most `timeout`; nullopt when no key came. The keys are
  // CP437 bytes, decoded from the terminal's charset (console/keyboard.h); a key
  // that gives none (a character CP437 lacks) beeps.
  std::optional<std::uint8_t> read_key(Ms timeout) override;
  int input_fd() const override { return m_active && !m_gone && m_shell <= 0 ? m_in : -1; }
  // Leaves the alternate screen, resets colours, turns auto-wrap on, shows the
  // cursor and puts the terminal settings back. Idempotent.
  void shutdown() override;
  void beep() override;
  bool gone() const override { return m_gone; }

  // The sysop's $SHELL (else /bin/sh) on this terminal: the main screen and the
  // terminal's own settings back, the shell in a process group of its own in the
  // foreground (so that Ctrl-C reaches it and not the door), no descriptor of the
  // door but the terminal. shell_done() reaps it and takes the terminal back:
  // raw again, the alternate screen, everything drawn afresh. A shutdown while it
  // runs hangs it up first.
  bool begin_shell() override;
  bool shell_done() override;
  // Status rows below the caller's 25 rows when the terminal is tall enough, else
  // over its bottom rows; drawn at once. The terminal's size is followed.
  void show_status(std::span<const StatusRow> rows) override;

 private:
  TerminalConsole(int in_fd, int out_fd, const PaintStyle& style);
  // The notice of a terminal smaller than the door's screen, and its wait.
  void wait_if_too_small();
  void write_all(std::string_view bytes);
  // Gives the terminal back from the shell: foreground group, settings.
  void take_terminal_back();
  // Hangs up a shell that still runs and reaps it.
  void end_shell();
  void draw(const SysopView& view);

  int m_in;
  int m_out;
  PaintStyle m_style;
  TtyMode m_mode;
  bool m_active = false;
  bool m_gone = false;
  termios m_found{};           // the settings the terminal had before the console
  pid_t m_shell = -1;          // the running shell, -1 when none
  pid_t m_door_group = -1;     // the terminal's foreground group before the shell; -1 none
  std::optional<SysopView> m_shown;  // what the terminal shows
  Pen m_pen;                          // ... and the colours it is left in
  std::uint64_t m_shown_generation = 0;
  std::vector<StatusRow> m_status;
  int m_rows = 0;        // the terminal's height; 0 = unknown (taken as 25)
  bool m_stale = false;  // the terminal was resized: draw everything again
  console::KeyboardDecoder m_keyboard;
  std::string m_keys;  // decoded keys not yet taken, from m_next on
  std::size_t m_next = 0;
};

}  // namespace plebix::kit
