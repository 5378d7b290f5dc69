#include "door/session/art_painter.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <utility>

#include "door/kit/screen/local_screen.h"
#include "tests/support/screen_floor.h"
#include "tests/support/vterm_screen.h"

namespace plebix::art {
namespace {

using Look = std::pair<std::uint8_t, std::uint8_t>;  // character, attribute
using Looks = std::array<std::array<Look, 80>, 25>;

// Colours of every kind the encoder meets: bright and not, backgrounds, blinking.
constexpr std::array<std::uint8_t, 10> k_colours{0x07, 0x08, 0x0F, 0x02, 0x0A, 0x1F, 0x8F, 0x4E, 0x70, 0x03};
// Characters from ASCII and from CP437's upper half, the blank among them.
constexpr std::string_view k_glyphs = " aZ9#-=\xB0\xB1\xB3\xC4\xDA\xDB\xDC\xDF\xFA";

// A picture whose cells are drawn with probability `density`, in runs of a
// colour as art has them, and an end anywhere, row 25 column 80 included.
Picture random_picture(std::mt19937& random, double density) {
  Picture p;
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  std::uniform_int_distribution<std::size_t> colour(0, k_colours.size() - 1);
  std::uniform_int_distribution<std::size_t> glyph(0, k_glyphs.size() - 1);
  std::uint8_t attr = k_colours[0];
  for (auto& row : p.cells) {
    for (ArtCell& cell : row) {
      if (chance(random) < 0.3) attr = k_colours[colour(random)];
      if (chance(random) < density) cell = {static_cast<std::uint8_t>(k_glyphs[glyph(random)]), attr, true};
    }
  }
  p.end_row = std::uniform_int_distribution<int>(1, 25)(random);
  p.end_col = std::uniform_int_distribution<int>(1, 80)(random);
  p.end_attr = k_colours[colour(random)];
  return p;
}

// A screen of something else, blinking yellow on blue, rows written to column 79
// (where BBS terminals and xterms agree); the cursor left at row 1, column 1.
std::string other_screen(std::mt19937& random) {
  std::string s = "\x1b[0;5;1;33;44m\x1b[2J\x1b[H";
  std::uniform_int_distribution<int> letter('a', 'z');
  for (int row = 1; row <= 25; ++row) {
    s += "\x1b[" + std::to_string(row) + ";1H" + (row % 3 == 0 ? "\x1b[0;36;41m" : "");
    for (int col = 1; col < 80; ++col) s += static_cast<char>(letter(random));
  }
  return s + "\x1b[H";
}

// What the screen should show: the picture's cells, and where it draws nothing,
// the cleared screen's blank or what was there before.
Looks expected(const Picture& p, Placement placement, const Looks& before) {
  Looks want{};
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      const ArtCell& cell = p.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      Look& w = want[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      if (cell.drawn) {
        w = {cell.ch, cell.attr};
      } else {
        w = placement == Placement::Screen ? Look{' ', 0x07} : before[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      }
    }
  }
  return want;
}

template <typename Screen, typename Read>
Looks looks_of(const Screen& screen, Read read) {
  Looks l{};
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) l[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = read(screen, r, c);
  }
  return l;
}

Look local_cell(const kit::LocalScreen& s, int r, int c) { return {s.cell(r, c).ch, s.cell(r, c).attr}; }
Look vterm_cell(const test::VtermScreen& s, int r, int c) { return {s.cell(r, c).byte, s.pc_attribute(r, c)}; }

std::string first_difference(const Looks& want, const Looks& got) {
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      const Look w = want[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      const Look g = got[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      if (w != g) {
        return "(" + std::to_string(r + 1) + "," + std::to_string(c + 1) + "): want " + std::to_string(w.first) + "/" +
               std::to_string(w.second) + ", got " + std::to_string(g.first) + "/" + std::to_string(g.second);
      }
    }
  }
  return "";
}

// Random pictures, sparse and dense, as a screen of their own and over another
// screen: every cell, the cursor and the colour at the end are the picture's, on
// the local screen (ANSI and AVATAR) and on libvterm; over another screen no cell
// the picture does not draw is touched. And the bytes stay close to the floor.
TEST(ArtPainter, RandomPicturesComeOutCellForCell) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 24; ++round) {
    const double density = round % 4 == 0 ? 0.95 : round % 4 == 1 ? 0.05 : 0.5;
    const Picture picture = random_picture(random, density);
    const std::string before = other_screen(random);
    for (Placement placement : {Placement::Screen, Placement::Overlay}) {
      SCOPED_TRACE("round " + std::to_string(round) + (placement == Placement::Screen ? ", screen" : ", overlay"));
      const std::string bytes = paint(picture, placement);
      const std::string probe = "\xFE";  // shows the colour the drawing leaves
      Picture probed = picture;
      probed.cells[static_cast<std::size_t>(picture.end_row - 1)][static_cast<std::size_t>(picture.end_col - 1)] = {
          0xFE, picture.end_attr, true};

      for (auto emulation : {kit::LocalScreen::Emulation::Ansi, kit::LocalScreen::Emulation::Avatar}) {
        kit::LocalScreen s;
        s.set_emulation(emulation);
        s.feed(before);
        const Looks was = looks_of(s, local_cell);
        s.feed(bytes);
        EXPECT_EQ(s.cursor_row() + 1, picture.end_row);
        EXPECT_EQ(s.cursor_col() + 1, picture.end_col);
        EXPECT_TRUE(s.wrap_enabled());
        s.feed(probe);
        EXPECT_EQ(first_difference(expected(probed, placement, was), looks_of(s, local_cell)), "");
      }

      test::VtermScreen vt;
      vt.feed(before);
      const Looks was = looks_of(vt, vterm_cell);
      vt.feed(bytes);
      EXPECT_EQ(vt.cursor(), std::make_pair(picture.end_row - 1, picture.end_col - 1));
      vt.feed(probe);
      EXPECT_EQ(first_difference(expected(probed, placement, was), looks_of(vt, vterm_cell)), "");

      if (placement == Placement::Screen) {
        test::Picture want;
        for (int r = 0; r < 25; ++r) {
          for (int c = 0; c < 80; ++c) {
            const Look l = expected(picture, placement, was)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            want.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = {l.first, l.second};
          }
        }
        want.row = picture.end_row - 1;
        want.col = picture.end_col - 1;
        want.attr = picture.end_attr;
        // The painter draws every cell exactly, the blanks' colours too: its floor
        // does the same.
        constexpr test::FloorCodes k_exact{.exact_cells = true};
        const auto stream = test::shortest_screen(want, k_exact);
        ASSERT_TRUE(stream);
        EXPECT_TRUE(test::draws(test::Picture{}, *stream, want, k_exact));
        const std::size_t floor = stream->size();
        EXPECT_LE(static_cast<double>(bytes.size()), 1.1 * static_cast<double>(floor)) << bytes.size() << " / " << floor;
      }
    }
  }
}

// Nothing drawn: a screen of its own is the clear alone, an overlay nothing but
// the move to its end.
TEST(ArtPainter, AnEmptyPicture) {
  Picture p;
  EXPECT_EQ(paint(p, Placement::Screen), "\x1b[0;37;40m\x1b[2J\x1b[H");
  p.end_row = 2;
  p.end_col = 3;
  p.end_attr = 0x0F;
  EXPECT_EQ(paint(p, Placement::Overlay), "\x1b[0;1;37;40m\r\n\x1b[2C");
}

}  // namespace
}  // namespace plebix::art
