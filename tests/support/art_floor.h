// The floor a screen's bytes are measured against: the fewest bytes this model
// finds that turn one screen into another on a caller's terminal. Every cell that
// differs is written with its character and attribute; colours change by the
// shortest codes that are safe on every terminal family (a reset is followed by
// the foreground and background, since an xterm's defaults are its theme's;
// bright and blinking go off by a reset alone; a state not known starts with a
// reset, as reverse video may be on); the cursor moves by the shortest
// of the absolute and relative moves. Each row is written in reading order or in
// passes of one colour each (the earlier passes may write over cells that a later
// pass writes again), whichever is shorter. bench/art_bench prints the door's art
// and redraws against it, and the art's tests hold the menu to it.
//
// The door's own encoder of its art is a separate piece of code (door/session/
// art_painter.*); this one counts bytes and sends nothing.
#pragma once

#include <cstddef>

#include "door/kit/screen/local_screen.h"

namespace plebix::test {

struct ScreenState {
  kit::LocalScreen::Grid cells{};
  int row = -1;   // the cursor, 0-based; -1 when unknown
  int col = -1;
  int attr = -1;  // the terminal's attribute; -1 when unknown
};

// The cells, cursor and attribute of a local screen.
ScreenState state_of(const kit::LocalScreen& screen);

struct FloorCodes {
  enum class Language { Ansi, Avatar };
  Language language = Language::Ansi;
  // The caller's terminal decodes UTF-8: a character costs the bytes of its UTF-8 form.
  bool utf8 = false;
};

// The bytes that turn `from` into `to`: its cells, cursor and attribute.
std::size_t change_floor(const ScreenState& from, const ScreenState& to, FloorCodes codes = {});

// The bytes that turn a screen in any state into `to`: a clear in grey on black
// (ESC[0;37;40m ESC[2J), then change_floor from the cleared screen.
std::size_t screen_floor(const ScreenState& to, FloorCodes codes = {});

// The length of the shortest SGR sequence from `from` (-1 = unknown) to `to` under
// the rules above; 0 when nothing needs sending. Found by trying every code list.
std::size_t shortest_sgr_length(int from, int to);

}  // namespace plebix::test
