#include "door/text/drop_files/drop_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/text/drop_files/drop_file_cases.h"

// DOOR.SYS: the 52-line form and the short form, and the exit update of its time lines.

namespace plebix::test {
namespace {

std::vector<Variant> door_sys_variants() {
  const std::string s = door_sys();
  auto base = door_sys_info();
  return {
      {"DoorSys_ShortForm31Lines", DropFileFormat::DoorSys, first_lines(s, 31),
       with(base, [](auto& i) { i.sysop_name = i.alias = ""; })},
      // Every form has lines 1-21, the page length last; a file of fewer lines
      // is some other file under the name (a DOOR32.SYS has 11) or one cut
      // short, whose fields would come from the wrong lines.
      {"DoorSys_Only12Lines", DropFileFormat::DoorSys, first_lines(s, 12), std::nullopt},
      {"DoorSys_Only20Lines", DropFileFormat::DoorSys, first_lines(s, 20), std::nullopt},
      {"DoorSys_21LinesAreEnough", DropFileFormat::DoorSys, first_lines(s, 21),
       with(base, [](auto& i) { i.sysop_name = i.alias = ""; })},
      {"DoorSys_Door32SysSavedAsDoorSys", DropFileFormat::DoorSys, door32_sys(), std::nullopt},
      {"DoorSys_NoNameLine", DropFileFormat::DoorSys, first_lines(s, 9), std::nullopt},
      {"DoorSys_BlankName", DropFileFormat::DoorSys, with_line(s, 10, "   "), std::nullopt},
      {"DoorSys_Com0IsLocal", DropFileFormat::DoorSys, with_line(with_line(s, 1, "COM0:"), 2, "0"),
       with(base,
            [](auto& i) {
              i.local = true;
              i.port.reset();
              i.bps = 0;
            })},
      {"DoorSys_Com0WithoutColonAndARate", DropFileFormat::DoorSys, with_line(s, 1, "COM0"),
       with(base,
            [](auto& i) {
              i.local = true;
              i.port.reset();
              i.bps = 0;
            })},
      {"DoorSys_Com2WithoutColon", DropFileFormat::DoorSys, with_line(s, 1, "COM2"),
       with(base, [](auto& i) { i.port = 1; })},
      {"DoorSys_ZeroRateWithoutPortIsLocal", DropFileFormat::DoorSys,
       with_line(with_line(s, 1, ""), 2, "0"),
       with(base,
            [](auto& i) {
              i.local = true;
              i.port.reset();
              i.bps = 0;
            })},
      {"DoorSys_GraphicsNG", DropFileFormat::DoorSys, with_line(s, 20, "NG"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"DoorSys_Graphics7E", DropFileFormat::DoorSys, with_line(s, 20, "7E"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"DoorSys_GraphicsUnknownToken", DropFileFormat::DoorSys, with_line(s, 20, "RIP"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"DoorSys_GraphicsLowerCaseAndPadded", DropFileFormat::DoorSys, with_line(s, 20, " gr "), base},
      {"DoorSys_SecondsCappedMinutesNot", DropFileFormat::DoorSys,
       with_line(with_line(s, 18, "32767"), 19, "600"),
       with(base,
            [](auto& i) {
              i.time_left_seconds = 36000;
              i.time_left_minutes = 600;
            })},
      {"DoorSys_UnlimitedTimeKeptToADay", DropFileFormat::DoorSys,
       with_line(with_line(s, 18, "32767"), 19, "32767"),
       with(base,
            [](auto& i) {
              i.time_left_seconds = 86400;
              i.time_left_minutes = 1440;
            })},
      {"DoorSys_OnlyMinutes", DropFileFormat::DoorSys, with_line(s, 18, ""),
       with(base, [](auto& i) { i.time_left_seconds = 4380; })},
      {"DoorSys_NegativeTime", DropFileFormat::DoorSys, with_line(with_line(s, 18, "-5"), 19, "-1"),
       with(base,
            [](auto& i) {
              i.time_left_seconds = 0;
              i.time_left_minutes = 0;
            })},
      {"DoorSys_PaddedNumbers", DropFileFormat::DoorSys, with_line(with_line(s, 15, "  50  "), 21, "\t25"),
       with(base, [](auto& i) { i.screen_length = 25; })},
      {"DoorSys_NumbersOutOfRange", DropFileFormat::DoorSys,
       with_line(with_line(with_line(s, 15, "-5"), 21, "0"), 4, "999999999999999999999"),
       with(base,
            [](auto& i) {
              i.security_level = 0;
              i.screen_length.reset();
              i.node.reset();
            })},
      // A line the door reads as a number that holds text: the lines are not
      // where a DOOR.SYS has them. Blank numeric lines are values not given.
      {"DoorSys_TextForTheSecurityLevel", DropFileFormat::DoorSys, with_line(s, 15, "abc"), std::nullopt},
      {"DoorSys_TextForTheRate", DropFileFormat::DoorSys, with_line(s, 2, "fast"), std::nullopt},
      {"DoorSys_TextForTheNode", DropFileFormat::DoorSys, with_line(s, 4, "Y"), std::nullopt},
      {"DoorSys_TextForTheSeconds", DropFileFormat::DoorSys, with_line(s, 18, "GR"), std::nullopt},
      {"DoorSys_TextForTheMinutes", DropFileFormat::DoorSys, with_line(s, 19, "N"), std::nullopt},
      {"DoorSys_TextForThePageLength", DropFileFormat::DoorSys, with_line(s, 21, "GR"), std::nullopt},
      {"DoorSys_BlankNumericLines", DropFileFormat::DoorSys,
       with_line(with_line(with_line(s, 15, ""), 21, "  "), 4, ""),
       with(base,
            [](auto& i) {
              i.security_level.reset();
              i.screen_length.reset();
              i.node.reset();
            })},
      // Text after the digits is as hosts write it ("3600.00", "38400 BAUD").
      {"DoorSys_DecimalsAndUnitsAfterNumbers", DropFileFormat::DoorSys,
       with_line(with_line(s, 18, "4380.00"), 2, "38400 BAUD"), base},
      {"DoorSys_OverlongNamesCut", DropFileFormat::DoorSys,
       with_line(with_line(with_line(s, 10, k_long_name), 11, k_long_name), 35,
                 k_long_name + k_long_name),
       with(base,
            [](auto& i) {
              i.user_name = k_long_name.substr(0, 35);
              i.location = "Bartholomew Maximilian Fe";
              i.sysop_name = (k_long_name + k_long_name).substr(0, 39);
            })},
      {"DoorSys_CutLeavesNoTrailingBlank", DropFileFormat::DoorSys,
       with_line(s, 10, std::string(34, 'A') + " Bee"),
       with(base, [](auto& i) { i.user_name = std::string(34, 'A'); })},
      {"DoorSys_ControlBytesDropped", DropFileFormat::DoorSys,
       with_line(s, 10, std::string("Walter\x1B[2J Hens\0ley\t", 20)),
       with(base, [](auto& i) { i.user_name = "Walter[2J Hensley"; })},
      {"DoorSys_Cp437BytesKept", DropFileFormat::DoorSys, with_line(s, 11, "D\x81sseldorf"),
       with(base, [](auto& i) { i.location = "D\x81sseldorf"; })},
  };
}

INSTANTIATE_TEST_SUITE_P(DoorSys, DropFileVariants, ::testing::ValuesIn(door_sys_variants()),
                         variant_name);

TEST(DropFileUpdateBytes, DoorSysChangesOnlyTheTimeLines) {
  struct Case {
    const char* what;
    std::string original;
    long seconds;
    std::string expected;
  };
  const std::string crlf = door_sys();
  const std::string lf = lf_only(crlf);
  const std::string tail =
      "\x1A"
      "trailing junk\r\n\xFF";
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos);
    text.replace(at, from.size(), to);
    return text;
  };
  const Case cases[] = {
      {"CR LF", crlf, 1000, replace(crlf, "\r\n4380\r\n73\r\n", "\r\n1000\r\n16\r\n")},
      {"LF only", lf, 1000, replace(lf, "\n4380\n73\n", "\n1000\n16\n")},
      {"mixed ends", mixed_ends(crlf), 1000,
       replace(mixed_ends(crlf), "\n4380\n73\r\n", "\n1000\n16\r\n")},
      {"junk after Ctrl-Z", crlf + tail, 1000,
       replace(crlf, "\r\n4380\r\n73\r\n", "\r\n1000\r\n16\r\n") + tail},
      {"seconds capped", crlf, 40000, replace(crlf, "\r\n4380\r\n73\r\n", "\r\n32767\r\n666\r\n")},
      {"padded values", with_line(with_line(crlf, 18, "  4380"), 19, "73 "), 0,
       replace(crlf, "\r\n4380\r\n73\r\n", "\r\n0\r\n0\r\n")},
      {"negative time", crlf, -30, replace(crlf, "\r\n4380\r\n73\r\n", "\r\n0\r\n0\r\n")},
      {"18 lines only", first_lines(crlf, 18), 120,
       replace(first_lines(crlf, 18), "\r\n4380\r\n", "\r\n120\r\n")},
      {"after a byte-order mark", "\xEF\xBB\xBF" + crlf, 1000,
       "\xEF\xBB\xBF" + replace(crlf, "\r\n4380\r\n73\r\n", "\r\n1000\r\n16\r\n")},
  };
  for (const auto& c : cases) {
    auto next = updated_drop_file_bytes(DropFileFormat::DoorSys, c.original,
                                        {.time_left_seconds = c.seconds, .time_changed = true});
    ASSERT_TRUE(next.has_value()) << c.what;
    EXPECT_EQ(*next, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace plebix::test
