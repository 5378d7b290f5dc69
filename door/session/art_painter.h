// The door's art as a picture of cells, and the ANSI bytes that draw it in few
// bytes. Each row is written in reading order or in passes of one colour each
// (an earlier pass may write cells in its colour that a later pass writes again
// in theirs), whichever takes fewer bytes; colours change by the door's SGR
// deltas (door/text/attributes.h), never from a guessed state; the cursor takes
// the shortest of the moves a BBS terminal and an xterm agree on. What a caller
// sees at the end is the picture, cell for cell, whatever the bytes' order.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace plebix::art {

struct ArtCell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool drawn = false;
  bool operator==(const ArtCell&) const = default;
};

struct Picture {
  static constexpr int k_rows = 25;
  static constexpr int k_cols = 80;
  std::array<std::array<ArtCell, k_cols>, k_rows> cells{};
  // Where the drawing leaves the cursor (1-based) and the attribute it leaves.
  int end_row = 1;
  int end_col = 1;
  std::uint8_t end_attr = 0x07;
};

enum class Placement {
  // A screen of its own: cleared in grey on black first (the caller's colour is
  // not known), so the cells not drawn are blank in grey on black; it ends with
  // the cursor placed absolutely, where the picture ends.
  Screen,
  // Drawn over what the screen holds, from row 1, column 1, in a colour not
  // known: no cell but the drawn ones is written, and the cursor moves by
  // relative moves alone.
  Overlay,
};

// The bytes that draw `picture`. Column 80 is written with wrap switched off
// around the drawing, so that no row wraps or scrolls.
std::string paint(const Picture& picture, Placement placement);

}  // namespace plebix::art
