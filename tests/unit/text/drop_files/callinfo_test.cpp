#include "door/text/drop_files/drop_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/text/drop_files/drop_file_cases.h"

// CALLINFO.BBS.

namespace plebix::test {
namespace {

std::vector<Variant> callinfo_variants() {
  const std::string s = callinfo();
  auto base = callinfo_info();
  return {
      {"CallInfo_Local", DropFileFormat::CallInfoBbs,
       with_line(with_line(with_line(s, 2, "5"), 28, "LOCAL"), 29, "COM0"),
       with(base,
            [](auto& i) {
              // A local call expects a rate of 0 but no port at all, so the two fields are not
              // cleared in the same way.
              i.local = true;
              i.port.reset();
              i.bps = 0;
            })},
      {"CallInfo_LocalByBaudCodeInAShortFile", DropFileFormat::CallInfoBbs,
       first_lines(with_line(s, 2, "5"), 27),
       with(base,
            [](auto& i) {
              i.local = true;
              i.port.reset();
              i.bps = 0;
            })},
      {"CallInfo_Mono", DropFileFormat::CallInfoBbs, with_line(s, 6, "MONO"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"CallInfo_ColourLowerCase", DropFileFormat::CallInfoBbs, with_line(s, 6, "color"), base},
      {"CallInfo_ColourUnknown", DropFileFormat::CallInfoBbs, with_line(s, 6, "VT100"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"CallInfo_OtherRateCodeUsesPortRate", DropFileFormat::CallInfoBbs,
       with_line(with_line(s, 2, "7"), 31, "57600"), with(base, [](auto& i) { i.bps = 57600; })},
      {"CallInfo_BlankPlaceAndBareComNumber", DropFileFormat::CallInfoBbs,
       with_line(with_line(s, 3, " "), 29, "2"),
       with(base,
            [](auto& i) {
              i.location = "";
              i.port = 1;
            })},
      {"CallInfo_WwivStopsAt31Lines", DropFileFormat::CallInfoBbs, first_lines(s, 31), base},
      {"CallInfo_NoName", DropFileFormat::CallInfoBbs, with_line(s, 1, ""), std::nullopt},
  };
}

INSTANTIATE_TEST_SUITE_P(CallInfoBbs, DropFileVariants, ::testing::ValuesIn(callinfo_variants()),
                         variant_name);

}  // namespace
}  // namespace plebix::test
