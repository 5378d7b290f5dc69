// The sysop's view: the caller's 25 rows with the status rows below them on a
// tall terminal, over the bottom rows on a short one, drawn on libvterm.
#include "door/kit/screen/sysop_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/vterm_screen.h"

namespace plebix::kit {
namespace {

using test::VtermScreen;

// A caller's screen whose every row says which it is.
ScreenFrame numbered_screen() {
  ScreenFrame f;
  for (int r = 0; r < 25; ++r) {
    const std::string text = "caller row " + std::to_string(r + 1);
    for (std::size_t c = 0; c < text.size(); ++c) f.cells[r][c] = {static_cast<std::uint8_t>(text[c]), 0x07};
    f.cells[r][79] = {0xB3, 0x1E};  // a box bar, yellow on blue, in the last column
  }
  f.cursor_row = 24;
  f.cursor_col = 5;
  return f;
}

StatusRow status_row(const std::string& text) {
  StatusRow row;
  row.fill(Cell{' ', 0x70});
  for (std::size_t c = 0; c < text.size(); ++c) row[c].ch = static_cast<std::uint8_t>(text[c]);
  return row;
}

std::string row_text(const VtermScreen& term, int row) {
  std::string s;
  for (int c = 0; c < 79; ++c) s += static_cast<char>(term.cell(row, c).byte);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void draw(VtermScreen& term, const SysopView* before, const SysopView& after) {
  term.feed(paint_view(before, after, PaintStyle{}));
}

TEST(SysopView, LayoutPutsTheStatusBelowWhenItFitsElseOverTheBottom) {
  struct Case {
    int terminal_rows;
    std::size_t status;
    ViewLayout want;
  };
  const std::vector<Case> cases = {
      {25, 0, {25, 25, 25, 0}},  {27, 2, {27, 25, 25, 2}}, {40, 2, {27, 25, 25, 2}},
      {26, 2, {26, 24, 24, 2}},  {26, 1, {26, 25, 25, 1}}, {30, 8, {30, 22, 22, 8}},
      {26, 0, {25, 25, 25, 0}},  {25, 1, {25, 24, 24, 1}}, {24, 1, {24, 23, 23, 1}},
      {0, 2, {25, 23, 23, 2}},   {-3, 0, {25, 25, 25, 0}}, {33, 12, {33, 25, 25, 8}},
      {2, 5, {2, 0, 0, 2}},
  };
  for (const Case& c : cases) {
    const ViewLayout got = view_layout(c.terminal_rows, c.status);
    EXPECT_EQ(got.height, c.want.height) << c.terminal_rows << "/" << c.status;
    EXPECT_EQ(got.screen_rows, c.want.screen_rows) << c.terminal_rows << "/" << c.status;
    EXPECT_EQ(got.status_top, c.want.status_top) << c.terminal_rows << "/" << c.status;
    EXPECT_EQ(got.status_rows, c.want.status_rows) << c.terminal_rows << "/" << c.status;
  }
}

// A terminal of 27 rows shows the caller's 25 whole and the status below them;
// hiding the status blanks its rows again.
TEST(SysopView, ATallTerminalShowsTheStatusBelowTheCallersRows) {
  VtermScreen term(27, VtermScreen::Input::Utf8);
  const SysopView plain{numbered_screen(), {}, 27};
  draw(term, nullptr, plain);
  const SysopView with_status{numbered_screen(), {status_row("Walter Hensley"), status_row("Time left 30")}, 27};
  draw(term, &plain, with_status);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(row_text(term, r), "caller row " + std::to_string(r + 1));
  EXPECT_EQ(row_text(term, 25), "Walter Hensley");
  EXPECT_EQ(row_text(term, 26), "Time left 30");
  EXPECT_EQ(term.pc_attribute(25, 40), 0x70);
  EXPECT_EQ(term.cell(24, 79).byte, 0xB3);
  EXPECT_EQ(term.pc_attribute(24, 79), 0x1E);
  EXPECT_EQ(term.cursor(), std::make_pair(24, 5));
  EXPECT_TRUE(term.cursor_visible());
  draw(term, &with_status, plain);
  EXPECT_EQ(row_text(term, 25), "");
  EXPECT_EQ(row_text(term, 26), "");
  EXPECT_EQ(row_text(term, 24), "caller row 25");
}

// On 25 rows the status covers the bottom rows of the view only; the caller's
// rows come back when it is hidden, and a cursor under it is not shown.
TEST(SysopView, AShortTerminalShowsTheStatusOverTheBottomRows) {
  VtermScreen term(25, VtermScreen::Input::Utf8);
  const SysopView plain{numbered_screen(), {}, 25};
  draw(term, nullptr, plain);
  const SysopView with_status{numbered_screen(), {status_row("Walter Hensley"), status_row("Time left 30")}, 25};
  draw(term, &plain, with_status);
  for (int r = 0; r < 23; ++r) EXPECT_EQ(row_text(term, r), "caller row " + std::to_string(r + 1));
  EXPECT_EQ(row_text(term, 23), "Walter Hensley");
  EXPECT_EQ(row_text(term, 24), "Time left 30");
  EXPECT_EQ(term.cell(24, 79).byte, ' ');
  EXPECT_FALSE(term.cursor_visible());
  draw(term, &with_status, plain);
  EXPECT_EQ(row_text(term, 23), "caller row 24");
  EXPECT_EQ(row_text(term, 24), "caller row 25");
  EXPECT_EQ(term.cell(24, 79).byte, 0xB3);
  EXPECT_TRUE(term.cursor_visible());
}

// On 26 rows the status takes the terminal's last row and the caller's 25th
// row: nothing stays empty, and 24 of the caller's rows stay in view. Hidden,
// the caller's 25th row is back and the last row is blank again.
TEST(SysopView, ATerminalOfTwentySixRowsUsesEveryRow) {
  VtermScreen term(26, VtermScreen::Input::Utf8);
  const SysopView plain{numbered_screen(), {}, 26};
  draw(term, nullptr, plain);
  const SysopView with_status{numbered_screen(), {status_row("Walter Hensley"), status_row("Time left 30")}, 26};
  draw(term, &plain, with_status);
  for (int r = 0; r < 24; ++r) EXPECT_EQ(row_text(term, r), "caller row " + std::to_string(r + 1));
  EXPECT_EQ(row_text(term, 24), "Walter Hensley");
  EXPECT_EQ(row_text(term, 25), "Time left 30");
  EXPECT_EQ(term.pc_attribute(25, 40), 0x70);
  EXPECT_FALSE(term.cursor_visible()) << "the cursor is on the caller's 25th row, under the status";
  draw(term, &with_status, plain);
  EXPECT_EQ(row_text(term, 24), "caller row 25");
  EXPECT_EQ(row_text(term, 25), "");
  EXPECT_EQ(term.cell(24, 79).byte, 0xB3);
  EXPECT_TRUE(term.cursor_visible());
  // Drawn at once, as on attaching.
  VtermScreen fresh(26, VtermScreen::Input::Utf8);
  draw(fresh, nullptr, with_status);
  EXPECT_EQ(row_text(fresh, 23), "caller row 24");
  EXPECT_EQ(row_text(fresh, 24), "Walter Hensley");
  EXPECT_EQ(row_text(fresh, 25), "Time left 30");
}

// On a terminal of 24 rows the 25th caller row has no place: nothing is drawn
// there (a cursor move to row 25 would land on row 24).
TEST(SysopView, RowsPastTheTerminalAreNotDrawn) {
  VtermScreen term(24, VtermScreen::Input::Utf8);
  draw(term, nullptr, SysopView{numbered_screen(), {}, 24});
  EXPECT_EQ(row_text(term, 23), "caller row 24");
  EXPECT_FALSE(term.cursor_visible());
}

TEST(SysopView, OnlyWhatChangedIsDrawnAndANewHeightDrawsEverything) {
  const SysopView view{numbered_screen(), {status_row("one")}, 27};
  EXPECT_EQ(paint_view(&view, view, PaintStyle{}), "");
  SysopView status_changed = view;
  status_changed.status[0][0].ch = 'O';
  const std::string small = paint_view(&view, status_changed, PaintStyle{});
  EXPECT_LT(small.size(), 40u) << small;
  SysopView taller = view;
  taller.terminal_rows = 30;
  const std::string all = paint_view(&view, taller, PaintStyle{});
  EXPECT_EQ(all.rfind("\x1b[0m\x1b[2J", 0), 0u);
  VtermScreen term(30, VtermScreen::Input::Utf8);
  term.feed("garbage everywhere");
  term.feed(all);
  EXPECT_EQ(row_text(term, 0), "caller row 1");
  EXPECT_EQ(row_text(term, 25), "one");
}

// A run of views painted one after another with the terminal's colours carried
// from paint to paint (the status line shown, changed, hidden; the caller's
// screen changing; the terminal resized): after each, every row the terminal
// shows is the view's, cell for cell, and the cursor is where the view has it.
TEST(SysopView, ViewsPaintedWithColourChangesShowEveryCell) {
  std::vector<SysopView> views;
  SysopView view{numbered_screen(), {}, 27};
  views.push_back(view);
  view.status = {status_row("Walter Hensley of Duluth, MN"), status_row("Left 72 min")};
  views.push_back(view);
  for (int step = 0; step < 6; ++step) {
    for (int j = 0; j < 15; ++j) {
      view.screen.cells[21][static_cast<std::size_t>(31 + j)] = {
          static_cast<std::uint8_t>('A' + (step + j) % 26), static_cast<std::uint8_t>(j < 3 ? 8 : j < 6 ? 7 : 15)};
    }
    view.screen.cursor_row = 21;
    view.screen.cursor_col = 46;
    views.push_back(view);
  }
  view.status[1][0] = {'l', 0x1E};
  views.push_back(view);
  view.terminal_rows = 26;
  views.push_back(view);
  view.status.clear();
  views.push_back(view);
  view.screen.cells[24][0] = {'!', 0x9F};
  views.push_back(view);
  view.terminal_rows = 30;
  view.status = {status_row("back again")};
  views.push_back(view);
  view.status.clear();
  views.push_back(view);

  Pen pen;
  const SysopView* before = nullptr;
  std::unique_ptr<VtermScreen> term;
  for (std::size_t v = 0; v < views.size(); ++v) {
    const SysopView& after = views[v];
    if (term == nullptr || term->rows() != after.terminal_rows) {
      term = std::make_unique<VtermScreen>(after.terminal_rows, VtermScreen::Input::Utf8);
      before = nullptr;  // a new terminal: its content is not known
    }
    term->feed(paint_view(before, after, PaintStyle{}, pen));
    const ViewLayout layout = view_layout(after.terminal_rows, after.status.size());
    for (int r = 0; r < after.terminal_rows; ++r) {
      const bool status = r >= layout.status_top && r < layout.status_top + layout.status_rows;
      for (int c = 0; c < 80; ++c) {
        Cell want{' ', 0x07};
        if (status) {
          want = after.status[static_cast<std::size_t>(r - layout.status_top)][static_cast<std::size_t>(c)];
        } else if (r < layout.screen_rows) {
          want = after.screen.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
        }
        ASSERT_EQ(term->cell(r, c).byte, want.ch) << "view " << v << " at " << r << "," << c;
        if (r < layout.height) {
          ASSERT_EQ(term->pc_attribute(r, c), want.attr) << "view " << v << " at " << r << "," << c;
        }
      }
    }
    EXPECT_EQ(term->cursor(), std::make_pair(after.screen.cursor_row, after.screen.cursor_col)) << v;
    before = &after;
  }
}

TEST(SysopView, AtMostEightStatusRowsAreKept) {
  std::vector<StatusRow> rows(11, status_row("x"));
  EXPECT_EQ(status_rows_of(rows).size(), k_max_status_rows);
  EXPECT_EQ(status_rows_of(std::span<const StatusRow>(rows).first(2)).size(), 2u);
}

}  // namespace
}  // namespace plebix::kit
