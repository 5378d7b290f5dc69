#include "door/text/drop_files/drop_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "door/text/characters.h"
#include "tests/unit/text/drop_files/drop_file_cases.h"

// What every drop-file format shares: the samples, line and file ends, junk, the
// names that tell the format, and when the exit update leaves a file alone.

namespace plebix::test {

std::string variant_name(const ::testing::TestParamInfo<Variant>& p) {
  std::string name;
  for (char c : p.param.what) name += text::is_alnum(c) ? c : '_';
  return name;
}

TEST_P(DropFileVariants, GiveTheirValues) {
  const Variant& v = GetParam();
  auto info = parse_drop_file(v.format, v.bytes);
  ASSERT_EQ(info.has_value(), v.expected.has_value());
  if (info) {
    EXPECT_EQ(*info, *v.expected);
  }
}

namespace {

TEST(DropFileSamples, EachSampleGivesItsSessionValues) {
  for (const auto& s : k_samples) {
    SCOPED_TRACE(s.file);
    auto info = parse_drop_file(s.format, sample(s.folder, s.file));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(*info, s.expected());
  }
}

// Linux hosts write LF only, some mix both in one file, some leave the last line
// unterminated or add an empty line; DOS editors end files with Ctrl-Z.
TEST(DropFileSamples, LineEndsAndFileEndsDoNotChangeTheValues) {
  for (const auto& s : k_samples) {
    if (!s.text) continue;
    std::string crlf = sample(s.folder, s.file);
    const std::pair<const char*, std::string> variants[] = {
        {"LF only", lf_only(crlf)},
        {"mixed, last line unterminated", mixed_ends(crlf)},
        {"extra empty line", crlf + "\r\n"},
        {"Ctrl-Z then junk", crlf + "\x1A" + "Walter\r\nGR\r\n\xFF\xFE"},
        // A Windows editor's byte-order mark before the first line: read as
        // bytes it spoiled line 1 (a CALLINFO.BBS caller's name, DOOR32.SYS's
        // comm type, DOOR.SYS's port).
        {"byte-order mark first", "\xEF\xBB\xBF" + crlf},
        {"byte-order mark first, LF only", "\xEF\xBB\xBF" + lf_only(crlf)},
    };
    for (const auto& [what, bytes] : variants) {
      SCOPED_TRACE(std::string(s.file) + ": " + what);
      auto info = parse_drop_file(s.format, bytes);
      ASSERT_TRUE(info.has_value());
      EXPECT_EQ(*info, s.expected());
    }
  }
}

TEST(DropFileSamples, LinesAfterACtrlZAreNotRead) {
  // The file ends before the name line.
  std::string text = first_lines(door_sys(), 9) + "\x1A" + "Walter Hensley\r\n";
  EXPECT_FALSE(parse_drop_file(DropFileFormat::DoorSys, text).has_value());
}

TEST(DropFileSamples, BinaryJunkIsRefusedOrReadWithoutHarm) {
  std::string junk;
  for (int i = 0; i < 3000; ++i) junk += static_cast<char>((i * 37 + 11) % 256);
  for (const auto& s : k_samples) {
    SCOPED_TRACE(s.file);
    auto info = parse_drop_file(s.format, junk);
    if (info) {
      EXPECT_FALSE(info->user_name.empty());
      EXPECT_LE(info->user_name.size(), text::k_user_name_width);
      for (char c : info->user_name) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    }
    EXPECT_FALSE(parse_drop_file(s.format, "").has_value());
  }
}

// What the sysop is told about a file that cannot be used; nothing for one that can.
TEST(DropFileRefusal, SaysWhyAFileCannotBeUsed) {
  const std::string door_sys_text = door_sys();
  const struct {
    const char* what;
    DropFileFormat format;
    std::string bytes;
    std::string refusal;
  } cases[] = {
      {"empty", DropFileFormat::DoorSys, "", "the file is empty"},
      {"no name line", DropFileFormat::DoorSys, with_line(door_sys_text, 10, ""), "no caller's name in it"},
      {"DOOR.SYS cut short", DropFileFormat::DoorSys, first_lines(door_sys_text, 9),
       "only 9 lines, where a DOOR.SYS has 21 or more (a DOOR32.SYS has 11)"},
      {"DOOR32.SYS as DOOR.SYS", DropFileFormat::DoorSys, door32_sys(),
       "only 11 lines, where a DOOR.SYS has 21 or more (a DOOR32.SYS has 11)"},
      {"DOOR.SYS with text for a number", DropFileFormat::DoorSys, with_line(door_sys_text, 19, "seventy"),
       "line 19 (the minutes left) is not a number"},
      {"blank names", DropFileFormat::Door32Sys,
       with_line(with_line(door32_sys(), 6, ""), 7, " "), "no caller's name in it"},
      {"shifted DORINFO", DropFileFormat::DorInfoDef, with_line(dorinfo(), 11, "WALTER"),
       "lines 6, 10, 11 and 12 are not all numbers (lines shifted)"},
      {"cut EXITINFO", DropFileFormat::ExitInfoBbs, exitinfo().substr(0, 500),
       "500 bytes, which fits no EXITINFO.BBS layout (RemoteAccess 2363 bytes, QuickBBS 644, 702 "
       "or 903)"},
      {"EXITINFO without a name", DropFileFormat::ExitInfoBbs, qbbs_record(644).replace(241, 1, 1, '\0'),
       "no caller's name in it"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::drop_file_refusal(c.format, c.bytes), c.refusal) << c.what;
  }
  for (const auto& s : k_samples) {
    EXPECT_EQ(text::drop_file_refusal(s.format, sample(s.folder, s.file)), "") << s.file;
  }
}

TEST(DropFileNames, TellTheFormatInAnyCase) {
  const std::pair<const char*, std::optional<DropFileFormat>> cases[] = {
      {"DOOR32.SYS", DropFileFormat::Door32Sys},     {"exitinfo.bbs", DropFileFormat::ExitInfoBbs},
      {"dorinfo7.def", DropFileFormat::DorInfoDef},  {"DORINFOc.DEF", DropFileFormat::DorInfoDef},
      {"DORINFOZ.DEF", DropFileFormat::DorInfoDef},  {"Chain.Txt", DropFileFormat::ChainTxt},
      {"SFDOORS.DAT", DropFileFormat::SfDoorsDat},   {"sfmain.dat", DropFileFormat::SfDoorsDat},
      {"SFFILE.DAT", DropFileFormat::SfDoorsDat},    {"SFMESS.DAT", DropFileFormat::SfDoorsDat},
      {"sfsysop.dat", DropFileFormat::SfDoorsDat},   {"door.sys", DropFileFormat::DoorSys},
      {"CALLINFO.BBS", DropFileFormat::CallInfoBbs}, {"DORINFO.DEF", std::nullopt},
      {"DORINFO..DEF", std::nullopt},                {"DORINFO12.DEF", std::nullopt},
      {"DOOR.SYS.BAK", std::nullopt},                {" DOOR.SYS", std::nullopt},
      {"DOOR32.SY", std::nullopt},                   {"", std::nullopt},
      {"readme.txt", std::nullopt},                  {"/bbs/DOOR.SYS", std::nullopt},
  };
  for (const auto& [name, format] : cases) {
    EXPECT_EQ(text::drop_file_format_of_name(name), format) << '"' << name << '"';
    EXPECT_EQ(text::is_drop_file_name(name), format.has_value()) << '"' << name << '"';
  }
}

TEST(DropFileUpdateBytes, NothingIsWrittenUnlessSomethingMustChange) {
  const std::string crlf = door_sys();
  // Time used up by the clock alone: the host deducts it itself.
  for (const auto& s : k_samples) {
    EXPECT_FALSE(updated_drop_file_bytes(s.format, sample(s.folder, s.file),
                                         {.time_left_seconds = 60, .time_changed = false}))
        << s.file;
  }
  // The same time as the file holds, or no time lines at all.
  EXPECT_FALSE(updated_drop_file_bytes(DropFileFormat::DoorSys, crlf,
                                       {.time_left_seconds = 4380, .time_changed = true}));
  EXPECT_FALSE(updated_drop_file_bytes(DropFileFormat::DoorSys, first_lines(crlf, 17),
                                       {.time_left_seconds = 100, .time_changed = true}));
  EXPECT_FALSE(updated_drop_file_bytes(DropFileFormat::ExitInfoBbs, exitinfo(),
                                       {.time_left_seconds = 73 * 60 + 59, .time_changed = true}));
}

TEST(DropFileUpdateBytes, FormatsNoHostReadsBackAreLeftAlone) {
  for (const auto& s : k_samples) {
    if (s.format == DropFileFormat::DoorSys || s.format == DropFileFormat::ExitInfoBbs) continue;
    EXPECT_FALSE(updated_drop_file_bytes(s.format, sample(s.folder, s.file),
                                         {.time_left_seconds = 60, .time_changed = true}))
        << s.file;
    EXPECT_FALSE(updated_drop_file_bytes(s.format, sample(s.folder, s.file),
                                         {.time_left_seconds = 60, .lock_out = true}))
        << s.file;
  }
}

// A lock-out writes security level 0 where the file has it, and nothing where it
// has not: a short DOOR.SYS, a caller already at 0, a record cut before the field.
TEST(DropFileUpdateBytes, LockOutOnlyWhereTheFileCarriesTheLevel) {
  const std::string crlf = door_sys();
  EXPECT_EQ(updated_drop_file_bytes(DropFileFormat::DoorSys, crlf, {.lock_out = true}),
            with_line(crlf, 15, "0"));
  EXPECT_EQ(updated_drop_file_bytes(DropFileFormat::DoorSys, lf_only(crlf), {.lock_out = true}),
            lf_only(with_line(crlf, 15, "0")));
  EXPECT_FALSE(updated_drop_file_bytes(DropFileFormat::DoorSys, first_lines(crlf, 14), {.lock_out = true}));
  EXPECT_FALSE(
      updated_drop_file_bytes(DropFileFormat::DoorSys, with_line(crlf, 15, "0"), {.lock_out = true}));
  std::string q = qbbs_record(644);
  auto locked = updated_drop_file_bytes(DropFileFormat::ExitInfoBbs, q, {.lock_out = true});
  ASSERT_TRUE(locked);
  EXPECT_EQ(differing_offsets(q, *locked), std::vector<std::size_t>{373});
  EXPECT_FALSE(updated_drop_file_bytes(DropFileFormat::ExitInfoBbs, q.substr(0, 643), {.lock_out = true}));
}

}  // namespace
}  // namespace plebix::test
