#include "door/session/art_painter.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "door/text/attributes.h"

namespace plebix::art {

namespace {

constexpr int k_last_col = Picture::k_cols - 1;
// Rows with more colours than this get reading order and one order of passes.
constexpr std::size_t k_max_permuted = 5;
constexpr std::string_view k_wrap_off = "\x1b[?7l";
constexpr std::string_view k_wrap_on = "\x1b[?7h";

// The terminal as far as the bytes so far have put it: the cursor (0-based; -1
// when not known) and the attribute (-1 when not known).
struct Pen {
  int row = -1;
  int col = -1;
  int attr = -1;
  bool placed() const { return row >= 0 && col >= 0; }
};

std::string csi(int n, char final_byte) {
  std::string s = "\x1b[";
  if (n != 1) s += std::to_string(n);
  s += final_byte;
  return s;
}

const std::string& shorter(const std::string& a, const std::string& b) { return b.size() < a.size() ? b : a; }

class Painter {
 public:
  Painter(const Picture& picture, Placement placement) : m_picture(picture), m_placement(placement) {}

  std::string paint() {
    std::string out;
    Pen pen;
    if (m_placement == Placement::Screen) {
      // Reset, then the colours: after a bare reset an xterm shows its theme's.
      out = "\x1b[0;37;40m\x1b[2J";
      pen.attr = 0x07;  // the cursor is not known: ESC[2J homes a BBS terminal, not an xterm
    } else {
      pen.row = pen.col = 0;
    }
    bool wrap_switched = false;
    for (int row = 0; row < Picture::k_rows && !wrap_switched; ++row) wrap_switched = target(row, k_last_col);
    if (wrap_switched) out += k_wrap_off;
    for (int row = 0; row < Picture::k_rows; ++row) out += paint_row(row, pen);
    if (pen.attr != m_picture.end_attr) out += colour(pen.attr, m_picture.end_attr);
    // A screen of its own ends with the cursor placed absolutely, wherever it is.
    if (m_placement == Placement::Screen) pen.row = pen.col = -1;
    out += move(pen, m_picture.end_row - 1, m_picture.end_col - 1);
    if (wrap_switched) out += k_wrap_on;
    return out;
  }

 private:
  struct Write {
    int col;
    std::uint8_t attr;
  };
  // What a gap before a write may be written with instead of moved over: the bytes
  // and the attribute after them, or nothing.
  using Fill = std::optional<std::pair<std::string, int>>;

  const ArtCell& cell(int row, int col) const {
    return m_picture.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
  }
  // A cell the bytes must write: on a screen of its own the cleared screen has the
  // rest already; over another screen only the drawn cells are ours.
  bool target(int row, int col) const {
    const ArtCell& c = cell(row, col);
    if (m_placement == Placement::Overlay) return c.drawn;
    return c.ch != ' ' || c.attr != 0x07;
  }
  // A cell that is as the picture wants it without being written (the cleared
  // screen's blanks): it may be written again in its own colour.
  bool settled(int row, int col) const { return m_placement == Placement::Screen && !target(row, col); }

  static std::string colour(int from, std::uint8_t to) { return text::encode_ansi(from, to).bytes; }

  std::string move(const Pen& from, int row, int col) const {
    if (from.placed() && from.row == row && from.col == col) return {};
    std::string best;
    if (m_placement == Placement::Screen || !from.placed()) {
      best = "\x1b[";
      if (row > 0 || col > 0) best += std::to_string(row + 1);
      if (col > 0) best += ";" + std::to_string(col + 1);
      best += "H";
    }
    if (!from.placed()) return best;
    auto consider = [&best](const std::string& candidate) {
      if (best.empty() || candidate.size() < best.size()) best = candidate;
    };
    // Along the row from `at`, or from column 1 after a CR.
    auto across = [col](int at) {
      std::string direct;
      if (col > at) direct = csi(col - at, 'C');
      if (col < at) direct = shorter(std::string(static_cast<std::size_t>(at - col), '\b'), csi(at - col, 'D'));
      std::string from_start = "\r" + (col > 0 ? csi(col, 'C') : std::string());
      return col == at ? std::string() : shorter(direct, from_start);
    };
    const int dr = row - from.row;
    if (dr == 0) {
      consider(across(from.col));
    } else {
      consider(csi(dr > 0 ? dr : -dr, dr > 0 ? 'B' : 'A') + across(from.col));
      if (dr > 0) {
        std::string lines = "\r";
        lines.append(static_cast<std::size_t>(dr), '\n');
        consider(lines + (col > 0 ? csi(col, 'C') : std::string()));
      }
    }
    return best;
  }

  // The bytes of one plan for `row`; `pen` is moved along.
  template <typename FillFor>
  std::string run(int row, Pen& pen, const std::vector<Write>& writes, FillFor fill_for) const {
    std::string out;
    for (const Write& w : writes) {
      std::string step = move(pen, row, w.col) + (pen.attr == w.attr ? std::string() : colour(pen.attr, w.attr));
      if (pen.placed() && pen.row == row && pen.col < w.col) {
        if (Fill fill = fill_for(pen.col, w.col, pen.attr)) {
          std::string filled = fill->first + (fill->second == w.attr ? std::string() : colour(fill->second, w.attr));
          if (filled.size() < step.size()) step = std::move(filled);
        }
      }
      out += step;
      out += static_cast<char>(cell(row, w.col).ch);
      pen.row = row;
      pen.attr = w.attr;
      // With wrap off, column 80 keeps the cursor.
      pen.col = std::min(w.col + 1, k_last_col);
    }
    return out;
  }

  std::string paint_row(int row, Pen& pen) const {
    std::vector<std::uint8_t> colours;
    std::vector<Write> reading;
    for (int col = 0; col < Picture::k_cols; ++col) {
      if (!target(row, col)) continue;
      const std::uint8_t a = cell(row, col).attr;
      reading.push_back({col, a});
      if (std::find(colours.begin(), colours.end(), a) == colours.end()) colours.push_back(a);
    }
    if (reading.empty()) return {};

    // Reading order: a gap of settled cells may be written as it is.
    auto exact = [this, row](int from, int to, int attr) -> Fill {
      std::string bytes;
      for (int c = from; c < to; ++c) {
        if (!settled(row, c)) return std::nullopt;
        const ArtCell& gap = cell(row, c);
        if (gap.attr != attr) bytes += colour(attr, gap.attr);
        attr = gap.attr;
        bytes += static_cast<char>(gap.ch);
      }
      return std::pair{bytes, attr};
    };
    Pen best_pen = pen;
    std::string best = run(row, best_pen, reading, exact);

    // Passes, one colour each, in every order: a gap may be written in the pass's
    // colour where each of its cells is a later pass's, or settled in that colour.
    std::sort(colours.begin(), colours.end());
    std::array<std::size_t, Picture::k_cols> pass_of{};
    do {
      std::vector<Write> writes;
      for (std::size_t p = 0; p < colours.size(); ++p) {
        for (const Write& w : reading) {
          if (w.attr != colours[p]) continue;
          writes.push_back(w);
          pass_of[static_cast<std::size_t>(w.col)] = p;
        }
      }
      auto over = [&, row](int from, int to, int attr) -> Fill {
        const auto now = std::find(colours.begin(), colours.end(), attr);
        if (now == colours.end()) return std::nullopt;
        const auto pass = static_cast<std::size_t>(now - colours.begin());
        std::string bytes;
        for (int c = from; c < to; ++c) {
          const bool later = target(row, c) && pass_of[static_cast<std::size_t>(c)] > pass;
          const bool same = settled(row, c) && cell(row, c).attr == attr;
          if (!later && !same) return std::nullopt;
          bytes += static_cast<char>(cell(row, c).ch);
        }
        return std::pair{bytes, attr};
      };
      Pen p = pen;
      std::string bytes = run(row, p, writes, over);
      if (bytes.size() < best.size()) {
        best = std::move(bytes);
        best_pen = p;
      }
    } while (colours.size() <= k_max_permuted && std::next_permutation(colours.begin(), colours.end()));
    pen = best_pen;
    return best;
  }

  const Picture& m_picture;
  Placement m_placement;
};

}  // namespace

std::string paint(const Picture& picture, Placement placement) { return Painter(picture, placement).paint(); }

}  // namespace plebix::art
