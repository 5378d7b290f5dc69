#include "door/kit/screen/screen_painter.h"

#include <gtest/gtest.h>
#include <vterm.h>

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
