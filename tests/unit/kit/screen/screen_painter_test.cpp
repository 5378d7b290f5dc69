#include "door/kit/screen/screen_painter.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <functional>
#include <string>

#include "door/text/cp437.h"

namespace plebix::kit {
namespace {

// A UTF-8 terminal (libvterm) that the painter's bytes are fed to, read back as
// CP437 cells with PC colours.
class Terminal {
 public:
  Terminal() : m_vt(vterm_new(LocalScreen::k_rows, LocalScreen::k_cols)) {
    vterm_set_utf8(m_vt, 1);
    m_screen = vterm_obtain_screen(m_vt);
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks cb{};
      cb.settermprop = [](VTermProp prop, VTermValue* value, void* me) {
        if (prop == VTERM_PROP_CURSORVISIBLE)
          static_cast<Terminal*>(me)->m_cursor_visible = value->boolean;
        return 1;
      };
      return cb;
    }();
    vterm_screen_set_callbacks(m_screen, &callbacks, this);
    vterm_screen_reset(m_screen, 1);
    feed("\x1b[?7l");  // the console turns auto-wrap off before painting
  }
  ~Terminal() { vterm_free(m_vt); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void feed(const std::string& bytes) { vterm_input_write(m_vt, bytes.data(), bytes.size()); }

  struct Shown {
    int byte;  // -1: a character that CP437 does not have
    int fg;    // PC colour 0-15
    int bg;
    bool blink;
  };
  Shown cell(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(m_screen, VTermPos{row, col}, &c);
    const auto byte = text::cp437_from_unicode(c.chars[0] != 0 ? c.chars[0] : U' ');
    return {byte ? *byte : -1, pc_colour(c.fg), pc_colour(c.bg), c.attrs.blink != 0};
  }
  std::pair<int, int> cursor() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(m_vt), &p);
    return {p.row, p.col};
  }
  bool cursor_visible() const { return m_cursor_visible; }
  // Foreground and background as red, green, blue.
  std::pair<std::array<int, 3>, std::array<int, 3>> rgb(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(m_screen, VTermPos{row, col}, &c);
    vterm_screen_convert_color_to_rgb(m_screen, &c.fg);
    vterm_screen_convert_color_to_rgb(m_screen, &c.bg);
    return {{c.fg.rgb.red, c.fg.rgb.green, c.fg.rgb.blue},
            {c.bg.rgb.red, c.bg.rgb.green, c.bg.rgb.blue}};
  }

 private:
  static int pc_colour(const VTermColor& colour) {
    if (!VTERM_COLOR_IS_INDEXED(&colour)) return -1;
    const int ansi = colour.indexed.idx;
    return ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2) | (ansi & 8);
  }
  VTerm* m_vt;
  VTermScreen* m_screen;
  bool m_cursor_visible = true;
};

// A frame using every CP437 byte and every attribute somewhere.
ScreenFrame busy_frame() {
  ScreenFrame f;
  unsigned seed = 12345;
  for (auto& row : f.cells) {
    for (auto& cell : row) {
      seed = seed * 1103515245 + 12345;
      cell.ch = static_cast<std::uint8_t>(seed >> 16);
      cell.attr = static_cast<std::uint8_t>(seed >> 8);
    }
  }
  f.cursor_row = 12;
  f.cursor_col = 34;
  return f;
}

// Compares every cell the terminal shows with the frame (blink style).
void expect_shows(const Terminal& term, const ScreenFrame& f, int skip_row = -1,
                  int skip_col = -1) {
  int mismatches = 0;
  for (int r = 0; r < LocalScreen::k_rows; ++r) {
    for (int c = 0; c < LocalScreen::k_cols; ++c) {
      if (r == skip_row && c == skip_col) continue;
      const Cell& want = f.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      const Terminal::Shown got = term.cell(r, c);
      // The blank cell 0x00 shows as a blank, like 0x20.
      const int want_byte = want.ch == 0x00 ? 0x20 : want.ch;
      if (got.byte != want_byte || got.fg != (want.attr & 0x0F) ||
          got.bg != ((want.attr >> 4) & 7) || got.blink != ((want.attr & 0x80) != 0)) {
        if (++mismatches <= 5) {
          ADD_FAILURE() << "cell " << r << "," << c << ": want ch " << int(want.ch) << " attr "
                        << int(want.attr) << ", got ch " << got.byte << " fg " << got.fg << " bg "
                        << got.bg << " blink " << got.blink;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(ScreenPainter, FirstPaintDrawsEveryCellGlyphAndColour) {
  const ScreenFrame f = busy_frame();
  Terminal term;
  term.feed(paint_frame(nullptr, f, PaintStyle{}));
  expect_shows(term, f);
  EXPECT_EQ(term.cursor(), std::make_pair(12, 34));
  EXPECT_TRUE(term.cursor_visible());
}

TEST(ScreenPainter, AnUnchangedFrameCostsNoBytes) {
  const ScreenFrame f = busy_frame();
  EXPECT_EQ(paint_frame(&f, f, PaintStyle{}), "");
  ScreenFrame hidden = f;
  hidden.cursor_visible = false;
  EXPECT_EQ(paint_frame(&hidden, hidden, PaintStyle{}), "");
}

// A mark put on the terminal behind the painter's back, in a cell that did not
// change, survives: only changed cells are drawn.
TEST(ScreenPainter, OnlyChangedCellsAreDrawn) {
  const ScreenFrame before = busy_frame();
  ScreenFrame after = before;
  after.cells[3][10] = {'X', 0x1E};
  after.cells[3][12] = {'Y', 0x1E};  // a short gap is drawn through
  after.cells[20][79] = {0xDB, 0x4C};
  after.cells[24][79] = {'!', 0x8F};
  after.cursor_row = 24;
  after.cursor_col = 0;
  Terminal term;
  term.feed(paint_frame(nullptr, before, PaintStyle{}));
  term.feed("\x1b[0m\x1b[11;41HZ");  // the mark, at row 10, column 40
  const std::string bytes = paint_frame(&before, after, PaintStyle{});
  term.feed(bytes);
  expect_shows(term, after, 10, 40);
  EXPECT_EQ(term.cell(10, 40).byte, 'Z');
  EXPECT_EQ(term.cursor(), std::make_pair(24, 0));
  EXPECT_TRUE(term.cursor_visible());
  EXPECT_LT(bytes.size(), 120u) << "four changed cells should not cost a full repaint";
}

TEST(ScreenPainter, ACursorMoveAloneSendsOnlyThePosition) {
  const ScreenFrame before = busy_frame();
  ScreenFrame after = before;
  after.cursor_row = 0;
  after.cursor_col = 79;
  EXPECT_EQ(paint_frame(&before, after, PaintStyle{}), "\x1b[1;80H");
}

TEST(ScreenPainter, CursorVisibilityFollowsTheModel) {
  const ScreenFrame shown = busy_frame();
  ScreenFrame hidden = shown;
  hidden.cursor_visible = false;
  Terminal term;
  term.feed(paint_frame(nullptr, hidden, PaintStyle{}));
  EXPECT_FALSE(term.cursor_visible());
  term.feed(paint_frame(&hidden, shown, PaintStyle{}));
  EXPECT_TRUE(term.cursor_visible());
  term.feed(paint_frame(&shown, hidden, PaintStyle{}));
  EXPECT_FALSE(term.cursor_visible());
  // Drawing while the model's cursor is hidden leaves it hidden.
  ScreenFrame changed = hidden;
  changed.cells[0][0] = {'Q', 0x07};
  term.feed(paint_frame(&hidden, changed, PaintStyle{}));
  EXPECT_FALSE(term.cursor_visible());
}

TEST(ScreenPainter, IceColoursShowBitSevenAsBrightBackground) {
  ScreenFrame f;
  f.cells[0][0] = {'A', 0x9E};  // yellow on bright blue in iCE, blinking yellow on blue otherwise
  Terminal term;
  term.feed(paint_frame(nullptr, f, PaintStyle{.ice = true}));
  const Terminal::Shown got = term.cell(0, 0);
  EXPECT_EQ(got.fg, 14);
  EXPECT_EQ(got.bg, 9);
  EXPECT_FALSE(got.blink);
}

// The caller's terminal switches to bright backgrounds: the cells with bit 7 are
// drawn again (and only they), now with a bright background and no blinking.
TEST(ScreenPainter, SwitchingIceRedrawsTheCellsWithBitSeven) {
  ScreenFrame before;
  before.cells[0][0] = {'A', 0x9E};
  before.cells[5][5] = {'B', 0x1E};
  ScreenFrame after = before;
  after.ice = true;
  Terminal term;
  term.feed(paint_frame(nullptr, before, PaintStyle{}));
  EXPECT_TRUE(term.cell(0, 0).blink);
  term.feed("\x1b[0m\x1b[6;6HZ");  // a mark on a cell without bit 7
  term.feed(paint_frame(&before, after, PaintStyle{}));
  EXPECT_EQ(term.cell(0, 0).bg, 9);
  EXPECT_FALSE(term.cell(0, 0).blink);
  EXPECT_EQ(term.cell(5, 5).byte, 'Z');
  term.feed(paint_frame(&after, before, PaintStyle{}));
  EXPECT_EQ(term.cell(0, 0).bg, 1);
  EXPECT_TRUE(term.cell(0, 0).blink);
}

TEST(ScreenPainter, EveryColourChangeIsACompleteSet) {
  // Foreground bright by colour number, never by bold (which many terminals show as weight).
  EXPECT_EQ(sgr_for(0x07, PaintStyle{}), "\x1b[0;37;40m");
  EXPECT_EQ(sgr_for(0x0E, PaintStyle{}), "\x1b[0;93;40m");
  EXPECT_EQ(sgr_for(0x8F, PaintStyle{}), "\x1b[0;97;40;5m");
  EXPECT_EQ(sgr_for(0x16, PaintStyle{.depth = ColourDepth::Palette256}),
            "\x1b[0;38;5;130;48;5;19m");
  EXPECT_EQ(sgr_for(0x06, PaintStyle{.depth = ColourDepth::TrueColour}),
            "\x1b[0;38;2;170;85;0;48;2;0;0;0m");
}

struct SgrCase {
  int from;
  std::uint8_t to;
  PaintStyle style;
  const char* bytes;
};

// A change of colours says only what changes: the foreground, the background,
// blinking on (5) or off (25); from colours not known, the complete set.
TEST(ScreenPainter, AColourChangeSaysOnlyWhatChanges) {
  const SgrCase cases[] = {
      {-1, 0x07, {}, "\x1b[0;37;40m"},
      {0x07, 0x07, {}, ""},
      {0x07, 0x0F, {}, "\x1b[97m"},
      {0x0F, 0x08, {}, "\x1b[90m"},
      {0x08, 0x07, {}, "\x1b[37m"},
      {0x07, 0x17, {}, "\x1b[44m"},
      {0x1E, 0x71, {}, "\x1b[34;47m"},
      {0x17, 0x97, {}, "\x1b[5m"},
      {0x97, 0x17, {}, "\x1b[25m"},
      {0x9E, 0x07, {}, "\x1b[37;40;25m"},
      {0x17, 0x97, {.ice = true}, "\x1b[104m"},
      {0x97, 0x9F, {.ice = true}, "\x1b[97m"},
      {0x07, 0x16, {.depth = ColourDepth::Palette256}, "\x1b[38;5;130;48;5;19m"},
      {0x16, 0x17, {.depth = ColourDepth::Palette256}, "\x1b[38;5;248m"},
      {0x07, 0x06, {.depth = ColourDepth::TrueColour}, "\x1b[38;2;170;85;0m"},
      {300, 0x07, {}, "\x1b[0;37;40m"},
  };
  for (const SgrCase& c : cases) {
    EXPECT_EQ(sgr_change(c.from, c.to, c.style), c.bytes) << c.from << " -> " << int(c.to);
  }
}

// A frame with the menu's marquee window at row 22, column 32, the step `offset`
// of a tape drawn in the marquee's bands, the cursor after the window.
ScreenFrame marquee_frame(int offset) {
  static const std::string tape = std::string(15, ' ') + "PLeBiX v3.1 - the poll door";
  static constexpr std::uint8_t bands[15] = {8, 8, 8, 7, 7, 7, 15, 15, 15, 7, 7, 7, 8, 8, 8};
  ScreenFrame f;
  for (int j = 0; j < 15; ++j) {
    f.cells[21][static_cast<std::size_t>(31 + j)] = {static_cast<std::uint8_t>(tape[static_cast<std::size_t>(offset + j)]),
                                                     bands[j]};
  }
  f.cursor_row = 21;
  f.cursor_col = 46;
  return f;
}

// The paint of one marquee step on a terminal whose colours the last paint
// left: the move, the changed cells with four colour changes, and nothing for
// the cursor, which the drawing leaves where the model has it.
TEST(ScreenPainter, AMarqueeStepIsPaintedWithColourChangesAlone) {
  const ScreenFrame before = marquee_frame(20);
  const ScreenFrame after = marquee_frame(21);
  Pen pen{0x08};  // the window's last colour
  EXPECT_EQ(paint_frame(&before, after, PaintStyle{}, pen),
            "\x1b[22;32H v3\x1b[37m.1 \x1b[97m- t\x1b[37mhe \x1b[90mpol");
  EXPECT_EQ(pen.attribute, 0x08);
  // Colours not known: the first cell gets the complete set.
  Pen unknown;
  EXPECT_EQ(paint_frame(&before, after, PaintStyle{}, unknown).substr(0, 19), "\x1b[22;32H\x1b[0;90;40m ");
}

struct PaintCase {
  const char* name;
  std::function<void(ScreenFrame&)> change;
  const char* bytes;
};

// Where the cursor ends and whether it shows: a position only where the
// drawing did not leave it, visibility only where the model's changed.
TEST(ScreenPainter, TheCursorIsTouchedOnlyWhereTheModelsChanged) {
  ScreenFrame base;
  base.cells[4][10] = {'a', 0x07};
  base.cursor_row = 4;
  base.cursor_col = 11;
  const PaintCase cases[] = {
      {"a cell before the cursor", [](ScreenFrame& f) { f.cells[4][10].ch = 'b'; }, "\x1b[5;11Hb"},
      {"a cell elsewhere", [](ScreenFrame& f) { f.cells[0][0].ch = 'z'; }, "\x1b[1;1Hz\x1b[5;12H"},
      {"the cursor hidden",
       [](ScreenFrame& f) {
         f.cells[4][10].ch = 'b';
         f.cursor_visible = false;
       },
       "\x1b[5;11Hb\x1b[?25l"},
      {"the cursor moved alone", [](ScreenFrame& f) { f.cursor_col = 0; }, "\x1b[5;1H"},
      {"the last column", [](ScreenFrame& f) {
         f.cells[4][79] = {'e', 0x07};
         f.cursor_col = 79;
       },
       "\x1b[5;80He\x1b[5;80H"},
  };
  for (const PaintCase& c : cases) {
    ScreenFrame after = base;
    c.change(after);
    Pen pen{0x07};
    EXPECT_EQ(paint_frame(&base, after, PaintStyle{}, pen), c.bytes) << c.name;
  }
  ScreenFrame hidden = base;
  hidden.cursor_visible = false;
  ScreenFrame shown = hidden;
  shown.cursor_visible = true;
  shown.cells[4][10].ch = 'c';
  Pen pen{0x07};
  EXPECT_EQ(paint_frame(&hidden, shown, PaintStyle{}, pen), "\x1b[5;11Hc\x1b[?25h");
}

// Every cell as the frame has it, in the look of `ice` (bit 7 a bright
// background, or blinking).
void expect_shows_in(const Terminal& term, const ScreenFrame& f, bool ice, const std::string& when) {
  int mismatches = 0;
  for (int r = 0; r < LocalScreen::k_rows; ++r) {
    for (int c = 0; c < LocalScreen::k_cols; ++c) {
      const Cell& want = f.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      const Terminal::Shown got = term.cell(r, c);
      const bool bit7 = (want.attr & 0x80) != 0;
      const int want_byte = want.ch == 0x00 ? 0x20 : want.ch;
      const int want_bg = ((want.attr >> 4) & 7) | (ice && bit7 ? 8 : 0);
      if (got.byte != want_byte || got.fg != (want.attr & 0x0F) || got.bg != want_bg ||
          got.blink != (bit7 && !ice)) {
        if (++mismatches <= 3) {
          ADD_FAILURE() << when << ": cell " << r << "," << c << " want ch " << int(want.ch) << " attr "
                        << int(want.attr) << ", got ch " << got.byte << " fg " << got.fg << " bg " << got.bg
                        << " blink " << got.blink;
        }
      }
    }
  }
  EXPECT_EQ(term.cursor_visible(), f.cursor_visible) << when;
  if (f.cursor_visible) {
    EXPECT_EQ(term.cursor(), std::make_pair(f.cursor_row, f.cursor_col)) << when;
  }
}

// A long run of pictures, each a few edits from the last (runs of text, colours
// with and without bit 7, the cursor moved, hidden and shown, bright
// backgrounds switched), painted one after another with the pen carried from
// paint to paint: after each the terminal shows the picture cell for cell, and
// the bytes are fewer than complete colour sets would cost.
TEST(ScreenPainter, PaintsWithColourChangesKeepTheTerminalCellForCell) {
  unsigned seed = 4242;
  auto next = [&seed](unsigned below) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 16) % below;
  };
  ScreenFrame frame = busy_frame();
  Terminal term;
  Pen pen;
  term.feed(paint_frame(nullptr, frame, PaintStyle{}, pen));
  expect_shows_in(term, frame, false, "the first paint");
  std::size_t painted = 0;
  std::size_t with_complete_sets = 0;
  for (int step = 0; step < 400; ++step) {
    const ScreenFrame before = frame;
    const int edits = 1 + static_cast<int>(next(4));
    for (int e = 0; e < edits; ++e) {
      const int row = static_cast<int>(next(25));
      const int col = static_cast<int>(next(80));
      const int length = 1 + static_cast<int>(next(12));
      // Runs in one colour, in a few, or in many.
      const unsigned colours = 1 + next(3);
      std::uint8_t attr = static_cast<std::uint8_t>(next(256));
      for (int j = 0; j < length && col + j < 80; ++j) {
        if (next(colours * 4) == 0) attr = static_cast<std::uint8_t>(next(256));
        frame.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col + j)] = {
            static_cast<std::uint8_t>(0x20 + next(0xDF)), attr};
      }
    }
    if (next(4) == 0) {
      frame.cursor_row = static_cast<int>(next(25));
      frame.cursor_col = static_cast<int>(next(80));
    }
    if (next(10) == 0) frame.cursor_visible = !frame.cursor_visible;
    if (next(40) == 0) frame.ice = !frame.ice;
    const std::string bytes = paint_frame(&before, frame, PaintStyle{}, pen);
    Pen unknown;
    painted += bytes.size();
    with_complete_sets += paint_frame(&before, frame, PaintStyle{}, unknown).size();
    term.feed(bytes);
    expect_shows_in(term, frame, frame.ice, "step " + std::to_string(step));
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_LT(painted, with_complete_sets);
}

// The VGA text-mode palette, PC colours 0-15.
constexpr std::array<std::array<int, 3>, 16> k_vga_rgb = {{{0x00, 0x00, 0x00},
                                                           {0x00, 0x00, 0xAA},
                                                           {0x00, 0xAA, 0x00},
                                                           {0x00, 0xAA, 0xAA},
                                                           {0xAA, 0x00, 0x00},
                                                           {0xAA, 0x00, 0xAA},
                                                           {0xAA, 0x55, 0x00},
                                                           {0xAA, 0xAA, 0xAA},
                                                           {0x55, 0x55, 0x55},
                                                           {0x55, 0x55, 0xFF},
                                                           {0x55, 0xFF, 0x55},
                                                           {0x55, 0xFF, 0xFF},
                                                           {0xFF, 0x55, 0x55},
                                                           {0xFF, 0x55, 0xFF},
                                                           {0xFF, 0xFF, 0x55},
                                                           {0xFF, 0xFF, 0xFF}}};

// In 256 and 24-bit colour every attribute shows the VGA colour itself (brown is
// brown, not the theme's dark yellow): exactly in 24-bit, the nearest xterm entry in 256.
TEST(ScreenPainter, RicherDepthsShowTheVgaPalette) {
  for (auto [depth, tolerance] :
       {std::pair{ColourDepth::Palette256, 0x30}, std::pair{ColourDepth::TrueColour, 0}}) {
    ScreenFrame f;
    for (int a = 0; a < 128; ++a) {
      f.cells[static_cast<std::size_t>(a / 80)][static_cast<std::size_t>(a % 80)] = {
          '#', static_cast<std::uint8_t>(a)};
    }
    Terminal term;
    term.feed(paint_frame(nullptr, f, PaintStyle{.depth = depth}));
    for (int a = 0; a < 128; ++a) {
      const auto [fg, bg] = term.rgb(a / 80, a % 80);
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(fg[static_cast<std::size_t>(i)],
                    k_vga_rgb[static_cast<std::size_t>(a & 15)][static_cast<std::size_t>(i)],
                    tolerance)
            << "attribute " << a;
        EXPECT_NEAR(bg[static_cast<std::size_t>(i)],
                    k_vga_rgb[static_cast<std::size_t>(a >> 4)][static_cast<std::size_t>(i)],
                    tolerance)
            << "attribute " << a;
      }
    }
  }
}

struct StyleCase {
  const char* term;
  const char* colorterm;
  const char* locale;
  ColourDepth depth;
  bool utf8;
};

TEST(ScreenPainter, StyleComesFromTheEnvironment) {
  const StyleCase cases[] = {
      {"xterm", "", "en_US.UTF-8", ColourDepth::Sixteen, true},
      {"linux", "", "C.utf8", ColourDepth::Sixteen, true},
      {"xterm-256color", "", "de_DE.UTF-8", ColourDepth::Palette256, true},
      {"tmux-256color", "truecolor", "en_GB.UTF-8", ColourDepth::TrueColour, true},
      {"xterm", "24bit", "", ColourDepth::TrueColour, false},
      {"vt100", "", "C", ColourDepth::Sixteen, false},
      {"", "", "POSIX", ColourDepth::Sixteen, false},
  };
  for (const StyleCase& c : cases) {
    const PaintStyle style = paint_style_for(c.term, c.colorterm, c.locale);
    EXPECT_EQ(style.depth, c.depth) << c.term << " " << c.colorterm;
    EXPECT_EQ(style.utf8, c.utf8) << c.locale;
    EXPECT_FALSE(style.ice);
  }
}

TEST(ScreenPainter, WithoutUtf8TheBoxDrawingFallsBackToAscii) {
  ScreenFrame f;
  const std::uint8_t box[] = {0xC9, 0xCD, 0xBB, 0xBA, 0xB3, 0xC4, 0xDB, 0xB1, 0x01, 0xFF, 'a'};
  for (std::size_t i = 0; i < sizeof box; ++i) f.cells[0][i] = {box[i], 0x07};
  const std::string bytes = paint_frame(nullptr, f, PaintStyle{.utf8 = false});
  for (unsigned char b : bytes) EXPECT_LT(b, 0x80) << "non-ASCII byte " << int(b);
  EXPECT_NE(bytes.find("+-+||-##? a"), std::string::npos);
}

}  // namespace
}  // namespace plebix::kit
