#include "tests/support/art_floor.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "door/text/cp437.h"

namespace plebix::test {

namespace {

constexpr int k_rows = kit::LocalScreen::k_rows;
constexpr int k_cols = kit::LocalScreen::k_cols;
constexpr int k_last_col = k_cols - 1;
constexpr long k_never = 1L << 40;
// Beyond this many colours in one row only reading order and one order of passes
// are tried.
constexpr std::size_t k_max_permuted = 6;
// ESC[?7l and ESC[?7h.
constexpr long k_wrap_switch = 10;
// ^Y repeats at most this many.
constexpr int k_max_repeat = 254;

using Language = FloorCodes::Language;

long digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// The cursor and attribute while a plan is counted; col -1 when unknown.
struct Place {
  int row = -1;
  int col = -1;
  int attr = -1;
  bool known() const { return row >= 0 && col >= 0; }
};

class Model {
 public:
  Model(FloorCodes codes, bool wrap_off) : m_codes(codes), m_wrap_off(wrap_off) {}

  bool wrap_off() const { return m_wrap_off; }

  long attr(int from, int to) const {
    if (to < 0 || from == to) return 0;
    if (m_codes.language == Language::Avatar) return 3 + ((to & 0x80) != 0 ? 2 : 0);  // ^V^A, ^V^B
    return static_cast<long>(shortest_sgr_length(from, to));
  }

  long glyph(std::uint8_t ch) const {
    return m_codes.utf8 ? static_cast<long>(text::cp437_to_utf8(ch).size()) : 1;
  }

  long move(const Place& from, int row, int col) const {
    long best = absolute(row, col);
    if (!from.known()) return best;
    const int dr = row - from.row;
    const long across = std::min(horizontal(from.col, col), 1 + horizontal(0, col));  // or CR first
    if (dr == 0) return std::min(best, across);
    best = std::min(best, vertical(dr) + across);
    if (dr > 0) best = std::min(best, 1 + dr + horizontal(0, col));  // CR and LFs
    return best;
  }

  // Where the cursor is after a character written in `col`.
  Place after(const Place& at, int col) const {
    Place next = at;
    if (col < k_last_col) {
      next.col = col + 1;
    } else if (!m_wrap_off) {
      next.row = next.col = -1;  // wrapped at once, or waiting to: either way not known
    }
    return next;
  }

 private:
  long absolute(int row, int col) const {
    if (m_codes.language == Language::Avatar) return 4;  // ^V^H row col
    if (row == 0 && col == 0) return 3;
    return col == 0 ? 3 + digits(row + 1) : 4 + digits(row + 1) + digits(col + 1);
  }
  long horizontal(int from, int to) const {
    const int n = to - from;
    if (n == 0) return 0;
    if (n < 0) {
      const long back = m_codes.language == Language::Avatar ? k_never : 3 + (-n > 1 ? digits(-n) : 0);
      return std::min(static_cast<long>(-n), back);  // backspaces, or CUB
    }
    return m_codes.language == Language::Avatar ? 2L * n : 3 + (n > 1 ? digits(n) : 0);
  }
  long vertical(int dr) const {
    const int n = dr < 0 ? -dr : dr;
    return m_codes.language == Language::Avatar ? 2L * n : 3 + (n > 1 ? digits(n) : 0);
  }

  FloorCodes m_codes;
  bool m_wrap_off;
};

struct Write {
  int col;
  int attr;
};

// One row's targets, and the counting of a plan that writes them.
class RowPlan {
 public:
  RowPlan(const Model& model, const ScreenState& to, const std::array<bool, k_cols>& target, int row)
      : m_model(model), m_to(to), m_target(target), m_row(row) {}

  // How the gap from the cursor up to `col` may be written instead of moved over:
  // the bytes and the attribute after it, or nothing.
  using Fill = std::function<std::optional<std::pair<long, int>>(int from_col, int to_col, int attr)>;

  long count(Place& place, const std::vector<Write>& writes, const Fill& fill) const {
    long bytes = 0;
    int run = 0;  // the length of the repeat the last character belongs to (AVATAR)
    for (const Write& w : writes) {
      const kit::Cell& cell = cell_at(w.col);
      const bool in_place = place.known() && place.row == m_row && place.col == w.col;
      if (!in_place) {
        long best = m_model.move(place, m_row, w.col) + m_model.attr(place.attr, w.attr);
        if (place.known() && place.row == m_row && place.col < w.col) {
          if (auto filled = fill(place.col, w.col, place.attr)) {
            best = std::min(best, filled->first + m_model.attr(filled->second, w.attr));
          }
        }
        bytes += best;
        run = 0;
      } else {
        bytes += m_model.attr(place.attr, w.attr);
        if (place.attr != w.attr) run = 0;
      }
      run = (run > 0 && run < k_max_repeat && cell.ch == m_last_ch) ? run + 1 : 1;
      m_last_ch = cell.ch;
      bytes += (m_repeats && run > 3) ? 0 : m_model.glyph(cell.ch);
      place.row = m_row;
      place.attr = w.attr;
      place = m_model.after(place, w.col);
    }
    return bytes;
  }

  const kit::Cell& cell_at(int col) const { return m_to.cells[static_cast<std::size_t>(m_row)][static_cast<std::size_t>(col)]; }
  bool target(int col) const { return m_target[static_cast<std::size_t>(col)]; }
  void allow_repeats(bool on) { m_repeats = on; }

 private:
  const Model& m_model;
  const ScreenState& m_to;
  const std::array<bool, k_cols>& m_target;
  int m_row;
  bool m_repeats = false;
  mutable std::uint8_t m_last_ch = 0;
};

// The cheapest of the row's plans, counted from `place`; `place` becomes where
// that plan leaves the cursor.
long row_bytes(const Model& model, bool repeats, const ScreenState& to, const std::array<bool, k_cols>& target,
               int row, Place& place) {
  RowPlan plan(model, to, target, row);
  plan.allow_repeats(repeats);
  std::vector<int> colours;
  for (int col = 0; col < k_cols; ++col) {
    if (!plan.target(col)) continue;
    const int a = plan.cell_at(col).attr;
    if (std::find(colours.begin(), colours.end(), a) == colours.end()) colours.push_back(a);
  }
  if (colours.empty()) return 0;

  // Reading order: a gap is moved over, or written as it stands (its cells are the
  // target's already), colour changes included.
  std::vector<Write> reading;
  for (int col = 0; col < k_cols; ++col) {
    if (plan.target(col)) reading.push_back({col, plan.cell_at(col).attr});
  }
  const RowPlan::Fill exact = [&](int from_col, int to_col, int attr) -> std::optional<std::pair<long, int>> {
    long bytes = 0;
    for (int c = from_col; c < to_col; ++c) {
      const kit::Cell& cell = plan.cell_at(c);
      bytes += model.attr(attr, cell.attr) + model.glyph(cell.ch);
      attr = cell.attr;
    }
    return std::pair{bytes, attr};
  };
  Place best_place = place;
  long best = plan.count(best_place, reading, exact);

  // Passes of one colour each: a gap is written in the pass's colour where each of
  // its cells is that colour's already, or is written again by a later pass.
  std::sort(colours.begin(), colours.end());
  std::array<int, k_cols> pass_of{};
  do {
    std::vector<Write> writes;
    for (std::size_t p = 0; p < colours.size(); ++p) {
      for (int col = 0; col < k_cols; ++col) {
        if (!plan.target(col)) continue;
        if (plan.cell_at(col).attr != colours[p]) continue;
        writes.push_back({col, colours[p]});
        pass_of[static_cast<std::size_t>(col)] = static_cast<int>(p);
      }
    }
    const RowPlan::Fill over = [&](int from_col, int to_col, int attr) -> std::optional<std::pair<long, int>> {
      const auto pass = std::find(colours.begin(), colours.end(), attr);
      if (pass == colours.end()) return std::nullopt;
      const int now = static_cast<int>(pass - colours.begin());
      long bytes = 0;
      for (int c = from_col; c < to_col; ++c) {
        const kit::Cell& cell = plan.cell_at(c);
        const bool later = plan.target(c) && pass_of[static_cast<std::size_t>(c)] > now;
        const bool already = !plan.target(c) && cell.attr == attr;
        if (!later && !already) return std::nullopt;
        bytes += model.glyph(cell.ch);
      }
      return std::pair{bytes, attr};
    };
    Place p = place;
    const long bytes = plan.count(p, writes, over);
    if (bytes < best) {
      best = bytes;
      best_place = p;
    }
  } while (colours.size() <= k_max_permuted && std::next_permutation(colours.begin(), colours.end()));
  place = best_place;
  return best;
}

long count_change(const ScreenState& from, const ScreenState& to, FloorCodes codes, bool wrap_off) {
  const Model model(codes, wrap_off);
  const bool repeats = codes.language == Language::Avatar;
  Place place{from.row, from.col, from.attr};
  long bytes = 0;
  for (int row = 0; row < k_rows; ++row) {
    std::array<bool, k_cols> target{};
    for (int col = 0; col < k_cols; ++col) {
      target[static_cast<std::size_t>(col)] = from.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] !=
                                                 to.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
    }
    bytes += row_bytes(model, repeats, to, target, row, place);
  }
  bytes += model.attr(place.attr, to.attr);
  if (to.row >= 0 && to.col >= 0 && !(place.known() && place.row == to.row && place.col == to.col)) {
    bytes += model.move(place, to.row, to.col);
  }
  return bytes;
}

}  // namespace

ScreenState state_of(const kit::LocalScreen& screen) {
  ScreenState s;
  s.cells = screen.cells();
  s.row = screen.cursor_row();
  s.col = screen.cursor_col();
  s.attr = screen.attribute();
  return s;
}

std::size_t shortest_sgr_length(int from, int to) {
  if (from == to) return 0;
  // Bits of what the terminal shows: known or not, and the value.
  struct Look {
    bool fg_known, bg_known, bright_known, blink_known;
    int fg, bg;
    bool bright, blink;
  };
  const bool known = from >= 0;
  std::size_t best = static_cast<std::size_t>(k_never);
  // From a state not known a reset comes first: modes a PC attribute does not
  // hold (reverse video, underline) may be on.
  for (int reset = known ? 0 : 1; reset < 2; ++reset) {
    for (int codes = 0; codes < 16; ++codes) {
      Look look{known, known, known, known, from & 0x07, (from >> 4) & 0x07, (from & 0x08) != 0, (from & 0x80) != 0};
      std::vector<int> list;
      if (reset != 0) {
        // The defaults after a reset are the terminal's own colours.
        look = Look{false, false, true, true, 0, 0, false, false};
        list.push_back(0);
      }
      if ((codes & 1) != 0) {
        list.push_back(5);
        look.blink = true;
        look.blink_known = true;
      }
      if ((codes & 2) != 0) {
        list.push_back(1);
        look.bright = true;
        look.bright_known = true;
      }
      if ((codes & 4) != 0) {
        list.push_back(30);
        look.fg = to & 0x07;
        look.fg_known = true;
      }
      if ((codes & 8) != 0) {
        list.push_back(40);
        look.bg = (to >> 4) & 0x07;
        look.bg_known = true;
      }
      const bool right = look.fg_known && look.bg_known && look.bright_known && look.blink_known &&
                         look.fg == (to & 0x07) && look.bg == ((to >> 4) & 0x07) &&
                         look.bright == ((to & 0x08) != 0) && look.blink == ((to & 0x80) != 0);
      if (!right || list.empty()) continue;
      std::size_t length = 3 + (list.size() - 1);  // ESC [ m and the separators
      for (int code : list) length += static_cast<std::size_t>(digits(code));
      best = std::min(best, length);
    }
  }
  return best;
}

std::size_t change_floor(const ScreenState& from, const ScreenState& to, FloorCodes codes) {
  long best = count_change(from, to, codes, false);
  if (codes.language == Language::Ansi) {
    best = std::min(best, k_wrap_switch + count_change(from, to, codes, true));
    // Row 25, column 80 written with wrap on scrolls an ANSI-BBS screen.
    if (from.cells[k_rows - 1][k_last_col] != to.cells[k_rows - 1][k_last_col]) {
      best = k_wrap_switch + count_change(from, to, codes, true);
    }
  }
  return static_cast<std::size_t>(best);
}

std::size_t screen_floor(const ScreenState& to, FloorCodes codes) {
  ScreenState cleared;
  for (auto& row : cleared.cells) row.fill(kit::Cell{' ', 0x07});
  cleared.attr = 0x07;
  if (codes.language == Language::Avatar) {
    // ^V^H 1 1, then ^V^L 7 25 80: the screen blank in grey on black, the cursor home.
    cleared.row = cleared.col = 0;
    return 9 + change_floor(cleared, to, codes);
  }
  return 14 + change_floor(cleared, to, codes);  // ESC[0;37;40m ESC[2J; where the cursor is, is not known
}

}  // namespace plebix::test
