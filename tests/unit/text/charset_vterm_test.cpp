// A UTF-8 caller's terminal against the local screen: libvterm as an xterm-family
// terminal that decodes UTF-8 gets the door's bytes through the Utf8Encoder and
// must show the same character and colour in every cell as the local screen
// shows from the CP437 bytes themselves.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "door/kit/screen/local_screen.h"
#include "door/session/art.h"
#include "door/text/charset.h"
#include "door/text/cp437.h"
#include "tests/support/vterm_screen.h"

namespace plebix::text {
namespace {

using test::VtermScreen;

std::string difference(const kit::LocalScreen& ours, const VtermScreen& theirs) {
  for (int r = 0; r < kit::LocalScreen::k_rows; ++r) {
    for (int c = 0; c < kit::LocalScreen::k_cols; ++c) {
      const kit::Cell& cell = ours.cell(r, c);
      const char32_t expected = cp437_to_unicode(cell.ch);
      const char32_t shown = theirs.character(r, c);
      if (expected != shown || cell.attr != theirs.pc_attribute(r, c)) {
        return "cell " + std::to_string(r) + "," + std::to_string(c) + ": local U+" +
               std::to_string(static_cast<unsigned>(expected)) + "/" + std::to_string(cell.attr) +
               ", UTF-8 terminal U+" + std::to_string(static_cast<unsigned>(shown)) + "/" +
               std::to_string(theirs.pc_attribute(r, c));
      }
    }
  }
  return "";
}

// Every glyph of the local screen: the control-range glyphs, 0x7F and the upper half.
std::uint8_t random_glyph(std::mt19937& rng) {
  static const std::string glyphs = [] {
    std::string g;
    for (int b = 1; b < 256; ++b) {
      if (b == 0x07 || b == 0x08 || b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x1B) continue;
      g += static_cast<char>(b);
    }
    return g;
  }();
  return static_cast<std::uint8_t>(glyphs[std::uniform_int_distribution<std::size_t>(0, glyphs.size() - 1)(rng)]);
}

// Text, colours, cursor moves and line breaks, never reaching column 80 (where the
// two families of terminals wrap differently).
std::string random_stream(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  kit::LocalScreen guide;
  std::string stream = "\x1b[2J\x1b[H";
  guide.feed(stream);
  for (int step = 0; step < 60; ++step) {
    std::string piece;
    switch (pick(0, 5)) {
      case 0:
      case 1:
      case 2:
        for (int n = pick(1, std::max(1, std::min(78 - guide.cursor_col(), 25))); n > 0; --n) {
          if (guide.cursor_col() + static_cast<int>(piece.size()) >= 79) break;
          piece += static_cast<char>(pick(0, 2) == 0 ? pick(0x20, 0x7E) : random_glyph(rng));
        }
        break;
      case 3:
        piece = "\r\n";
        break;
      case 4:
        piece = "\x1b[" + std::to_string(pick(1, 25)) + ";" + std::to_string(pick(1, 60)) + "H";
        break;
      default:
        piece = "\x1b[0;" + std::to_string(pick(0, 1)) + ";" + std::to_string(30 + pick(0, 7)) + ";" +
                std::to_string(40 + pick(0, 7)) + "m";
        break;
    }
    stream += piece;
    guide.feed(piece);
  }
  return stream;
}

TEST(Utf8Terminal, ShowsTheMainMenuArtAsTheLocalScreenDoes) {
  const std::string art = art::menu_screen();
  kit::LocalScreen ours;
  ours.feed(art);
  VtermScreen theirs(VtermScreen::Input::Utf8);
  Utf8Encoder encoder;
  theirs.feed(encoder.encode(art));
  EXPECT_EQ(difference(ours, theirs), "");
  // The art is CP437 box drawing: it did need translating.
  EXPECT_NE(encoder.encode(art), art);
}

TEST(Utf8Terminal, ShowsEveryGlyphAsTheLocalScreenDoes) {
  for (unsigned seed = 1; seed <= 150; ++seed) {
    const std::string stream = random_stream(seed);
    kit::LocalScreen ours;
    ours.feed(stream);
    VtermScreen theirs(VtermScreen::Input::Utf8);
    Utf8Encoder encoder;
    // Sent in pieces of a few bytes, so that characters are cut between writes.
    for (std::size_t at = 0; at < stream.size(); at += 7) theirs.feed(encoder.encode(stream.substr(at, 7)));
    ASSERT_EQ(difference(ours, theirs), "") << "seed " << seed << ": " << testing::PrintToString(stream);
  }
}

}  // namespace
}  // namespace plebix::text
