// The files that the configuration program writes, read back by the door: each
// answer must reach the setting it was meant for, through the door's reader and
// the kit's steps that put the settings into the control record.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "door/kit/config_apply.h"
#include "door/kit/door.h"
#include "door/session/shared/settings.h"
#include "door/text/config_file.h"
#include "tests/support/session_fixture.h"
#include "tests/unit/config/expected_files.h"

namespace plebix::config {
namespace {

using expected::k_file_a;
using expected::k_file_b;
using expected::k_file_blank;
using KeywordLines = std::vector<std::pair<std::string, std::string>>;

constexpr int k_sunday = 0;

// Writes `text` as the configuration program does and reads it as the door does.
struct ReadBack {
  text::ConfigSettings settings;
  KeywordLines keywords;  // what the keyword hook saw, in order
};

ReadBack read_back(const test::TempDir& dir, const char* name, const std::string& text,
                   int weekday = k_sunday) {
  test::write_file(dir / name, text);
  ReadBack out;
  text::ConfigReadOptions options;
  options.weekday = weekday;
  auto result = text::read_config_file((dir / name).string(), options,
                                       [&out](const std::string& keyword, const std::string& value) {
                                         out.keywords.emplace_back(keyword, value);
                                       });
  EXPECT_TRUE(result.ok()) << name;
  out.settings = std::move(result.settings);
  return out;
}

// The control record after the session start's configuration steps, as door_init
// runs them, with no TASK variable and no drop file. The caller starts with 90
// minutes; the drop file would have named the sysop "Drop File Sysop".
struct Applied {
  kit::DoorControl control;
  kit::ConfigState state;
  int withheld_minutes = 0;
  kit::ConfigStatus status;
  std::filesystem::path working_directory;  // while the session runs
};

Applied apply(const text::ConfigSettings& settings) {
  Applied a;
  a.control.time_left_minutes = 90;
  kit::apply_config_before_drop_file(settings, a.control, a.state);
  kit::resolve_node(a.control, nullptr);
  std::snprintf(a.control.sysop_name, sizeof a.control.sysop_name, "%s", "Drop File Sysop");
  a.withheld_minutes = kit::limit_to_maximum_door_time(a.control);
  a.status = kit::apply_config_after_drop_file(settings, a.control, a.state);
  a.working_directory = std::filesystem::current_path();
  EXPECT_TRUE(kit::return_to_start_directory(a.state).ok);
  return a;
}

// A DoorDir that does not exist here would stop the session; the other settings
// are what these tests look at.
text::ConfigSettings without_door_dir(text::ConfigSettings settings) {
  settings.door_dir.reset();
  return settings;
}

class ReadbackTest : public ::testing::Test {
 protected:
  test::TempDir dir;
};

TEST_F(ReadbackTest, FullFileGivesEveryAnswer) {
  const text::ConfigSettings s = read_back(dir, "plb1.cfg", k_file_a).settings;
  EXPECT_EQ(s.node, 1);
  EXPECT_EQ(s.bbs_dir, "/bbs/node1/DOOR.SYS");
  EXPECT_EQ(text::drop_file_directory(*s.bbs_dir), "/bbs/node1");
  EXPECT_EQ(s.door_dir, "/bbs/doors/plebix");
  EXPECT_TRUE(s.local_mode);
  EXPECT_EQ(s.log_file_name, "plb1.log");
  EXPECT_TRUE(s.disable_logging);
  EXPECT_EQ(s.page_duration, 5);
  EXPECT_EQ(s.maximum_door_time, 25);
  EXPECT_EQ(s.inactivity_timeout, 200);
  EXPECT_EQ(s.sysop_name, "Joe Sysop");
  EXPECT_EQ(s.system_name, "The Night Owl");
  EXPECT_EQ(s.chat_user_colour, 15);       // Bright white on black
  EXPECT_EQ(s.chat_sysop_colour, 5);       // Magenta on black
  EXPECT_EQ(s.page_prompt_colour, 0x1F);   // Bright white on blue
  EXPECT_TRUE(s.swapping_no_ems);
  EXPECT_TRUE(s.swapping_disable);
  EXPECT_EQ(s.locked_bps, 38400u);
  EXPECT_EQ(s.serial_port, 0);
  EXPECT_TRUE(s.no_fossil);
  EXPECT_EQ(s.port_address, 0x3F8);
  EXPECT_EQ(s.port_irq, 4);
  EXPECT_EQ(s.receive_buffer, 4096);
  EXPECT_EQ(s.transmit_buffer, 2048);
  EXPECT_TRUE(s.no_fifo);
  EXPECT_FALSE(s.fifo_trigger_level);
  EXPECT_TRUE(s.refused.empty());
  EXPECT_FALSE(s.custom.used);
}

TEST_F(ReadbackTest, ShortFileGivesEveryAnswer) {
  const text::ConfigSettings s = read_back(dir, "plb2.cfg", k_file_b).settings;
  EXPECT_EQ(s.node, 2);  // "Node     2;": the beeps comment runs on after the number
  EXPECT_EQ(s.bbs_dir, "/var/bbs/door32.sys");
  EXPECT_EQ(text::drop_file_directory(*s.bbs_dir), "/var/bbs");
  EXPECT_EQ(s.door_dir, "/opt/plebix");  // the typed trailing "/" is dropped
  EXPECT_FALSE(s.local_mode);
  EXPECT_EQ(s.log_file_name, "DOOR.LOG");  // the log name was left blank
  EXPECT_FALSE(s.disable_logging);
  EXPECT_FALSE(s.paging_hours);
  EXPECT_EQ(s.page_duration, 0);  // the number of beeps was left blank
  EXPECT_EQ(s.maximum_door_time, 60);
  EXPECT_EQ(s.inactivity_timeout, 300);
  EXPECT_EQ(s.sysop_name, "Ann");
  EXPECT_EQ(s.system_name, "Owl");
  EXPECT_EQ(s.chat_user_colour, 0x0B);   // bright cyan
  EXPECT_EQ(s.chat_sysop_colour, 0x84);  // flashing red on black
  EXPECT_EQ(s.page_prompt_colour, 7);    // white on black
  EXPECT_FALSE(s.swapping_no_ems);
  EXPECT_FALSE(s.swapping_disable);
  EXPECT_FALSE(s.locked_bps);
  EXPECT_EQ(s.serial_port, 1);
  EXPECT_FALSE(s.no_fossil);
  EXPECT_EQ(s.port_address, 0x2E8);
  EXPECT_EQ(s.port_irq, 3);
  EXPECT_EQ(s.receive_buffer, 8192);
  EXPECT_EQ(s.transmit_buffer, 4096);
  EXPECT_FALSE(s.no_fifo);
  EXPECT_EQ(s.fifo_trigger_level, 14);
  EXPECT_TRUE(s.refused.empty());
}

TEST_F(ReadbackTest, BlankFileGivesBlankValues) {
  const text::ConfigSettings s = read_back(dir, "plb.cfg", k_file_blank).settings;
  EXPECT_EQ(s.node, 0);  // given, but empty
  EXPECT_EQ(s.bbs_dir, "/");
  EXPECT_EQ(text::drop_file_directory(*s.bbs_dir), "/");
  EXPECT_EQ(s.door_dir, "");
  EXPECT_EQ(s.log_file_name, "DOOR.LOG");
  EXPECT_FALSE(s.disable_logging);
  EXPECT_FALSE(s.paging_hours);
  EXPECT_EQ(s.page_duration, 0);
  EXPECT_EQ(s.maximum_door_time, 0);
  EXPECT_EQ(s.inactivity_timeout, 0);
  EXPECT_EQ(s.sysop_name, "");
  EXPECT_EQ(s.system_name, "");
  // An empty colour description is grey on black, which is not 0, so the keywords'
  // own defaults (15, 12, 15) do not come in.
  EXPECT_EQ(s.chat_user_colour, 7);
  EXPECT_EQ(s.chat_sysop_colour, 7);
  EXPECT_EQ(s.page_prompt_colour, 7);
  EXPECT_FALSE(s.locked_bps);
  EXPECT_EQ(s.serial_port, 0);
  EXPECT_EQ(s.port_address, 0);
  EXPECT_EQ(s.port_irq, 0);
  EXPECT_EQ(s.receive_buffer, 0);
  EXPECT_EQ(s.transmit_buffer, 0);
  EXPECT_EQ(s.fifo_trigger_level, 4);  // no readable size
  EXPECT_TRUE(s.refused.empty());
}

// Only the line of the session's weekday counts. Blank start and end give 0 to 0,
// which is always available; a blank start with an end time is read as that start
// time with end 0.
TEST_F(ReadbackTest, PagingHoursOfEachWeekday) {
  struct Day {
    const char* name;
    int start;
    int end;
    std::vector<std::pair<int, bool>> minutes;  // minute of the day, pageable
  };
  const std::array<Day, 7> days{{
      {"Sunday 9:00 to 22:00", 540, 1320, {{539, false}, {540, true}, {1319, true}, {1320, false}}},
      {"Monday 8:00 to 23:00", 480, 1380, {{479, false}, {480, true}, {1379, true}, {1380, false}}},
      {"Tuesday blank", 0, 0, {{0, true}, {720, true}, {1439, true}}},
      {"Wednesday end only", 1080, 0, {{0, false}, {1079, false}, {1080, true}, {1439, true}}},
      {"Thursday over midnight", 1320, 360,
       {{1319, false}, {1320, true}, {0, true}, {359, true}, {360, false}}},
      {"Friday 0:00 to 23:59", 0, 1439, {{0, true}, {1438, true}, {1439, false}}},
      {"Saturday 10.30 to 20,15", 630, 1215,
       {{629, false}, {630, true}, {1214, true}, {1215, false}}},
  }};
  for (int weekday = 0; weekday < 7; ++weekday) {
    const Day& day = days[static_cast<std::size_t>(weekday)];
    SCOPED_TRACE(day.name);
    const text::ConfigSettings s = read_back(dir, "plb1.cfg", k_file_a, weekday).settings;
    ASSERT_TRUE(s.paging_hours);
    EXPECT_EQ(*s.paging_hours, (text::PagingWindow{day.start, day.end}));
    for (const auto& [minute, pageable] : day.minutes) {
      EXPECT_EQ(text::paging_available(s.paging_hours->start, s.paging_hours->end, minute), pageable)
          << "minute " << minute;
    }
    const Applied a = apply(without_door_dir(s));
    EXPECT_EQ(a.control.paging_today.start, day.start);
    EXPECT_EQ(a.control.paging_today.end, day.end);
  }
}

TEST_F(ReadbackTest, FilesWithoutPagingLinesKeepTheDefaultHours) {
  for (const auto& [name, file] : {std::pair{"plb2.cfg", k_file_b}, std::pair{"plb.cfg", k_file_blank}}) {
    SCOPED_TRACE(name);
    for (int weekday = 0; weekday < 7; ++weekday) {
      const Applied a = apply(without_door_dir(read_back(dir, name, file, weekday).settings));
      EXPECT_EQ(a.control.paging_today.start, 480);
      EXPECT_EQ(a.control.paging_today.end, 1320);
    }
  }
}

TEST_F(ReadbackTest, FullFileInTheControlRecord) {
  const Applied a = apply(without_door_dir(read_back(dir, "plb1.cfg", k_file_a).settings));
  ASSERT_TRUE(a.status.ok) << a.status.message;
  const kit::DoorControl& c = a.control;
  EXPECT_EQ(c.node, 1);
  EXPECT_STREQ(c.bbs_dir, "/bbs/node1/DOOR.SYS");
  EXPECT_TRUE(c.local_mode);
  EXPECT_STREQ(c.log_file_name, "plb1.log");
  EXPECT_TRUE(c.logging_disabled);
  EXPECT_EQ(c.max_door_time, 25);
  EXPECT_EQ(c.time_left_minutes, 25);
  EXPECT_EQ(a.withheld_minutes, 65);
  EXPECT_EQ(c.inactivity_seconds, 200);
  EXPECT_EQ(c.page_duration, 5);
  EXPECT_STREQ(c.sysop_name, "Joe Sysop");
  EXPECT_STREQ(c.system_name, "The Night Owl");
  EXPECT_EQ(c.chat_user_colour, 15);
  EXPECT_EQ(c.chat_sysop_colour, 5);
  EXPECT_EQ(c.page_prompt_colour, 0x1F);
  EXPECT_TRUE(c.swapping_disabled);
  EXPECT_TRUE(c.swapping_no_ems);
  EXPECT_EQ(c.locked_bps, 38400);
  EXPECT_EQ(c.port, 0);
  EXPECT_TRUE(c.no_fossil);
  EXPECT_EQ(c.uart_address, 0x3F8u);
  EXPECT_EQ(c.uart_irq, 4);
  EXPECT_EQ(c.receive_buffer, 4096u);
  EXPECT_EQ(c.transmit_buffer, 2048u);
  EXPECT_TRUE(c.no_fifo);
  EXPECT_EQ(c.fifo_trigger, 0);
  EXPECT_EQ(a.state.fifo_control, 0x41);
}

TEST_F(ReadbackTest, ShortFileInTheControlRecord) {
  const Applied a = apply(without_door_dir(read_back(dir, "plb2.cfg", k_file_b).settings));
  ASSERT_TRUE(a.status.ok) << a.status.message;
  const kit::DoorControl& c = a.control;
  EXPECT_EQ(c.node, 2);
  EXPECT_STREQ(c.bbs_dir, "/var/bbs/door32.sys");
  EXPECT_FALSE(c.local_mode);
  EXPECT_STREQ(c.log_file_name, "DOOR.LOG");
  EXPECT_FALSE(c.logging_disabled);
  EXPECT_EQ(c.max_door_time, 60);
  EXPECT_EQ(c.time_left_minutes, 60);
  EXPECT_EQ(a.withheld_minutes, 30);
  EXPECT_EQ(c.inactivity_seconds, 300);
  EXPECT_EQ(c.page_duration, 0);
  EXPECT_STREQ(c.sysop_name, "Ann");
  EXPECT_STREQ(c.system_name, "Owl");
  EXPECT_EQ(c.chat_user_colour, 0x0B);
  EXPECT_EQ(c.chat_sysop_colour, 0x84);
  EXPECT_EQ(c.page_prompt_colour, 7);
  EXPECT_EQ(c.locked_bps, 1);  // not locked
  EXPECT_EQ(c.port, 1);
  EXPECT_EQ(c.uart_address, 0x2E8u);
  EXPECT_EQ(c.uart_irq, 3);
  EXPECT_EQ(c.receive_buffer, 8192u);
  EXPECT_EQ(c.transmit_buffer, 4096u);
  EXPECT_FALSE(c.no_fifo);
  EXPECT_EQ(c.fifo_trigger, 14);
  EXPECT_EQ(a.state.fifo_control, 0xC1);
}

TEST_F(ReadbackTest, BlankFileInTheControlRecord) {
  // Nothing is taken out here: an empty DoorDir must not stop the session.
  const auto here = std::filesystem::current_path();
  const Applied a = apply(read_back(dir, "plb.cfg", k_file_blank).settings);
  ASSERT_TRUE(a.status.ok) << a.status.message;
  EXPECT_EQ(a.working_directory, here);
  const kit::DoorControl& c = a.control;
  EXPECT_EQ(c.node, 1);  // an empty node is node 1
  EXPECT_STREQ(c.bbs_dir, "/");
  EXPECT_STREQ(c.door_dir, "");
  EXPECT_STREQ(c.log_file_name, "DOOR.LOG");
  EXPECT_EQ(c.max_door_time, 0);  // no limit
  EXPECT_EQ(c.time_left_minutes, 90);
  EXPECT_EQ(a.withheld_minutes, 0);
  EXPECT_EQ(c.inactivity_seconds, 200);  // 0 keeps the default
  EXPECT_EQ(c.page_duration, 0);
  EXPECT_STREQ(c.sysop_name, "");  // an empty name wins over the drop file's
  EXPECT_STREQ(c.system_name, "");
  EXPECT_EQ(c.chat_user_colour, 7);
  EXPECT_EQ(c.chat_sysop_colour, 7);
  EXPECT_EQ(c.page_prompt_colour, 7);
  EXPECT_EQ(c.locked_bps, 1);
  EXPECT_EQ(c.port, 0);
  EXPECT_EQ(c.uart_address, 0u);  // the port's standard address
  EXPECT_EQ(c.uart_irq, 0);       // the port's standard line
  EXPECT_EQ(c.receive_buffer, 0u);
  EXPECT_EQ(c.transmit_buffer, 0u);
  EXPECT_EQ(c.fifo_trigger, 4);
  EXPECT_EQ(a.state.fifo_control, 0x41);
}

TEST_F(ReadbackTest, DoorDirWithATypedSlashIsEntered) {
  std::filesystem::create_directory(dir / "plebix");
  std::string file = k_file_b;
  const std::string typed = "/opt/plebix/";
  file.replace(file.find(typed), typed.size(), (dir / "plebix/").string());
  const text::ConfigSettings s = read_back(dir, "plb2.cfg", file).settings;
  EXPECT_EQ(s.door_dir, (dir / "plebix").string());
  const auto here = std::filesystem::current_path();
  const Applied a = apply(s);
  ASSERT_TRUE(a.status.ok) << a.status.message;
  EXPECT_EQ(a.working_directory, dir / "plebix");
  EXPECT_EQ(std::filesystem::current_path(), here);  // back again at the end
}

// The keyword hook sees every keyword line of the file, in order, with the value
// as read: blank values empty, the ";" after a node dropped.
TEST_F(ReadbackTest, KeywordHookSeesEveryLine) {
  const KeywordLines a{
      {"BBSDIR", "/bbs/node1/DOOR.SYS"},
      {"DOORDIR", "/bbs/doors/plebix"},
      {"LOCALMODE", ""},
      {"LOGFILENAME", "plb1.log"},
      {"DISABLELOGGING", ""},
      {"NODE", "1"},
      {"SUNDAYPAGINGHOURS", "9:00          22:00"},
      {"MONDAYPAGINGHOURS", "8:00          23:00"},
      {"TUESDAYPAGINGHOURS", ""},
      {"WEDNESDAYPAGINGHOURS", "18:00"},
      {"THURSDAYPAGINGHOURS", "22:00          6:00"},
      {"FRIDAYPAGINGHOURS", "0:00          23:59"},
      {"SATURDAYPAGINGHOURS", "10.30          20,15"},
      {"PAGEDURATION", "5"},
      {"MAXIMUMDOORTIME", "25"},
      {"INACTIVITYTIMEOUT", "200"},
      {"SYSOPNAME", "Joe Sysop"},
      {"SYSTEMNAME", "The Night Owl"},
      {"CHATUSERCOLOUR", "Bright white on black"},
      {"CHATSYSOPCOLOUR", "Magenta on black"},
      {"PAGEPROMPTCOLOUR", "Bright white on blue"},
      {"SWAPPINGNOEMS", ""},
      {"SWAPPINGDISABLE", ""},
      {"LOCKEDBPS", "38400"},
      {"SERIALPORT", "0"},
      {"NOFOSSIL", ""},
      {"PORTADDRESS", "3F8"},
      {"PORTIRQ", "4"},
      {"RECEIVEBUFFER", "4096"},
      {"TRANSMITBUFFER", "2048"},
      {"NOFIFO", ""},
  };
  const KeywordLines b{
      {"BBSDIR", "/var/bbs/door32.sys"},
      {"DOORDIR", "/opt/plebix/"},
      {"LOGFILENAME", ""},
      {"NODE", "2"},
      {"PAGEDURATION", ""},
      {"MAXIMUMDOORTIME", "60"},
      {"INACTIVITYTIMEOUT", "300"},
      {"SYSOPNAME", "Ann"},
      {"SYSTEMNAME", "Owl"},
      {"CHATUSERCOLOUR", "bright cyan"},
      {"CHATSYSOPCOLOUR", "flashing red on black"},
      {"PAGEPROMPTCOLOUR", "white on black"},
      {"SERIALPORT", "1"},
      {"PORTADDRESS", "2E8"},
      {"PORTIRQ", "3"},
      {"RECEIVEBUFFER", "8192"},
      {"TRANSMITBUFFER", "4096"},
      {"FIFOTRIGGERSIZE", "14"},
  };
  KeywordLines blank;
  for (const auto& [keyword, value] : b) {
    blank.emplace_back(keyword, keyword == "BBSDIR" ? "/" : "");
  }
  EXPECT_EQ(read_back(dir, "plb1.cfg", k_file_a).keywords, a);
  EXPECT_EQ(read_back(dir, "plb2.cfg", k_file_b).keywords, b);
  EXPECT_EQ(read_back(dir, "plb.cfg", k_file_blank).keywords, blank);
}

// The configuration program writes neither of the door's own keywords, so the
// door's hook leaves both settings as they start; the sysop adds them by hand.
TEST_F(ReadbackTest, DoorsOwnKeywordsStayAtTheirStartValues) {
  struct Case {
    const char* name;
    std::string text;
    std::int16_t list_mode;
    std::uint8_t allow_add;
  };
  const std::string added = "\r\nViewUnanswered   Yes\r\nAllowAdd   No\r\n";
  const Case cases[] = {
      {"plb1.cfg", k_file_a, 1, 1},
      {"plb2.cfg", k_file_b, 1, 1},
      {"plb.cfg", k_file_blank, 1, 1},
      {"plb1.cfg", k_file_a + added, 3, 0},
      {"plb.cfg", k_file_blank + added, 3, 0},
  };
  kit::DoorControl control;
  control.custom_keyword_hook = apply_config_keyword;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.list_mode == 1 ? "" : " with both keywords added"));
    reset_session_settings();
    test::write_file(dir / c.name, c.text);
    const auto result = text::read_config_file((dir / c.name).string(), text::ConfigReadOptions{},
                                               kit::forward_to_keyword_hook(control));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(results_list_mode, c.list_mode);
    EXPECT_EQ(allow_add_questions, c.allow_add);
  }
  reset_session_settings();
}

}  // namespace
}  // namespace plebix::config
