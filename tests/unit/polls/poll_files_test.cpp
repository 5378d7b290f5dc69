#include "door/polls/poll_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "door/kit/kit.h"
#include "door/polls/record_io.h"
#include "door/polls/shared_file.h"
#include "tests/support/manual_clock.h"
#include "tests/support/session_fixture.h"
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

}  // namespace
}  // namespace plebix
