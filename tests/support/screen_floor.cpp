#include "tests/support/screen_floor.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string_view>
#include <vector>

#include "door/text/charset.h"
#include "door/text/control_codes.h"
#include "door/text/cp437.h"

namespace plebix::test {

namespace {

using kit::Cell;
using kit::LocalScreen;
using Language = FloorCodes::Language;

constexpr int k_rows = LocalScreen::k_rows;
constexpr int k_cols = LocalScreen::k_cols;
constexpr int k_cells = k_rows * k_cols;
constexpr int k_last_col = k_cols - 1;
constexpr int k_unknown = 256;  // an attribute not known
constexpr int k_attrs = 257;
constexpr int k_inf = INT_MAX / 4;
// A cursor move is at most 8 bytes ("\x1b[25;80H"), so writing more than eight
// cells that already look right is never shorter than stepping over them.
constexpr int k_reach = 8;
// Rows with more colours than this get one order of passes.
constexpr std::size_t k_max_permuted = 6;
constexpr int k_max_repeat = 254;
constexpr std::string_view k_wrap_off = "\x1b[?7l";
constexpr std::string_view k_wrap_on = "\x1b[?7h";

int digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// ---- cursor moves: the length alone (for the search) and the bytes (to spell
// the stream); both try the same moves in the same order ----

int csi_length(int n) { return 3 + (n > 1 ? digits(n) : 0); }
std::string csi(int n, char final_byte) {
  std::string s = "\x1b[";
  if (n != 1) s += std::to_string(n);
  s += final_byte;
  return s;
}

int ansi_absolute_length(int r, int c) {
  if (r == 0 && c == 0) return 3;
  return c == 0 ? 3 + digits(r + 1) : 4 + digits(r + 1) + digits(c + 1);
}
std::string ansi_absolute(int r, int c) {
  std::string s = "\x1b[";
  if (r > 0 || c > 0) s += std::to_string(r + 1);
  if (c > 0) s += ";" + std::to_string(c + 1);
  return s + "H";
}

// Along a row from column c0 to c1 (ANSI): CUF, BS or CUB, or CR and CUF.
int ansi_across_length(int c0, int c1) {
  if (c0 == c1) return 0;
  const int direct = c1 > c0 ? csi_length(c1 - c0) : std::min(c0 - c1, csi_length(c0 - c1));
  return std::min(direct, 1 + (c1 > 0 ? csi_length(c1) : 0));
}
std::string ansi_across(int c0, int c1) {
  if (c0 == c1) return "";
  std::string direct;
  if (c1 > c0) {
    direct = csi(c1 - c0, 'C');
  } else {
    direct = c0 - c1 <= csi_length(c0 - c1) ? std::string(static_cast<std::size_t>(c0 - c1), '\b') : csi(c0 - c1, 'D');
  }
  std::string from_start = "\r" + (c1 > 0 ? csi(c1, 'C') : std::string());
  return from_start.size() < direct.size() ? from_start : direct;
}

// AVATAR: ^V^F right, ^V^E left (or BS), ^V^C up, ^V^D down, each a cell; ^V^H.
int avatar_across_length(int c0, int c1) {
  if (c0 == c1) return 0;
  const int direct = c1 > c0 ? 2 * (c1 - c0) : c0 - c1;
  return std::min(direct, 1 + 2 * c1);
}
std::string repeated(std::string_view piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}
std::string avatar_across(int c0, int c1) {
  if (c0 == c1) return "";
  const std::string direct =
      c1 > c0 ? repeated("\x16\x06", c1 - c0) : std::string(static_cast<std::size_t>(c0 - c1), '\b');
  std::string from_start = "\r" + repeated("\x16\x06", c1);
  return from_start.size() < direct.size() ? from_start : direct;
}

int move_length(int r0, int c0, int r1, int c1, Language language) {
  if (r0 == r1 && c0 == c1 && r0 >= 0) return 0;
  const bool ansi = language == Language::Ansi;
  int best = ansi ? ansi_absolute_length(r1, c1) : 4;
  if (r0 < 0) return best;
  const int dr = r1 - r0;
  const int across = ansi ? ansi_across_length(c0, c1) : avatar_across_length(c0, c1);
  const int right_from_start = ansi ? (c1 > 0 ? csi_length(c1) : 0) : 2 * c1;
  if (dr == 0) return std::min(best, across);
  best = std::min(best, (ansi ? csi_length(dr > 0 ? dr : -dr) : 2 * (dr > 0 ? dr : -dr)) + across);
  if (dr > 0) best = std::min(best, 1 + dr + right_from_start);  // CR and LFs
  return best;
}

std::string move_bytes(int r0, int c0, int r1, int c1, Language language) {
  if (r0 == r1 && c0 == c1 && r0 >= 0) return "";
  const bool ansi = language == Language::Ansi;
  std::string best = ansi ? ansi_absolute(r1, c1)
                          : std::string{'\x16', '\x08', static_cast<char>(r1 + 1), static_cast<char>(c1 + 1)};
  if (r0 < 0) return best;
  auto consider = [&best](std::string candidate) {
    if (candidate.size() < best.size()) best = std::move(candidate);
  };
  const int dr = r1 - r0;
  const std::string across = ansi ? ansi_across(c0, c1) : avatar_across(c0, c1);
  const std::string right_from_start = ansi ? (c1 > 0 ? csi(c1, 'C') : std::string()) : repeated("\x16\x06", c1);
  if (dr == 0) {
    consider(across);
    return best;
  }
  const int n = dr > 0 ? dr : -dr;
  consider((ansi ? csi(n, dr > 0 ? 'B' : 'A') : repeated(dr > 0 ? "\x16\x04" : "\x16\x03", n)) + across);
  if (dr > 0) consider("\r" + std::string(static_cast<std::size_t>(dr), '\n') + right_from_start);
  return best;
}

// ---- attributes ----

std::string avatar_attribute(int from, std::uint8_t to) {
  if (from == to) return "";
  std::string s{'\x16', '\x01', static_cast<char>(to & 0x7F)};
  // DLE as an attribute goes behind DLE with bit 7 set, or a glyph with bit 7
  // after it would be read as the attribute.
  if ((to & 0x7F) == text::k_dle) s += static_cast<char>(0x90);
  if ((to & 0x80) != 0) s += "\x16\x02";
  return s;
}

std::string attribute_bytes(int from, std::uint8_t to, Language language) {
  return language == Language::Ansi ? sgr_delta(from, to) : avatar_attribute(from, to);
}

struct AttributeTable {
  std::vector<std::uint8_t> length = std::vector<std::uint8_t>(static_cast<std::size_t>(k_attrs) * 256);
  explicit AttributeTable(Language language) {
    for (int a = 0; a < k_attrs; ++a) {
      for (int b = 0; b < 256; ++b) {
        length[static_cast<std::size_t>(a) * 256 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(
            attribute_bytes(a == k_unknown ? -1 : a, static_cast<std::uint8_t>(b), language).size());
      }
    }
  }
  int operator()(int from, int to) const {
    return length[static_cast<std::size_t>(from) * 256 + static_cast<std::size_t>(to)];
  }
};

const AttributeTable& attribute_table(Language language) {
  static const AttributeTable ansi(Language::Ansi);
  static const AttributeTable avatar(Language::Avatar);
  return language == Language::Ansi ? ansi : avatar;
}

// ---- the search ----

struct Target {
  std::uint8_t ch = ' ';  // the byte that draws it (a blank as a space)
  std::uint8_t attr = 0x07;
  std::uint8_t mask = 0xFF;  // the bits of the attribute the caller sees
  bool dirty = false;        // it does not look right yet
  bool writable = false;     // a glyph byte draws it
  int glyph = 1;             // the bytes of that glyph on the wire
  std::vector<std::uint8_t> attrs;  // every attribute that draws it
  bool drawn_by(int a) const { return (a & mask) == (attr & mask); }
};

enum class Kind : std::uint8_t { None, Write, Repeat, Jump, Plan };

struct Back {
  int state = -1;
  std::uint16_t attr = 0;
  Kind kind = Kind::None;
  int aux = 0;
};

// A row written in passes, as the search found it.
struct PlanRecord {
  int row = 0;
  std::vector<std::uint8_t> colours;
  bool fill_entry = false;
};

// The states: N[p] the cursor at cell p, every cell before it done; E[r][c] row r
// and those before done, the cursor at (r, c); P[r] the same with column 80 just
// written with wrap on (only a glyph, at the next row's start, or an absolute
// move may follow); the start; the end. Each with an attribute (256: not known).
constexpr int k_state_e = k_cells;
constexpr int k_state_p = k_state_e + k_cells;
constexpr int k_state_start = k_state_p + k_rows;
constexpr int k_state_end = k_state_start + 1;
constexpr int k_states = k_state_end + 1;

class Search {
 public:
  Search(const Picture& from, const Picture& to, FloorCodes codes, bool wrap_off)
      : m_from(from), m_to(to), m_codes(codes), m_wrap_off(wrap_off), m_attr(attribute_table(codes.language)) {}

  // The stream, or nullopt when this mode cannot draw `to`.
  std::optional<std::string> run();

 private:
  int& cost(int state, int a) { return m_cost[static_cast<std::size_t>(state) * k_attrs + static_cast<std::size_t>(a)]; }
  Back& back(int state, int a) { return m_back[static_cast<std::size_t>(state) * k_attrs + static_cast<std::size_t>(a)]; }
  void relax(int state, int a, int c, Back b) {
    int& here = cost(state, a);
    if (c < here) {
      here = c;
      back(state, a) = b;
    }
  }

  // The cursor of a state (row -1 when not known) and where its undone cells start.
  void cursor_of(int state, int& r, int& c) const {
    if (state < k_state_e) {
      r = state / k_cols;
      c = state % k_cols;
    } else if (state < k_state_p) {
      r = (state - k_state_e) / k_cols;
      c = (state - k_state_e) % k_cols;
    } else if (state < k_state_start) {
      r = c = -1;
    } else {
      r = m_from.row;
      c = m_from.col;
    }
  }
  int move(int state, int r1, int c1) const {
    int r, c;
    cursor_of(state, r, c);
    return move_length(r, c, r1, c1, m_codes.language);
  }
  std::string spell_move(int state, int r1, int c1) const {
    int r, c;
    cursor_of(state, r, c);
    return move_bytes(r, c, r1, c1, m_codes.language);
  }
  int end_move(int state) const { return m_to.row < 0 ? 0 : move(state, m_to.row, m_to.col); }

  // Where the cursor goes after a glyph at p: the next cell, or at column 80 the
  // row's E (wrap off) or P (wrap on).
  int after_glyph(int p) const {
    if (p % k_cols < k_last_col) return p + 1;
    return m_wrap_off ? k_state_e + p : k_state_p + p / k_cols;
  }
  bool may_write(int p) const { return m_target[static_cast<std::size_t>(p)].writable && (m_wrap_off || p + 1 < k_cells); }

  void jump(int state, int frontier, int a, int c);
  void writes_from(int state, int p, int a, int c);
  void plans(int row, int first_dirty, int previous_dirty);
  bool gap_fits(int col_from, int col_to, int row, int colour, int pass, const std::vector<int>& pass_of) const;
  int gap_glyphs(int col_from, int col_to, int row) const;
  // The bytes of a plan from its entry's state on; with `out`, spelled too.
  int plan_bytes(const PlanRecord& plan, int entry_state, int entry_attr, std::string* out) const;
  std::vector<int> passes_of(int row, const std::vector<std::uint8_t>& colours) const;
  std::string spell(int state, int a);

  const Picture& m_from;
  const Picture& m_to;
  FloorCodes m_codes;
  bool m_wrap_off;
  const AttributeTable& m_attr;
  std::vector<Target> m_target;
  std::vector<int> m_next_dirty;
  std::vector<int> m_cost;
  std::vector<Back> m_back;
  std::vector<PlanRecord> m_plans;
};

void Search::jump(int state, int frontier, int a, int c) {
  const int d = m_next_dirty[static_cast<std::size_t>(frontier)];
  if (d == k_cells) {
    relax(k_state_end, a, c + end_move(state), {state, static_cast<std::uint16_t>(a), Kind::Jump, 0});
    return;
  }
  for (int q = std::max(frontier, d - k_reach); q <= d; ++q) {
    relax(q, a, c + move(state, q / k_cols, q % k_cols), {state, static_cast<std::uint16_t>(a), Kind::Jump, 0});
  }
}

// Writing cell p (which the cursor of `state` is at, or goes to with the glyph).
void Search::writes_from(int state, int p, int a, int c) {
  if (!may_write(p)) return;
  const Target& t = m_target[static_cast<std::size_t>(p)];
  const int next = after_glyph(p);
  for (std::uint8_t b : t.attrs) {
    relax(next, b, c + m_attr(a, b) + t.glyph, {state, static_cast<std::uint16_t>(a), Kind::Write, 0});
  }
  if (m_codes.language != Language::Avatar || a == k_unknown || !t.drawn_by(a)) return;
  // ^Y ch n: the longest run of the same glyph in this attribute.
  int k = 1;
  while (k < k_max_repeat && p + k < k_cells && may_write(p + k)) {
    const Target& u = m_target[static_cast<std::size_t>(p + k)];
    if (u.ch != t.ch || !u.drawn_by(a)) break;
    ++k;
  }
  if (k < 4) return;
  const int last = p + k - 1;
  relax(after_glyph(last), a, c + 3, {state, static_cast<std::uint16_t>(a), Kind::Repeat, k});
}

bool Search::gap_fits(int col_from, int col_to, int row, int colour, int pass, const std::vector<int>& pass_of) const {
  for (int col = col_from; col < col_to; ++col) {
    const int p = row * k_cols + col;
    const Target& t = m_target[static_cast<std::size_t>(p)];
    if (!t.writable) return false;
    if (t.dirty && pass_of[static_cast<std::size_t>(col)] > pass) continue;  // written again later
    if (!t.drawn_by(colour)) return false;
  }
  return true;
}

int Search::gap_glyphs(int col_from, int col_to, int row) const {
  int n = 0;
  for (int col = col_from; col < col_to; ++col) n += m_target[static_cast<std::size_t>(row * k_cols + col)].glyph;
  return n;
}

// Each dirty cell of the row to the first pass whose colour draws it; -1 elsewhere.
std::vector<int> Search::passes_of(int row, const std::vector<std::uint8_t>& colours) const {
  std::vector<int> pass_of(k_cols, -1);
  for (int col = 0; col < k_cols; ++col) {
    const Target& t = m_target[static_cast<std::size_t>(row * k_cols + col)];
    if (!t.dirty) continue;
    for (std::size_t i = 0; i < colours.size(); ++i) {
      if (t.drawn_by(colours[i])) {
        pass_of[static_cast<std::size_t>(col)] = static_cast<int>(i);
        break;
      }
    }
  }
  return pass_of;
}

int Search::plan_bytes(const PlanRecord& plan, int entry_state, int entry_attr, std::string* out) const {
  const int row = plan.row;
  const std::vector<int> pass_of = passes_of(row, plan.colours);
  struct Write {
    int col;
    int pass;
  };
  std::vector<Write> writes;
  for (std::size_t i = 0; i < plan.colours.size(); ++i) {
    for (int col = 0; col < k_cols; ++col) {
      if (pass_of[static_cast<std::size_t>(col)] == static_cast<int>(i)) writes.push_back({col, static_cast<int>(i)});
    }
  }
  auto glyph_bytes = [&](int col_from, int col_to) {
    for (int col = col_from; col < col_to; ++col) {
      *out += static_cast<char>(m_target[static_cast<std::size_t>(row * k_cols + col)].ch);
    }
  };
  int bytes = 0;
  // The entry: to the first write, in the first colour.
  int r0, c0;
  cursor_of(entry_state, r0, c0);
  const int first = writes.front().col;
  const std::uint8_t c1 = plan.colours.front();
  if (plan.fill_entry) {
    bytes += m_attr(entry_attr, c1) + gap_glyphs(c0, first, row);
    if (out) {
      *out += attribute_bytes(entry_attr == k_unknown ? -1 : entry_attr, c1, m_codes.language);
      glyph_bytes(c0, first);
    }
  } else {
    // After column 80 with wrap on, the next glyph goes to the next row's start.
    const bool pending_there = r0 < 0 && entry_state >= k_state_p && entry_state < k_state_start &&
                               entry_state - k_state_p + 1 == row && first == 0;
    bytes += (pending_there ? 0 : move_length(r0, c0, row, first, m_codes.language)) + m_attr(entry_attr, c1);
    if (out) {
      if (!pending_there) *out += move_bytes(r0, c0, row, first, m_codes.language);
      *out += attribute_bytes(entry_attr == k_unknown ? -1 : entry_attr, c1, m_codes.language);
    }
  }
  int col = -1;  // the cursor's column; -1 when not known
  int attr = c1;
  int pass = 0;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const Write& w = writes[i];
    const std::uint8_t colour = plan.colours[static_cast<std::size_t>(w.pass)];
    if (i > 0) {
      // Moved to, or the gap written in the colour before or the colour after.
      const int moved = move_length(col < 0 ? -1 : row, col, row, w.col, m_codes.language) + m_attr(attr, colour);
      int best = moved;
      int how = 0;
      if (col >= 0 && col < w.col) {
        const int gap = gap_glyphs(col, w.col, row);
        if (gap_fits(col, w.col, row, attr, pass, pass_of) && gap + m_attr(attr, colour) < best) {
          best = gap + m_attr(attr, colour);
          how = 1;
        }
        if (gap_fits(col, w.col, row, colour, w.pass, pass_of) && m_attr(attr, colour) + gap < best) {
          best = m_attr(attr, colour) + gap;
          how = 2;
        }
      }
      bytes += best;
      if (out) {
        const std::string sgr = attribute_bytes(attr, colour, m_codes.language);
        if (how == 0) *out += move_bytes(col < 0 ? -1 : row, col, row, w.col, m_codes.language) + sgr;
        if (how == 1) {
          glyph_bytes(col, w.col);
          *out += sgr;
        }
        if (how == 2) {
          *out += sgr;
          glyph_bytes(col, w.col);
        }
      }
    }
    const Target& t = m_target[static_cast<std::size_t>(row * k_cols + w.col)];
    bytes += t.glyph;
    if (out) *out += static_cast<char>(t.ch);
    attr = colour;
    pass = w.pass;
    col = w.col < k_last_col ? w.col + 1 : (m_wrap_off ? k_last_col : -1);
  }
  return bytes;
}

// Row `row` in passes of one colour each, in every order of its colours, from
// every state that may start it; each order's end relaxes the row's E or P.
void Search::plans(int row, int first_dirty, int previous_dirty) {
  std::vector<std::uint8_t> colours;
  for (int col = 0; col < k_cols; ++col) {
    const Target& t = m_target[static_cast<std::size_t>(row * k_cols + col)];
    if (t.dirty && t.mask == 0xFF && std::find(colours.begin(), colours.end(), t.attr) == colours.end()) {
      colours.push_back(t.attr);
    }
  }
  for (int col = 0; col < k_cols; ++col) {
    const Target& t = m_target[static_cast<std::size_t>(row * k_cols + col)];
    if (!t.dirty || t.mask == 0xFF) continue;
    if (std::none_of(colours.begin(), colours.end(), [&](std::uint8_t c) { return t.drawn_by(c); })) {
      colours.push_back(t.attr);
    }
  }
  if (colours.size() < 2) return;  // one colour: reading order does it
  for (int col = 0; col < k_cols; ++col) {
    const Target& t = m_target[static_cast<std::size_t>(row * k_cols + col)];
    if (t.dirty && !may_write(row * k_cols + col)) return;
  }
  std::sort(colours.begin(), colours.end());

  // The states a plan may start from: those whose next undone dirty cell is this
  // row's first.
  std::vector<int> sources;
  for (int p = previous_dirty + 1; p <= first_dirty; ++p) sources.push_back(p);
  const int from_row = previous_dirty < 0 ? 0 : previous_dirty / k_cols;
  for (int r = from_row; r < row; ++r) {
    for (int c = 0; c < k_cols; ++c) sources.push_back(k_state_e + r * k_cols + c);
    sources.push_back(k_state_p + r);
  }
  if (previous_dirty < 0) sources.push_back(k_state_start);

  // The cheapest entry for each first colour: its first write does not depend on
  // the order of the others.
  struct Entry {
    int cost = k_inf;
    int state = -1;
    int attr = 0;
    bool fill = false;
  };
  std::vector<Entry> entries(colours.size());
  for (std::size_t i = 0; i < colours.size(); ++i) {
    std::vector<std::uint8_t> order{colours[i]};
    for (std::size_t j = 0; j < colours.size(); ++j) {
      if (j != i) order.push_back(colours[j]);
    }
    const std::vector<int> pass_of = passes_of(row, order);
    int first = 0;
    while (pass_of[static_cast<std::size_t>(first)] != 0) ++first;
    for (int s : sources) {
      int r, c;
      cursor_of(s, r, c);
      const bool pending_there = s >= k_state_p && s < k_state_start && s - k_state_p + 1 == row && first == 0;
      const int moved = pending_there ? 0 : move_length(r, c, row, first, m_codes.language);
      const bool can_fill = r == row && c >= 0 && c <= first && gap_fits(c, first, row, colours[i], 0, pass_of);
      const int filled = can_fill ? gap_glyphs(c, first, row) : k_inf;
      for (int a = 0; a < k_attrs; ++a) {
        const int here = cost(s, a);
        if (here >= k_inf) continue;
        const int sgr = m_attr(a, colours[i]);
        if (here + moved + sgr < entries[i].cost) entries[i] = {here + moved + sgr, s, a, false};
        if (filled < k_inf && here + filled + sgr < entries[i].cost) entries[i] = {here + filled + sgr, s, a, true};
      }
    }
  }

  const std::vector<std::uint8_t> sorted = colours;
  do {
    const auto entry_index =
        static_cast<std::size_t>(std::find(sorted.begin(), sorted.end(), colours.front()) - sorted.begin());
    const Entry& entry = entries[entry_index];
    if (entry.cost >= k_inf) continue;
    const PlanRecord plan{row, colours, entry.fill};
    const int total = cost(entry.state, entry.attr) + plan_bytes(plan, entry.state, entry.attr, nullptr);
    // Where it ends: after the last write of the last pass.
    const std::vector<int> pass_of = passes_of(row, colours);
    int last_col = 0;
    for (int col = 0; col < k_cols; ++col) {
      if (pass_of[static_cast<std::size_t>(col)] == static_cast<int>(colours.size()) - 1) last_col = col;
    }
    int end_state = after_glyph(row * k_cols + last_col);
    if (end_state < k_cells) end_state += k_state_e;  // the cursor after it, in this row
    const int last = colours.back();
    if (total < cost(end_state, last)) {
      m_plans.push_back(plan);
      relax(end_state, last, total,
            {entry.state, static_cast<std::uint16_t>(entry.attr), Kind::Plan, static_cast<int>(m_plans.size()) - 1});
    }
  } while (colours.size() <= k_max_permuted && std::next_permutation(colours.begin(), colours.end()));
}

std::optional<std::string> Search::run() {
  const bool ice = m_to.ice;
  const auto& glyph_table = text::screen_glyph_table(m_codes.language == Language::Avatar);
  m_target.resize(k_cells);
  for (int p = 0; p < k_cells; ++p) {
    const Cell want = m_to.cells[static_cast<std::size_t>(p / k_cols)][static_cast<std::size_t>(p % k_cols)];
    const Cell was = m_from.cells[static_cast<std::size_t>(p / k_cols)][static_cast<std::size_t>(p % k_cols)];
    Target& t = m_target[static_cast<std::size_t>(p)];
    t.ch = shows_blank(want.ch) ? ' ' : want.ch;
    t.attr = want.attr;
    t.mask = m_codes.exact_cells ? 0xFF : visible_bits(want.ch, ice);
    t.dirty = m_codes.exact_cells ? was != want : !looks_alike(was, want, ice);
    t.writable = glyph_table[t.ch];
    t.glyph = m_codes.utf8 ? static_cast<int>(text::cp437_to_utf8(t.ch).size()) : 1;
    for (int a = 0; a < 256; ++a) {
      if (t.drawn_by(a)) t.attrs.push_back(static_cast<std::uint8_t>(a));
    }
    if (t.dirty && !may_write(p)) return std::nullopt;
  }
  m_next_dirty.assign(k_cells + 1, k_cells);
  for (int p = k_cells - 1; p >= 0; --p) {
    m_next_dirty[static_cast<std::size_t>(p)] = m_target[static_cast<std::size_t>(p)].dirty ? p : m_next_dirty[static_cast<std::size_t>(p) + 1];
  }
  m_cost.assign(static_cast<std::size_t>(k_states) * k_attrs, k_inf);
  m_back.assign(static_cast<std::size_t>(k_states) * k_attrs, Back{});

  const int start_attr = m_from.attr < 0 ? k_unknown : m_from.attr;
  cost(k_state_start, start_attr) = 0;
  jump(k_state_start, 0, start_attr, cost(k_state_start, start_attr));

  int previous_dirty = -1;
  for (int p = 0; p < k_cells; ++p) {
    const int row = p / k_cols;
    if (p % k_cols == 0 && row > 0) {
      // The row before is done: its E and P states go on.
      for (int c = 0; c < k_cols; ++c) {
        const int s = k_state_e + (row - 1) * k_cols + c;
        for (int a = 0; a < k_attrs; ++a) {
          if (cost(s, a) < k_inf) jump(s, p, a, cost(s, a));
        }
      }
      const int s = k_state_p + row - 1;
      for (int a = 0; a < k_attrs; ++a) {
        if (cost(s, a) >= k_inf) continue;
        writes_from(s, p, a, cost(s, a));
        jump(s, p, a, cost(s, a));
      }
    }
    const Target& t = m_target[static_cast<std::size_t>(p)];
    if (t.dirty && (previous_dirty < 0 || previous_dirty / k_cols < row)) plans(row, p, previous_dirty);
    for (int a = 0; a < k_attrs; ++a) {
      const int here = cost(p, a);
      if (here >= k_inf) continue;
      writes_from(p, p, a, here);
      if (!t.dirty) jump(p, p + 1, a, here);
    }
    if (t.dirty) previous_dirty = p;
  }
  for (int c = 0; c < k_cols; ++c) {
    const int s = k_state_e + (k_rows - 1) * k_cols + c;
    for (int a = 0; a < k_attrs; ++a) {
      if (cost(s, a) < k_inf) jump(s, k_cells, a, cost(s, a));
    }
  }

  int best = k_inf;
  int best_attr = 0;
  for (int a = 0; a < k_attrs; ++a) {
    if (cost(k_state_end, a) >= k_inf) continue;
    const int total = cost(k_state_end, a) + (m_to.attr < 0 ? 0 : m_attr(a, m_to.attr));
    if (total < best) {
      best = total;
      best_attr = a;
    }
  }
  if (best >= k_inf) return std::nullopt;
  std::string out = spell(k_state_end, best_attr);
  if (m_to.attr >= 0) {
    out += attribute_bytes(best_attr == k_unknown ? -1 : best_attr, static_cast<std::uint8_t>(m_to.attr), m_codes.language);
  }
  if (m_wrap_off) out = std::string(k_wrap_off) + out + std::string(k_wrap_on);
  // The stream spelled must be the one counted.
  const std::size_t counted = static_cast<std::size_t>(best) + (m_wrap_off ? k_wrap_off.size() + k_wrap_on.size() : 0);
  if (wire_size(out, m_codes) != counted) return std::nullopt;
  return out;
}

std::string Search::spell(int state, int a) {
  std::vector<std::string> pieces;
  while (state != k_state_start) {
    const Back b = back(state, a);
    std::string piece;
    int p_from = -1;  // the cell a write from b.state starts at
    if (b.state < k_state_e) p_from = b.state;
    if (b.state >= k_state_p && b.state < k_state_start) p_from = (b.state - k_state_p + 1) * k_cols;
    const int from_attr = b.attr == k_unknown ? -1 : b.attr;
    switch (b.kind) {
      case Kind::Write: {
        const Target& t = m_target[static_cast<std::size_t>(p_from)];
        piece = attribute_bytes(from_attr, static_cast<std::uint8_t>(a), m_codes.language) + static_cast<char>(t.ch);
        break;
      }
      case Kind::Repeat:
        piece = std::string{'\x19', static_cast<char>(m_target[static_cast<std::size_t>(p_from)].ch),
                            static_cast<char>(b.aux)};
        break;
      case Kind::Jump:
        if (state == k_state_end) {
          piece = m_to.row < 0 ? "" : spell_move(b.state, m_to.row, m_to.col);
        } else {
          piece = spell_move(b.state, state / k_cols, state % k_cols);
        }
        break;
      case Kind::Plan:
        plan_bytes(m_plans[static_cast<std::size_t>(b.aux)], b.state, b.attr, &piece);
        break;
      case Kind::None:
        return "";  // not reached: every state on the way has a step
    }
    pieces.push_back(std::move(piece));
    state = b.state;
    a = b.attr;
  }
  std::string out;
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) out += *it;
  return out;
}

}  // namespace

Picture Picture::of(const kit::LocalScreen& screen) {
  Picture p;
  p.cells = screen.cells();
  p.row = screen.cursor_row();
  p.col = screen.cursor_col();
  p.attr = screen.attribute();
  p.ice = screen.ice_colours();
  return p;
}

Picture Picture::cleared(int row, int col, int attr) {
  Picture p;
  for (auto& r : p.cells) r.fill(Cell{' ', 0x07});
  p.row = row;
  p.col = col;
  p.attr = attr;
  return p;
}

bool shows_blank(std::uint8_t ch) { return ch == ' ' || ch == 0x00 || ch == 0xFF; }

std::uint8_t visible_bits(std::uint8_t ch, bool ice) {
  if (shows_blank(ch)) return ice ? 0xF0 : 0x70;
  return 0xFF;
}

bool looks_alike(Cell a, Cell b, bool ice) {
  if (a.ch != b.ch && !(shows_blank(a.ch) && shows_blank(b.ch))) return false;
  const std::uint8_t mask = visible_bits(b.ch, ice);
  return (a.attr & mask) == (b.attr & mask);
}

bool looks_alike(const Grid& a, const Grid& b, bool ice) {
  for (int r = 0; r < k_rows; ++r) {
    for (int c = 0; c < k_cols; ++c) {
      if (!looks_alike(a[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)],
                       b[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)], ice)) {
        return false;
      }
    }
  }
  return true;
}

std::string sgr_delta(int from, std::uint8_t to) {
  if (from == to) return "";
  static constexpr int k_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour to ANSI: red and blue swapped
  const bool known = from >= 0 && from <= 0xFF;
  std::string best;
  // From a state not known a reset comes first: modes a PC attribute does not
  // hold (reverse video, underline) may be on.
  for (int reset = known ? 0 : 1; reset < 2; ++reset) {
    for (int codes = 0; codes < 16; ++codes) {
      // What the terminal shows: -1 where not known.
      int fg = known ? (from & 7) : -1, bg = known ? ((from >> 4) & 7) : -1;
      int bright = known ? (from & 0x08) != 0 : -1, blink = known ? (from & 0x80) != 0 : -1;
      std::vector<int> list;
      if (reset != 0) {
        fg = bg = -1;  // the terminal's own colours
        bright = blink = 0;
        list.push_back(0);
      }
      if ((codes & 1) != 0) {
        list.push_back(5);
        blink = 1;
      }
      if ((codes & 2) != 0) {
        list.push_back(1);
        bright = 1;
      }
      if ((codes & 4) != 0) {
        fg = to & 7;
        list.push_back(30 + k_ansi[fg]);
      }
      if ((codes & 8) != 0) {
        bg = (to >> 4) & 7;
        list.push_back(40 + k_ansi[bg]);
      }
      if (list.empty() || fg != (to & 7) || bg != ((to >> 4) & 7) || bright != ((to & 0x08) != 0) ||
          blink != ((to & 0x80) != 0)) {
        continue;
      }
      std::string s = "\x1b[";
      for (std::size_t i = 0; i < list.size(); ++i) s += (i ? ";" : "") + std::to_string(list[i]);
      s += "m";
      if (best.empty() || s.size() < best.size()) best = s;
    }
  }
  return best;
}

std::string cursor_move(int r0, int c0, int r1, int c1, FloorCodes codes) {
  return move_bytes(r0 < 0 || c0 < 0 ? -1 : r0, c0 < 0 ? -1 : c0, r1, c1, codes.language);
}

namespace {

// Cells written and stepped over, with wrap on and (ANSI) with wrap off.
std::optional<std::string> written(const Picture& from, const Picture& to, FloorCodes codes) {
  std::optional<std::string> best = Search(from, to, codes, false).run();
  if (codes.language == Language::Ansi) {
    std::optional<std::string> wrap_off = Search(from, to, codes, true).run();
    if (wrap_off && (!best || wire_size(*wrap_off, codes) < wire_size(*best, codes))) best = std::move(wrap_off);
  }
  return best;
}

}  // namespace

std::optional<std::string> shortest_change(const Picture& from, const Picture& to, FloorCodes codes) {
  std::optional<std::string> best = written(from, to, codes);
  // Or the screen cleared first: in grey on black from the attribute known (ANSI),
  // or by ^L (AVATAR).
  std::string clear = clear_bytes(codes);
  if (codes.language == Language::Ansi && from.attr >= 0) clear = sgr_delta(from.attr, 0x07) + "\x1b[2J";
  if (const auto after = written(after_clear(codes), to, codes)) {
    if (!best || wire_size(clear + *after, codes) < wire_size(*best, codes)) best = clear + *after;
  }
  return best;
}

std::string clear_bytes(FloorCodes codes) {
  return codes.language == Language::Ansi ? "\x1b[0;37;40m\x1b[2J" : "\x0c";
}

Picture after_clear(FloorCodes codes) {
  if (codes.language == Language::Ansi) return Picture::cleared(-1, -1, 0x07);
  LocalScreen screen;
  screen.set_emulation(LocalScreen::Emulation::Avatar);
  screen.feed(clear_bytes(codes));
  return Picture::of(screen);
}

std::optional<std::string> shortest_screen(const Picture& to, FloorCodes codes) {
  const auto change = written(after_clear(codes), to, codes);
  if (!change) return std::nullopt;
  return clear_bytes(codes) + *change;
}

std::size_t wire_size(const std::string& stream, FloorCodes codes) {
  if (!codes.utf8) return stream.size();
  text::Utf8Encoder encoder;
  return encoder.encode(stream).size();
}

bool draws(const Picture& before, const std::string& bytes, const Picture& after, FloorCodes codes) {
  // A cursor or attribute not known is tried at two values far apart.
  for (int trial = 0; trial < 2; ++trial) {
    if (trial == 1 && before.row >= 0 && before.attr >= 0) break;
    LocalScreen screen;
    screen.set_emulation(codes.language == Language::Avatar ? LocalScreen::Emulation::Avatar
                                                             : LocalScreen::Emulation::Ansi);
    std::array<std::uint8_t, LocalScreen::k_save_size> saved{};
    const int row = before.row >= 0 ? before.row : (trial == 0 ? 0 : 17);
    const int col = before.col >= 0 ? before.col : (trial == 0 ? 0 : 63);
    saved[0] = static_cast<std::uint8_t>(col + 1);
    saved[1] = static_cast<std::uint8_t>(row + 1);
    saved[2] = static_cast<std::uint8_t>(before.attr >= 0 ? before.attr : (trial == 0 ? 0x07 : 0xCE));
    saved[3] = LocalScreen::k_rows;
    std::size_t i = 4;
    for (const auto& r : before.cells) {
      for (const Cell& c : r) {
        saved[i++] = c.ch;
        saved[i++] = c.attr;
      }
    }
    screen.restore(saved);
    screen.feed(bytes);
    if (codes.exact_cells ? screen.cells() != after.cells : !looks_alike(screen.cells(), after.cells, after.ice)) {
      return false;
    }
    if (after.row >= 0 && (screen.cursor_row() != after.row || screen.cursor_col() != after.col)) return false;
    if (after.attr >= 0 && screen.attribute() != after.attr) return false;
    if (!screen.wrap_enabled()) return false;
  }
  return true;
}

}  // namespace plebix::test
