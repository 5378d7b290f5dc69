#include "door/session/art.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/session/art_painter.h"

namespace plebix::art {

namespace {

// Draws the door's art into a picture of cells, as a terminal would put the
// characters: at the cursor, in the current colour, the cursor moving on. The
// bytes are made from the picture at the end (art_painter.h).
class Canvas {
 public:
  // A screen of its own starts blank in grey on black; an overlay starts at row 1,
  // column 1, in a colour set before its first character.
  explicit Canvas(Placement placement) : m_placement(placement) {}

  Canvas& at(int row, int col) {
    m_row = row;
    m_col = col;
    return *this;
  }
  Canvas& right(int columns) { return at(m_row, m_col + columns); }
  Canvas& down(int rows) { return at(m_row + rows, m_col); }
  // Column 1 of the next row.
  Canvas& next_row() { return at(m_row + 1, 1); }
  Canvas& colour(std::uint8_t attr) {
    m_attr = attr;
    return *this;
  }
  Canvas& text(std::string_view s) {
    for (char c : s) put(static_cast<std::uint8_t>(c));
    return *this;
  }
  Canvas& repeat(char ch, int count) {
    for (int i = 0; i < count; ++i) put(static_cast<std::uint8_t>(ch));
    return *this;
  }
  // A menu label: first letter of each word bright white, the rest grey; "(X)"
  // with bright black parentheses around a grey key letter.
  Canvas& label(std::string_view s) {
    bool word_start = true;
    for (std::size_t i = 0; i < s.size(); ++i) {
      char c = s[i];
      if (c == '(' && i + 2 < s.size() && s[i + 2] == ')') {
        colour(8).text("(").colour(7).text(std::string(1, s[i + 1])).colour(8).text(")");
        i += 2;
        word_start = false;
        continue;
      }
      if (c == ' ') {
        text(" ");
        word_start = true;
        continue;
      }
      colour(word_start ? 15 : 7).text(std::string(1, c));
      word_start = false;
    }
    return *this;
  }
  // Door lettering: per word, first letter bright white, the next grey, the rest
  // bright black.
  Canvas& shimmer(std::string_view s) {
    int pos = 0;
    for (char c : s) {
      if (c == ' ') {
        text(" ");
        pos = 0;
        continue;
      }
      colour(pos == 0 ? 15 : pos == 1 ? 7 : 8).text(std::string(1, c));
      ++pos;
    }
    return *this;
  }
  std::string str() {
    m_picture.end_row = m_row;
    m_picture.end_col = m_col;
    m_picture.end_attr = m_attr;
    return paint(m_picture, m_placement);
  }

 private:
  void put(std::uint8_t ch) {
    if (m_row >= 1 && m_row <= Picture::k_rows && m_col >= 1 && m_col <= Picture::k_cols) {
      m_picture.cells[static_cast<std::size_t>(m_row - 1)][static_cast<std::size_t>(m_col - 1)] = {ch, m_attr, true};
    }
    // Every row is placed before it is drawn, and none is drawn past column 80:
    // the cursor goes no further.
    m_col = std::min(m_col + 1, Picture::k_cols);
  }

  Placement m_placement;
  Picture m_picture;
  int m_row = 1;
  int m_col = 1;
  std::uint8_t m_attr = 0x07;
};

constexpr char k_full = '\xDB';
constexpr char k_lower = '\xDC';
constexpr char k_upper = '\xDF';
constexpr char k_shade1 = '\xB0';
constexpr char k_shade2 = '\xB1';
constexpr char k_hline = '\xC4';

// Block letters of the logo, 5 rows; '#' is a full block, '_' a lower half block
// and '^' an upper half block.
constexpr std::array<std::string_view, 5> k_logo{
    "#####_ ##     ######  #####_  ####  ##   ##",
    "##  ## ##     ##      ##  ##   ##    ## ## ",
    "#####^ ##     ####    #####    ##     ###  ",
    "##     ##     ##      ##  ##   ##    ## ## ",
    "##     ###### ######  #####^  ####  ##   ##",
};

void draw_logo(Canvas& c, int top) {
  static constexpr std::array<std::uint8_t, 5> k_row_colour{15, 15, 7, 7, 8};
  const int left = 19;
  for (std::size_t r = 0; r < k_logo.size(); ++r) {
    c.at(top + static_cast<int>(r), left).colour(k_row_colour[r]);
    for (char ch : k_logo[r]) {
      c.text(std::string(1, ch == '#' ? k_full : ch == '_' ? k_lower : ch == '^' ? k_upper : ' '));
    }
  }
  // A shadow line under the letters.
  c.at(top + 5, left + 1).colour(8);
  for (char ch : k_logo[4]) c.text(std::string(1, ch == ' ' ? ' ' : k_shade1));
}

// The box of every screen: columns 6 to 75, its corners on rows `top` and
// `bottom`, side bars on the rows between. Drawn before the text inside it.
constexpr int k_box_left = 6;
constexpr int k_box_right = 75;

void draw_box(Canvas& c, int top, int bottom) {
  constexpr int inner = k_box_right - k_box_left - 1;
  c.at(top, k_box_left).colour(8).text("\xDA").repeat(k_hline, inner).text("\xBF");
  for (int row = top + 1; row < bottom; ++row) {
    c.at(row, k_box_left).text("\xB3").at(row, k_box_right).text("\xB3");
  }
  c.at(bottom, k_box_left).text("\xC0").repeat(k_hline, inner).text("\xD9");
}

std::string build_menu() {
  Canvas c(Placement::Screen);
  // The top bar spans the box below it, column for column.
  c.at(1, k_box_left).colour(8).repeat(k_lower, k_box_right - k_box_left + 1);
  c.at(2, k_box_left).text(std::string(1, k_shade2)).at(2, k_box_right).text(std::string(1, k_shade2));
  draw_logo(c, 3);
  c.at(10, 26).shimmer("The Poll Door").colour(8).text("  -=-  ").shimmer("Version 3.1");
  draw_box(c, 12, 16);
  c.at(13, 12).shimmer("Vote on the topics of the board, add an answer of your own,");
  c.at(14, 15).shimmer("start a poll of your own and watch the results grow.");
  c.at(15, 24).shimmer("Every node votes in the same polls.");
  c.at(19, 11).colour(8).repeat(k_lower, 58);
  c.at(20, 11).label("Vote on Topic  (V)");
  c.at(20, 50).label("(K)").at(20, 55).label("Info & Credits");
  c.at(21, 30).colour(8).text("/").colour(7).text("=").colour(8).text("------").colour(7).text("=")
      .text(" ").colour(7).text("=").colour(8).text("------").colour(7).text("=").colour(8).text("\\");
  c.at(22, 11).label("Add a Topic  (A)");
  c.at(22, 29).colour(15).text("<").colour(7).text("=").colour(8).text("-");
  c.at(22, 47).colour(8).text("-").colour(7).text("=").colour(15).text(">");
  c.at(22, 52).label("(S)   See Results");
  c.at(23, 30).colour(8).text("\\").colour(7).text("=").colour(8).text("------").colour(7).text("=")
      .text(" ").colour(7).text("=").colour(8).text("------").colour(7).text("=").colour(8).text("/");
  c.at(24, 11).label("Page The Sysop (P)");
  c.at(24, 50).label("(Q) Quit to the BbS");
  c.at(22, 32);
  return c.str();
}

std::string build_info_first() {
  Canvas c(Placement::Screen);
  draw_logo(c, 2);
  c.at(9, 24).shimmer("The Poll Door for Linux BBSes");
  draw_box(c, 11, 15);
  c.at(12, 11).shimmer("Topics are questions with up to fifteen answers. Vote once");
  c.at(13, 11).shimmer("on each, add your own answer where the author allows it, and");
  c.at(14, 11).shimmer("see every result as a table of votes, percentages and bars.");
  c.at(17, 23).colour(8).text("[").at(17, 56).text("]");
  return c.str();
}

std::string build_info_second() {
  Canvas c(Placement::Screen);
  draw_logo(c, 2);
  c.at(9, 30).shimmer("Hints for Callers");
  draw_box(c, 11, 16);
  c.at(12, 9).colour(15).text("V").colour(8).text("  ").shimmer("lists the topics you have not voted on yet.");
  c.at(13, 9).colour(15).text("S").colour(8).text("  ").shimmer("shows the results of the topics you voted on.");
  c.at(14, 9).colour(15).text("A").colour(8).text("  ").shimmer("starts a new topic; you may stay anonymous.");
  c.at(15, 9).colour(15).text("P").colour(8).text("  ").shimmer("pages the sysop for a chat.");
  c.at(18, 22).shimmer("Thank you for voting on this board!");
  c.at(20, 27);
  return c.str();
}

// ---- the split-screen chat's frame ----

// The chat's title in row 1, columns 41 to 80; the program prints its own
// lettering of it over this copy.
constexpr std::string_view k_chat_title_lead = "\xFA\xC4\xC4\xC4\xC4\xC4 PLeBiX v3.1 \xC4\xC4\xC4\xC4 ";
constexpr std::string_view k_chat_title_name = "SpLiTScreeN ChaT";
static_assert(k_chat_title_lead.size() + k_chat_title_name.size() == 40);

constexpr const char* k_chat_side = "\xB3";
constexpr std::uint8_t k_chat_dim = k_chat_frame_edge_colour;  // bright black
constexpr std::uint8_t k_chat_dark = 2;     // dark green
constexpr std::uint8_t k_chat_bright = 10;  // bright green

// One horizontal edge across the full width: bright green corners, a bright black
// line, a dark green "-" in columns 4 and 77.
void chat_edge(Canvas& a, char left, char right) {
  a.colour(k_chat_bright).text(std::string(1, left));
  a.colour(k_chat_dim).repeat(k_hline, 2);
  a.colour(k_chat_dark).text("-");
  a.colour(k_chat_dim).repeat(k_hline, 72);
  a.colour(k_chat_dark).text("-");
  a.colour(k_chat_dim).repeat(k_hline, 2);
  a.colour(k_chat_bright).text(std::string(1, right));
  a.next_row();
}

// A box from row `top` to row `bottom`, columns 1 to 80; starts and ends in column
// 1, the ending one on the row below the box.
void chat_box(Canvas& a, int top, int bottom) {
  chat_edge(a, '\xDA', '\xBF');
  a.colour(k_chat_dim);
  for (int row = top + 1; row < bottom; ++row) a.text(k_chat_side).right(78).text(k_chat_side).next_row();
  chat_edge(a, '\xC0', '\xD9');
}

// The frame is drawn over a screen that may already hold typing, so it places
// itself by relative moves from row 1, column 1, and steps over the inside of the
// boxes.
std::string build_chat_frame() {
  Canvas a(Placement::Overlay);
  a.right(40).colour(k_chat_dim).text(k_chat_title_lead).colour(k_chat_bright).text(k_chat_title_name);
  a.next_row();
  chat_box(a, 2, 9);
  a.down(4);  // rows 10 to 13 stay as they are; row 13 holds the caller's header
  chat_box(a, 14, 21);
  return a.str();
}

}  // namespace

std::string paint_menu_screen() { return build_menu(); }
std::string paint_info_screen_first() { return build_info_first(); }
std::string paint_info_screen_second() { return build_info_second(); }
std::string paint_chat_frame() { return build_chat_frame(); }

const char* menu_marquee_text() {
  return "PLeBiX v3.1 - the poll door - votes from every node count - "
         "add a topic of your own with (A) - press a key to choose";
}

std::string chat_frame_edge(int columns) {
  std::string edge;
  if (columns > 0) edge = "\x1b[" + (columns > 1 ? std::to_string(columns) : std::string()) + "C";
  return edge + k_chat_side;
}

const char* info_marquee_first() {
  return "                             PLeBiX v3.1 - written for Linux bulletin boards, "
         "shared by every node of the board";
}

const char* info_marquee_second() {
  return "                             Ask your sysop for new topics - or add your own "
         "from the main menu";
}

}  // namespace plebix::art
