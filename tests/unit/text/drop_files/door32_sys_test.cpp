#include "door/text/drop_files/drop_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/text/drop_files/drop_file_cases.h"

// DOOR32.SYS.

namespace plebix::test {
namespace {

std::vector<Variant> door32_variants() {
  const std::string s = door32_sys();
  auto base = door32_info();
  return {
      {"Door32_StdioDoorIsRemote", DropFileFormat::Door32Sys, with_line(with_line(s, 1, "0"), 2, "-1"),
       with(base,
            [](auto& i) {
              i.comm_type = 0;
              i.comm_handle = -1;
            })},
      {"Door32_TypeZeroAndRateZeroIsLocal", DropFileFormat::Door32Sys,
       with_line(with_line(with_line(s, 1, "0"), 2, "0"), 3, "0"),
       with(base,
            [](auto& i) {
              i.comm_type = 0;
              i.comm_handle = 0;
              i.local = true;
              i.bps = 0;
            })},
      {"Door32_Avatar", DropFileFormat::Door32Sys, with_line(s, 10, "2"),
       with(base, [](auto& i) { i.avatar = true; })},
      {"Door32_Rip", DropFileFormat::Door32Sys, with_line(s, 10, "3"),
       with(base, [](auto& i) { i.rip = true; })},
      {"Door32_MaxGraphics", DropFileFormat::Door32Sys, with_line(s, 10, "4"), base},
      {"Door32_Ascii", DropFileFormat::Door32Sys, with_line(s, 10, "0"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"Door32_UnknownEmulationNumber", DropFileFormat::Door32Sys, with_line(s, 10, "7"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"Door32_UnknownEmulationWord", DropFileFormat::Door32Sys, with_line(s, 10, "ANSI"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"Door32_SecondsWrittenAsMinutesKeptToADay", DropFileFormat::Door32Sys, with_line(s, 9, "4380"),
       with(base, [](auto& i) { i.time_left_minutes = 1440; })},
      {"Door32_BlankRealNameTakesTheAlias", DropFileFormat::Door32Sys, with_line(s, 6, ""),
       with(base, [](auto& i) { i.user_name = "Kestrel"; })},
      {"Door32_NoNames", DropFileFormat::Door32Sys, with_line(with_line(s, 6, ""), 7, " "), std::nullopt},
      {"Door32_Only7Lines", DropFileFormat::Door32Sys, first_lines(s, 7),
       with(base,
            [](auto& i) {
              i.security_level.reset();
              i.time_left_minutes.reset();
              i.ansi = false;
              i.node.reset();
            })},
      {"Door32_JunkHandle", DropFileFormat::Door32Sys, with_line(s, 2, "sock"),
       with(base, [](auto& i) { i.comm_handle = -1; })},
      {"Door32_OverlongAlias", DropFileFormat::Door32Sys, with_line(s, 7, k_long_name),
       with(base, [](auto& i) { i.alias = k_long_name.substr(0, 35); })},
  };
}

INSTANTIATE_TEST_SUITE_P(Door32Sys, DropFileVariants, ::testing::ValuesIn(door32_variants()),
                         variant_name);

}  // namespace
}  // namespace plebix::test
