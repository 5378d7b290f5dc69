#include "door/polls/poll_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>
#include <memory>
#include <string>

#include "door/kit/activity_log_session.h"
#include "door/kit/kit.h"
#include "door/kit/os/directory_access.h"
#include "door/polls/poll_store.h"
#include "door/polls/record_io.h"
#include "door/polls/shared_file.h"
#include "tests/support/door_output.h"
#include "tests/support/manual_clock.h"
#include "tests/support/other_user.h"
#include "tests/support/session_fixture.h"
#include "tests/support/syslog_listener.h"
#include "tests/unit/polls/poll_session.h"

namespace plebix {
namespace {

using kit::Ms;

constexpr std::size_t k_user = 736;
constexpr std::size_t k_question = 870;

std::string user_image(const std::string& name, int voted = -1) {
  std::string image(k_user, '\0');
  image.replace(0, name.size(), name);
  if (voted >= 0) image[36 + static_cast<std::size_t>(voted)] = 1;
  return image;
}

std::string question_image(const std::string& text) {
  std::string image(k_question, '\0');
  image.replace(0, text.size(), text);
  image[761] = 2;  // two answers
  image.replace(71, 3, "Yes");
  image.replace(71 + 46, 2, "No");
  image[763] = 5;
  image[793] = 5;
  return image;
}

// A session in a fresh directory, with the session state of the poll files reset.
class PollFilesTest : public ::testing::Test {
 protected:
  PollFilesTest() {
    current_user = UserRecord{};
    current_user_index = -1;
  }
  // The caller presses Enter whenever a pause waits for it.
  void caller_presses_enter(int times = 1) {
    for (int i = 0; i < times; ++i) line().type("\r", Ms(100));
  }
  // What the caller saw: the line's bytes with escape sequences removed.
  std::string shown() {
    std::string text;
    const std::string& raw = output();
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\x1b') {
        while (i < raw.size() && !(raw[i] >= '@' && raw[i] <= '~' && raw[i] != '[')) ++i;
        continue;
      }
      text += raw[i];
    }
    return text;
  }
  const std::string& output() { return line().output(); }
  test::ScriptedConnection& line() { return *m_line; }

  // Another node tries `name` (no retry) the moment the caller's Enter is read,
  // that is while the message's pause is still waiting.
  bool& other_node_opens_during_the_pause(const char* name) {
    auto line = std::make_unique<test::InterferingConnection>(m_session.clock());
    line->script().type("\r", Ms(100));
    line->before_key(0, [this, name] {
      test::ManualClock other_clock;
      m_other_opened = static_cast<bool>(open_shared_file_with(name, "r+b", {}, other_clock, Ms(0)));
    });
    m_line = &line->script();
    m_session.kit().line = std::move(line);
    return m_other_opened;
  }

  test::TempDir m_dir;
  test::SessionFixture m_session;
  test::ScriptedConnection* m_line = &m_session.line();
  bool m_other_opened = false;
};

TEST_F(PollFilesTest, ReadQuestionReadsTheRecordAtItsNumber) {
  test::write_file(m_dir / "PLB31.QST", question_image("First?") + question_image("Second?"));
  QuestionRecord record;
  ASSERT_TRUE(read_question(1, record));
  EXPECT_EQ(text_of(record.question), "Second?");
  EXPECT_EQ(record.safe_answer_count(), 2);
  EXPECT_EQ(record.votes[0], 5);
  EXPECT_EQ(output(), "");
}

TEST_F(PollFilesTest, ReadQuestionReportsEachFailureAndWaitsForEnter) {
  struct Case {
    const char* file;  // nullptr = no question file
    int number;
    const char* message;
  };
  const std::string two = question_image("A?") + question_image("B?");
  const std::string torn = two + std::string(100, 'x');
  const Case cases[] = {
      {nullptr, 0, "Unable to access the question file.\n\r"},
      {two.c_str(), 2, "Unable to read from question file.\n\r"},
      {torn.c_str(), 2, "Unable to read from question file.\n\r"},
      {two.c_str(), -1, "Unable to read from question file.\n\r"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(m_dir / "PLB31.QST");
    if (c.file != nullptr) test::write_file(m_dir / "PLB31.QST", c.file);
    line().clear_output();
    caller_presses_enter();
    QuestionRecord record;
    set_text(record.question, "untouched");
    const int ended = m_session.run([&] { EXPECT_FALSE(read_question(c.number, record)); });
    EXPECT_EQ(ended, -1);
    EXPECT_EQ(shown().rfind(c.message, 0), 0u) << c.number << ": " << shown();
    EXPECT_NE(shown().find("Press [ENTER] to continue"), std::string::npos);
    EXPECT_EQ(line().pending_input(), 0u);  // the pause took the Enter
    EXPECT_EQ(text_of(record.question), "untouched");
  }
}

// The wait for a file another node holds is a wait like any other: what the
// door drew before it reaches the caller first, in one write, not once the
// file is free.
TEST_F(PollFilesTest, WhatWasDrawnBeforeALockWaitGoesOutBeforeIt) {
  test::write_file(m_dir / "PLB31.QST", question_image("Held?"));
  test::ManualClock other_clock;
  auto other_node = open_shared_file_with("PLB31.QST", "r+b", {}, other_clock, Ms(0));
  ASSERT_TRUE(other_node);
  caller_presses_enter();
  const auto start = m_session.clock().now();
  QuestionRecord record;
  m_session.run([&] {
    kit::door_printf("%s", "Reading ");
    kit::door_printf("%s", "the question...");
    EXPECT_FALSE(read_question(0, record));
  });
  ASSERT_FALSE(line().chunks().empty());
  EXPECT_EQ(line().chunks().front().bytes, "Reading the question...");
  EXPECT_EQ(line().chunks().front().at, start);
}

TEST_F(PollFilesTest, ReadQuestionGivesUpAfterTwentySecondsWhileAnotherNodeHoldsTheFile) {
  test::write_file(m_dir / "PLB31.QST", question_image("Held?"));
  test::ManualClock other_clock;
  auto other_node = open_shared_file_with("PLB31.QST", "r+b", {}, other_clock, Ms(0));
  ASSERT_TRUE(other_node);
  caller_presses_enter();
  const auto start = m_session.clock().now();
  QuestionRecord record;
  const int ended = m_session.run([&] { EXPECT_FALSE(read_question(0, record)); });
  EXPECT_EQ(ended, -1);
  // The message goes out once the 20 seconds are over, and not much later.
  ASSERT_FALSE(line().chunks().empty());
  const auto waited = line().chunks().front().at - start;
  EXPECT_GE(waited, std::chrono::seconds(20));
  EXPECT_LT(waited, std::chrono::seconds(21));
  EXPECT_EQ(shown().rfind("Unable to access the question file.\n\r", 0), 0u);

  // Once the other node lets go, the same read succeeds at once.
  other_node.reset();
  line().clear_output();
  EXPECT_TRUE(read_question(0, record));
  EXPECT_EQ(text_of(record.question), "Held?");
}

TEST_F(PollFilesTest, LoadUserRecordCreatesTheCallersRecordOnFirstStart) {
  ASSERT_TRUE(load_user_record());
  EXPECT_EQ(text_of(current_user.name), "Test Caller");
  EXPECT_EQ(current_user_index, 0);
  EXPECT_EQ(test::read_file(m_dir / "PLB31.USR"), user_image("Test Caller"));
  EXPECT_EQ(output(), "");
}

TEST_F(PollFilesTest, LoadUserRecordFindsAKnownCallerBeyond64KiB) {
  std::string image;
  for (int i = 0; i < 95; ++i) image += user_image("Caller " + std::to_string(i));
  image += user_image("Test Caller", 17);
  image += user_image("test caller");
  test::write_file(m_dir / "PLB31.USR", image);
  ASSERT_TRUE(load_user_record());
  EXPECT_EQ(current_user_index, 95);
  EXPECT_TRUE(current_user.has_voted(17));
  EXPECT_EQ(test::read_file(m_dir / "PLB31.USR"), image);
}

TEST_F(PollFilesTest, LoadUserRecordTellsCallersApartByCase) {
  test::write_file(m_dir / "PLB31.USR", user_image("TEST CALLER", 3) + user_image("test caller", 4));
  ASSERT_TRUE(load_user_record());
  EXPECT_EQ(current_user_index, 2);
  EXPECT_FALSE(current_user.has_voted(3));
  EXPECT_FALSE(current_user.has_voted(4));
  EXPECT_EQ(test::read_file(m_dir / "PLB31.USR").size(), 3 * k_user);
}

TEST_F(PollFilesTest, LoadUserRecordFailsSilentlyWhenTheFileIsFull) {
  std::string image;
  for (int i = 0; i < MAX_USERS; ++i) image += user_image("Caller " + std::to_string(i));
  test::write_file(m_dir / "PLB31.USR", image);
  set_text(current_user.name, "left alone");
  EXPECT_FALSE(load_user_record());
  EXPECT_EQ(current_user_index, -1);
  EXPECT_EQ(text_of(current_user.name), "left alone");
  EXPECT_EQ(output(), "");
  EXPECT_EQ(test::read_file(m_dir / "PLB31.USR"), image);

  // A caller who is already among the 3000 still gets in, at the last slot.
  image.replace((MAX_USERS - 1) * k_user, k_user, user_image("Test Caller", 699));
  test::write_file(m_dir / "PLB31.USR", image);
  ASSERT_TRUE(load_user_record());
  EXPECT_EQ(current_user_index, MAX_USERS - 1);
  EXPECT_TRUE(current_user.has_voted(699));
  EXPECT_EQ(test::read_file(m_dir / "PLB31.USR"), image);
}

TEST_F(PollFilesTest, SaveUserRecordRewritesTheCallersSlotOnly) {
  const std::string others = user_image("Alice") + user_image("Bob");
  test::write_file(m_dir / "PLB31.USR", others);
  ASSERT_TRUE(load_user_record());
  ASSERT_EQ(current_user_index, 2);
  ASSERT_TRUE(current_user.set_voted(699));
  ASSERT_TRUE(save_user_record());
  EXPECT_EQ(test::read_file(m_dir / "PLB31.USR"), others + user_image("Test Caller", 699));
  EXPECT_EQ(output(), "");
}

// The same caller on another node may have voted since this node loaded the
// record: the save keeps those flags (and takes them into memory); it clears none.
TEST_F(PollFilesTest, SaveUserRecordKeepsTheFlagsSetOnDisk) {
  std::string elsewhere = user_image("Test Caller", 3);
  elsewhere[36 + 698] = 1;
  test::write_file(m_dir / "PLB31.USR", user_image("Alice", 5) + elsewhere);
  set_text(current_user.name, "Test Caller");
  current_user_index = 1;
  ASSERT_TRUE(current_user.set_voted(5));
  ASSERT_TRUE(save_user_record());
  std::string expected = elsewhere;
  expected[36 + 5] = 1;
  EXPECT_EQ(test::read_file(m_dir / "PLB31.USR"), user_image("Alice", 5) + expected);
  EXPECT_TRUE(current_user.has_voted(3));
  EXPECT_TRUE(current_user.has_voted(5));
  EXPECT_TRUE(current_user.has_voted(698));
}

TEST_F(PollFilesTest, SaveUserRecordReportsEachFailure) {
  struct Case {
    bool file_exists;
    std::int16_t index;
    const char* message;
  };
  const Case cases[] = {
      {false, 0, "Unable to access the user file.\n\r"},
      {true, -1, "Unable to write to user file.\n\r"},
      {true, 1, "Unable to write to user file.\n\r"},  // beyond the file: never written
  };
  for (const auto& c : cases) {
    std::filesystem::remove(m_dir / "PLB31.USR");
    if (c.file_exists) test::write_file(m_dir / "PLB31.USR", user_image("Test Caller"));
    set_text(current_user.name, "Test Caller");
    current_user_index = c.index;
    line().clear_output();
    caller_presses_enter();
    const int ended = m_session.run([&] { EXPECT_FALSE(save_user_record()); });
    EXPECT_EQ(ended, -1);
    EXPECT_EQ(shown().rfind(c.message, 0), 0u) << shown();
    EXPECT_EQ(line().pending_input(), 0u);
    // "r+b" never creates the file, and a failed write leaves it as it was.
    EXPECT_EQ(std::filesystem::exists(m_dir / "PLB31.USR"), c.file_exists);
    if (c.file_exists) {
      EXPECT_EQ(test::read_file(m_dir / "PLB31.USR"), user_image("Test Caller"));
    }
  }
}

// press_enter_pause waits for the caller for as long as he likes; no other node
// may be kept out of the file meanwhile.
TEST_F(PollFilesTest, FailuresCloseTheFileBeforeTheirMessage) {
  test::write_file(m_dir / "PLB31.QST", question_image("Only?"));
  const bool& question_file_free = other_node_opens_during_the_pause("PLB31.QST");
  QuestionRecord record;
  EXPECT_EQ(m_session.run([&] { EXPECT_FALSE(read_question(1, record)); }), -1);
  EXPECT_NE(shown().find("Unable to read from question file."), std::string::npos);
  EXPECT_TRUE(question_file_free);

  test::write_file(m_dir / "PLB31.USR", user_image("Test Caller"));
  current_user_index = -1;
  const bool& user_file_free = other_node_opens_during_the_pause("PLB31.USR");
  EXPECT_EQ(m_session.run([&] { EXPECT_FALSE(save_user_record()); }), -1);
  EXPECT_NE(shown().find("Unable to write to user file."), std::string::npos);
  EXPECT_TRUE(user_file_free);
}

// A door directory other users may write, where one of them planted links as the
// poll files to a private file of the door's user: the door writes no record
// into it and reads none out. The caller gets each operation's usual message;
// the sysop finds why in the activity log and the system log.
TEST_F(PollFilesTest, LinksPlantedInADirectoryOthersMayWriteAreRefusedAndLogged) {
  namespace fs = std::filesystem;
  const fs::path elsewhere = m_dir / "private";
  fs::create_directory(elsewhere);
  fs::permissions(elsewhere, fs::perms::owner_all);
  const std::string secret = "the door's user's own file\n";
  test::write_file(elsewhere / "secret", secret);
  fs::permissions(m_dir.path(), fs::perms::all);
  fs::create_symlink(elsewhere / "secret", m_dir / "PLB31.USR");
  fs::create_symlink(elsewhere / "secret", m_dir / "PLB31.QST");
  test::SyslogListener syslog{elsewhere / "syslog.sock"};
  m_session.kit().system_log_socket = syslog.path().string();
  kit::kit_log_discard();
  kit::DoorControl& c = m_session.kit().control;
  c.log_enabled = true;
  std::snprintf(c.log_file_name, sizeof c.log_file_name, "%s", "PLB31.LOG");
  ASSERT_TRUE(kit::kit_log_open(m_dir.path()));

  EXPECT_FALSE(load_user_record());
  EXPECT_EQ(output(), "");
  caller_presses_enter(2);
  QuestionRecord record;
  EXPECT_EQ(m_session.run([&] { EXPECT_FALSE(read_question(0, record)); }), -1);
  EXPECT_EQ(shown().rfind("Unable to access the question file.\n\r", 0), 0u) << shown();
  current_user_index = 0;
  EXPECT_EQ(m_session.run([&] { EXPECT_FALSE(save_user_record()); }), -1);
  EXPECT_NE(shown().find("Unable to access the user file.\n\r"), std::string::npos) << shown();
  EXPECT_EQ(test::read_file(elsewhere / "secret"), secret);
  EXPECT_TRUE(fs::is_symlink(m_dir / "PLB31.USR"));

  const std::string why = ", and other users may write " + m_dir.path().string() + " (mode 0777, owner " +
                          kit::user_name(::geteuid()) + ")";
  const std::vector<std::string> refusals{"PLB31.USR refused: it is a link" + why,
                                          "PLB31.QST refused: it is a link" + why,
                                          "PLB31.USR refused: it is a link" + why};
  const auto log = test::log_texts(m_dir / "PLB31.LOG");
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()), refusals);
  std::vector<std::string> records;
  for (const auto& record_text : syslog.take()) {
    EXPECT_EQ(record_text.rfind("<11>", 0), 0u) << record_text;  // user.err
    records.push_back(record_text.substr(record_text.find("]: ") + 3));
  }
  EXPECT_EQ(records, refusals);
  kit::kit_log_discard();
}

// The user the door runs as, for one step: nobody when the tests run as root
// (root may write anywhere, so permissions would not hold), else the test's own.
class AsTheDoorsUser {
 public:
  AsTheDoorsUser() : m_root(::geteuid() == 0) {
    if (m_root) {
      EXPECT_EQ(::seteuid(test::k_nobody), 0);
    }
  }
  ~AsTheDoorsUser() {
    if (m_root) {
      EXPECT_EQ(::seteuid(0), 0);
    }
  }
  AsTheDoorsUser(const AsTheDoorsUser&) = delete;
  AsTheDoorsUser& operator=(const AsTheDoorsUser&) = delete;

 private:
  bool m_root;
};

// A door directory the door's user may not write, and poll files that a first
// try as root left to root: each caller gets the operation's usual message (at
// the start "Unable to access user file. File may be locked or full."), and the
// sysop finds the path, what the door tried and why in the activity log and the
// system log, with the mode and owner that refused it and whom the door runs as.
TEST_F(PollFilesTest, PermissionFailuresAreToldWithThePathTheOperationAndWhy) {
  namespace fs = std::filesystem;
  const bool root = ::geteuid() == 0;
  const std::string me = kit::user_name(::geteuid());
  const std::string door_user = root ? kit::user_name(test::k_nobody) : me;
  fs::permissions(m_dir.path(), static_cast<fs::perms>(0755));
  if (root) {
    if (const std::string why = test::unreachable_for_nobody(m_dir.path()); !why.empty()) GTEST_SKIP() << why;
  }
  // The system log's socket and the activity log, where the door's user may write.
  fs::create_directory(m_dir / "logs");
  fs::permissions(m_dir / "logs", fs::perms::all);
  test::SyslogListener syslog{m_dir / "logs" / "syslog.sock"};
  fs::permissions(syslog.path(), fs::perms::all);
  m_session.kit().system_log_socket = syslog.path().string();
  kit::kit_log_discard();
  kit::DoorControl& c = m_session.kit().control;
  c.log_enabled = true;
  std::snprintf(c.log_file_name, sizeof c.log_file_name, "%s", "logs/PLB31.LOG");
  ASSERT_TRUE(kit::kit_log_open(m_dir.path()));
  const std::string users = (m_dir / "PLB31.USR").string();
  const std::string questions = (m_dir / "PLB31.QST").string();
  std::vector<std::string> expected;

  // The directory is root's (or, for a test that is not root, read-only).
  if (!root) fs::permissions(m_dir.path(), static_cast<fs::perms>(0555));
  const std::string dir_mode = root ? "mode 0755, owner root" : "mode 0555, owner " + me;
  {
    AsTheDoorsUser as_door;
    EXPECT_FALSE(load_user_record());
    EXPECT_EQ(store_new_question(test::make_question("Lost?", {"Yes"})).status, StoreStatus::OpenFailed);
  }
  EXPECT_EQ(output(), "");
  for (const std::string& file : {users, questions}) {
    expected.push_back("Unable to create " + file + ": Permission denied (its directory: " + dir_mode +
                       "; the door runs as " + door_user + ")");
  }
  EXPECT_FALSE(fs::exists(users));

  // The directory is the door's user's now, but a first try as root left the
  // user file to root (or, for a test that is not root, it is read-only).
  if (root) {
    ASSERT_EQ(::chown(m_dir.path().c_str(), test::k_nobody, test::k_nobody), 0);
  } else {
    fs::permissions(m_dir.path(), static_cast<fs::perms>(0755));
  }
  test::write_file(users, user_image("Jane Caller"));
  fs::permissions(users, static_cast<fs::perms>(root ? 0644 : 0444));
  const std::string file_mode = root ? "mode 0644, owner root" : "mode 0444, owner " + me;
  current_user_index = 0;
  caller_presses_enter();
  {
    AsTheDoorsUser as_door;
    EXPECT_FALSE(load_user_record());
    EXPECT_EQ(m_session.run([&] { EXPECT_FALSE(save_user_record()); }), -1);
  }
  EXPECT_EQ(shown().rfind("Unable to access the user file.\n\r", 0), 0u) << shown();
  expected.push_back("Unable to open " + users + " for reading and appending: Permission denied (the file: " +
                     file_mode + "; the door runs as " + door_user + ")");
  expected.push_back("Unable to open " + users + " for reading and writing: Permission denied (the file: " +
                     file_mode + "; the door runs as " + door_user + ")");

  const auto log = test::log_texts(m_dir / "logs" / "PLB31.LOG");
  ASSERT_GE(log.size(), 3u + expected.size());
  EXPECT_EQ(std::vector<std::string>(log.begin() + 3, log.end()), expected);
  std::vector<std::string> records;
  for (const auto& record : syslog.take()) {
    EXPECT_EQ(record.rfind("<11>", 0), 0u) << record;  // user.err
    records.push_back(record.substr(record.find("]: ") + 3));
  }
  EXPECT_EQ(records, expected);
  kit::kit_log_discard();
}

}  // namespace
}  // namespace plebix
