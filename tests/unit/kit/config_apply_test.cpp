/*
 * Checks how parsed configuration text ends up in the door's control record. The settings go in
 * twice: apply_config_before_drop_file runs over what the command line left, a drop file then
 * fills in its own values, and apply_config_after_drop_file puts back the settings that must win
 * over it. DoorControl carries the values through these steps, with ConfigState passed along
 * beside it for results such as the personality and for the way back to the start directory.
 * Further tests cover the neighbouring steps: resolving the node, limiting the time left,
 * collecting read options from the environment, forwarding keywords to a hook and taking values
 * from a custom drop file.
 */
#include "door/kit/config_apply.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/session_fixture.h"

namespace plebix::kit {
namespace {

// The text is parsed straight from memory. The weekday decides which paging line counts, and 0 is
// Sunday, so a test that leaves it out gets SundayPagingHours.
text::ConfigSettings settings_of(const std::string& text, int weekday = 0) {
  text::ConfigReadOptions options;
  options.weekday = weekday;
  return text::read_config_text(text, options);
}

// What a standard drop file would have filled in between the two steps.
void fill_as_drop_file(DoorControl& control) {
  std::strcpy(control.sysop_name, "Drop Sysop");
  std::strcpy(control.system_name, "Drop BBS");
  std::strcpy(control.user_name, "A Caller");
  control.port = 2;
  control.page_duration = 10;
  // A fresh record already reads 200 in the test below, so a case that expects 200 shows that the
  // configuration left the field alone, not that this line ran.
  control.inactivity_seconds = 200;
  control.time_left_minutes = 45;
}

TEST(ConfigApply, KeywordsReplaceCommandLineValuesBeforeTheDropFile) {
  DoorControl control;
  // As the command line left it.
  control.node = 3;
  // BBSDir goes into a field of its own, so this path must still be here after the keywords have
  // been applied.
  std::strcpy(control.drop_file_path, "/from/command/line");
  control.max_door_time = 60;
  control.uart_address = 0x3F8;
  control.uart_irq = 4;
  std::strcpy(control.log_file_name, "PLB31.LOG");
  control.charset = text::CharsetSetting::Utf8;
  ConfigState state;
  apply_config_before_drop_file(settings_of("Node 2\n"
                                            "BBSDir /bbs/node2\n"
                                            "DoorDir /doors/plebix/\n"
                                            "LogFileName node2.log\n"
                                            "DisableLogging\n"
                                            "MaximumDoorTime 30\n"
                                            "SwappingDisable\nSwappingNoEMS\nSwappingDir /tmp\n"
                                            "LockedBPS 38400\n"
                                            "SerialPort 1\n"
                                            "ChatUserColour bright green\n"
                                            "ChatSysopColour black\n"
                                            "PagePromptColour yellow on blue\n"
                                            "FileListSizeColour cyan\n"
                                            "PopupMenuKeyColour black\n"
                                            "Personality Wildcat\n"
                                            "NoFossil\nNoFIFO\n"
                                            "PortAddress 2e8h\nPortIRQ 3\n"
                                            "ReceiveBuffer 4096\nTransmitBuffer 2048\n"
                                            "LocalMode No\n"
                                            "FIFOTriggerSize 14\n"
                                            "DisableDTR ATZ\nNoDTRDisable\n"
                                            "Charset CP437\n"
                                            "PageCommand wall \"a page\"\n"),
                                control, state);
  // Node 2 replaces the 3 set above. From here on each check pairs with one keyword of the text,
  // and fields that were filled beforehand prove replacement, not just filling.
  EXPECT_EQ(control.node, 2);
  EXPECT_STREQ(control.bbs_dir, "/bbs/node2");
  EXPECT_STREQ(control.drop_file_path, "/from/command/line");  // searched first
  // The trailing slash of the configured value is dropped.
  EXPECT_STREQ(control.door_dir, "/doors/plebix");
  EXPECT_STREQ(control.log_file_name, "node2.log");
  EXPECT_TRUE(control.logging_disabled);
  EXPECT_EQ(control.max_door_time, 30);
  EXPECT_TRUE(control.swapping_disabled);
  EXPECT_TRUE(control.swapping_no_ems);
  EXPECT_STREQ(control.swapping_dir, "/tmp");
  EXPECT_EQ(control.locked_bps, 38400);
  EXPECT_EQ(control.port, 1);
  // Colour names become PC text attributes: green is 2 and bright adds 8, which gives 10.
  EXPECT_EQ(control.chat_user_colour, 10);
  // Black would be attribute 0, but the field ends up as 12, so black is not stored as a chat
  // colour.
  EXPECT_EQ(control.chat_sysop_colour, 12);
  // The background goes into the high four bits: blue is 1 and plain yellow is 6, so 1 * 16 + 6 =
  // 0x16.
  EXPECT_EQ(control.page_prompt_colour, 0x16);
  // Cyan is 3. The whole array is compared, so a write to a neighbouring entry would fail here
  // too.
  EXPECT_EQ(state.file_list_colours, (std::array<std::uint8_t, 5>{15, 14, 3, 3, 12}));
  // No entry is 0 although the keyword asks for black.
  EXPECT_EQ(state.popup_menu_colours,
            (std::array<std::uint8_t, 6>{0x74, 0x70, 0x70, 0x7F, 0x07, 0x0F}));
  EXPECT_EQ(state.personality, "Wildcat");
  EXPECT_TRUE(control.no_fossil);
  EXPECT_TRUE(control.no_fifo);
  // The trailing h marks the value as hexadecimal: 2e8h is 0x2E8, in place of the command line's
  // 0x3F8.
  EXPECT_EQ(control.uart_address, 0x2E8u);
  EXPECT_EQ(control.uart_irq, 3);
  EXPECT_EQ(control.receive_buffer, 4096u);
  EXPECT_EQ(control.transmit_buffer, 2048u);
  // The keyword itself switches local mode on; the No after it does not switch it off.
  EXPECT_TRUE(control.local_mode);
  EXPECT_EQ(control.fifo_trigger, 14);
  // In the FIFO control register of a 16550 UART the two top bits select the trigger level, 11
  // being 14 bytes, and bit 0 enables the FIFOs: 0xC0 + 0x01 = 0xC1.
  EXPECT_EQ(state.fifo_control, 0xC1);
  EXPECT_EQ(state.disable_dtr, "ATZ");
  EXPECT_TRUE(state.no_dtr_disable);
  // A host that translates for the caller is told so once for the node.
  EXPECT_EQ(control.charset, text::CharsetSetting::Cp437);
  // The quotes belong to the command and must survive the parsing.
  EXPECT_EQ(state.page_command, "wall \"a page\"");
}

TEST(ConfigApply, SettingsKeptAsideWaitForTheDropFile) {
  const text::ConfigSettings s = settings_of(
      "SundayPagingHours 10:00 12:00\nInactivityTimeout 300\nSysopName Cfg Sysop\n"
      "SystemName Cfg BBS\nPageDuration 20\nSerialPort 0\n");
  DoorControl control;
  ConfigState state;
  apply_config_before_drop_file(s, control, state);
  // Times of day are minutes after midnight. 480 is 8:00, so the 10:00 of the configuration has
  // not been applied yet.
  EXPECT_EQ(control.paging_today.start, 480);
  EXPECT_EQ(control.inactivity_seconds, 200);
  EXPECT_STREQ(control.sysop_name, "");
  EXPECT_STREQ(control.system_name, "");
  // Compared with a fresh record, so this check holds whatever the default is.
  EXPECT_EQ(control.page_duration, DoorControl{}.page_duration);

  fill_as_drop_file(control);
  ASSERT_TRUE(apply_config_after_drop_file(s, control, state).ok);
  // 10:00 is 10 * 60 = 600 and 12:00 is 720.
  EXPECT_EQ(control.paging_today.start, 600);
  EXPECT_EQ(control.paging_today.end, 720);
  EXPECT_EQ(control.inactivity_seconds, 300);
  EXPECT_STREQ(control.sysop_name, "Cfg Sysop");
  EXPECT_STREQ(control.system_name, "Cfg BBS");
  EXPECT_EQ(control.page_duration, 20);
  EXPECT_EQ(control.port, 0);  // SerialPort wins over the drop file's port too
  // No keyword here names the caller, so the second step must leave the drop file's name in place.
  EXPECT_STREQ(control.user_name, "A Caller");
}

TEST(ConfigApply, AfterTheDropFileEdgeValues) {
  struct Case {
    const char* config;
    int inactivity;
    const char* sysop;
    const char* system;
  };
  // The timeout is read as a signed 16-bit number and used if it is above zero. 65636 wraps to
  // 65636 - 65536 = 100 and is taken, while 40000 wraps to -25536 and leaves the drop file's 200,
  // as 0 and a bare keyword do. A bare SysopName or SystemName does count, and empties the name.
  const Case cases[] = {
      {"", 200, "Drop Sysop", "Drop BBS"},
      {"InactivityTimeout 0\n", 200, "Drop Sysop", "Drop BBS"},
      {"InactivityTimeout\n", 200, "Drop Sysop", "Drop BBS"},
      {"InactivityTimeout 40000\n", 200, "Drop Sysop", "Drop BBS"},
      {"InactivityTimeout 32767\n", 32767, "Drop Sysop", "Drop BBS"},
      {"InactivityTimeout 65636\n", 100, "Drop Sysop", "Drop BBS"},  // 16 bits
      {"SysopName\n", 200, "", "Drop BBS"},
      {"SystemName\n", 200, "Drop Sysop", ""},
  };
  for (const Case& c : cases) {
    // One parse serves both steps, as the second one needs settings that the first one passed
    // over.
    const text::ConfigSettings s = settings_of(c.config);
    DoorControl control;
    ConfigState state;
    apply_config_before_drop_file(s, control, state);
    fill_as_drop_file(control);
    ASSERT_TRUE(apply_config_after_drop_file(s, control, state).ok) << c.config;
    EXPECT_EQ(control.inactivity_seconds, c.inactivity) << c.config;
    EXPECT_STREQ(control.sysop_name, c.sysop) << c.config;
    EXPECT_STREQ(control.system_name, c.system) << c.config;
  }
}

TEST(ConfigApply, OnlyTheSessionWeekdaysPagingLineIsUsed) {
  const std::string config = "SundayPagingHours 9:00 10:00\nMondayPagingHours 22:00 6:00\n";
  // The 22:00 to 6:00 window is stored as 1320 to 360, with the end below the start, and is not
  // reordered. Weekday 2 has no line of its own and keeps 480 to 1320, which is 8:00 to 22:00.
  for (const auto& [weekday, start, end] :
       {std::tuple{0, 540, 600}, std::tuple{1, 1320, 360}, std::tuple{2, 480, 1320}}) {
    const text::ConfigSettings s = settings_of(config, weekday);
    DoorControl control;
    ConfigState state;
    ASSERT_TRUE(apply_config_after_drop_file(s, control, state).ok);
    EXPECT_EQ(control.paging_today.start, start) << weekday;
    EXPECT_EQ(control.paging_today.end, end) << weekday;
  }
}

TEST(ConfigApply, MaximumDoorTime) {
  struct Case {
    const char* value;
    int time_left;
    int expected_left;
    int cut_off;
  };
  // Limits from 1 to 1440 minutes count; 0, an empty value and anything above 1440 mean no limit.
  // With 30 and 45 minutes left, 15 are cut off. With 2000 the result stays 45 and not 10, so even
  // a value out of range replaces the earlier limit.
  const Case cases[] = {
      {"0", 45, 45, 0},        {"2000", 45, 45, 0}, {"30", 45, 30, 15},
      {"30", 20, 20, 0},       {"30", 30, 30, 0},   {"1440", 2000, 1440, 560},
      {"1441", 2000, 2000, 0}, {"", 45, 45, 0},     {"1", 45, 1, 44},
  };
  for (const Case& c : cases) {
    DoorControl control;
    control.max_door_time = 10;  // as a -MAXTIME option left it: the keyword replaces it
    ConfigState state;
    apply_config_before_drop_file(settings_of(std::string("MaximumDoorTime ") + c.value), control,
                                  state);
    // Set after the configuration, because the limit works on the time the drop file gives.
    control.time_left_minutes = c.time_left;
    EXPECT_EQ(limit_to_maximum_door_time(control), c.cut_off) << c.value;
    EXPECT_EQ(control.time_left_minutes, c.expected_left) << c.value;
  }
}

TEST(ConfigApply, ALockedRateOfZeroIsNotLocked) {
  // A rate of 1 stands for not locked, so 0 and a bare keyword both end up as 1. The L suffixes
  // give all the pairs one type, which the braced list needs.
  for (const auto& [line, bps] :
       {std::pair{"LockedBPS 0", 1L}, std::pair{"LockedBPS", 1L}, std::pair{"LockedBPS 1", 1L},
        std::pair{"LockedBPS 57600", 57600L}}) {
    DoorControl control;
    ConfigState state;
    apply_config_before_drop_file(settings_of(line), control, state);
    EXPECT_EQ(control.locked_bps, bps) << line;
  }
}

TEST(ConfigApply, ResolvesTheNode) {
  struct Case {
    const char* config;
    int command_line_node;
    const char* task;
    int expected;
  };
  // The task value wins over the Node keyword, which wins over the command line. An empty task
  // counts as unset, so "Node 2" with "" gives 2. A result of 0 from any of them becomes node 1:
  // "Node 0" first replaces the 4 and then turns into 1.
  const Case cases[] = {
      {"", 0, nullptr, 1}, {"", 4, nullptr, 4},  {"Node 2", 4, nullptr, 2}, {"Node 2", 4, "7", 7},
      {"", 0, "7", 7},     {"Node 2", 4, "", 2}, {"Node 0", 4, nullptr, 1}, {"", 0, "0", 1},
  };
  for (const Case& c : cases) {
    DoorControl control;
    control.node = c.command_line_node;
    ConfigState state;
    apply_config_before_drop_file(settings_of(c.config), control, state);
    resolve_node(control, c.task);
    EXPECT_EQ(control.node, c.expected) << c.config << " / " << (c.task ? c.task : "(unset)");
  }
}

TEST(ConfigApply, ReadOptionsComeFromTheCommandLineAndTheEnvironment) {
  // An empty optional means the variable was unset, which must be restored differently from one
  // set to an empty string.
  struct SavedVariable {
    std::string name;
    std::optional<std::string> value;
  };
  std::vector<SavedVariable> saved;
  for (const char* name : {"RA", "QUICK", "PCB", "BBS"}) {
    const char* v = std::getenv(name);
    saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
  }
  ::setenv("RA", "/ra", 1);
  ::setenv("QUICK", "", 1);
  ::unsetenv("PCB");
  ::setenv("BBS", "/bbs", 1);
  DoorControl control;
  control.local_mode = true;
  std::strcpy(control.drop_file_path, "/drop");
  // The environment is read during this call, so the variables can be put back before the results
  // are checked.
  text::ConfigReadOptions options = config_read_options(control, 5);
  for (const SavedVariable& v : saved) {
    if (v.value)
      ::setenv(v.name.c_str(), v.value->c_str(), 1);
    else
      ::unsetenv(v.name.c_str());
  }
  EXPECT_EQ(options.weekday, 5);
  EXPECT_TRUE(options.local_mode);
  EXPECT_EQ(options.drop_path, "/drop");
  // QUICK is empty and PCB is unset, so neither adds a directory. The drop file path is handed
  // over separately and is not in this list.
  EXPECT_EQ(options.search_dirs, (std::vector<std::string>{"/ra", "/bbs"}));
}

// A global, because the hook is a plain function without a context argument. The test clears it
// first, so that repeated runs in one process start empty.
std::vector<std::pair<std::string, std::string>> g_hook_calls;
void recording_hook(const char* keyword, const char* value) {
  g_hook_calls.emplace_back(keyword, value);
}

TEST(ConfigApply, KeywordLinesReachTheDoorsHook) {
  g_hook_calls.clear();
  DoorControl control;
  (void)text::read_config_text("Node 1\nNode 2\n", {},
                               forward_to_keyword_hook(control));  // no hook
  control.custom_keyword_hook = recording_hook;
  (void)text::read_config_text("viewunanswered Yes\nAllowAdd no ;x\n", {},
                               forward_to_keyword_hook(control));
  // The keyword arrives in upper case and the value as it was typed, without the comment after the
  // semicolon or the space before it. The Node lines left no entry, since no hook was set when
  // they were read.
  EXPECT_EQ(g_hook_calls, (std::vector<std::pair<std::string, std::string>>{
                              {"VIEWUNANSWERED", "Yes"}, {"ALLOWADD", "no"}}));
}

TEST(ConfigApply, CustomDropFileValuesStandInForTheDropFile) {
  test::TempDir dir;
  test::write_file(dir / "caller.txt", "ann LEE\n2\n90\n1\nleeds\n");
  // Each CustomFileLine names the next line of the file in turn: "ann LEE" is the user name, 2 the
  // port, 90 the minutes, 1 the AVATAR flag and "leeds" the city.
  const text::ConfigSettings s = settings_of(
      "CustomFileName caller.txt\nCustomFileLine UserName\nCustomFileLine ComPort\n"
      "CustomFileLine MinutesLeft\nCustomFileLine AVATAR\nCustomFileLine City\n"
      "SysopName Cfg Sysop\nPageDuration 20\n");
  // Stops the test if caller.txt was not found and read, as the checks below would then say
  // nothing.
  ASSERT_TRUE(s.custom.used);
  DoorControl control;
  control.time_left_minutes = 60;  // the command line's default
  ConfigState state;
  apply_config_before_drop_file(s, control, state);
  apply_custom_drop_file(s.custom, control, state);
  EXPECT_STREQ(control.user_name, "Ann Lee");
  // Ports count from zero in the record, so ComPort 2 becomes 1.
  EXPECT_EQ(control.port, 1);
  EXPECT_EQ(control.time_left_minutes, 90);
  EXPECT_TRUE(control.ansi);
  EXPECT_TRUE(control.avatar);
  EXPECT_FALSE(control.rip);
  EXPECT_STREQ(control.location, "Leeds");
  // The custom file has no line for this value or for the screen length below.
  EXPECT_EQ(control.security_level, 1);
  EXPECT_EQ(control.screen_length, 23);
  // The configured 20 must not show yet; it is applied in the step after the drop file, as with a
  // standard one.
  EXPECT_EQ(control.page_duration, 15);
  EXPECT_TRUE(state.page_pausing);
  ASSERT_TRUE(apply_config_after_drop_file(s, control, state).ok);
  EXPECT_EQ(control.page_duration, 20);
  EXPECT_STREQ(control.sysop_name, "Cfg Sysop");

  // UseAliases: the Alias line names the caller; without one, the name stays.
  test::write_file(dir / "handle.txt", "ann LEE\nthe owl\n");
  const std::string lines = "CustomFileName handle.txt\nCustomFileLine UserName\n";
  // The alias is used when UseAliases is Yes and the layout has an Alias line, and it is
  // capitalised like a name: "the owl" becomes "The Owl". Without the keyword the real name stays.
  const std::pair<std::string, std::string> alias_cases[] = {
      {"UseAliases Yes\n" + lines + "CustomFileLine Alias\n", "The Owl"},
      {"UseAliases No\n" + lines + "CustomFileLine Alias\n", "Ann Lee"},
      {lines + "CustomFileLine Alias\n", "Ann Lee"},
      {"UseAliases Yes\n" + lines, "Ann Lee"},
  };
  for (const auto& [config, name] : alias_cases) {
    const text::ConfigSettings with_alias = settings_of(config);
    DoorControl aliased;
    ConfigState alias_state;
    apply_config_before_drop_file(with_alias, aliased, alias_state);
    apply_custom_drop_file(with_alias.custom, aliased, alias_state);
    EXPECT_STREQ(aliased.user_name, name.c_str()) << config;
  }

  // Without a custom drop file nothing changes.
  DoorControl untouched;
  std::strcpy(untouched.user_name, "Kept");
  apply_custom_drop_file(text::CustomDropValues{}, untouched, state);
  EXPECT_STREQ(untouched.user_name, "Kept");
}

// ---- the door directory ----

class DoorDirectory : public testing::Test {
 protected:
  // The tests give paths relative to this directory, so they rely on it being the current one.
  test::TempDir dir;
  // Canonical, so that a symbolic link in the temporary path cannot make equal directories compare
  // as different.
  std::filesystem::path here() {
    return std::filesystem::canonical(std::filesystem::current_path());
  }
  // Runs both steps with no drop file between them. A valid DoorDir changes the working directory
  // of the whole test process, so a test that enters one has to return through the state member.
  ConfigStatus apply(const std::string& config) {
    const text::ConfigSettings s = settings_of(config);
    apply_config_before_drop_file(s, control, state);
    return apply_config_after_drop_file(s, control, state);
  }
  DoorControl control;
  ConfigState state;
};

TEST_F(DoorDirectory, EntersTheDirectoryAndReturnsAtTheEnd) {
  std::filesystem::create_directories(dir / "doors" / "plebix");
  const auto start = here();
  ConfigStatus status = apply("DoorDir doors/plebix/\n");
  ASSERT_TRUE(status.ok) << status.message;
  EXPECT_EQ(here(), std::filesystem::canonical(dir / "doors" / "plebix"));
  ASSERT_TRUE(return_to_start_directory(state).ok);
  EXPECT_EQ(here(), start);
  EXPECT_TRUE(return_to_start_directory(state).ok);  // a second call does nothing
  EXPECT_EQ(here(), start);
}

TEST_F(DoorDirectory, ADirectoryThatCannotBeEnteredIsReported) {
  test::write_file(dir / "a-file", "x");
  const auto start = here();
  // A missing directory, a DOS path and a plain file. On POSIX the backslashes are ordinary
  // characters, so the DOS path is just another relative name that does not exist.
  for (const std::string value : {"no/such/dir", "C:\\DOORS\\PLB", "a-file"}) {
    ConfigStatus status = apply("DoorDir " + value + "\n");
    EXPECT_FALSE(status.ok) << value;
    // A search from the end that is limited to position 0 matches only at the start, so this
    // checks the prefix and leaves the system's error text open.
    EXPECT_EQ(status.message.rfind("Unable to enter door directory " + value + ": ", 0), 0u)
        << status.message;
    // The logs say where a relative name is.
    const std::string full = (start / value).lexically_normal().string();
    EXPECT_EQ(status.report.rfind("Unable to enter door directory " + value + " (" + full + "): ", 0),
              0u)
        << status.report;
    EXPECT_EQ(here(), start);
    // Nothing was entered, so returning succeeds and stays where it is.
    EXPECT_TRUE(return_to_start_directory(state).ok);
    EXPECT_EQ(here(), start);
  }
}

TEST_F(DoorDirectory, AnEmptyValueStaysAndATooLongOneFails) {
  const auto start = here();
  ConfigStatus empty = apply("DoorDir\n");
  EXPECT_TRUE(empty.ok) << empty.message;
  EXPECT_EQ(here(), start);
  std::filesystem::create_directory(dir / "short");
  // The second line replaces the first. The result must be an error, and neither a shortened path
  // nor the earlier "short", which does exist, may be entered.
  ConfigStatus too_long = apply("DoorDir short\nDoorDir /" + std::string(100, 'x') + "\n");
  EXPECT_FALSE(too_long.ok);
  EXPECT_EQ(here(), start);
}

}  // namespace
}  // namespace plebix::kit
