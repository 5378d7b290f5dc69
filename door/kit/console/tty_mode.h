// Owns a terminal's settings while the kit has it in raw mode.
#pragma once

#include <termios.h>

namespace plebix::kit {

// Changes `settings` to raw, 8-bit clean input and output: no echo, no canonical
// line editing, no signal keys, no extended input processing, no XON/XOFF, no
// CR-to-NL translation, no stripping of bit 7, eight data bits without parity, no
// output post-processing. A read returns as soon as one byte is there.
void make_raw(termios& settings);

// Saves a terminal's settings, makes it raw, and puts the saved settings back on
// restore() or destruction. Move-only.
class TtyMode {
 public:
  TtyMode() = default;
  ~TtyMode() { restore(); }
  TtyMode(TtyMode&& other) noexcept;
  TtyMode& operator=(TtyMode&& other) noexcept;
  TtyMode(const TtyMode&) = delete;
  TtyMode& operator=(const TtyMode&) = delete;

  // Saves the settings of `fd` and makes it raw. False (and nothing changed) when
  // `fd` is no terminal or refuses the settings.
  [[nodiscard]] bool make_raw(int fd);
  // Puts the saved settings back; does nothing when none are held. Async-signal-safe.
  void restore();
  bool active() const { return m_fd >= 0; }
  int fd() const { return m_fd; }

 private:
  int m_fd = -1;
  termios m_saved{};
};

}  // namespace plebix::kit
