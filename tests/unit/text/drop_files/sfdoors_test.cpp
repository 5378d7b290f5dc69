/*
 * Builds variants of one SFDOORS.DAT text and hands them to the parameterised DropFileVariants
 * suite. Each row pairs an edited text with the expected info, which is the base info plus the
 * changes that edit should cause, so a new row needs both sides kept in step.
 */
#include "door/text/drop_files/drop_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/text/drop_files/drop_file_cases.h"

// SFDOORS.DAT.

namespace plebix::test {
namespace {

std::vector<Variant> sfdoors_variants() {
  const std::string s = sfdoors();
  auto base = sfdoors_info();
  // The overlong city is expected cut to 25 characters.
  return {
      {"SfDoors_Remote", DropFileFormat::SfDoorsDat, with_line(with_line(s, 5, "38400"), 6, "2"),
       with(base,
            [](auto& i) {
              // Port 2 in the text is expected as 1, because the info counts from zero.
              i.local = false;
              i.bps = 38400;
              i.port = 1;
            })},
      {"SfDoors_AnsiUnknownValue", DropFileFormat::SfDoorsDat, with_line(s, 10, "YESSIR"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"SfDoors_AnsiFalse", DropFileFormat::SfDoorsDat, with_line(s, 10, "false"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"SfDoors_Only11Lines", DropFileFormat::SfDoorsDat, first_lines(s, 11),
       with(base,
            [](auto& i) {
              // With the file cut short, the node has no value at all, while the location is an
              // empty string.
              i.node.reset();
              i.location = "";
            })},
      {"SfDoors_ExtraLinesIgnored", DropFileFormat::SfDoorsDat, s + "x\r\ny\r\n", base},
      {"SfDoors_OverlongCity", DropFileFormat::SfDoorsDat, with_line(s, 32, k_long_name),
       with(base, [](auto& i) { i.location = "Bartholomew Maximilian Fe"; })},
  };
}

INSTANTIATE_TEST_SUITE_P(SfDoorsDat, DropFileVariants, ::testing::ValuesIn(sfdoors_variants()),
                         variant_name);

}  // namespace
}  // namespace plebix::test
