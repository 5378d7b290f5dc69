#include "door/text/drop_files/drop_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/text/drop_files/drop_file_cases.h"

// DORINFOx.DEF.

namespace plebix::test {
namespace {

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
      {"DorInfo_Remote", DropFileFormat::DorInfoDef, remote, remote_info},
      {"DorInfo_BareZeroPortIsLocal", DropFileFormat::DorInfoDef,
       with_line(with_line(s, 4, "0"), 5, "38400"), base},
      {"DorInfo_OneWordName", DropFileFormat::DorInfoDef, with_line(s, 8, ""),
       with(base, [](auto& i) { i.user_name = "DANA"; })},
      {"DorInfo_OneWordSysop", DropFileFormat::DorInfoDef, with_line(s, 3, "  "),
       with(base, [](auto& i) { i.sysop_name = "DANA"; })},
      {"DorInfo_Graphics2IsAnsiNotAvatar", DropFileFormat::DorInfoDef, with_line(s, 10, "2"), base},
      {"DorInfo_Graphics3IsRip", DropFileFormat::DorInfoDef, with_line(s, 10, "3"),
       with(base, [](auto& i) { i.rip = true; })},
      {"DorInfo_Graphics0", DropFileFormat::DorInfoDef, with_line(s, 10, "0"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"DorInfo_GraphicsUnknownNumber", DropFileFormat::DorInfoDef, with_line(s, 10, "9"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"DorInfo_PaddedNetworkLine", DropFileFormat::DorInfoDef, with_line(s, 6, " 0"), base},
      {"DorInfo_12LinesNoEndMarker", DropFileFormat::DorInfoDef, first_lines(s, 12), base},
      {"DorInfo_Only9Lines", DropFileFormat::DorInfoDef, first_lines(s, 9),
       with(base,
            [](auto& i) {
              i.ansi = false;
              i.security_level.reset();
              i.time_left_minutes.reset();
            })},
      {"DorInfo_ShiftedFileRefused", DropFileFormat::DorInfoDef, shifted, std::nullopt},
      {"DorInfo_TextOnGraphicsLineRefused", DropFileFormat::DorInfoDef, with_line(s, 10, "ANSI"),
       std::nullopt},
      {"DorInfo_NoCallerName", DropFileFormat::DorInfoDef, with_line(with_line(s, 7, ""), 8, ""),
       std::nullopt},
      {"DorInfo_OverlongNamePair", DropFileFormat::DorInfoDef,
       with_line(with_line(s, 7, "BARTHOLOMEW MAXIMILIAN"), 8, "FEATHERSTONEHAUGH-CHOLMONDELEY"),
       with(base, [](auto& i) { i.user_name = "BARTHOLOMEW MAXIMILIAN FEATHERSTONE"; })},
  };
}

INSTANTIATE_TEST_SUITE_P(DorInfoDef, DropFileVariants, ::testing::ValuesIn(dorinfo_variants()),
                         variant_name);

}  // namespace
}  // namespace plebix::test
