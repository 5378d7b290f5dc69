#include "door/kit/drop_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "tests/support/session_fixture.h"

namespace plebix::kit {

// Readable failures for table comparisons.
void PrintTo(const DropFileInfo& i, std::ostream* os) {
  auto opt = [](const auto& v) { return v ? std::to_string(*v) : std::string("-"); };
  *os << "{user '" << i.user_name << "' alias '" << i.alias << "' location '" << i.location
      << "' sysop '" << i.sysop_name << "' system '" << i.system_name << "' security "
      << opt(i.security_level) << " minutes " << opt(i.time_left_minutes) << " seconds "
      << opt(i.time_left_seconds) << " ansi " << i.ansi << " avatar " << i.avatar << " rip "
      << i.rip << " local " << i.local << " node " << opt(i.node) << " port " << opt(i.port)
      << " bps " << opt(i.bps) << " rows " << opt(i.screen_length) << " comm " << opt(i.comm_type)
      << "/" << i.comm_handle << "}";
}

namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using Format = DropFileFormat;

fs::path sample_path(const char* folder, const char* file) {
  return fs::path(PLEBIX_SOURCE_DIR) / "tests/data/dropfiles" / folder / file;
}

std::string sample(const char* folder, const char* file) {
  std::string bytes = read_file(sample_path(folder, file));
  EXPECT_FALSE(bytes.empty()) << "missing sample " << folder << "/" << file;
  return bytes;
}

std::string door_sys() { return sample("door-sys-remote", "DOOR.SYS"); }
std::string door32_sys() { return sample("door32-sys-remote", "DOOR32.SYS"); }
std::string dorinfo() { return sample("dorinfo-local", "DORINFO1.DEF"); }
std::string chain_txt() { return sample("chain-txt-remote", "CHAIN.TXT"); }
std::string callinfo() { return sample("callinfo-remote", "CALLINFO.BBS"); }
std::string sfdoors() { return sample("sfdoors-local", "SFDOORS.DAT"); }
std::string exitinfo() { return sample("exitinfo-remote", "EXITINFO.BBS"); }

// ---- text helpers: the samples split into lines and put back together ----

std::vector<std::string> split_crlf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

std::string join(const std::vector<std::string>& lines, const char* eol = "\r\n") {
  std::string text;
  for (const auto& line : lines) text += line + eol;
  return text;
}

// The sample with line `number` (1-based) replaced.
std::string with_line(const std::string& text, std::size_t number, const std::string& value) {
  auto lines = split_crlf(text);
  lines.at(number - 1) = value;
  return join(lines);
}

std::string first_lines(const std::string& text, std::size_t count) {
  auto lines = split_crlf(text);
  lines.resize(count);
  return join(lines);
}

std::string lf_only(const std::string& text) { return join(split_crlf(text), "\n"); }

// Odd lines CR LF, even lines LF, the last one unterminated.
std::string mixed_ends(const std::string& text) {
  auto lines = split_crlf(text);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i + 1 < lines.size()) out += (i % 2 == 0) ? "\r\n" : "\n";
  }
  return out;
}

// ---- what each sample must give ----

DropFileInfo door_sys_info() {
  return {.user_name = "Walter Hensley",
          .alias = "Kestrel",
          .location = "Duluth, MN",
          .sysop_name = "Dana Whitfield",
          .system_name = "",
          .security_level = 50,
          .time_left_minutes = 73,
          .time_left_seconds = 4380,
          .ansi = true,
          .avatar = false,
          .rip = false,
          .local = false,
          .node = 2,
          .port = 0,
          .bps = 38400,
          .screen_length = 24};
}

DropFileInfo door32_info() {
  return {.user_name = "Walter Hensley",
          .alias = "Kestrel",
          .security_level = 50,
          .time_left_minutes = 73,
          .ansi = true,
          .node = 2,
          .bps = 38400,
          .comm_type = 2,
          .comm_handle = 6};
}

DropFileInfo dorinfo_info() {
  return {.user_name = "DANA WHITFIELD",
          .location = "DULUTH, MN",
          .sysop_name = "DANA WHITFIELD",
          .system_name = "THE LIGHTHOUSE BBS",
          .security_level = 255,
          .time_left_minutes = 120,
          .ansi = true,
          .local = true,
          .bps = 0};
}

DropFileInfo chain_info() {
  return {.user_name = "Teresa Malloy",
          .alias = "NIGHTOWL",
          .sysop_name = "Dana Whitfield",
          .system_name = "The Lighthouse BBS",
          .security_level = 60,
          .time_left_minutes = 60,
          .time_left_seconds = 3600,
          .ansi = true,
          .port = 0,
          .bps = 19200,
          .screen_length = 24};
}

DropFileInfo callinfo_info() {
  return {.user_name = "Teresa Malloy",
          .location = "Fargo, ND",
          .security_level = 60,
          .time_left_minutes = 60,
          .ansi = true,
          .port = 0,
          .bps = 19200,
          .screen_length = 24};
}

DropFileInfo sfdoors_info() {
  return {.user_name = "Dana Whitfield",
          .location = "Duluth, MN",
          .security_level = 255,
          .time_left_minutes = 120,
          .ansi = true,
          .local = true,
          .node = 1,
          .port = 0,
          .bps = 0};
}

DropFileInfo exitinfo_info() {
  return {.user_name = "Walter Hensley",
          .alias = "Kestrel",
          .location = "Duluth, MN",
          .security_level = 50,
          .time_left_minutes = 73,
          .ansi = true,
          .bps = 38400,
          .screen_length = 24};
}

DropFileInfo with(DropFileInfo info, const std::function<void(DropFileInfo&)>& change) {
  change(info);
  return info;
}

struct Sample {
  const char* folder;
  const char* file;
  Format format;
  DropFileInfo (*expected)();
  bool text;
};

const Sample k_samples[] = {
    {"door-sys-remote", "DOOR.SYS", Format::DoorSys, door_sys_info, true},
    {"door32-sys-remote", "DOOR32.SYS", Format::Door32Sys, door32_info, true},
    {"dorinfo-local", "DORINFO1.DEF", Format::DorInfoDef, dorinfo_info, true},
    {"chain-txt-remote", "CHAIN.TXT", Format::ChainTxt, chain_info, true},
    {"callinfo-remote", "CALLINFO.BBS", Format::CallInfoBbs, callinfo_info, true},
    {"sfdoors-local", "SFDOORS.DAT", Format::SfDoorsDat, sfdoors_info, true},
    {"exitinfo-remote", "EXITINFO.BBS", Format::ExitInfoBbs, exitinfo_info, false},
};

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
  EXPECT_FALSE(parse_drop_file(Format::DoorSys, text).has_value());
}

TEST(DropFileSamples, BinaryJunkIsRefusedOrReadWithoutHarm) {
  std::string junk;
  for (int i = 0; i < 3000; ++i) junk += static_cast<char>((i * 37 + 11) % 256);
  for (const auto& s : k_samples) {
    SCOPED_TRACE(s.file);
    auto info = parse_drop_file(s.format, junk);
    if (info) {
      EXPECT_FALSE(info->user_name.empty());
      EXPECT_LE(info->user_name.size(), k_user_name_width);
      for (char c : info->user_name) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    }
    EXPECT_FALSE(parse_drop_file(s.format, "").has_value());
  }
}

// ---- variants of each format: a table of (file, expected values) ----

struct Variant {
  std::string what;
  Format format;
  std::string bytes;
  std::optional<DropFileInfo> expected;  // nullopt: the file must be refused
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.what; }

class DropFileVariants : public ::testing::TestWithParam<Variant> {};

TEST_P(DropFileVariants, GiveTheirValues) {
  const Variant& v = GetParam();
  auto info = parse_drop_file(v.format, v.bytes);
  ASSERT_EQ(info.has_value(), v.expected.has_value());
  if (info) {
    EXPECT_EQ(*info, *v.expected);
  }
}

std::string name_of(const ::testing::TestParamInfo<Variant>& p) {
  std::string name;
  for (char c : p.param.what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

const std::string k_long_name = "Bartholomew Maximilian Featherstonehaugh-Cholmondeley";  // 53

std::vector<Variant> door_sys_variants() {
  const std::string s = door_sys();
  auto base = door_sys_info();
  auto no_time = [](DropFileInfo& i) {
    i.time_left_minutes.reset();
    i.time_left_seconds.reset();
  };
  return {
      {"DoorSys_ShortForm31Lines", Format::DoorSys, first_lines(s, 31),
       with(base, [](auto& i) { i.sysop_name = i.alias = ""; })},
      {"DoorSys_Only12Lines", Format::DoorSys, first_lines(s, 12),
       with(base,
            [&](auto& i) {
              no_time(i);
              i.security_level.reset();
              i.ansi = false;
              i.screen_length.reset();
              i.sysop_name = i.alias = "";
            })},
      {"DoorSys_NoNameLine", Format::DoorSys, first_lines(s, 9), std::nullopt},
      {"DoorSys_BlankName", Format::DoorSys, with_line(s, 10, "   "), std::nullopt},
      {"DoorSys_Com0IsLocal", Format::DoorSys, with_line(with_line(s, 1, "COM0:"), 2, "0"),
       with(base,
            [](auto& i) {
              i.local = true;
              i.port.reset();
              i.bps = 0;
            })},
      {"DoorSys_Com0WithoutColonAndARate", Format::DoorSys, with_line(s, 1, "COM0"),
       with(base,
            [](auto& i) {
              i.local = true;
              i.port.reset();
              i.bps = 0;
            })},
      {"DoorSys_Com2WithoutColon", Format::DoorSys, with_line(s, 1, "COM2"),
       with(base, [](auto& i) { i.port = 1; })},
      {"DoorSys_ZeroRateWithoutPortIsLocal", Format::DoorSys,
       with_line(with_line(s, 1, ""), 2, "0"),
       with(base,
            [](auto& i) {
              i.local = true;
              i.port.reset();
              i.bps = 0;
            })},
      {"DoorSys_GraphicsNG", Format::DoorSys, with_line(s, 20, "NG"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"DoorSys_Graphics7E", Format::DoorSys, with_line(s, 20, "7E"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"DoorSys_GraphicsUnknownToken", Format::DoorSys, with_line(s, 20, "RIP"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"DoorSys_GraphicsLowerCaseAndPadded", Format::DoorSys, with_line(s, 20, " gr "), base},
      {"DoorSys_SecondsCappedMinutesNot", Format::DoorSys,
       with_line(with_line(s, 18, "32767"), 19, "600"),
       with(base,
            [](auto& i) {
              i.time_left_seconds = 36000;
              i.time_left_minutes = 600;
            })},
      {"DoorSys_UnlimitedTimeKeptToADay", Format::DoorSys,
       with_line(with_line(s, 18, "32767"), 19, "32767"),
       with(base,
            [](auto& i) {
              i.time_left_seconds = 86400;
              i.time_left_minutes = 1440;
            })},
      {"DoorSys_OnlyMinutes", Format::DoorSys, with_line(s, 18, ""),
       with(base, [](auto& i) { i.time_left_seconds = 4380; })},
      {"DoorSys_NegativeTime", Format::DoorSys, with_line(with_line(s, 18, "-5"), 19, "-1"),
       with(base,
            [](auto& i) {
              i.time_left_seconds = 0;
              i.time_left_minutes = 0;
            })},
      {"DoorSys_PaddedNumbers", Format::DoorSys, with_line(with_line(s, 15, "  50  "), 21, "\t25"),
       with(base, [](auto& i) { i.screen_length = 25; })},
      {"DoorSys_JunkNumbers", Format::DoorSys,
       with_line(with_line(with_line(s, 15, "abc"), 21, "0"), 4, "999999999999999999999"),
       with(base,
            [](auto& i) {
              i.security_level.reset();
              i.screen_length.reset();
              i.node.reset();
            })},
      {"DoorSys_OverlongNamesCut", Format::DoorSys,
       with_line(with_line(with_line(s, 10, k_long_name), 11, k_long_name), 35,
                 k_long_name + k_long_name),
       with(base,
            [](auto& i) {
              i.user_name = k_long_name.substr(0, 35);
              i.location = "Bartholomew Maximilian Fe";
              i.sysop_name = (k_long_name + k_long_name).substr(0, 39);
            })},
      {"DoorSys_CutLeavesNoTrailingBlank", Format::DoorSys,
       with_line(s, 10, std::string(34, 'A') + " Bee"),
       with(base, [](auto& i) { i.user_name = std::string(34, 'A'); })},
      {"DoorSys_ControlBytesDropped", Format::DoorSys,
       with_line(s, 10, std::string("Walter\x1B[2J Hens\0ley\t", 20)),
       with(base, [](auto& i) { i.user_name = "Walter[2J Hensley"; })},
      {"DoorSys_Cp437BytesKept", Format::DoorSys, with_line(s, 11, "D\x81sseldorf"),
       with(base, [](auto& i) { i.location = "D\x81sseldorf"; })},
  };
}

std::vector<Variant> door32_variants() {
  const std::string s = door32_sys();
  auto base = door32_info();
  return {
      {"Door32_StdioDoorIsRemote", Format::Door32Sys, with_line(with_line(s, 1, "0"), 2, "-1"),
       with(base,
            [](auto& i) {
              i.comm_type = 0;
              i.comm_handle = -1;
            })},
      {"Door32_TypeZeroAndRateZeroIsLocal", Format::Door32Sys,
       with_line(with_line(with_line(s, 1, "0"), 2, "0"), 3, "0"),
       with(base,
            [](auto& i) {
              i.comm_type = 0;
              i.comm_handle = 0;
              i.local = true;
              i.bps = 0;
            })},
      {"Door32_Avatar", Format::Door32Sys, with_line(s, 10, "2"),
       with(base, [](auto& i) { i.avatar = true; })},
      {"Door32_Rip", Format::Door32Sys, with_line(s, 10, "3"),
       with(base, [](auto& i) { i.rip = true; })},
      {"Door32_MaxGraphics", Format::Door32Sys, with_line(s, 10, "4"), base},
      {"Door32_Ascii", Format::Door32Sys, with_line(s, 10, "0"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"Door32_UnknownEmulationNumber", Format::Door32Sys, with_line(s, 10, "7"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"Door32_UnknownEmulationWord", Format::Door32Sys, with_line(s, 10, "ANSI"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"Door32_SecondsWrittenAsMinutesKeptToADay", Format::Door32Sys, with_line(s, 9, "4380"),
       with(base, [](auto& i) { i.time_left_minutes = 1440; })},
      {"Door32_BlankRealNameTakesTheAlias", Format::Door32Sys, with_line(s, 6, ""),
       with(base, [](auto& i) { i.user_name = "Kestrel"; })},
      {"Door32_NoNames", Format::Door32Sys, with_line(with_line(s, 6, ""), 7, " "), std::nullopt},
      {"Door32_Only7Lines", Format::Door32Sys, first_lines(s, 7),
       with(base,
            [](auto& i) {
              i.security_level.reset();
              i.time_left_minutes.reset();
              i.ansi = false;
              i.node.reset();
            })},
      {"Door32_JunkHandle", Format::Door32Sys, with_line(s, 2, "sock"),
       with(base, [](auto& i) { i.comm_handle = -1; })},
      {"Door32_OverlongAlias", Format::Door32Sys, with_line(s, 7, k_long_name),
       with(base, [](auto& i) { i.alias = k_long_name.substr(0, 35); })},
  };
}

std::vector<Variant> dorinfo_variants() {
  const std::string s = dorinfo();
  auto base = dorinfo_info();
  // The same caller, remote on COM2, with an error-corrected connect.
  std::string remote = with_line(with_line(s, 4, "COM2"), 5, "19200 BAUD-R,N,8,1");
  auto remote_info = with(base, [](auto& i) {
    i.local = false;
    i.port = 1;
    i.bps = 19200;
  });
  // One writer's shifted file: an empty line after line 5, the name pair repeated.
  auto lines = split_crlf(s);
  lines.insert(lines.begin() + 5, "");
  lines.insert(lines.begin() + 7, "DANA");
  std::string shifted = join(lines);
  return {
      {"DorInfo_Remote", Format::DorInfoDef, remote, remote_info},
      {"DorInfo_BareZeroPortIsLocal", Format::DorInfoDef,
       with_line(with_line(s, 4, "0"), 5, "38400"), base},
      {"DorInfo_OneWordName", Format::DorInfoDef, with_line(s, 8, ""),
       with(base, [](auto& i) { i.user_name = "DANA"; })},
      {"DorInfo_OneWordSysop", Format::DorInfoDef, with_line(s, 3, "  "),
       with(base, [](auto& i) { i.sysop_name = "DANA"; })},
      {"DorInfo_Graphics2IsAnsiNotAvatar", Format::DorInfoDef, with_line(s, 10, "2"), base},
      {"DorInfo_Graphics3IsRip", Format::DorInfoDef, with_line(s, 10, "3"),
       with(base, [](auto& i) { i.rip = true; })},
      {"DorInfo_Graphics0", Format::DorInfoDef, with_line(s, 10, "0"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"DorInfo_GraphicsUnknownNumber", Format::DorInfoDef, with_line(s, 10, "9"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"DorInfo_PaddedNetworkLine", Format::DorInfoDef, with_line(s, 6, " 0"), base},
      {"DorInfo_12LinesNoEndMarker", Format::DorInfoDef, first_lines(s, 12), base},
      {"DorInfo_Only9Lines", Format::DorInfoDef, first_lines(s, 9),
       with(base,
            [](auto& i) {
              i.ansi = false;
              i.security_level.reset();
              i.time_left_minutes.reset();
            })},
      {"DorInfo_ShiftedFileRefused", Format::DorInfoDef, shifted, std::nullopt},
      {"DorInfo_TextOnGraphicsLineRefused", Format::DorInfoDef, with_line(s, 10, "ANSI"),
       std::nullopt},
      {"DorInfo_NoCallerName", Format::DorInfoDef, with_line(with_line(s, 7, ""), 8, ""),
       std::nullopt},
      {"DorInfo_OverlongNamePair", Format::DorInfoDef,
       with_line(with_line(s, 7, "BARTHOLOMEW MAXIMILIAN"), 8, "FEATHERSTONEHAUGH-CHOLMONDELEY"),
       with(base, [](auto& i) { i.user_name = "BARTHOLOMEW MAXIMILIAN FEATHERSTONE"; })},
  };
}

std::vector<Variant> chain_variants() {
  const std::string s = chain_txt();
  auto base = chain_info();
  return {
      {"Chain_30Lines", Format::ChainTxt, first_lines(s, 30), base},
      {"Chain_37LinesOfWwiv5", Format::ChainTxt, s + "N\r\nN\r\nN\r\n0\r\n0\r\n", base},
      {"Chain_LocalConsole", Format::ChainTxt, with_line(with_line(s, 15, "0"), 20, "KB"),
       with(base,
            [](auto& i) {
              i.local = true;
              i.bps = 0;
            })},
      {"Chain_UnknownRemoteFlagKeyboardRate", Format::ChainTxt,
       with_line(with_line(s, 15, "?"), 20, "KB"),
       with(base,
            [](auto& i) {
              i.local = true;
              i.bps = 0;
            })},
      {"Chain_FractionOfSeconds", Format::ChainTxt, with_line(s, 16, "2225.78"),
       with(base,
            [](auto& i) {
              i.time_left_seconds = 2225;
              i.time_left_minutes = 37;
            })},
      {"Chain_AnsiUnknownValue", Format::ChainTxt, with_line(s, 14, "maybe"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"Chain_BlankRealNameTakesTheAlias", Format::ChainTxt, with_line(s, 3, ""),
       with(base, [](auto& i) { i.user_name = "NIGHTOWL"; })},
      {"Chain_Only11Lines", Format::ChainTxt, first_lines(s, 11),
       with(base,
            [](auto& i) {
              i.ansi = false;
              i.time_left_minutes.reset();
              i.time_left_seconds.reset();
              i.port.reset();
              i.bps.reset();
              i.sysop_name = i.system_name = "";
            })},
      {"Chain_OverlongSystemName", Format::ChainTxt, with_line(s, 22, k_long_name),
       with(base, [](auto& i) { i.system_name = k_long_name.substr(0, 39); })},
  };
}

std::vector<Variant> callinfo_variants() {
  const std::string s = callinfo();
  auto base = callinfo_info();
  return {
      {"CallInfo_Local", Format::CallInfoBbs,
       with_line(with_line(with_line(s, 2, "5"), 28, "LOCAL"), 29, "COM0"),
       with(base,
            [](auto& i) {
              i.local = true;
              i.port.reset();
              i.bps = 0;
            })},
      {"CallInfo_LocalByBaudCodeInAShortFile", Format::CallInfoBbs,
       first_lines(with_line(s, 2, "5"), 27),
       with(base,
            [](auto& i) {
              i.local = true;
              i.port.reset();
              i.bps = 0;
            })},
      {"CallInfo_Mono", Format::CallInfoBbs, with_line(s, 6, "MONO"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"CallInfo_ColourLowerCase", Format::CallInfoBbs, with_line(s, 6, "color"), base},
      {"CallInfo_ColourUnknown", Format::CallInfoBbs, with_line(s, 6, "VT100"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"CallInfo_OtherRateCodeUsesPortRate", Format::CallInfoBbs,
       with_line(with_line(s, 2, "7"), 31, "57600"), with(base, [](auto& i) { i.bps = 57600; })},
      {"CallInfo_BlankPlaceAndBareComNumber", Format::CallInfoBbs,
       with_line(with_line(s, 3, " "), 29, "2"),
       with(base,
            [](auto& i) {
              i.location = "";
              i.port = 1;
            })},
      {"CallInfo_WwivStopsAt31Lines", Format::CallInfoBbs, first_lines(s, 31), base},
      {"CallInfo_NoName", Format::CallInfoBbs, with_line(s, 1, ""), std::nullopt},
  };
}

std::vector<Variant> sfdoors_variants() {
  const std::string s = sfdoors();
  auto base = sfdoors_info();
  return {
      {"SfDoors_Remote", Format::SfDoorsDat, with_line(with_line(s, 5, "38400"), 6, "2"),
       with(base,
            [](auto& i) {
              i.local = false;
              i.bps = 38400;
              i.port = 1;
            })},
      {"SfDoors_AnsiUnknownValue", Format::SfDoorsDat, with_line(s, 10, "YESSIR"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"SfDoors_AnsiFalse", Format::SfDoorsDat, with_line(s, 10, "false"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"SfDoors_Only11Lines", Format::SfDoorsDat, first_lines(s, 11),
       with(base,
            [](auto& i) {
              i.node.reset();
              i.location = "";
            })},
      {"SfDoors_ExtraLinesIgnored", Format::SfDoorsDat, s + "x\r\ny\r\n", base},
      {"SfDoors_OverlongCity", Format::SfDoorsDat, with_line(s, 32, k_long_name),
       with(base, [](auto& i) { i.location = "Bartholomew Maximilian Fe"; })},
  };
}

std::vector<Variant> all_text_variants() {
  std::vector<Variant> all;
  for (auto make : {door_sys_variants, door32_variants, dorinfo_variants, chain_variants,
                    callinfo_variants, sfdoors_variants}) {
    for (auto& v : make()) all.push_back(std::move(v));
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(TextFormats, DropFileVariants, ::testing::ValuesIn(all_text_variants()),
                         name_of);

// ---- EXITINFO.BBS ----

void put_word(std::string& record, std::size_t offset, unsigned value) {
  record[offset] = static_cast<char>(value & 0xFF);
  record[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void put_string(std::string& record, std::size_t offset, const std::string& text) {
  record[offset] = static_cast<char>(text.size());
  record.replace(offset + 1, text.size(), text);
}

// A QuickBBS-family record as one host writes it (903 bytes), built from the layout.
std::string qbbs_record(std::size_t size = 903) {
  std::string r(size, '\0');
  put_word(r, 0, 19200);
  put_string(r, 241, "Teresa Malloy");
  put_string(r, 277, "Fargo, ND");
  r[360] = 0x08;  // ANSI
  put_word(r, 373, 60);
  put_word(r, 389, 25);
  put_word(r, 435, 45);
  return r;
}

DropFileInfo qbbs_info() {
  return {.user_name = "Teresa Malloy",
          .location = "Fargo, ND",
          .security_level = 60,
          .time_left_minutes = 45,
          .ansi = true,
          .bps = 19200,
          .screen_length = 25};
}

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
      {"ExitInfo_RaAvatarBit", Format::ExitInfoBbs, ra_with([](auto& r) { r[676] = 0x03; }),
       with(ra_base, [](auto& i) { i.avatar = true; })},
      {"ExitInfo_RaDoesAvt", Format::ExitInfoBbs, ra_with([](auto& r) { r[2275] = 1; }),
       with(ra_base, [](auto& i) { i.avatar = true; })},
      {"ExitInfo_RaRip", Format::ExitInfoBbs, ra_with([](auto& r) { r[2276] = 1; }),
       with(ra_base, [](auto& i) { i.rip = true; })},
      {"ExitInfo_RaNoAnsiBit", Format::ExitInfoBbs, ra_with([](auto& r) { r[675] = 0x06; }),
       with(ra_base, [](auto& i) { i.ansi = false; })},
      {"ExitInfo_RaLocal", Format::ExitInfoBbs, ra_with([](auto& r) { put_word(r, 0, 0); }),
       with(ra_base,
            [](auto& i) {
              i.local = true;
              i.bps = 0;
            })},
      {"ExitInfo_RaWrapped115200", Format::ExitInfoBbs,
       ra_with([](auto& r) { put_word(r, 0, 49664); }),
       with(ra_base, [](auto& i) { i.bps = 115200; })},
      {"ExitInfo_RaJunkScreenLength", Format::ExitInfoBbs,
       ra_with([](auto& r) { put_word(r, 723, 9999); }),
       with(ra_base, [](auto& i) { i.screen_length.reset(); })},
      {"ExitInfo_RaHugeTimeLimit", Format::ExitInfoBbs,
       ra_with([](auto& r) { put_word(r, 1293, 65535); }),
       with(ra_base, [](auto& i) { i.time_left_minutes = 1440; })},
      {"ExitInfo_RaLengthByteClamped", Format::ExitInfoBbs, long_name,
       with(ra_base, [](auto& i) { i.user_name = std::string(35, 'W'); })},
      {"ExitInfo_RaEmptyName", Format::ExitInfoBbs, ra_with([](auto& r) { r[241] = 0; }),
       std::nullopt},
      {"ExitInfo_RaLongerFileStillRa", Format::ExitInfoBbs, ra + std::string(100, '\x55'), ra_base},
      {"ExitInfo_Qbbs903", Format::ExitInfoBbs, q, qbbs_info()},
      {"ExitInfo_QbbsRipActive", Format::ExitInfoBbs, q_with([](auto& r) { r[703] = 1; }),
       with(qbbs_info(), [](auto& i) { i.rip = true; })},
      {"ExitInfo_QbbsAnsiCapableOnly", Format::ExitInfoBbs, q_with([](auto& r) {
         r[360] = 0;
         r[701] = 1;
       }),
       qbbs_info()},
      {"ExitInfo_QbbsSecondScreenLength", Format::ExitInfoBbs, q_with([](auto& r) {
         put_word(r, 389, 0);
         put_word(r, 648, 50);
       }),
       with(qbbs_info(), [](auto& i) { i.screen_length = 50; })},
      {"ExitInfo_QbbsNegativeTime", Format::ExitInfoBbs,
       q_with([](auto& r) { put_word(r, 435, 0xFFF6); }),
       with(qbbs_info(), [](auto& i) { i.time_left_minutes = 0; })},
      {"ExitInfo_Qbbs275Size644", Format::ExitInfoBbs, q_with([](auto&) {}, 644), qbbs_info()},
      // Cut inside the ANSI_Capable flag's record: the flags past the end are absent.
      {"ExitInfo_Qbbs700BytesAnsiFlagOutside", Format::ExitInfoBbs,
       q_with([](auto& r) { r[360] = 0; }, 700),
       with(qbbs_info(), [](auto& i) { i.ansi = false; })},
      {"ExitInfo_QbbsMinimumSize", Format::ExitInfoBbs, q_with([](auto&) {}, 441), qbbs_info()},
      {"ExitInfo_TooShort440", Format::ExitInfoBbs, q_with([](auto&) {}, 440), std::nullopt},
      {"ExitInfo_Empty", Format::ExitInfoBbs, "", std::nullopt},
  };
}

INSTANTIATE_TEST_SUITE_P(ExitInfo, DropFileVariants, ::testing::ValuesIn(exitinfo_variants()),
                         name_of);

// Every cut of the record: refused below the smallest layout, otherwise read
// without touching a byte past the end (each cut lies in a buffer of exactly its
// size, so the sanitizer build catches any read beyond it).
TEST(ExitInfo, EveryTruncationIsRefusedOrReadInsideTheFile) {
  const std::string whole = exitinfo();
  for (std::size_t size = 0; size <= whole.size(); ++size) {
    auto buffer = std::make_unique<char[]>(size + 1);
    std::memcpy(buffer.get(), whole.data(), size);
    std::string_view cut(buffer.get(), size);
    auto info = parse_drop_file(Format::ExitInfoBbs, cut);
    if (size < 441) {
      EXPECT_FALSE(info.has_value()) << size;
    } else {
      ASSERT_TRUE(info.has_value()) << size;
      EXPECT_EQ(info->user_name, "Walter Hensley") << size;
    }
    DropFileUpdate update{.time_left_seconds = 600, .time_changed = true};
    auto next = updated_drop_file_bytes(Format::ExitInfoBbs, cut, update);
    EXPECT_EQ(next.has_value(), size >= 441) << size;
    if (next) {
      EXPECT_EQ(next->size(), size);
    }
  }
}

// ---- the search ----

class DropFileSearch : public ::testing::Test {
 protected:
  // Makes a drop file; `age` moves its time back.
  fs::path make(const fs::path& dir, const std::string& name, const std::string& bytes = "x\r\n",
                std::chrono::seconds age = std::chrono::seconds(0)) {
    fs::create_directories(dir);
    fs::path path = dir / name;
    write_file(path, bytes);
    if (age.count() > 0) fs::last_write_time(path, fs::file_time_type::clock::now() - age);
    return path;
  }

  std::vector<std::string> names(std::string_view configured, int node,
                                 const std::vector<std::string>& env = {}) {
    std::vector<std::string> out;
    for (const auto& c : find_drop_file_candidates(configured, node, env, m_cwd)) {
      out.push_back(c.path.filename().string());
    }
    return out;
  }

  test::TempDir m_tmp;
  fs::path m_cwd = m_tmp.path() / "cwd";
  fs::path m_bbs = m_tmp.path() / "bbs";
};

TEST_F(DropFileSearch, NamesMatchInAnyCaseAndInReadingOrder) {
  fs::create_directories(m_cwd);
  const std::vector<std::string> on_disk{
      "sfsysop.dat",  "SFMess.dat",   "SFFILE.DAT", "sfmain.dat",   "callinfo.bbs",
      "Door.Sys",     "SFDOORS.DAT",  "chain.txt",  "dorinfo2.def", "DORINFO1.DEF",
      "DorInfo3.Def", "exitinfo.bbs", "door32.sys", "readme.txt",   "DORINFO.DEF"};
  for (const auto& n : on_disk) make(m_bbs, n);
  EXPECT_EQ(names(m_bbs.string(), 3),
            (std::vector<std::string>{"door32.sys", "exitinfo.bbs", "DorInfo3.Def", "DORINFO1.DEF",
                                      "dorinfo2.def", "chain.txt", "SFDOORS.DAT", "Door.Sys",
                                      "callinfo.bbs", "sfmain.dat", "SFFILE.DAT", "SFMess.dat",
                                      "sfsysop.dat"}));
  auto first = find_drop_file(m_bbs.string(), 3, {}, m_cwd);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->path, m_bbs / "door32.sys");
  EXPECT_EQ(first->format, Format::Door32Sys);
}

TEST_F(DropFileSearch, FormatsFollowTheNames) {
  const std::pair<const char*, Format> cases[] = {
      {"DOOR32.SYS", Format::Door32Sys},     {"exitinfo.bbs", Format::ExitInfoBbs},
      {"dorinfo7.def", Format::DorInfoDef},  {"Chain.Txt", Format::ChainTxt},
      {"SFDOORS.DAT", Format::SfDoorsDat},   {"sfmain.dat", Format::SfDoorsDat},
      {"SFFILE.DAT", Format::SfDoorsDat},    {"SFMESS.DAT", Format::SfDoorsDat},
      {"sfsysop.dat", Format::SfDoorsDat},   {"door.sys", Format::DoorSys},
      {"CALLINFO.BBS", Format::CallInfoBbs},
  };
  for (const auto& [name, format] : cases) {
    fs::path dir = m_tmp.path() / (std::string("f-") + name);
    make(dir, name);
    auto found = find_drop_file(dir.string(), 1, {}, m_cwd);
    ASSERT_TRUE(found.has_value()) << name;
    EXPECT_EQ(found->format, format) << name;
  }
}

TEST_F(DropFileSearch, TheNodesDorInfoComesFirst) {
  struct Case {
    int node;
    std::vector<std::string> files;
    std::string first;
  };
  const Case cases[] = {
      {1, {"DORINFO2.DEF", "DORINFO1.DEF"}, "DORINFO1.DEF"},
      {2, {"DORINFO1.DEF", "DORINFO2.DEF"}, "DORINFO2.DEF"},
      {12, {"DORINFO1.DEF", "dorinfoc.def"}, "dorinfoc.def"},  // hex for 10-15
      {5, {"DORINFO1.DEF", "DORINFO2.DEF"}, "DORINFO1.DEF"},
      {5, {"DORINFO2.DEF"}, "DORINFO2.DEF"},  // any DORINFOx.DEF when it is the only one
      {40, {"DORINFOZ.DEF"}, "DORINFOZ.DEF"},
  };
  int n = 0;
  for (const auto& c : cases) {
    fs::path dir = m_tmp.path() / ("node" + std::to_string(n++));
    for (const auto& f : c.files) make(dir, f);
    auto found = find_drop_file(dir.string(), c.node, {}, m_cwd);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path.filename(), c.first) << "node " << c.node;
  }
}

TEST_F(DropFileSearch, DirectoriesAreSearchedInOrder) {
  fs::path ra = m_tmp.path() / "ra", quick = m_tmp.path() / "quick", pcb = m_tmp.path() / "pcb",
           bbs = m_tmp.path() / "bbsenv";
  std::vector<std::string> env{ra.string(), quick.string(), pcb.string(), bbs.string()};
  // Each directory holds a file of a format that would come first within one
  // directory, so only the directory order can explain the result.
  std::vector<fs::path> in_order{make(m_bbs, "CALLINFO.BBS"), make(m_cwd, "CHAIN.TXT"),
                                 make(ra, "DORINFO1.DEF"),    make(quick, "EXITINFO.BBS"),
                                 make(pcb, "door.sys"),       make(bbs, "DOOR32.SYS")};
  for (const auto& expected : in_order) {
    auto found = find_drop_file(m_bbs.string(), 1, env, m_cwd);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path, expected);
    fs::remove(expected);
  }
  EXPECT_FALSE(find_drop_file(m_bbs.string(), 1, env, m_cwd).has_value());
}

TEST_F(DropFileSearch, AMissingConfiguredDirectoryIsSkipped) {
  make(m_cwd, "door.sys");
  auto found = find_drop_file((m_tmp.path() / "no-such-dir").string(), 1, {}, m_cwd);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->path, m_cwd / "door.sys");
  // A drive-letter DOS path is a directory that cannot be entered.
  found = find_drop_file("C:\\BBS\\NODE1\\", 1, {}, m_cwd);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->path, m_cwd / "door.sys");
}

TEST_F(DropFileSearch, AConfiguredFilePathOffersOnlyThatFileInAnyCase) {
  make(m_bbs, "door.sys");
  make(m_bbs, "DOOR32.SYS");
  make(m_bbs, "chain.txt");
  EXPECT_EQ(names((m_bbs / "DOOR.SYS").string(), 1), std::vector<std::string>{"door.sys"});
  EXPECT_EQ(names((m_bbs / "Chain.TXT").string(), 1), std::vector<std::string>{"chain.txt"});
  // Named but absent: the search goes on in the other directories.
  make(m_cwd, "DORINFO1.DEF");
  EXPECT_EQ(names((m_bbs / "CALLINFO.BBS").string(), 1), std::vector<std::string>{"DORINFO1.DEF"});
  // A file whose name is not a drop file's says nothing about its layout.
  make(m_bbs, "drop.txt");
  EXPECT_EQ(names((m_bbs / "drop.txt").string(), 1), std::vector<std::string>{"DORINFO1.DEF"});
}

TEST_F(DropFileSearch, BackslashesAndRelativePathsAreTakenAsDirectories) {
  make(m_cwd / "nodes" / "n2", "DOOR.SYS");
  EXPECT_EQ(names("nodes\\n2\\", 2), std::vector<std::string>{"DOOR.SYS"});
  EXPECT_EQ(names("nodes\\n2\\door.sys", 2), std::vector<std::string>{"DOOR.SYS"});
  auto dirs = drop_file_directories("nodes\\n2", std::vector<std::string>{"/x", ""}, m_cwd);
  EXPECT_EQ(dirs, (std::vector<fs::path>{m_cwd / "nodes/n2", m_cwd, "/x"}));
}

TEST_F(DropFileSearch, LeftoversOfAnEarlierDoorAreIgnored) {
  make(m_bbs, "DOOR32.SYS", "x\r\n", std::chrono::hours(3));
  make(m_bbs, "EXITINFO.BBS", "x", std::chrono::seconds(90));  // same session, written earlier
  make(m_bbs, "DOOR.SYS");
  EXPECT_EQ(names(m_bbs.string(), 1), (std::vector<std::string>{"EXITINFO.BBS", "DOOR.SYS"}));
}

TEST_F(DropFileSearch, OfTwoSpellingsOfOneNameTheNewerComesFirst) {
  make(m_bbs, "DOOR.SYS", "x\r\n", std::chrono::seconds(30));
  make(m_bbs, "door.sys");
  make(m_bbs, "dorinfo2.def", "x\r\n", std::chrono::seconds(20));
  make(m_bbs, "DORINFO3.DEF", "x\r\n", std::chrono::seconds(10));
  EXPECT_EQ(names(m_bbs.string(), 1),
            (std::vector<std::string>{"DORINFO3.DEF", "dorinfo2.def", "door.sys", "DOOR.SYS"}));
  EXPECT_EQ(find_in_directory(m_bbs, "Door.Sys"), m_bbs / "door.sys");
}

TEST_F(DropFileSearch, OnlyRegularFilesCount) {
  fs::create_directories(m_bbs / "DOOR32.SYS");
  make(m_bbs, "DOOR.SYS");
  EXPECT_EQ(names(m_bbs.string(), 1), std::vector<std::string>{"DOOR.SYS"});
  EXPECT_FALSE(read_drop_file_bytes(m_bbs / "DOOR32.SYS").has_value());
}

TEST_F(DropFileSearch, FindInDirectoryIgnoresCase) {
  make(m_bbs, "Custom.Drp");
  EXPECT_EQ(find_in_directory(m_bbs, "CUSTOM.DRP"), m_bbs / "Custom.Drp");
  EXPECT_FALSE(find_in_directory(m_bbs, "CUSTOM.DR").has_value());
  EXPECT_FALSE(find_in_directory(m_tmp.path() / "none", "CUSTOM.DRP").has_value());
}

TEST(DropFileEnvironment, DirectoriesComeInTheirOrder) {
  const char* names[] = {"RA", "QUICK", "PCB", "BBS"};
  std::vector<std::optional<std::string>> saved;
  for (const char* n : names) {
    const char* v = std::getenv(n);
    saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
  }
  ::setenv("BBS", "/bbs", 1);
  ::setenv("RA", "/ra", 1);
  ::setenv("QUICK", "", 1);
  ::unsetenv("PCB");
  EXPECT_EQ(drop_file_environment_dirs(), (std::vector<std::string>{"/ra", "/bbs"}));
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i]) {
      ::setenv(names[i], saved[i]->c_str(), 1);
    } else {
      ::unsetenv(names[i]);
    }
  }
}

// ---- loading ----

TEST_F(DropFileSearch, ExitInfoTakesTheNamesAndTimeOfTheDorInfoBesideIt) {
  make(m_bbs, "EXITINFO.BBS", exitinfo());
  make(m_bbs, "dorinfo1.def", with_line(dorinfo(), 12, "40"));
  auto loaded = load_drop_file(m_bbs.string(), 1, {}, m_cwd);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->location.format, Format::ExitInfoBbs);
  EXPECT_EQ(loaded->original, exitinfo());
  EXPECT_EQ(loaded->companion, m_bbs / "dorinfo1.def");
  EXPECT_EQ(loaded->info, with(exitinfo_info(), [](auto& i) {
              i.system_name = "THE LIGHTHOUSE BBS";
              i.sysop_name = "DANA WHITFIELD";
              i.time_left_minutes = 40;
            }));
  // Named on its own, it still finds its DORINFO.
  loaded = load_drop_file((m_bbs / "exitinfo.bbs").string(), 1, {}, m_cwd);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->info.system_name, "THE LIGHTHOUSE BBS");
}

TEST_F(DropFileSearch, AnUnusableFileGivesWayToTheNextInItsDirectoryOnly) {
  make(m_bbs, "DOOR32.SYS", "2\r\n6\r\n38400\r\nX\r\n1\r\n\r\n\r\n");  // no name at all
  make(m_bbs, "EXITINFO.BBS", exitinfo().substr(0, 300));              // truncated
  make(m_bbs, "DOOR.SYS", door_sys());
  make(m_cwd, "CHAIN.TXT", chain_txt());
  auto loaded = load_drop_file(m_bbs.string(), 2, {}, m_cwd);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->location.path, m_bbs / "DOOR.SYS");
  EXPECT_EQ(loaded->info, door_sys_info());
  // With nothing usable in the host's directory, another directory's file (which
  // may be another caller's) is not taken.
  fs::remove(m_bbs / "DOOR.SYS");
  EXPECT_FALSE(load_drop_file(m_bbs.string(), 2, {}, m_cwd).has_value());
  EXPECT_TRUE(load_drop_file("", 2, {}, m_cwd).has_value());
}

TEST_F(DropFileSearch, OversizedFilesAreNotRead) {
  std::string big = door_sys() + std::string(300 * 1024, ' ');
  make(m_bbs, "DOOR.SYS", big);
  EXPECT_FALSE(read_drop_file_bytes(m_bbs / "DOOR.SYS").has_value());
  EXPECT_FALSE(load_drop_file(m_bbs.string(), 1, {}, m_cwd).has_value());
}

// ---- the exit update ----

// Bytes that differ between two equal-sized images, as offsets.
std::vector<std::size_t> differing_offsets(const std::string& a, const std::string& b) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] != b[i]) out.push_back(i);
  }
  return out;
}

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
  };
  for (const auto& c : cases) {
    auto next = updated_drop_file_bytes(Format::DoorSys, c.original,
                                        {.time_left_seconds = c.seconds, .time_changed = true});
    ASSERT_TRUE(next.has_value()) << c.what;
    EXPECT_EQ(*next, c.expected) << c.what;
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
  EXPECT_FALSE(updated_drop_file_bytes(Format::DoorSys, crlf,
                                       {.time_left_seconds = 4380, .time_changed = true}));
  EXPECT_FALSE(updated_drop_file_bytes(Format::DoorSys, first_lines(crlf, 17),
                                       {.time_left_seconds = 100, .time_changed = true}));
  EXPECT_FALSE(updated_drop_file_bytes(Format::ExitInfoBbs, exitinfo(),
                                       {.time_left_seconds = 73 * 60 + 59, .time_changed = true}));
}

TEST(DropFileUpdateBytes, FormatsNoHostReadsBackAreLeftAlone) {
  for (const auto& s : k_samples) {
    if (s.format == Format::DoorSys || s.format == Format::ExitInfoBbs) continue;
    EXPECT_FALSE(updated_drop_file_bytes(s.format, sample(s.folder, s.file),
                                         {.time_left_seconds = 60, .time_changed = true}))
        << s.file;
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
    auto next = updated_drop_file_bytes(Format::ExitInfoBbs, c.original,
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

class DropFileExitUpdate : public ::testing::Test {
 protected:
  fs::path put(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
    fs::create_directories(m_dir);
    fs::path path = m_dir / name;
    write_file(path, bytes);
    ::chmod(path.c_str(), mode);
    return path;
  }
  std::vector<std::string> listing() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_dir))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir m_tmp;
  fs::path m_dir = m_tmp.path() / "node1";
  DropFileUpdate m_sysop_added_time{.time_left_seconds = 5400, .time_changed = true};
};

TEST_F(DropFileExitUpdate, DoorSysIsReplacedUnderItsOwnNameAndMode) {
  const std::string original = lf_only(door_sys());
  fs::path path = put("door.sys", original, 0640);
  ASSERT_EQ(update_drop_file(path, Format::DoorSys, original, m_sysop_added_time),
            DropFileUpdateStatus::Written);
  std::string expected = original;
  expected.replace(expected.find("\n4380\n73\n"), 9, "\n5400\n90\n");
  EXPECT_EQ(read_file(path), expected);
  EXPECT_EQ(listing(), std::vector<std::string>{"door.sys"});  // no temporary file left
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  auto reread = parse_drop_file(Format::DoorSys, read_file(path));
  ASSERT_TRUE(reread.has_value());
  EXPECT_EQ(reread->time_left_minutes, 90);
}

TEST_F(DropFileExitUpdate, ExitInfoIsRewrittenInPlace) {
  const std::string original = exitinfo();
  fs::path path = put("EXITINFO.BBS", original);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_EQ(update_drop_file(path, Format::ExitInfoBbs, original, m_sysop_added_time),
            DropFileUpdateStatus::Written);
  std::string now = read_file(path);
  ASSERT_EQ(now.size(), original.size());
  EXPECT_EQ(differing_offsets(original, now), (std::vector<std::size_t>{1293}));  // 73 -> 90
  EXPECT_EQ(static_cast<unsigned char>(now[1293]), 90);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(DropFileExitUpdate, FilesThatNeedNoChangeAreNotTouched) {
  struct Case {
    const char* name;
    Format format;
    std::string bytes;
    DropFileUpdate update;
  };
  DropFileUpdate clock_only{.time_left_seconds = 60, .time_changed = false};
  const Case cases[] = {
      {"DOOR.SYS", Format::DoorSys, door_sys(), clock_only},
      {"EXITINFO.BBS", Format::ExitInfoBbs, exitinfo(), clock_only},
      {"DOOR32.SYS", Format::Door32Sys, door32_sys(), m_sysop_added_time},
      {"DORINFO1.DEF", Format::DorInfoDef, dorinfo(), m_sysop_added_time},
      {"CHAIN.TXT", Format::ChainTxt, chain_txt(), m_sysop_added_time},
      {"CALLINFO.BBS", Format::CallInfoBbs, callinfo(), m_sysop_added_time},
      {"SFDOORS.DAT", Format::SfDoorsDat, sfdoors(), m_sysop_added_time},
  };
  for (const auto& c : cases) {
    fs::path path = put(c.name, c.bytes);
    auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(path, old_time);
    EXPECT_EQ(update_drop_file(path, c.format, c.bytes, c.update), DropFileUpdateStatus::Untouched)
        << c.name;
    EXPECT_EQ(read_file(path), c.bytes) << c.name;
    EXPECT_EQ(fs::last_write_time(path), old_time) << c.name;
  }
}

TEST_F(DropFileExitUpdate, AFileChangedSinceTheStartIsLeftAsItIs) {
  const std::string original = door_sys();
  const std::string rewritten = with_line(original, 10, "Somebody Else");
  for (Format format : {Format::DoorSys, Format::ExitInfoBbs}) {
    std::string start = format == Format::DoorSys ? original : exitinfo();
    std::string now = format == Format::DoorSys ? rewritten : exitinfo().substr(0, 2000);
    fs::path path = put(format == Format::DoorSys ? "DOOR.SYS" : "EXITINFO.BBS", now);
    EXPECT_EQ(update_drop_file(path, format, start, m_sysop_added_time),
              DropFileUpdateStatus::Changed);
    EXPECT_EQ(read_file(path), now);
  }
}

TEST_F(DropFileExitUpdate, AVanishedFileIsNotCreated) {
  fs::create_directories(m_dir);
  for (Format format : {Format::DoorSys, Format::ExitInfoBbs}) {
    std::string start = format == Format::DoorSys ? door_sys() : exitinfo();
    fs::path path = m_dir / "gone";
    EXPECT_EQ(update_drop_file(path, format, start, m_sysop_added_time),
              DropFileUpdateStatus::Failed);
    EXPECT_FALSE(fs::exists(path));
  }
  EXPECT_TRUE(listing().empty());
}

// ---- into the control record ----

TEST(ApplyDropFile, FillsTheControlRecord) {
  DoorControl control;
  control.ansi = true;  // the command line's default
  std::snprintf(control.location, sizeof control.location, "%s", "From -LOCATION");
  std::snprintf(control.system_name, sizeof control.system_name, "%s", "From -BBSNAME");
  apply_drop_file(*parse_drop_file(Format::DorInfoDef, dorinfo()), control);
  EXPECT_STREQ(control.user_name, "DANA WHITFIELD");
  EXPECT_STREQ(control.location, "DULUTH, MN");
  EXPECT_STREQ(control.sysop_name, "DANA WHITFIELD");
  EXPECT_STREQ(control.system_name, "THE LIGHTHOUSE BBS");
  EXPECT_EQ(control.security_level, 255);
  EXPECT_EQ(control.time_left_minutes, 120);
  EXPECT_TRUE(control.local_mode);
  EXPECT_EQ(control.bps, 0);
  EXPECT_EQ(control.port, -1);

  DoorControl remote;
  remote.ansi = true;
  remote.port = 3;
  remote.port_given = true;  // -P wins over the drop file
  std::snprintf(remote.system_name, sizeof remote.system_name, "%s", "From -BBSNAME");
  apply_drop_file(*parse_drop_file(Format::Door32Sys, with_line(door32_sys(), 10, "0")), remote);
  EXPECT_STREQ(remote.user_name, "Walter Hensley");
  EXPECT_STREQ(remote.sysop_name, "Sysop");           // the file names none
  EXPECT_STREQ(remote.system_name, "From -BBSNAME");  // nor a BBS
  EXPECT_FALSE(remote.ansi);
  EXPECT_FALSE(remote.local_mode);
  EXPECT_EQ(remote.port, 3);
  EXPECT_EQ(remote.bps, 38400);
  EXPECT_EQ(remote.node, 0);  // the node stays as the kit resolved it

  DoorControl full_names;
  DropFileInfo longest{.user_name = std::string(35, 'U'),
                       .location = std::string(25, 'L'),
                       .sysop_name = std::string(39, 'S'),
                       .system_name = std::string(39, 'B')};
  apply_drop_file(longest, full_names);
  EXPECT_EQ(std::string(full_names.user_name), longest.user_name);
  EXPECT_EQ(std::string(full_names.location), longest.location);
  EXPECT_EQ(std::string(full_names.sysop_name), longest.sysop_name);
  EXPECT_EQ(std::string(full_names.system_name), longest.system_name);
}

}  // namespace
}  // namespace plebix::kit
