// The floor of a screen's bytes: the shortest ANSI stream that turns a caller's
// screen showing one picture into one showing another, written with the codes
// every ANSI-BBS terminal knows (ANSI.SYS's): glyphs, CR, LF and BS, cursor moves
// (CSI H, A, B, C, D) and SGR deltas of 0, 1, 5, 30-37 and 40-47. No erases, no
// scrolls, no repeats: cells are written, and cells that already look right are
// stepped over.
//
// "Look right" is what the caller sees: a blank (space, NUL, 0xFF) shows only its
// background (and, with iCE colours, bit 7), so its foreground is free; every
// other cell must have its character and attribute exactly.
//
// The search is exact for that set of codes when the cells are written in screen
// order: a dynamic programme over (cell, current attribute), each cell either
// written or stepped over by a cursor move. The result is checked by rendering it
// in the local screen (door/kit/screen), so a floor never comes from a stream
// that draws something else.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "door/kit/screen/local_screen.h"
#include "door/text/control_codes.h"

namespace plebix::bench {

using kit::Cell;
using kit::LocalScreen;
using Grid = LocalScreen::Grid;

// What a caller's terminal shows: cells, cursor and the attribute that the next
// glyph gets.
struct Picture {
  Grid cells{};
  int row = 0;  // 0-based
  int col = 0;
  std::uint8_t attr = 0x07;
  bool ice = false;

  static Picture of(const LocalScreen& screen) {
    Picture p;
    p.cells = screen.cells();
    p.row = screen.cursor_row();
    p.col = screen.cursor_col();
    p.attr = screen.attribute();
    p.ice = screen.ice_colours();
    return p;
  }
  // A screen cleared in attribute 7, cursor home.
  static Picture cleared() {
    Picture p;
    for (auto& row : p.cells) row.fill(Cell{' ', 0x07});
    return p;
  }
};

inline bool shows_blank(std::uint8_t ch) { return ch == ' ' || ch == 0x00 || ch == 0xFF; }

// The attribute bits a caller can see in a cell holding `ch`.
inline std::uint8_t visible_bits(std::uint8_t ch, bool ice) {
  if (shows_blank(ch)) return ice ? 0xF0 : 0x70;
  return 0xFF;
}

inline bool looks_alike(Cell a, Cell b, bool ice) {
  if (a.ch != b.ch && !(shows_blank(a.ch) && shows_blank(b.ch))) return false;
  const std::uint8_t mask = visible_bits(b.ch, ice);
  return (a.attr & mask) == (b.attr & mask);
}

inline bool looks_alike(const Grid& a, const Grid& b, bool ice) {
  for (int r = 0; r < LocalScreen::k_rows; ++r) {
    for (int c = 0; c < LocalScreen::k_cols; ++c) {
      if (!looks_alike(a[r][c], b[r][c], ice)) return false;
    }
  }
  return true;
}

// The shortest SGR sequence from attribute `from` to `to` with codes 0, 1, 5,
// 30-37 and 40-47 ("" when they are equal). ANSI colour numbers are the PC's
// with red and blue swapped.
inline std::string sgr_delta(std::uint8_t from, std::uint8_t to) {
  if (from == to) return "";
  static constexpr int k_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int fg = to & 7, bg = (to >> 4) & 7;
  const bool bright = (to & 0x08) != 0, blink = (to & 0x80) != 0;
  auto join = [](const std::vector<std::string>& params) {
    std::string s = "\x1b[";
    for (std::size_t i = 0; i < params.size(); ++i) s += (i ? ";" : "") + params[i];
    return s + "m";
  };
  std::string best;
  // From the current attribute: only bits that are set can be added.
  if (!((from & 0x08) && !bright) && !((from & 0x80) && !blink)) {
    std::vector<std::string> p;
    if ((from & 7) != fg) p.push_back(std::to_string(30 + k_ansi[fg]));
    if (bright && !(from & 0x08)) p.push_back("1");
    if (((from >> 4) & 7) != bg) p.push_back(std::to_string(40 + k_ansi[bg]));
    if (blink && !(from & 0x80)) p.push_back("5");
    best = join(p);
  }
  // From a reset.
  std::vector<std::string> p{"0"};
  if (fg != 7) p.push_back(std::to_string(30 + k_ansi[fg]));
  if (bright) p.push_back("1");
  if (bg != 0) p.push_back(std::to_string(40 + k_ansi[bg]));
  if (blink) p.push_back("5");
  std::string reset = p.size() == 1 ? std::string("\x1b[m") : join(p);
  if (best.empty() || reset.size() < best.size()) best = reset;
  return best;
}

// The shortest cursor move from (r0, c0) to (r1, c1) with CR, LF, BS and CSI H,
// A, B, C, D (never down past row 25, so it never scrolls).
inline std::string cursor_move(int r0, int c0, int r1, int c1) {
  if (r0 == r1 && c0 == c1) return "";
  auto number = [](int n) { return n == 1 ? std::string() : std::to_string(n); };
  std::string best = "\x1b[";
  if (r1 == 0 && c1 == 0) {
    best += "H";
  } else if (c1 == 0) {
    best += std::to_string(r1 + 1) + "H";
  } else {
    best += std::to_string(r1 + 1) + ";" + std::to_string(c1 + 1) + "H";
  }
  const int dr = r1 - r0;
  std::vector<std::string> vertical;
  if (dr == 0) vertical.push_back("");
  if (dr > 0) {
    vertical.push_back(std::string(static_cast<std::size_t>(dr), '\n'));
    vertical.push_back("\x1b[" + number(dr) + "B");
  }
  if (dr < 0) vertical.push_back("\x1b[" + number(-dr) + "A");
  const int dc = c1 - c0;
  std::vector<std::string> horizontal;
  if (dc == 0) horizontal.push_back("");
  if (c1 == 0) horizontal.push_back("\r");
  if (c1 > 0) horizontal.push_back("\r\x1b[" + number(c1) + "C");
  if (dc > 0) horizontal.push_back("\x1b[" + number(dc) + "C");
  if (dc < 0) {
    horizontal.push_back(std::string(static_cast<std::size_t>(-dc), '\b'));
    horizontal.push_back("\x1b[" + number(-dc) + "D");
  }
  for (const auto& v : vertical) {
    for (const auto& h : horizontal) {
      if (v.size() + h.size() < best.size()) best = v + h;
    }
  }
  return best;
}

// The shortest stream (for the codes above, cells written in screen order) that
// turns `before` into a screen that looks like `after`, cursor included.
// nullopt when `after` holds a cell that no glyph byte can draw.
inline std::optional<std::string> shortest_delta(const Picture& before, const Picture& after) {
  constexpr int k_cells = LocalScreen::k_rows * LocalScreen::k_cols;
  constexpr int k_cols = LocalScreen::k_cols;
  // A cursor move is at most 8 bytes ("\x1b[25;80H"), so writing more than eight
  // cells that already look right is never shorter than stepping over them.
  constexpr int k_reach = 8;
  const bool ice = after.ice;
  const auto& glyph = text::screen_glyph_table(false);
  auto cell = [](const Grid& g, int p) { return g[p / k_cols][p % k_cols]; };

  std::vector<bool> dirty(k_cells);
  for (int p = 0; p < k_cells; ++p) dirty[p] = !looks_alike(cell(before.cells, p), cell(after.cells, p), ice);
  std::vector<int> next_dirty(k_cells + 1, k_cells);
  for (int p = k_cells - 1; p >= 0; --p) next_dirty[p] = dirty[p] ? p : next_dirty[p + 1];

  std::array<std::array<std::uint8_t, 256>, 256> sgr_cost{};
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      sgr_cost[a][b] = static_cast<std::uint8_t>(sgr_delta(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)).size());
    }
  }

  constexpr int k_inf = std::numeric_limits<int>::max() / 2;
  struct Step {
    int from = -1;          // position before the step; -1 none, -2 the start cursor
    std::uint8_t attr = 0;  // attribute before the step
    bool write = false;
  };
  // cost[p][a]: the cheapest stream that leaves the cursor at cell p with
  // attribute a, every dirty cell before p done. p == k_cells is "finished".
  std::vector<std::array<int, 256>> cost(k_cells + 1);
  std::vector<std::array<Step, 256>> step(k_cells + 1);
  for (auto& c : cost) c.fill(k_inf);

  auto relax = [&](int p, int a, int q, int b, int c, bool write) {
    if (c < cost[q][b]) {
      cost[q][b] = c;
      step[q][b] = {p, static_cast<std::uint8_t>(a), write};
    }
  };
  const int end_row = after.row;
  const int end_col = after.col;
  auto move_size = [](int p, int r1, int c1) {
    return static_cast<int>(cursor_move(p / k_cols, p % k_cols, r1, c1).size());
  };
  // From the start cursor: to just before the first dirty cell, or to the end.
  const int start = before.row * k_cols + before.col;
  const int first = next_dirty[0];
  if (first == k_cells) {
    relax(-2, before.attr, k_cells, before.attr, move_size(start, end_row, end_col), false);
  } else {
    for (int q = std::max(0, first - k_reach); q <= first; ++q) {
      relax(-2, before.attr, q, before.attr, move_size(start, q / k_cols, q % k_cols), false);
    }
  }
  for (int p = 0; p < k_cells; ++p) {
    const int d = next_dirty[p];
    const Cell target = cell(after.cells, p);
    const std::uint8_t ch = shows_blank(target.ch) ? ' ' : target.ch;
    // Writing the last cell would scroll the screen.
    const bool writable = glyph[ch] && p + 1 < k_cells;
    const std::uint8_t mask = visible_bits(ch, ice);
    for (int a = 0; a < 256; ++a) {
      const int here = cost[p][a];
      if (here >= k_inf) continue;
      if (writable) {
        for (int b = 0; b < 256; ++b) {
          if ((b & mask) != (target.attr & mask)) continue;
          relax(p, a, p + 1, b, here + 1 + sgr_cost[a][b], true);
        }
      }
      if (d == p) continue;  // a dirty cell must be written
      if (d == k_cells) {
        relax(p, a, k_cells, a, here + move_size(p, end_row, end_col), false);
        continue;
      }
      for (int q = std::max(p + 1, d - k_reach); q <= d; ++q) {
        relax(p, a, q, a, here + move_size(p, q / k_cols, q % k_cols), false);
      }
    }
  }
  int best_attr = 0;
  for (int a = 0; a < 256; ++a) {
    if (cost[k_cells][a] < cost[k_cells][best_attr]) best_attr = a;
  }
  if (cost[k_cells][best_attr] >= k_inf) return std::nullopt;  // a cell no glyph can draw
  // Walk back and spell the stream out.
  std::vector<std::string> pieces;
  int q = k_cells;
  int b = best_attr;
  for (;;) {
    const Step s = step[q][b];
    const int from = s.from == -2 ? start : s.from;
    const int r = from / k_cols, c = from % k_cols;
    if (s.write) {
      const Cell target = cell(after.cells, s.from);
      const char ch = static_cast<char>(shows_blank(target.ch) ? ' ' : target.ch);
      pieces.push_back(sgr_delta(s.attr, static_cast<std::uint8_t>(b)) + std::string(1, ch));
    } else if (q == k_cells) {
      pieces.push_back(cursor_move(r, c, end_row, end_col));
    } else {
      pieces.push_back(cursor_move(r, c, q / k_cols, q % k_cols));
    }
    if (s.from == -2) break;
    q = s.from;
    b = s.attr;
  }
  std::string out;
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) out += *it;
  return out;
}

// The floor of a full screen: a clear (CSI 2J, from attribute 7) and the
// shortest stream from there.
inline std::optional<std::string> shortest_from_cleared(const Picture& after) {
  const auto delta = shortest_delta(Picture::cleared(), after);
  if (!delta) return std::nullopt;
  return "\x1b[2J" + *delta;
}

// `bytes` fed to a local screen showing `before`: does it then look like `after`,
// cursor included?
inline bool draws(const Picture& before, const std::string& bytes, const Picture& after) {
  LocalScreen screen;
  std::array<std::uint8_t, LocalScreen::k_save_size> saved{};
  saved[0] = static_cast<std::uint8_t>(before.col + 1);
  saved[1] = static_cast<std::uint8_t>(before.row + 1);
  saved[2] = before.attr;
  saved[3] = LocalScreen::k_rows;
  std::size_t i = 4;
  for (const auto& row : before.cells) {
    for (const Cell& c : row) {
      saved[i++] = c.ch;
      saved[i++] = c.attr;
    }
  }
  screen.restore(saved);
  screen.feed(bytes);
  return looks_alike(screen.cells(), after.cells, after.ice) && screen.cursor_row() == after.row &&
         screen.cursor_col() == after.col;
}

}  // namespace plebix::bench
