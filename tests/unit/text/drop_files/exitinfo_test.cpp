#include "door/text/drop_files/drop_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/unit/text/drop_files/drop_file_cases.h"

// EXITINFO.BBS: the RemoteAccess 2.x record and the QuickBBS family's, told apart by size.

namespace plebix::test {
namespace {

std::vector<Variant> exitinfo_variants() {
  const std::string ra = exitinfo();
  auto ra_base = exitinfo_info();
  auto ra_with = [&](const std::function<void(std::string&)>& change) {
    std::string r = ra;
    change(r);
    return r;
  };
  const std::string q = qbbs_record();
  auto q_with = [&](const std::function<void(std::string&)>& change, std::size_t size = 903) {
    std::string r = qbbs_record(size);
    change(r);
    return r;
  };
  std::string long_name = ra_with([](std::string& r) {
    r[241] = static_cast<char>(0xFF);  // a length past the field: clamped to 35
    r.replace(242, 35, std::string(35, 'W'));
  });
  return {
      {"ExitInfo_RaAvatarBit", DropFileFormat::ExitInfoBbs, ra_with([](auto& r) { r[676] = 0x03; }),
       with(ra_base, [](auto& i) { i.avatar = true; })},
      {"ExitInfo_RaDoesAvt", DropFileFormat::ExitInfoBbs, ra_with([](auto& r) { r[2275] = 1; }),
       with(ra_base, [](auto& i) { i.avatar = true; })},
      {"ExitInfo_RaRip", DropFileFormat::ExitInfoBbs, ra_with([](auto& r) { r[2276] = 1; }),
       with(ra_base, [](auto& i) { i.rip = true; })},
      {"ExitInfo_RaNoAnsiBit", DropFileFormat::ExitInfoBbs, ra_with([](auto& r) { r[675] = 0x06; }),
       with(ra_base, [](auto& i) { i.ansi = false; })},
      {"ExitInfo_RaNoMorePrompt", DropFileFormat::ExitInfoBbs, ra_with([](auto& r) { r[675] = 0x0A; }),
       with(ra_base, [](auto& i) { i.page_pausing = false; })},
      {"ExitInfo_QbbsMoreBit", DropFileFormat::ExitInfoBbs, q_with([](auto& r) { r[360] = 0x0C; }),
       with(qbbs_info(), [](auto& i) { i.page_pausing = true; })},
      {"ExitInfo_QbbsMorePrompts", DropFileFormat::ExitInfoBbs, q_with([](auto& r) { r[645] = 1; }),
       with(qbbs_info(), [](auto& i) { i.page_pausing = true; })},
      {"ExitInfo_RaLocal", DropFileFormat::ExitInfoBbs, ra_with([](auto& r) { put_word(r, 0, 0); }),
       with(ra_base,
            [](auto& i) {
              i.local = true;
              i.bps = 0;
            })},
      {"ExitInfo_RaWrapped115200", DropFileFormat::ExitInfoBbs,
       ra_with([](auto& r) { put_word(r, 0, 49664); }),
       with(ra_base, [](auto& i) { i.bps = 115200; })},
      {"ExitInfo_RaJunkScreenLength", DropFileFormat::ExitInfoBbs,
       ra_with([](auto& r) { put_word(r, 723, 9999); }),
       with(ra_base, [](auto& i) { i.screen_length.reset(); })},
      {"ExitInfo_RaHugeTimeLimit", DropFileFormat::ExitInfoBbs,
       ra_with([](auto& r) { put_word(r, 1293, 65535); }),
       with(ra_base, [](auto& i) { i.time_left_minutes = 1440; })},
      {"ExitInfo_RaLengthByteClamped", DropFileFormat::ExitInfoBbs, long_name,
       with(ra_base, [](auto& i) { i.user_name = std::string(35, 'W'); })},
      {"ExitInfo_RaEmptyName", DropFileFormat::ExitInfoBbs, ra_with([](auto& r) { r[241] = 0; }),
       std::nullopt},
      {"ExitInfo_RaLongerFileStillRa", DropFileFormat::ExitInfoBbs, ra + std::string(100, '\x55'), ra_base},
      {"ExitInfo_Qbbs903", DropFileFormat::ExitInfoBbs, q, qbbs_info()},
      {"ExitInfo_QbbsRipActive", DropFileFormat::ExitInfoBbs, q_with([](auto& r) { r[703] = 1; }),
       with(qbbs_info(), [](auto& i) { i.rip = true; })},
      {"ExitInfo_QbbsAnsiCapableOnly", DropFileFormat::ExitInfoBbs, q_with([](auto& r) {
         r[360] = 0;
         r[701] = 1;
       }),
       qbbs_info()},
      {"ExitInfo_QbbsSecondScreenLength", DropFileFormat::ExitInfoBbs, q_with([](auto& r) {
         put_word(r, 389, 0);
         put_word(r, 648, 50);
       }),
       with(qbbs_info(), [](auto& i) { i.screen_length = 50; })},
      {"ExitInfo_QbbsNegativeTime", DropFileFormat::ExitInfoBbs,
       q_with([](auto& r) { put_word(r, 435, 0xFFF6); }),
       with(qbbs_info(), [](auto& i) { i.time_left_minutes = 0; })},
      {"ExitInfo_Qbbs275Size644", DropFileFormat::ExitInfoBbs, q_with([](auto&) {}, 644), qbbs_info()},
      // Older Synchronet stops after the ANSI_Capable flag: RIP_Active is absent.
      {"ExitInfo_Qbbs702OlderSynchronet", DropFileFormat::ExitInfoBbs, q_with([](auto& r) {
         r[360] = 0;
         r[701] = 1;
       }, 702),
       qbbs_info()},
      // QuickBBS 2.75 has no ANSI_Capable flag: only the attribute bit counts.
      {"ExitInfo_Qbbs275AnsiBitOnly", DropFileFormat::ExitInfoBbs,
       q_with([](auto& r) { r[360] = 0; }, 644),
       with(qbbs_info(), [](auto& i) { i.ansi = false; })},
      // Sizes between the layouts' are records cut short (see CutRecordsFitNoLayout).
      {"ExitInfo_QbbsCutTo700", DropFileFormat::ExitInfoBbs, q_with([](auto&) {}, 700), std::nullopt},
      {"ExitInfo_QbbsCutTo441", DropFileFormat::ExitInfoBbs, q_with([](auto&) {}, 441), std::nullopt},
      {"ExitInfo_TooShort440", DropFileFormat::ExitInfoBbs, q_with([](auto&) {}, 440), std::nullopt},
      {"ExitInfo_Empty", DropFileFormat::ExitInfoBbs, "", std::nullopt},
  };
}

INSTANTIATE_TEST_SUITE_P(ExitInfoBbs, DropFileVariants, ::testing::ValuesIn(exitinfo_variants()),
                         variant_name);

// The sizes of the layouts' writers.
bool is_layout_size(std::size_t size) {
  return size >= 2363 || size == 644 || size == 702 || size == 903;
}

// Every cut of the record: refused unless its size is a layout's, and then read
// without touching a byte past the end (each cut lies in a buffer of exactly its
// size, so the sanitizer build catches any read beyond it).
TEST(ExitInfo, EveryTruncationIsRefusedOrReadInsideTheFile) {
  const std::string whole = exitinfo();
  for (std::size_t size = 0; size <= whole.size(); ++size) {
    auto buffer = std::make_unique<char[]>(size + 1);
    std::memcpy(buffer.get(), whole.data(), size);
    std::string_view cut(buffer.get(), size);
    auto info = parse_drop_file(DropFileFormat::ExitInfoBbs, cut);
    if (!is_layout_size(size)) {
      EXPECT_FALSE(info.has_value()) << size;
      EXPECT_NE(drop_file_refusal(DropFileFormat::ExitInfoBbs, cut), "") << size;
    } else {
      ASSERT_TRUE(info.has_value()) << size;
      EXPECT_EQ(info->user_name, "Walter Hensley") << size;
      EXPECT_EQ(drop_file_refusal(DropFileFormat::ExitInfoBbs, cut), "") << size;
    }
    DropFileUpdate update{.time_left_seconds = 600, .time_changed = true};
    auto next = updated_drop_file_bytes(DropFileFormat::ExitInfoBbs, cut, update);
    EXPECT_EQ(next.has_value(), is_layout_size(size)) << size;
    if (next) {
      EXPECT_EQ(next->size(), size);
    }
  }
}

// A RemoteAccess record cut short was read with the QuickBBS offsets, whose
// time-left word lies in the address lines: 0 minutes, and the caller was
// thrown out at once. A cut record is refused, and says why.
TEST(ExitInfo, CutRecordsFitNoLayout) {
  const std::string whole = exitinfo();
  for (std::size_t size : {1, 240, 441, 500, 643, 645, 701, 703, 902, 904, 1000, 1294, 2362}) {
    SCOPED_TRACE(size);
    const std::string cut = whole.substr(0, size);
    EXPECT_FALSE(parse_drop_file(DropFileFormat::ExitInfoBbs, cut).has_value());
    EXPECT_EQ(drop_file_refusal(DropFileFormat::ExitInfoBbs, cut),
              std::to_string(size) +
                  " bytes, which fits no EXITINFO.BBS layout (RemoteAccess 2363 bytes, QuickBBS "
                  "644, 702 or 903)");
    EXPECT_FALSE(updated_drop_file_bytes(DropFileFormat::ExitInfoBbs, cut,
                                         {.time_left_seconds = 600, .time_changed = true}));
  }
}

TEST(DropFileUpdateBytes, ExitInfoChangesOnlyTheTimeLimit) {
  struct Case {
    const char* what;
    std::string original;
    long seconds;
    std::size_t offset;
    unsigned minutes;
  };
  const Case cases[] = {
      {"RemoteAccess", exitinfo(), 50 * 60 + 30, 1293, 50},
      {"RemoteAccess, a lot of time", exitinfo(), 40000L * 60, 1293, 32767},
      {"QuickBBS family", qbbs_record(), 300 * 60, 435, 300},
      {"QuickBBS 2.75", qbbs_record(644), 0, 435, 0},
  };
  for (const auto& c : cases) {
    auto next = updated_drop_file_bytes(DropFileFormat::ExitInfoBbs, c.original,
                                        {.time_left_seconds = c.seconds, .time_changed = true});
    ASSERT_TRUE(next.has_value()) << c.what;
    ASSERT_EQ(next->size(), c.original.size()) << c.what;
    std::string expected = c.original;
    put_word(expected, c.offset, c.minutes);
    EXPECT_EQ(*next, expected) << c.what;
    for (auto at : differing_offsets(c.original, *next)) {
      EXPECT_TRUE(at == c.offset || at == c.offset + 1) << c.what << " changed byte " << at;
    }
  }
}

}  // namespace
}  // namespace plebix::test
