#include "door/text/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace plebix::text {
namespace {

struct TableLine {
  unsigned byte;
  char32_t code_point;
  std::string utf8;
};

// The reference table: comment lines, then one line per byte, TAB-separated.
std::vector<TableLine> read_reference_table() {
  std::ifstream in(PLEBIX_SOURCE_DIR "/tests/data/cp437.txt");
  std::vector<TableLine> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) fields.push_back(field);
    if (fields.size() < 3) continue;
    lines.push_back({static_cast<unsigned>(std::stoul(fields[0], nullptr, 16)),
                     static_cast<char32_t>(std::stoul(fields[1].substr(2), nullptr, 16)),
                     fields[2]});
  }
  return lines;
}

TEST(Cp437, MatchesTheReferenceTableForEveryByte) {
  const auto table = read_reference_table();
  ASSERT_EQ(table.size(), 256u);
  for (const TableLine& line : table) {
    const auto b = static_cast<std::uint8_t>(line.byte);
    EXPECT_EQ(cp437_to_unicode(b), line.code_point) << "byte " << line.byte;
    EXPECT_EQ(std::string(cp437_to_utf8(b)), line.utf8) << "byte " << line.byte;
  }
}

TEST(Cp437, NulAndFfRenderBlank) {
  EXPECT_EQ(cp437_to_utf8(0x00), " ");
  EXPECT_EQ(cp437_to_unicode(0xFF), U'\u00A0');
  EXPECT_EQ(cp437_to_utf8(0xFF), "\xC2\xA0");
}

// An independent source for the upper half: glibc's own CP437 converter.
TEST(Cp437, UpperHalfAgreesWithIconv) {
  iconv_t cd = iconv_open("UTF-32LE", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "iconv has no CP437";
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    char in = static_cast<char>(b);
    char* ip = &in;
    unsigned char out[4] = {};
    char* op = reinterpret_cast<char*>(out);
    std::size_t il = 1;
    std::size_t ol = 4;
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<std::size_t>(-1)) << b;
    const char32_t expected = out[0] | out[1] << 8 | out[2] << 16;
    EXPECT_EQ(cp437_to_unicode(static_cast<std::uint8_t>(b)), expected) << "byte " << b;
  }
  iconv_close(cd);
}

TEST(Cp437, ReverseLookupFindsEveryByteButTheNulCell) {
  for (unsigned b = 1; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(cp437_from_unicode(cp437_to_unicode(byte)), byte) << "byte " << b;
  }
  EXPECT_EQ(cp437_from_unicode(U' '), 0x20);
  EXPECT_EQ(cp437_from_unicode(U'\u2550'), 0xCD);          // double horizontal line
  EXPECT_EQ(cp437_from_unicode(U'\u20AC'), std::nullopt);  // the euro sign has no byte
  EXPECT_EQ(cp437_from_unicode(U'\0'), std::nullopt);
}

}  // namespace
}  // namespace plebix::text

namespace plebix::text {
namespace {

// A caller's line for a program or log that reads UTF-8: the upper half as its
// characters, control bytes (an escape sequence's ESC, line ends, DEL) as "?".
TEST(Cp437, ALineOfTextAsUtf8WithoutControlBytes) {
  const struct {
    std::string cp437;
    std::string utf8;
  } cases[] = {
      {"", ""},
      {"Plain $(text) `x` ;\"'", "Plain $(text) `x` ;\"'"},
      {"J\x81rgen M\x94ller \xB0\xB1\xB2\xDB", "J\u00fcrgen M\u00f6ller \u2591\u2592\u2593\u2588"},
      {"\x1b[2J\x1b]0;x\x07", "?[2J?]0;x?"},
      {"a\r\nb\tc\x7f\x01", "a??b?c??"},
      {"\xFF\xE1", "\u00a0\u00df"},
  };
  for (const auto& c : cases) EXPECT_EQ(cp437_line_to_utf8(c.cp437), c.utf8) << c.cp437;
}

}  // namespace
}  // namespace plebix::text
