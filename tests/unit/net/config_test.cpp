/*
 * Feeds configuration text and argument lists to the two parsers and checks the values, errors and
 * warnings that come back. Both return an optional result beside their error text, so a test first
 * asserts that the result is there and then reads it. No file is opened; the texts stand in the
 * tests.
 */
#include "net/config.h"

#include <gtest/gtest.h>

#include "net/options.h"

namespace plebix::net {
namespace {

TEST(NetConfig, KeywordsInTheDoorsStyle) {
  // The text mixes both line endings, a tab and several blanks before values, keywords in
  // different case and comments after a semicolon.
  const auto r = parse_net_config(
      "; plbnet\r\n"
      "doordir /bbs/doors/plebix\r\n"
      "ADDRESS   2:999/1@testnet   ; this board\r\n"
      "BoardName\tBoard A\r\n"
      "AreaPath /var/spool/ftn/polls\n"
      "AreaFormat jam\n"
      "Share None\n"
      "AcceptFrom 2:999/2, 2:999/3\n"
      "AcceptFrom 2:999/4\n"
      "AcceptWithdrawals yes\n"
      "Charset UTF-8\n"
      "Colour blue\n");
  ASSERT_TRUE(r.config) << (r.errors.empty() ? "" : r.errors[0]);
  const NetConfig& c = *r.config;
  EXPECT_EQ(c.door_dir, "/bbs/doors/plebix");
  EXPECT_EQ(full_form(c.address), "2:999/1@testnet");
  EXPECT_EQ(c.board_name, "Board A");
  EXPECT_EQ(c.area_path, "/var/spool/ftn/polls");
  EXPECT_EQ(c.area_format, AreaFormat::Jam);
  EXPECT_EQ(c.share, ShareMode::None);
  // Naming an address ends the default of accepting all boards. A second AcceptFrom line adds to
  // the first: 2:999/4 is accepted beside 2:999/3.
  EXPECT_FALSE(c.accept_all);
  EXPECT_TRUE(c.accepts("2:999/3"));
  EXPECT_TRUE(c.accepts("2:999/4"));
  EXPECT_FALSE(c.accepts("2:999/5"));
  EXPECT_TRUE(c.accept_withdrawals);
  EXPECT_EQ(c.charset, Charset::Utf8);
  // An unknown keyword is a warning and the configuration still stands. The warning names it in
  // capitals, however it was typed.
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_NE(r.warnings[0].find("COLOUR"), std::string::npos);
}

TEST(NetConfig, DefaultsAndWhatIsNeeded) {
  // These three keywords are the ones that must be present, as the first three wrong texts below
  // show by leaving out one at a time.
  const auto r = parse_net_config("Address 2:999/1\nBoardName B\nAreaPath /a\n");
  ASSERT_TRUE(r.config);
  EXPECT_EQ(r.config->door_dir, ".");
  EXPECT_EQ(r.config->area_format, AreaFormat::Msg);
  EXPECT_EQ(r.config->share, ShareMode::New);
  EXPECT_TRUE(r.config->accept_all);
  EXPECT_FALSE(r.config->accept_withdrawals);
  EXPECT_EQ(r.config->log_file, "PLBNET.LOG");
  const struct {
    const char* text;
    const char* error;
  } wrong[] = {
      {"BoardName B\nAreaPath /a\n", "no Address"},
      {"Address 2:999/1\nBoardName B\n", "no AreaPath"},
      {"Address 2:999/1\nAreaPath /a\n", "no BoardName"},
      {"Address 999/1\nBoardName B\nAreaPath /a\n", "no FTN address"},
      {"Address 2:999/1\nBoardName B\nAreaPath /a\nAreaFormat Squish\n", "MSG or JAM"},
      {"Address 2:999/1\nBoardName B\nAreaPath /a\nAcceptFrom everybody\n", "AcceptFrom holds no address"},
      {"Address 2:999/1\nBoardName B\nAreaPath /a\nAcceptWithdrawals maybe\n", "Yes or No"},
  };
  for (const auto& w : wrong) {
    const auto bad = parse_net_config(w.text);
    EXPECT_FALSE(bad.config) << w.text;
    ASSERT_FALSE(bad.errors.empty()) << w.text;
    bool found = false;
    // The wanted words may be in any of the errors, so the test does not depend on how many there
    // are or on their order.
    for (const auto& e : bad.errors) found = found || e.find(w.error) != std::string::npos;
    EXPECT_TRUE(found) << w.text << ": " << bad.errors[0];
  }
}

TEST(NetOptions, CommandsNumbersAndOptions) {
  // Puts the program's name first, as main gets it. The pointers are to string literals, so they
  // outlive the vector that is gone when the lambda returns.
  const auto parse = [](std::initializer_list<const char*> args) {
    std::vector<const char*> argv = {"plbnet"};
    argv.insert(argv.end(), args);
    return parse_options(static_cast<int>(argv.size()), argv.data());
  };
  // Commands and options are matched without regard to case, and an option may have one dash or
  // two.
  auto r = parse({"RUN", "--Config", "x.cfg", "-wait", "5"});
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_EQ(r.options->command, Command::Run);
  EXPECT_EQ(r.options->config_file, "x.cfg");
  EXPECT_EQ(r.options->wait_seconds, 5);
  r = parse({"share", "12"});
  ASSERT_TRUE(r.options);
  EXPECT_EQ(r.options->command, Command::Share);
  EXPECT_EQ(r.options->record, 12);
  EXPECT_TRUE(parse({"-version"}).options->version);
  // Among these, 701 is one more than the 700 records of a full question file, "now" is a stray
  // word and the last -config lacks its value.
  for (const auto& bad : std::vector<std::vector<const char*>>{
           {}, {"send"}, {"share"}, {"share", "0"}, {"share", "701"}, {"withdraw", "x"}, {"run", "now"},
           {"run", "-wait", "3601"}, {"run", "-config"}, {"run", "-nope"}}) {
    // The argument list is built by hand here because the lambda above takes an initializer list,
    // which cannot be made from a vector.
    std::vector<const char*> argv = {"plbnet"};
    argv.insert(argv.end(), bad.begin(), bad.end());
    const auto p = parse_options(static_cast<int>(argv.size()), argv.data());
    EXPECT_FALSE(p.options) << (bad.empty() ? "(nothing)" : bad[0]);
    EXPECT_FALSE(p.error.empty());
  }
}

}  // namespace
}  // namespace plebix::net
