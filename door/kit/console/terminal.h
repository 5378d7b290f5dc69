// The sysop's own terminal, as the local console and the monitor share it: its
// height, the signal that it changed, the style the environment describes.
#pragma once

#include "door/kit/screen/screen_painter.h"

#include <string_view>

namespace plebix::kit::console {

// Takes over a terminal's screen: alternate screen, cursor hidden, auto-wrap off
// (so that writing the cell at row 25, column 80 cannot scroll the terminal),
// then a clean page. k_leave_view gives it back.
inline constexpr std::string_view k_enter_view = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
inline constexpr std::string_view k_leave_view = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// The terminal's height in rows; 0 when `fd` is no terminal or does not say.
int terminal_rows(int fd);

// Notes SIGWINCH from now on (an interrupted read or write is restarted; a poll
// returns early). Idempotent.
void watch_terminal_resize();
// True once after each SIGWINCH.
bool take_terminal_resized();

// The style that TERM, COLORTERM and the locale's codeset (terminal_codeset in
// keyboard.h) describe.
PaintStyle paint_style_from_environment();

}  // namespace plebix::kit::console
