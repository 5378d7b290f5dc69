// Eight nodes of the board run the built door at the same moment, each for its
// own caller, and all vote on the same question and add an answer of their own:
// every vote and every answer must be on disk afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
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

// The sample DOOR.SYS with another caller's name on line 10.
std::string door_sys_for(const std::string& name) {
  std::string text = read_file(k_samples / "door-sys-remote/DOOR.SYS");
  std::size_t start = 0;
  for (int line = 1; line < 10; ++line) start = text.find("\r\n", start) + 2;
  const std::size_t end = text.find("\r\n", start);
  return text.substr(0, start) + name + text.substr(end);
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
  const std::string menu_ready = "\x1b[22;32H\x1b[22;32H";
  for (auto& d : doors) ASSERT_TRUE(d->read_until(menu_ready, 20s)) << d->output();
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

}  // namespace
}  // namespace plebix::test
