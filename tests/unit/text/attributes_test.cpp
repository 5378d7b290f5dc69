#include "door/text/attributes.h"

#include <gtest/gtest.h>

#include "tests/support/screen_floor.h"

namespace plebix::text {
namespace {

struct AnsiCase {
  int from;
  int to;
  const char* bytes;
};

TEST(EncodeAnsi, SendsTheDocumentedSequences) {
  const AnsiCase cases[] = {
      {-1, 15, "\x1b[0;1;37;40m"},    // unknown: full set after a reset
      {7, 15, "\x1b[1m"},             // bright on alone
      {15, 8, "\x1b[30m"},            // foreground only
      {15, 7, "\x1b[0;37;40m"},       // bright off needs a reset
      {7, 8, "\x1b[1;30m"},
      {7, 0x8F, "\x1b[5;1m"},         // blink before bright
      {0x8F, 15, "\x1b[0;1;37;40m"},  // blink off needs a reset
      {15, 15, ""},
      {-1, 7, "\x1b[0;37;40m"},
      {-1, 0x8F, "\x1b[0;5;1;37;40m"},
      {7, 0x17, "\x1b[44m"},          // background only: blue is 34 + 10
      {0x17, 0x4E, "\x1b[1;33;41m"},  // brown foreground, red background
      {0x1F, 0x1A, "\x1b[32m"},
      {0x02, 0x0A, "\x1b[1m"},
      {0x0A, 0x02, "\x1b[0;32;40m"},
      {0x07, 0x01, "\x1b[34m"},       // PC blue is SGR 34, not 31
      {0x07, 0x04, "\x1b[31m"},
      {0x07, 0x06, "\x1b[33m"},
      {0x07, 0x03, "\x1b[36m"},
      {0x07, 0x05, "\x1b[35m"},
      {0x80, 0x88, "\x1b[1m"},        // blink kept, bright added
      {0x08, 0x80, "\x1b[0;5;30;40m"},
      {256, 7, "\x1b[0;37;40m"},      // out of range counts as unknown
  };
  for (const auto& c : cases) {
    AttributeChange change = encode_ansi(c.from, static_cast<std::uint8_t>(c.to));
    EXPECT_EQ(change.bytes, c.bytes) << "from " << c.from << " to " << c.to;
    EXPECT_EQ(change.current, c.to) << "from " << c.from << " to " << c.to;
  }
}

// Whatever the two attributes, the codes sent turn `from` into `to` on a terminal
// that applies them as an ANSI-BBS terminal does.
TEST(EncodeAnsi, EveryPairEndsInTheWantedAttribute) {
  constexpr int k_pc_from_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int from = -1; from <= 0xFF; ++from) {
    for (int to = 0; to <= 0xFF; ++to) {
      std::string bytes = encode_ansi(from, static_cast<std::uint8_t>(to)).bytes;
      int attr = from < 0 ? 0x55 : from;  // an unknown start must not matter
      if (bytes.empty()) {
        ASSERT_EQ(attr, to) << from;
        continue;
      }
      ASSERT_EQ(bytes.substr(0, 2), "\x1b[");
      ASSERT_EQ(bytes.back(), 'm');
      std::string codes = bytes.substr(2, bytes.size() - 3);
      std::size_t pos = 0;
      while (pos <= codes.size()) {
        std::size_t next = codes.find(';', pos);
        if (next == std::string::npos) next = codes.size();
        int code = std::stoi(codes.substr(pos, next - pos));
        if (code == 0) attr = 7;
        else if (code == 1) attr |= 8;
        else if (code == 5) attr |= 0x80;
        else if (code >= 30 && code <= 37) attr = (attr & ~7) | k_pc_from_ansi[code - 30];
        else if (code >= 40 && code <= 47) attr = (attr & ~0x70) | (k_pc_from_ansi[code - 40] << 4);
        else ADD_FAILURE() << "code " << code;
        pos = next + 1;
      }
      ASSERT_EQ(attr, to) << "from " << from << " to " << to << ": " << codes;
    }
  }
}

// No shorter sequence does it under the same rules (a reset followed by both
// colours; bright and blinking go off by a reset alone): the door's art, which
// changes colour by these deltas, pays no byte too many. The floor the art is
// measured against finds its lengths by trying every list of codes.
TEST(EncodeAnsi, NoShorterSequenceDoesIt) {
  for (int from = -1; from <= 0xFF; ++from) {
    for (int to = 0; to <= 0xFF; ++to) {
      ASSERT_EQ(encode_ansi(from, static_cast<std::uint8_t>(to)).bytes.size(), test::shortest_sgr_length(from, to))
          << "from " << from << " to " << to;
    }
  }
}

TEST(EncodeAvatar, SendsTheWholeByteOrNothing) {
  EXPECT_EQ(encode_avatar(15, 7), std::string("\x16\x01\x07", 3));
  EXPECT_EQ(encode_avatar(-1, 0), std::string("\x16\x01\x00", 3));
  EXPECT_EQ(encode_avatar(7, 0x8F), std::string("\x16\x01\x8f", 3));
  EXPECT_EQ(encode_avatar(0x8F, 0x8F), "");
  EXPECT_EQ(encode_avatar(-1, 0xFF), std::string("\x16\x01\xff", 3));
}

}  // namespace
}  // namespace plebix::text
