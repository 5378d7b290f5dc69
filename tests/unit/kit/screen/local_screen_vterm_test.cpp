// The local screen against libvterm, for ANSI streams on which ANSI-BBS and
// xterm-family terminals agree: lines stay within 79 columns, the screen is
// cleared with ESC[2J ESC[H, and neither form feed nor reverse video is used.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "door/kit/screen/local_screen.h"
#include "tests/support/vterm_screen.h"

namespace plebix::kit {
namespace {

using test::VtermScreen;

// Compares every cell and the cursor; returns a description of the first
// difference, or "" when the screens agree.
std::string difference(const LocalScreen& ours, const VtermScreen& theirs) {
  for (int r = 0; r < LocalScreen::k_rows; ++r) {
    for (int c = 0; c < LocalScreen::k_cols; ++c) {
      // Rows and columns count from 0 here and in the messages, while the escape sequences count
      // from 1: the cell addressed by ESC[5;10H is reported as "cell 4,9".
      const Cell& a = ours.cell(r, c);
      std::uint8_t byte = theirs.cell(r, c).byte;
      std::uint8_t attr = theirs.pc_attribute(r, c);
      if (a.ch != byte || a.attr != attr) {
        return "cell " + std::to_string(r) + "," + std::to_string(c) + ": ours " + std::to_string(a.ch) + "/" +
               std::to_string(a.attr) + ", libvterm " + std::to_string(byte) + "/" + std::to_string(attr);
      }
    }
  }
  // Reached only when all cells agree, so a cursor message means that the picture itself was
  // right.
  auto [row, col] = theirs.cursor();
  if (row != ours.cursor_row() || col != ours.cursor_col()) {
    return "cursor: ours " + std::to_string(ours.cursor_row()) + "," + std::to_string(ours.cursor_col()) +
           ", libvterm " + std::to_string(row) + "," + std::to_string(col);
  }
  return "";
}

// n must not be negative: the cast would turn it into a huge length.
std::string rule(int n) { return std::string(static_cast<std::size_t>(n), '\xc4'); }

const std::vector<std::string>& handmade_streams() {
  // Besides colours and boxes, these cover moves past the edges, erasing under a coloured
  // background, tabs and scrolling. In the backspace stream, "abc" becomes "aXc", then "YXc"; the
  // second backspace after Y finds the cursor already at column 0, so Z replaces Y and "ZXc"
  // remains.
  static const std::vector<std::string> streams = {
      "\x1b[2J\x1b[H\x1b[0;1;37;40mP\x1b[0;37;40mre\x1b[1;30mss [\x1b[0;1;37;40mENTER\x1b[1;30m]\n\r" + rule(79) +
          "\n\r\x1b[32mdone",
      "\x1b[2J\x1b[H\x1b[5;10H\xc9\xcd\xcd\xbb\x1b[6;10H\xba  \xba\x1b[7;10H\xc8\xcd\xcd\xbc\x1b[1;79H\xb0",
      "\x1b[44m\x1b[2J\x1b[H text\x1b[41m\x1b[K\x1b[3;5Hxyz\x1b[3;6H\x1b[1K\x1b[10;1H\x1b[J\x1b[2;40H\x1b[2K",
      "\x1b[10;10H\x1b[50AX\x1b[99BY\x1b[50DZ\x1b[s\x1b[20;70H\x1b[uW\x1b[5C\x1b[3BV\x1b[0A\x1b[0CU",
      "\x1b[1;5;33;44mA\x1b[22mB\x1b[25mC\x1b[39mD\x1b[49mE\x1b[0mF\x1b[m G\x1b[1;31;42;5mH\x1b[0;36mI",
      "abc\x08\x08X\rY\x08\x08Z",
      "a\tb\tc\r\n\t\t\t\td",
      "\x1b[2J\x1b[H\x1b[1;1H\x1b[33m\xb0\xb1\xb2\xdb \x81\x82\x9b\xe1\xfe\x1b[12;40H\x1b[0;1;34;47mcentre",
      "\x1b[25;1Hbottom\n\rscrolled\n\ragain\x1b[1;1Htop\x1b[25;79H!",
      "\x1b[2J\x1b[H\x1b[3;3Hx\x1b[J\x1b[1;1H\x1b[0J\x1b[2;2H\x1b[0K\x1b[2;2H\x1b[2J\x1b[Hhome",
  };
  return streams;
}

// Random streams from pieces on which both families agree. The local screen's own
// cursor decides how long a text may be, so that no text reaches column 80.
std::string random_stream(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  LocalScreen guide;
  std::string stream;
  // Each piece must go through here: appended to the stream alone, it would leave the guide's
  // cursor behind and make the room computed from it wrong.
  auto add = [&](const std::string& piece) {
    stream += piece;
    guide.feed(piece);
  };
  const int sgr_codes[] = {0, 1, 5, 22, 25, 39, 49};
  for (int step = 0; step < 80; ++step) {
    // With the cursor at index 70 the room is 9: text fills indexes 70 to 78 and leaves the cursor
    // on 79, the last column, with nothing written there and so no wrap pending.
    int room = 79 - guide.cursor_col();  // cells that may be written before column 80
    switch (pick(0, 11)) {
      case 0:
      case 1:
      case 2: {
        std::string text;
        // At index 79 the room is 0 and the text is empty; the range given to pick must never have
        // its upper end below 0.
        for (int n = pick(0, std::min(room, 20)); n > 0; --n) {
          // Control bytes and 0x7F are left out, since the room is counted as one cell for each
          // byte.
          text += static_cast<char>(pick(0, 3) == 0 ? pick(0x80, 0xFE) : pick(0x20, 0x7E));
        }
        add(text);
        break;
      }
      case 3:
        add(pick(0, 1) ? "\r\n" : "\n\r");
        break;
      case 4:
        // Row 0 and rows beyond the last are meant to occur, to compare how both screens clamp
        // them; the column stops at 79 to keep off column 80.
        add("\x1b[" + std::to_string(pick(0, 30)) + ";" + std::to_string(pick(0, 79)) + "H");
        break;
      case 5: {
        const char dirs[] = "ABCD";
        char d = dirs[pick(0, 3)];
        int n = pick(0, 30);
        if (d == 'C') n = std::min(n, std::max(room - 1, 0));  // CUF may not reach column 80
        // A count of 0 moves by one, so ESC[0C at index 78 would still reach the last column. The
        // step then adds nothing.
        if (d == 'C' && n == 0) break;
        add("\x1b[" + std::to_string(n) + d);
        break;
      }
      case 6: {
        std::string codes;
        for (int n = pick(1, 3); n > 0; --n) {
          if (!codes.empty()) codes += ';';
          int kind = pick(0, 2);
          // A third each for foreground, background and the other codes; three rounds may give
          // "33;1;44". The last range must match the size of sgr_codes.
          int code = kind == 0 ? 30 + pick(0, 7) : kind == 1 ? 40 + pick(0, 7) : sgr_codes[pick(0, 6)];
          codes += std::to_string(code);
        }
        add("\x1b[" + codes + "m");
        break;
      }
      case 7:
        add("\x1b[" + std::to_string(pick(0, 2)) + "K");
        break;
      case 8:
        // The full clear is sent with a home because ANSI-BBS terminals home the cursor on ESC[2J
        // and xterm leaves it in place.
        add(pick(0, 3) == 0 ? "\x1b[2J\x1b[H" : "\x1b[" + std::to_string(pick(0, 1)) + "J");
        break;
      case 9:
        // A restore may come before any save, so the position restored by default is compared too.
        add(pick(0, 1) ? "\x1b[s" : "\x1b[u");
        break;
      case 10:
        // Tab stops are 8 apart: from index 71 a tab lands on 72, but from 72 the next stop would
        // be 80, off the screen.
        if (guide.cursor_col() < 72) add("\t");
        break;
      default:
        add(pick(0, 1) ? "\x08" : "\r");
        break;
    }
  }
  return stream;
}

TEST(LocalScreenVsVterm, HandmadeStreamsRenderAlike) {
  for (const std::string& stream : handmade_streams()) {
    LocalScreen ours;
    VtermScreen theirs;
    ours.feed(stream);
    theirs.feed(stream);
    EXPECT_EQ(difference(ours, theirs), "") << testing::PrintToString(stream);
  }
}

TEST(LocalScreenVsVterm, HandmadeStreamsSplitAtEveryByte) {
  for (const std::string& stream : handmade_streams()) {
    // Both parts are non-empty, and each escape sequence gets cut at every inner byte, so parser
    // state must survive between two calls of feed. New screens for each cut keep one cut from
    // affecting the next.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
      LocalScreen ours;
      VtermScreen theirs;
      ours.feed(stream.substr(0, cut));
      ours.feed(stream.substr(cut));
      theirs.feed(stream.substr(0, cut));
      theirs.feed(stream.substr(cut));
      std::string diff = difference(ours, theirs);
      // Stops at the first failure, as one fault would tend to show at many cuts.
      ASSERT_EQ(diff, "") << "cut at " << cut << " of " << testing::PrintToString(stream);
    }
  }
}

TEST(LocalScreenVsVterm, RandomStreamsRenderAlike) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::string stream = random_stream(seed);
    LocalScreen ours;
    VtermScreen theirs;
    ours.feed(stream);
    theirs.feed(stream);
    // The whole stream is printed with the seed, because uniform_int_distribution may give other
    // numbers for the same seed in another standard library.
    ASSERT_EQ(difference(ours, theirs), "") << "seed " << seed << ": " << testing::PrintToString(stream);
  }
}

TEST(LocalScreenVsVterm, RandomStreamsFedOneByteAtATime) {
  // These seeds lie outside 1 to 300, so the streams are not those of the test above.
  for (unsigned seed = 1000; seed < 1040; ++seed) {
    std::string stream = random_stream(seed);
    LocalScreen ours;
    VtermScreen theirs;
    for (char b : stream) {
      ours.feed(std::string(1, b));
      theirs.feed(std::string(1, b));
    }
    ASSERT_EQ(difference(ours, theirs), "") << "seed " << seed << ": " << testing::PrintToString(stream);
  }
}

}  // namespace
}  // namespace plebix::kit
