// Eight nodes of the board run the built door at the same moment, each for its
// own caller, and all vote on the same question and add an answer of their own:
// every vote and every answer must be on disk afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "door/polls/records.h"
#include "tests/support/door_output.h"
#include "tests/support/pty_child.h"
#include "tests/support/session_fixture.h"

namespace plebix::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string k_door = PLEBIX_BINARY;
const fs::path k_samples = fs::path(PLEBIX_SOURCE_DIR) / "tests/data/dropfiles";
constexpr int k_nodes = 8;
// The menu is drawn and its marquee has started.
const std::string k_menu_ready = "\x1b[22;32H\x1b[22;32H";

// The sample DOOR.SYS with another caller's name on line 10.
std::string door_sys_for(const std::string& name) {
  std::string text = read_file(k_samples / "door-sys-remote/DOOR.SYS");
  std::size_t start = 0;
  for (int line = 1; line < 10; ++line) start = text.find("\r\n", start) + 2;
  const std::size_t end = text.find("\r\n", start);
  return text.substr(0, start) + name + text.substr(end);
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

bool wait_text(PtyChild& door, const std::string& text, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (without_escapes(door.output()).find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    door.read_until("\x01\x02", 50ms);  // collects output for a while
  }
}

void write_question_file() {
  QuestionRecord q;
  set_text(q.question, "Which node is the fastest?");
  set_text(q.answers[0], "This one");
  set_text(q.answers[1], "That one");
  q.answer_count = 2;
  q.allow_add = 1;
  set_text(q.author, "Dana Whitfield");
  const auto bytes = encode(q);
  write_file("PLB31.QST", std::string(bytes.begin(), bytes.end()));
}

TEST(DoorNodes, EightNodesVotingAtOnceLoseNothing) {
  TempDir dir;
  write_question_file();
  std::vector<std::unique_ptr<PtyChild>> doors;
  for (int n = 1; n <= k_nodes; ++n) {
    const std::string node = "node" + std::to_string(n);
    fs::create_directory(dir / node);
    write_file(dir / node / "DOOR.SYS", door_sys_for("Caller Number " + std::to_string(n)));
    write_file(dir / ("plb" + std::to_string(n) + ".cfg"),
               "Node " + std::to_string(n) + "\r\nBBSDir " + (dir / node).string() + "\r\n");
    doors.push_back(std::make_unique<PtyChild>(
        std::vector<std::string>{k_door, "plb" + std::to_string(n) + ".cfg"}));
  }
  for (auto& d : doors) ASSERT_TRUE(d->read_until(k_menu_ready, 20s)) << d->output();
  // Every node opens the list and the vote screen before any of them stores.
  for (auto& d : doors) d->send("v");
  for (auto& d : doors) ASSERT_TRUE(wait_text(*d, "Choose a question", 20s));
  for (auto& d : doors) d->send("1");
  for (auto& d : doors) ASSERT_TRUE(wait_text(*d, "to quit: ", 20s));
  // Odd nodes vote for answer 1, even nodes add an answer of their own.
  for (std::size_t i = 0; i < doors.size(); ++i) {
    if (i % 2 == 0) {
      doors[i]->send("1\r");
    } else {
      doors[i]->send("a\r");
    }
  }
  for (std::size_t i = 1; i < doors.size(); i += 2) {
    ASSERT_TRUE(wait_text(*doors[i], "new answer", 20s));
  }
  for (std::size_t i = 1; i < doors.size(); i += 2) {
    doors[i]->send("Answer from node " + std::to_string(i + 1) + "\r");
  }
  for (auto& d : doors) ASSERT_TRUE(wait_text(*d, "ToTal", 20s)) << d->output();
  for (auto& d : doors) d->send("\r");
  for (auto& d : doors) ASSERT_TRUE(wait_text(*d, "all the questions", 20s));
  for (auto& d : doors) d->send("\r");
  for (auto& d : doors) {
    d->clear_output();
    d->send("q");
  }
  for (auto& d : doors) ASSERT_TRUE(wait_text(*d, "ENTER", 20s));
  for (auto& d : doors) d->send("\r");
  for (auto& d : doors) EXPECT_EQ(d->wait_exit(10s), 0);

  const std::string file = read_file("PLB31.QST");
  ASSERT_EQ(file.size(), QuestionRecord::k_size);
  QuestionBytes bytes{};
  std::copy(file.begin(), file.end(), bytes.begin());
  const QuestionRecord q = decode(bytes);
  EXPECT_EQ(q.total_votes, k_nodes);
  EXPECT_EQ(q.answer_count, 2 + k_nodes / 2);
  EXPECT_EQ(q.votes[0], k_nodes / 2);
  EXPECT_EQ(q.votes[1], 0);
  std::set<std::string> own;
  for (int a = 2; a < q.answer_count; ++a) {
    EXPECT_EQ(q.votes[static_cast<std::size_t>(a)], 1) << a;
    own.insert(std::string(text_of(q.answers[static_cast<std::size_t>(a)])));
  }
  EXPECT_EQ(own, (std::set<std::string>{"Answer from node 2", "Answer from node 4", "Answer from node 6",
                                        "Answer from node 8"}));
  // One user record per caller, each with its flag for question 0.
  const std::string users = read_file("PLB31.USR");
  ASSERT_EQ(users.size(), UserRecord::k_size * k_nodes);
  for (int u = 0; u < k_nodes; ++u) {
    EXPECT_EQ(users[UserRecord::k_size * static_cast<std::size_t>(u) + 36], '\x01') << u;
  }
}

// One caller on two nodes at once.
class OneCallerOnTwoNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    write_questions();
    for (int n = 1; n <= 2; ++n) {
      const std::string node = "node" + std::to_string(n);
      fs::create_directory(dir / node);
      write_file(dir / node / "DOOR.SYS", door_sys_for(k_caller));
      write_file(dir / ("plb" + std::to_string(n) + ".cfg"),
                 "Node " + std::to_string(n) + "\r\nBBSDir " + (dir / node).string() + "\r\n");
    }
    // Both nodes load the caller's record before either votes.
    for (int n = 1; n <= 2; ++n) {
      doors.push_back(std::make_unique<PtyChild>(
          std::vector<std::string>{k_door, "plb" + std::to_string(n) + ".cfg"}));
      ASSERT_TRUE(doors.back()->read_until(k_menu_ready, 20s)) << doors.back()->output();
    }
  }
  void write_questions() {
    std::string file;
    for (const char* text : {"Tea or coffee?", "Cats or dogs?"}) {
      QuestionRecord q;
      set_text(q.question, text);
      set_text(q.answers[0], "The first");
      set_text(q.answers[1], "The second");
      q.answer_count = 2;
      set_text(q.author, "Dana Whitfield");
      const auto bytes = encode(q);
      file.append(bytes.begin(), bytes.end());
    }
    write_file("PLB31.QST", file);
  }
  // Opens the vote list and returns what it shows.
  std::string open_list(PtyChild& door) {
    door.clear_output();
    door.send("v");
    // The list's prompt, or the notice that nothing is left to vote on.
    const auto end = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      const std::string shown = without_escapes(door.output());
      if (contains(shown, "Choose a question") || contains(shown, "all the questions")) return shown;
      if (std::chrono::steady_clock::now() >= end) break;
      door.read_until("\x01\x02", 50ms);
    }
    ADD_FAILURE() << without_escapes(door.output());
    return without_escapes(door.output());
  }
  // Chooses the first entry of the list shown and votes for its first answer.
  void vote_first(PtyChild& door) {
    door.send("1");
    ASSERT_TRUE(wait_text(door, "to quit: ", 20s)) << without_escapes(door.output());
    door.send("1\r");
  }
  void quit(PtyChild& door) {
    door.clear_output();
    door.send("q");
    ASSERT_TRUE(wait_text(door, "ENTER", 20s));
    door.send("\r");
    EXPECT_EQ(door.wait_exit(10s), 0);
  }
  std::vector<QuestionRecord> questions() {
    const std::string file = read_file("PLB31.QST");
    std::vector<QuestionRecord> out;
    for (std::size_t at = 0; at + QuestionRecord::k_size <= file.size(); at += QuestionRecord::k_size) {
      QuestionBytes bytes{};
      std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), bytes.size(), bytes.begin());
      out.push_back(decode(bytes));
    }
    return out;
  }
  // The caller's only record in the user file, with its flags.
  std::optional<UserRecord> caller_record() {
    const std::string users = read_file("PLB31.USR");
    if (users.size() != UserRecord::k_size) return std::nullopt;
    UserBytes bytes{};
    std::copy(users.begin(), users.end(), bytes.begin());
    return decode(bytes);
  }

  const std::string k_caller = "Walter Hensley";
  TempDir dir;
  std::vector<std::unique_ptr<PtyChild>> doors;
};

// Each node votes on another question: each vote keeps the other's flag, and
// afterwards neither node offers either question again.
TEST_F(OneCallerOnTwoNodes, VotesOnTwoQuestionsAndIsOfferedNeitherAgain) {
  PtyChild& one = *doors[0];
  PtyChild& two = *doors[1];
  ASSERT_TRUE(contains(open_list(one), "Tea or coffee?"));
  vote_first(one);
  ASSERT_TRUE(wait_text(one, "ToTal", 20s)) << without_escapes(one.output());
  one.send("\r");
  ASSERT_TRUE(wait_text(one, "Cats or dogs?", 20s));
  one.clear_output();
  one.send("q");
  ASSERT_TRUE(one.read_until(k_menu_ready, 20s));

  const std::string list = open_list(two);
  EXPECT_FALSE(contains(list, "Tea or coffee?")) << list;
  ASSERT_TRUE(contains(list, "Cats or dogs?")) << list;
  vote_first(two);
  ASSERT_TRUE(wait_text(two, "ToTal", 20s)) << without_escapes(two.output());
  two.send("\r");
  ASSERT_TRUE(wait_text(two, "all the questions", 20s)) << without_escapes(two.output());
  two.send("\r");

  for (PtyChild* door : {&one, &two}) {
    const std::string again = open_list(*door);
    EXPECT_TRUE(contains(again, "You have voted on all the questions.")) << again;
    door->send("\r");
    quit(*door);
  }
  const auto q = questions();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].total_votes, 1);
  EXPECT_EQ(q[1].total_votes, 1);
  const auto record = caller_record();
  ASSERT_TRUE(record);
  EXPECT_EQ(text_of(record->name), k_caller);
  EXPECT_TRUE(record->has_voted(0));
  EXPECT_TRUE(record->has_voted(1));
}

// Both nodes show the same question; the second vote is refused.
TEST_F(OneCallerOnTwoNodes, CannotVoteTwiceOnTheSameQuestion) {
  for (auto& door : doors) {
    ASSERT_TRUE(contains(open_list(*door), "Tea or coffee?"));
    door->send("1");
    ASSERT_TRUE(wait_text(*door, "to quit: ", 20s)) << without_escapes(door->output());
  }
  doors[0]->send("1\r");
  ASSERT_TRUE(wait_text(*doors[0], "ToTal", 20s)) << without_escapes(doors[0]->output());
  doors[1]->clear_output();
  doors[1]->send("2\r");
  ASSERT_TRUE(wait_text(*doors[1], "You have already voted on this question.", 20s))
      << without_escapes(doors[1]->output());
  doors[1]->send("\r");
  // Back in the list, which offers the other question only.
  ASSERT_TRUE(wait_text(*doors[1], "Cats or dogs?", 20s));
  EXPECT_FALSE(contains(without_escapes(doors[1]->output()), "Tea or coffee?"));
  doors[0]->send("\r");
  ASSERT_TRUE(wait_text(*doors[0], "Cats or dogs?", 20s));
  for (auto& door : doors) {
    door->clear_output();
    door->send("q");
    ASSERT_TRUE(door->read_until(k_menu_ready, 20s));
    quit(*door);
  }
  const auto q = questions();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].total_votes, 1);
  EXPECT_EQ(q[0].votes[0], 1);
  EXPECT_EQ(q[0].votes[1], 0);
  const auto record = caller_record();
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->has_voted(0));
  EXPECT_FALSE(record->has_voted(1));
}

}  // namespace
}  // namespace plebix::test
