/*
 * Runs the DropFileVariants suite over altered CHAIN.TXT texts, covering local calls, odd values,
 * and files shorter or longer than the base text. Each expectation is chain_info() with just the
 * fields that the edit should affect changed; plain base means the edit must make no difference.
 */
#include "door/text/drop_files/drop_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/text/drop_files/drop_file_cases.h"

// CHAIN.TXT.

namespace plebix::test {
namespace {

std::vector<Variant> chain_variants() {
  const std::string s = chain_txt();
  auto base = chain_info();
  return {
      {"Chain_30Lines", DropFileFormat::ChainTxt, first_lines(s, 30), base},
      {"Chain_37LinesOfWwiv5", DropFileFormat::ChainTxt, s + "N\r\nN\r\nN\r\n0\r\n0\r\n", base},
      {"Chain_LocalConsole", DropFileFormat::ChainTxt, with_line(with_line(s, 15, "0"), 20, "KB"),
       with(base,
            [](auto& i) {
              i.local = true;
              i.bps = 0;
            })},
      {"Chain_UnknownRemoteFlagKeyboardRate", DropFileFormat::ChainTxt,
       with_line(with_line(s, 15, "?"), 20, "KB"),
       with(base,
            [](auto& i) {
              i.local = true;
              i.bps = 0;
            })},
      {"Chain_FractionOfSeconds", DropFileFormat::ChainTxt, with_line(s, 16, "2225.78"),
       with(base,
            [](auto& i) {
              // The fraction is dropped, not rounded: 2225.78 gives 2225 seconds, and 2225 / 60
              // gives 37 whole minutes.
              i.time_left_seconds = 2225;
              i.time_left_minutes = 37;
            })},
      {"Chain_AnsiUnknownValue", DropFileFormat::ChainTxt, with_line(s, 14, "maybe"),
       with(base, [](auto& i) { i.ansi = false; })},
      {"Chain_BlankRealNameTakesTheAlias", DropFileFormat::ChainTxt, with_line(s, 3, ""),
       with(base, [](auto& i) { i.user_name = "NIGHTOWL"; })},
      {"Chain_Only11Lines", DropFileFormat::ChainTxt, first_lines(s, 11),
       with(base,
            [](auto& i) {
              i.ansi = false;
              i.time_left_minutes.reset();
              i.time_left_seconds.reset();
              i.port.reset();
              i.bps.reset();
              i.sysop_name = i.system_name = "";
            })},
      {"Chain_OverlongSystemName", DropFileFormat::ChainTxt, with_line(s, 22, k_long_name),
       with(base, [](auto& i) { i.system_name = k_long_name.substr(0, 39); })},
  };
}

// The prefix ChainTxt must stay unique among the instantiations of this suite.
INSTANTIATE_TEST_SUITE_P(ChainTxt, DropFileVariants, ::testing::ValuesIn(chain_variants()),
                         variant_name);

}  // namespace
}  // namespace plebix::test
