/*
 * Feeds argument lists to the kit's command line parser as main would receive them, and checks the
 * exit code, the standard output and the control record. Help, version and a missing parameter end
 * the process through the kit's terminate hook, which the fixture replaces with an exception.
 * Otherwise the parse returns, with its values in the control record and in the kit's own record
 * of what was given.
 */
#include "door/kit/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "door/kit/kit.h"
#include "tests/support/session_fixture.h"

namespace plebix::kit {
namespace {

constexpr const char* k_door_help =
    "\nPLeBiX v3.0 \n\n-help  = this screen \n-local = local mode \n-reset = resets the door "
    "files \n\n";

// A fresh kit whose end of process is an exception carrying the exit code.
class DoorParseCommandLine : public ::testing::Test {
 protected:
  DoorParseCommandLine() {
    // Throwing keeps the parser from running on past the point where the process would have ended.
    m_kit->terminate = [](int code) { throw test::SessionEnded{code}; };
  }

  struct Run {
    int code;  // -1: the parse returned
    std::string output;
  };

  // Takes the arguments by value, because the parser gets writable pointers into these strings.
  // They are gone once this returns, so nothing that is checked later may point into them.
  Run parse(std::vector<std::string> args) {
    args.insert(args.begin(), "plebix");
    // Filled only after the program name is inserted, as the insert may move the strings. The
    // closing null matches main's argv and is not counted in the argc passed below.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Run run{-1, {}};
    ::testing::internal::CaptureStdout();
    // The exception is caught here so that the capture is ended on both ways out; gtest allows one
    // capture of standard output at a time.
    try {
      door_parse_command_line(static_cast<int>(args.size()), argv.data());
    } catch (const test::SessionEnded& ended) {
      run.code = ended.code;
    }
    run.output = ::testing::internal::GetCapturedStdout();
    return run;
  }

  DoorControl& control() { return m_kit->control; }

  ScopedKit m_kit;
};

TEST_F(DoorParseCommandLine, HelpPrintsTheHeadingAndTheDoorsTextAndEndsWithOne) {
  control().help_text = k_door_help;
  // Help is found in any letter case, with a dash or a slash, and after other options. In the last
  // list -N has no parameter, but -h stands before it and ends the parse first.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-help"}, {"plb1.cfg", "-local", "-HELP"}, {"-reset", "/?"}, {"-h", "-N"}}) {
    const Run run = parse(args);
    EXPECT_EQ(run.code, 1) << args.back();
    EXPECT_EQ(run.output, std::string("AVALIABLE COMMAND LINE OPTIONS ") + k_door_help) << args.back();
  }
}

TEST_F(DoorParseCommandLine, HelpWithoutADoorTextShowsTheKitsList) {
  const Run run = parse({"-?"});
  EXPECT_EQ(run.code, 1);
  // rfind with position 0 can match only at the start, which makes this a test for a prefix.
  EXPECT_EQ(run.output.rfind("AVALIABLE COMMAND LINE OPTIONS \n", 0), 0u) << run.output;
  EXPECT_NE(run.output.find("-LOCAL"), std::string::npos);
}

TEST_F(DoorParseCommandLine, VersionPrintsTheDoorsLineAndEndsWithZero) {
  control().help_text = k_door_help;
  control().version_text = "plebix 9.8.7\n";
  // The last list has version before help, and version wins; the check after the loop turns the
  // order round and gets help's code 1.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-version"}, {"plb1.cfg", "-local", "--VERSION"}, {"-reset", "/version", "-help"}}) {
    const Run run = parse(args);
    EXPECT_EQ(run.code, 0) << args.back();
    EXPECT_EQ(run.output, "plebix 9.8.7\n") << args.back();
  }
  // Help first: the help, and its code.
  EXPECT_EQ(parse({"-help", "-version"}).code, 1);
}

TEST_F(DoorParseCommandLine, VersionWithoutADoorLineShowsTheProgramName) {
  std::strcpy(control().program_name, "Some Door v1");
  const Run run = parse({"-VERSION"});
  EXPECT_EQ(run.code, 0);
  // The kit adds the line end to the program name, whereas version_text brings its own.
  EXPECT_EQ(run.output, "Some Door v1\n");
}

TEST_F(DoorParseCommandLine, MissingParameterNamesTheOptionAndEndsWithOne) {
  struct Case {
    std::vector<std::string> args;
    const char* output;
  };
  // The option is repeated as it was typed, slash and letter case included.
  const Case cases[] = {
      {{"plb1.cfg", "-N"}, "Missing parameter for option: -N\n"},
      {{"/node"}, "Missing parameter for option: /node\n"},
      {{"-local", "-UserName"}, "Missing parameter for option: -UserName\n"},
  };
  for (const auto& c : cases) {
    const Run run = parse(c.args);
    EXPECT_EQ(run.code, 1) << c.output;
    EXPECT_EQ(run.output, c.output);
  }
}

TEST_F(DoorParseCommandLine, OptionsFillTheControlRecord) {
  // Values of several words run on to the next option: "Jane" and "Caller" are joined by a space
  // and end at -TIMELEFT. Ports count from 0, so COM2 gives 1, and the address is read as
  // hexadecimal, so 2f8 gives 0x2F8, or 760.
  const Run run = parse({"plb1.cfg", "-local", "-B", "38400", "-P", "COM2", "-N", "3", "-USERNAME",
                         "Jane", "Caller", "-TIMELEFT", "45", "-G", "0", "-C", "other.cfg", "-D",
                         "/bbs/node3", "-LOCATION", "Springfield,", "IL", "-BBSNAME", "The", "Board",
                         "-SECURITY", "20", "-MAXTIME", "30", "-ADDRESS", "2f8", "-IRQ", "3",
                         "-NOFOSSIL", "-NOFIFO", "-SILENT", "-HANDLE", "9", "-CHARSET", "utf8"});
  EXPECT_EQ(run.code, -1);
  EXPECT_EQ(run.output, "");
  const DoorControl& c = control();
  EXPECT_TRUE(c.local_mode);
  EXPECT_EQ(c.bps, 38400);
  EXPECT_TRUE(c.bps_given);
  EXPECT_EQ(c.port, 1);
  EXPECT_TRUE(c.port_given);
  EXPECT_EQ(c.node, 3);
  EXPECT_STREQ(c.user_name, "Jane Caller");
  EXPECT_EQ(c.time_left_minutes, 45);
  EXPECT_FALSE(c.ansi);
  ASSERT_NE(c.config_file_name, nullptr);
  EXPECT_STREQ(c.config_file_name, "other.cfg");
  EXPECT_STREQ(c.drop_file_path, "/bbs/node3");
  EXPECT_STREQ(c.location, "Springfield, IL");
  EXPECT_STREQ(c.system_name, "The Board");
  EXPECT_EQ(c.security_level, 20);
  EXPECT_EQ(c.max_door_time, 30);
  EXPECT_EQ(c.uart_address, 0x2F8u);
  EXPECT_EQ(c.uart_irq, 3);
  EXPECT_TRUE(c.no_fossil);
  EXPECT_TRUE(c.no_fifo);
  EXPECT_TRUE(c.silent);
  EXPECT_EQ(c.handle, 9);
  EXPECT_EQ(c.charset, text::CharsetSetting::Utf8);
  EXPECT_EQ(kit_command_line().node, 3);
}

TEST_F(DoorParseCommandLine, DefaultsComeFirstAndUngivenFieldsStayAlone) {
  DoorControl& c = control();
  // The fields start with values unlike the defaults, to tell the two kinds apart: ansi and the
  // time left are reset to true and 60, while the node, the names and the path stay.
  c.ansi = false;
  c.time_left_minutes = 5;
  c.node = 7;
  std::strcpy(c.user_name, "Before");
  std::strcpy(c.drop_file_path, "/kept");
  const char* door_name = "PLB31.CFG";
  c.config_file_name = door_name;
  const Run run = parse({"plb1.cfg"});
  EXPECT_EQ(run.code, -1);
  EXPECT_TRUE(c.ansi);
  EXPECT_EQ(c.time_left_minutes, 60);
  EXPECT_EQ(c.node, 7);
  // The control record still says node 7, so only this empty value shows that no node was given.
  EXPECT_FALSE(kit_command_line().node.has_value());
  EXPECT_EQ(c.port, -1);
  EXPECT_FALSE(c.port_given);
  EXPECT_FALSE(c.bps_given);
  EXPECT_FALSE(c.local_mode);
  EXPECT_STREQ(c.user_name, "Before");
  EXPECT_STREQ(c.drop_file_path, "/kept");
  // Compares the pointers, not the text: without -C the door's own pointer must stay in place.
  EXPECT_EQ(c.config_file_name, door_name);
  EXPECT_EQ(c.charset, text::CharsetSetting::Auto);
  EXPECT_STREQ(kit_command_line_config_name(), "");
}

TEST_F(DoorParseCommandLine, LongValuesFitTheirFields) {
  const std::string long_config(120, 'c');
  const std::string long_path(120, 'd');
  const Run run = parse({"-C", long_config, "-D", long_path, "-USERNAME", std::string(60, 'u')});
  EXPECT_EQ(run.code, -1);
  // Values that are too long are cut, not refused: 120 characters to 79 here, 120 to 59 for the
  // path and 60 to 35 for the user name.
  EXPECT_EQ(std::string(kit_command_line_config_name()), long_config.substr(0, 79));
  // The record points at the kit's copy of the name, which outlives the argument strings.
  EXPECT_EQ(control().config_file_name, kit_command_line_config_name());
  EXPECT_EQ(std::string(control().drop_file_path), long_path.substr(0, 59));
  EXPECT_EQ(std::string(control().user_name), std::string(35, 'u'));
}

TEST_F(DoorParseCommandLine, NoArgumentsAtAll) {
  char* argv[] = {nullptr};
  // Neither an empty list nor a null argv with a count of 3 may end the session or be read
  // through, and the defaults are still set.
  EXPECT_NO_THROW(door_parse_command_line(0, argv));
  EXPECT_NO_THROW(door_parse_command_line(3, nullptr));
  EXPECT_TRUE(control().ansi);
}

}  // namespace
}  // namespace plebix::kit
