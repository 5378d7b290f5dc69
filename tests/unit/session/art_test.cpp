#include "door/session/art.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "door/kit/door.h"
#include "door/kit/screen/local_screen.h"
#include "door/session/shared/effects.h"
#include "door/text/charset.h"
#include "tests/support/screen_floor.h"
#include "tests/support/session_fixture.h"
#include "tests/support/vterm_screen.h"

namespace plebix {
namespace {

constexpr std::uint8_t k_top_left = 0xDA;
constexpr std::uint8_t k_top_right = 0xBF;
constexpr std::uint8_t k_bottom_left = 0xC0;
constexpr std::uint8_t k_bottom_right = 0xD9;
constexpr std::uint8_t k_hline = 0xC4;
constexpr std::uint8_t k_vline = 0xB3;
constexpr std::uint8_t k_lower_half = 0xDC;

struct Box {
  int top, left, bottom, right;  // 0-based, the corners included
};

kit::LocalScreen drawn(const char* art) {
  kit::LocalScreen screen;
  screen.feed(std::string(art));
  return screen;
}

std::uint8_t ch(const kit::LocalScreen& s, int row, int col) { return s.cell(row, col).ch; }

// Every box that starts with a top-left corner, followed to its other corners.
// A box whose outline breaks off is reported with the place where it does.
std::vector<Box> boxes_of(const kit::LocalScreen& s, std::string& faults) {
  std::vector<Box> boxes;
  for (int row = 0; row < kit::LocalScreen::k_rows; ++row) {
    for (int col = 0; col < kit::LocalScreen::k_cols; ++col) {
      if (ch(s, row, col) != k_top_left) continue;
      int right = col + 1;
      while (right < kit::LocalScreen::k_cols && ch(s, row, right) == k_hline) ++right;
      if (right == kit::LocalScreen::k_cols || ch(s, row, right) != k_top_right) {
        faults += "top edge at row " + std::to_string(row + 1) + " ends without a corner\n";
        continue;
      }
      int bottom = row + 1;
      while (bottom < kit::LocalScreen::k_rows && ch(s, bottom, col) != k_bottom_left) {
        if (ch(s, bottom, col) != k_vline || ch(s, bottom, right) != k_vline) {
          faults += "no side bar at row " + std::to_string(bottom + 1) + " (columns " +
                    std::to_string(col + 1) + " and " + std::to_string(right + 1) + ")\n";
        }
        ++bottom;
      }
      if (bottom == kit::LocalScreen::k_rows || ch(s, bottom, right) != k_bottom_right) {
        faults += "box from row " + std::to_string(row + 1) + " has no bottom corners\n";
        continue;
      }
      for (int c = col + 1; c < right; ++c) {
        if (ch(s, bottom, c) != k_hline) {
          faults += "bottom edge broken at column " + std::to_string(c + 1) + "\n";
          break;
        }
      }
      boxes.push_back({row, col, bottom, right});
    }
  }
  return boxes;
}

// The menu and both information screens: each has one box, closed on all four
// sides, and every box stands at the same columns.
// The screens the door sends are the ones the build painted: the same bytes the
// painter gives for the drawings as they are now.
TEST(Art, TheBuiltScreensAreThePaintersBytes) {
  EXPECT_EQ(std::string(art::menu_screen()), art::paint_menu_screen());
  EXPECT_EQ(std::string(art::info_screen_first()), art::paint_info_screen_first());
  EXPECT_EQ(std::string(art::info_screen_second()), art::paint_info_screen_second());
  EXPECT_EQ(std::string(art::chat_frame()), art::paint_chat_frame());
}

TEST(Art, EveryScreenHasOneClosedBoxAtTheSameColumns) {
  struct Screen {
    const char* name;
    const char* art;
  };
  std::vector<Box> all;
  for (const Screen& screen : {Screen{"menu", art::menu_screen()},
                               Screen{"first information screen", art::info_screen_first()},
                               Screen{"second information screen", art::info_screen_second()}}) {
    SCOPED_TRACE(screen.name);
    const kit::LocalScreen s = drawn(screen.art);
    std::string faults;
    const std::vector<Box> boxes = boxes_of(s, faults);
    EXPECT_EQ(faults, "") << s.dump_utf8();
    ASSERT_EQ(boxes.size(), 1u) << s.dump_utf8();
    EXPECT_GT(boxes[0].bottom - boxes[0].top, 1) << "a box with rows inside";
    all.push_back(boxes[0]);
  }
  for (const Box& b : all) {
    EXPECT_EQ(b.left, all[0].left);
    EXPECT_EQ(b.right, all[0].right);
  }
}

// The bar at the top of the menu spans the box below it, no column more or less.
TEST(Art, TheMenusTopBarSpansTheBoxBelowIt) {
  const kit::LocalScreen s = drawn(art::menu_screen());
  std::string faults;
  const std::vector<Box> boxes = boxes_of(s, faults);
  ASSERT_EQ(boxes.size(), 1u);
  int first = -1;
  int last = -1;
  for (int col = 0; col < kit::LocalScreen::k_cols; ++col) {
    if (ch(s, 0, col) != k_lower_half) continue;
    if (first < 0) first = col;
    EXPECT_TRUE(last < 0 || last == col - 1) << "a gap before column " << col + 1;
    last = col;
  }
  EXPECT_EQ(first, boxes[0].left) << s.dump_utf8();
  EXPECT_EQ(last, boxes[0].right) << s.dump_utf8();
}

// ---- the bytes: every cell as the art has always drawn it, in fewer bytes ----

// The art as the door drew it before its bytes were cut down, byte for byte.
std::string old_bytes(const char* name) {
  return test::read_file(std::filesystem::path(PLEBIX_SOURCE_DIR) / "tests/data/art" / name);
}

// A terminal the art is drawn on, read back as PC cells.
enum class Terminal { LocalAnsi, LocalAvatar, Vterm, VtermUtf8 };

struct Seen {
  std::array<std::array<std::pair<std::uint8_t, std::uint8_t>, 80>, 25> cells{};
  int row = 0;
  int col = 0;
};

// `before`, then `art`, then a probe character: what it leaves shows the cursor
// and the colour the art ended with, on libvterm as on the local screen.
Seen render(Terminal terminal, const std::string& before, const std::string& art) {
  const std::string bytes = before + art;
  const std::string probe = "\xFE";
  Seen seen;
  if (terminal == Terminal::LocalAnsi || terminal == Terminal::LocalAvatar) {
    kit::LocalScreen s;
    s.set_emulation(terminal == Terminal::LocalAvatar ? kit::LocalScreen::Emulation::Avatar
                                                      : kit::LocalScreen::Emulation::Ansi);
    s.feed(bytes);
    seen.row = s.cursor_row();
    seen.col = s.cursor_col();
    s.feed(probe);
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) seen.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = {s.cell(r, c).ch, s.cell(r, c).attr};
    }
    return seen;
  }
  const bool utf8 = terminal == Terminal::VtermUtf8;
  test::VtermScreen vt(utf8 ? test::VtermScreen::Input::Utf8 : test::VtermScreen::Input::Cp437);
  text::Utf8Encoder encoder;  // what the kit sends a UTF-8 caller
  vt.feed(utf8 ? encoder.encode(bytes) : bytes);
  std::tie(seen.row, seen.col) = vt.cursor();
  vt.feed(utf8 ? encoder.encode(probe) : probe);
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      seen.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = {vt.cell(r, c).byte, vt.pc_attribute(r, c)};
    }
  }
  return seen;
}

// Every cell that differs, a few of them.
std::string differences(const Seen& want, const Seen& got) {
  std::string out;
  int shown = 0;
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      const auto w = want.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      const auto g = got.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      if (w == g || ++shown > 8) continue;
      out += "(" + std::to_string(r + 1) + "," + std::to_string(c + 1) + "): want " + std::to_string(w.first) + "/" +
             std::to_string(w.second) + ", got " + std::to_string(g.first) + "/" + std::to_string(g.second) + "\n";
    }
  }
  if (want.row != got.row || want.col != got.col) {
    out += "cursor: want " + std::to_string(want.row + 1) + "," + std::to_string(want.col + 1) + ", got " +
           std::to_string(got.row + 1) + "," + std::to_string(got.col + 1) + "\n";
  }
  return out;
}

// What a caller's screen may hold when an art screen comes: nothing yet, a
// screen of another colour with the cursor elsewhere (a background, blinking),
// and AVATAR's clear, which leaves its terminal in cyan.
struct Before {
  const char* name;
  std::string bytes;
  bool avatar_only;  // AVATAR codes: for the local AVATAR screen alone
};

std::vector<Before> befores_of_a_screen() {
  std::string busy = "\x1b[0;5;1;33;44m\x1b[2J\x1b[H";
  for (int row = 1; row <= 24; ++row) busy += "\x1b[" + std::to_string(row) + ";3HSome text of another screen \xB0\xB1\xB2";
  busy += "\x1b[12;40H";
  return {{"a fresh terminal", "", false}, {"another screen, blinking yellow on blue", busy, false},
          {"after AVATAR's clear", "\x0c\x16\x01\x1e", true}};
}

// What the chat frame is drawn over: the chat's cleared screen, and one full of
// typing in both boxes, the headers in place, the cursor taken to row 1 column 1.
std::vector<Before> befores_of_the_frame() {
  std::string typed = "\x1b[0;32;40m\x1b[2J\x1b[H";
  for (int row = 1; row <= 25; ++row) {
    typed += "\x1b[" + std::to_string(row) + ";1H" + (row % 2 == 0 ? "\x1b[1m" : "\x1b[0;32;40m");
    for (int col = 1; col < 80; ++col) typed += static_cast<char>('a' + (row * 7 + col) % 26);
  }
  return {{"the chat's cleared screen", "\x1b[0;32;40m\x1b[2J\x1b[H", false},
          {"a screen full of typing, in bright green", typed + "\x1b[1;32m\x1b[1;1H", false},
          {"a screen full of typing, white on blue", typed + "\x1b[0;1;37;44m\x1b[1;1H", false}};
}

struct Art {
  const char* name;
  const char* now;
  const char* fixture;
  bool overlay;
};

const Art k_art[] = {
    {"menu", art::menu_screen(), "menu.ans", false},
    {"first information screen", art::info_screen_first(), "info_first.ans", false},
    {"second information screen", art::info_screen_second(), "info_second.ans", false},
    {"chat frame", art::chat_frame(), "chat_frame.ans", true},
};

// Each art screen puts every cell (character and attribute, the blanks' colours
// too), the cursor and the colour where the art always put them, on the local
// screen for ANSI and AVATAR callers and on libvterm for CP437 and UTF-8 callers,
// whatever the screen held before; and it takes fewer bytes than it did.
TEST(Art, EveryScreenLooksAsItAlwaysDidInFewerBytes) {
  for (const Art& a : k_art) {
    SCOPED_TRACE(a.name);
    const std::string old = old_bytes(a.fixture);
    ASSERT_FALSE(old.empty()) << a.fixture;
    const std::string now = a.now;
    EXPECT_LT(now.size(), old.size());
    for (const Before& before : a.overlay ? befores_of_the_frame() : befores_of_a_screen()) {
      SCOPED_TRACE(before.name);
      for (Terminal t : {Terminal::LocalAnsi, Terminal::LocalAvatar, Terminal::Vterm, Terminal::VtermUtf8}) {
        if (before.avatar_only && t != Terminal::LocalAvatar) continue;
        SCOPED_TRACE(static_cast<int>(t));
        EXPECT_EQ(differences(render(t, before.bytes, old), render(t, before.bytes, now)), "");
      }
    }
  }
}

// The menu as a round of the main menu sends it (the kit's clear, then the art),
// within 1.1 times the fewest bytes that draw its cells from any screen.
TEST(Art, TheMenuTakesAtMostATenthMoreThanItsFloor) {
  test::SessionFixture s(test::SessionFixture::Mode::Ansi);
  kit::door_set_colour(8, 0);  // as a pause leaves it
  const std::size_t before = s.line().output().size();
  kit::door_clear_screen();
  show_screen_variant(nullptr, art::menu_screen(), nullptr, nullptr);
  const std::size_t sent = s.line().output().size() - before;
  const test::Picture menu = test::Picture::of(s.screen());
  const auto stream = test::shortest_screen(menu);
  ASSERT_TRUE(stream);
  ASSERT_TRUE(test::draws(test::Picture{}, *stream, menu));
  const std::size_t floor = stream->size();
  EXPECT_LE(static_cast<double>(sent), 1.1 * static_cast<double>(floor)) << sent << " bytes, floor " << floor;
  // The same screen drawn as the art drew it before takes far more.
  EXPECT_GT(static_cast<double>(old_bytes("menu.ans").size()), 1.1 * static_cast<double>(floor));
}

}  // namespace
}  // namespace plebix
