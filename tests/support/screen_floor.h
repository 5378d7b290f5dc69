// The floor of a screen's bytes: the shortest stream found that turns a caller's
// screen showing one picture into one showing another, with the codes the door
// may send every terminal it serves. The door's art (door/session/art_painter.*)
// and the benchmarks (bench/art_bench, bench/marquee_bench) are measured against
// it; this code counts and spells bytes and sends nothing.
//
// The codes, ANSI: glyphs; SGR 0, 1, 5, 30-37 and 40-47, a reset always followed
// by the foreground and the background (an xterm's defaults after a reset are its
// theme's) and the first change from a colour not known starting with a reset;
// CSI H, A, B, C, D, CR, BS, and LF after a CR; CSI ?7l and ?7h around a drawing
// that writes column 80 with wrap off. After CSI 2J the cursor is not known (an
// xterm does not home), nor after column 80 is written with wrap on, where only
// the next glyph (which goes to the next row's start on every terminal) or an
// absolute move may follow. AVATAR: glyphs, ^V^A (and ^V^B for blinking), ^V^H,
// ^V^C to ^V^F, CR, BS, LF after a CR, and ^Y repeats. A UTF-8 caller's glyphs
// cost the bytes of their UTF-8 form.
//
// A cell is drawn when the caller sees it as the picture has it: a blank (space,
// NUL, 0xFF) shows only its background (and, with iCE colours, bit 7), so its
// foreground is free; every other cell needs its character and attribute (with
// FloorCodes::exact_cells every cell does).
//
// The search covers both ways of writing a row. Reading order: an exact dynamic
// programme over (cell, attribute) in screen order, each cell written (in any
// attribute that draws it) or stepped over by a cursor move, across rows, with
// AVATAR's repeats. Colour passes: a row written in passes of one colour each, in
// every order of its colours (up to six; beyond that, one order), where a pass
// may write over cells that a later pass writes again. Each row takes whichever
// is shorter from the state the rows before it leave, so the floor is never above
// either way alone. The stream it spells is rendered back in the local screen
// (draws), so a floor never comes from a stream that draws something else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "door/kit/screen/local_screen.h"

namespace plebix::test {

using Grid = kit::LocalScreen::Grid;

// What a caller's terminal shows: cells, cursor and the attribute that the next
// glyph gets.
struct Picture {
  Grid cells{};
  int row = -1;   // the cursor, 0-based; -1 when not known (or, in a target, free)
  int col = -1;
  int attr = -1;  // -1 when not known (or, in a target, free)
  bool ice = false;

  static Picture of(const kit::LocalScreen& screen);
  // Blank in grey on black; cursor and attribute as given.
  static Picture cleared(int row = -1, int col = -1, int attr = 0x07);
};

struct FloorCodes {
  enum class Language { Ansi, Avatar };
  Language language = Language::Ansi;
  // The caller's terminal decodes UTF-8: a glyph costs the bytes of its UTF-8 form.
  bool utf8 = false;
  // Every cell with its character and attribute exactly, the blanks' foreground
  // too: what the door's art painter promises, which is more than a caller sees.
  bool exact_cells = false;
};

bool shows_blank(std::uint8_t ch);
// The attribute bits a caller can see in a cell holding `ch`.
std::uint8_t visible_bits(std::uint8_t ch, bool ice);
bool looks_alike(kit::Cell a, kit::Cell b, bool ice);
bool looks_alike(const Grid& a, const Grid& b, bool ice);

// The shortest SGR sequence from `from` (-1 = not known) to `to` under the rules
// above; "" when they are equal. Found by trying every list of codes.
std::string sgr_delta(int from, std::uint8_t to);
inline std::size_t shortest_sgr_length(int from, int to) {
  return sgr_delta(from, static_cast<std::uint8_t>(to)).size();
}

// The shortest cursor move from (r0, c0) (-1, -1 when not known) to (r1, c1).
std::string cursor_move(int r0, int c0, int r1, int c1, FloorCodes codes = {});

// The shortest stream found that turns `from` into a screen that looks like `to`:
// its cells, and its cursor and attribute where they are given; the cells written
// over what `from` shows, or over the screen cleared first (ESC[2J in grey on
// black from the attribute known, ^L for AVATAR), whichever is shorter. CP437 bytes (a
// UTF-8 caller is sent them through the kit's encoder: wire_size). nullopt when
// `to` holds a cell no glyph can draw (a control byte, or row 25 column 80 in
// AVATAR, which has no wrap switch).
std::optional<std::string> shortest_change(const Picture& from, const Picture& to, FloorCodes codes = {});

// The clear that a screen of its own starts with, from any state: ESC[0;37;40m
// ESC[2J for ANSI (the cursor is not known after it), ^L for AVATAR (which homes
// and leaves cyan on black).
std::string clear_bytes(FloorCodes codes = {});
// The picture that clear leaves.
Picture after_clear(FloorCodes codes = {});
// The floor of a full screen: the clear, then shortest_change from the cleared screen.
std::optional<std::string> shortest_screen(const Picture& to, FloorCodes codes = {});

// The bytes a caller receives for `stream`: the UTF-8 form for a UTF-8 caller.
std::size_t wire_size(const std::string& stream, FloorCodes codes = {});

// `bytes` fed to a local screen showing `before`: does it then look like `after`,
// cursor and attribute included where they are given? A cursor or attribute
// `before` does not know is tried at two different values: the bytes must not
// depend on it.
bool draws(const Picture& before, const std::string& bytes, const Picture& after, FloorCodes codes = {});

}  // namespace plebix::test
