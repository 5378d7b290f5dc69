// plbnet's commands over boards' door directories and *.msg areas, in this
// process: a test tosser carries each board's new local messages into the other
// boards' areas, as tossed messages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "door/polls/record_io.h"
#include "door/polls/shared_file.h"
#include "door/polls/write_journal.h"
#include "net/commands.h"
#include "net/net_files.h"
#include "net/stored_message.h"
#include "tests/support/session_fixture.h"
#include "tests/unit/polls/poll_session.h"

namespace plebix::net {
namespace {

namespace fs = std::filesystem;
using test::image_of;
using test::make_question;
using test::read_file;
using test::TempDir;
using test::write_file;

// A clock of real time, so a command that waits for a file really waits. The test that holds the
// question file sets the wait to 0 for that reason.
class RealClock final : public kit::Clock {
 public:
  kit::TimePoint now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(kit::Ms d) override { std::this_thread::sleep_for(d); }
};

// One board with its own door directory, message area, log and output streams. env points at the
// clock and the streams of the same object, so a Board must not be copied: the copy would use the
// first one's clock and close its streams a second time. Tests pass boards by reference or
// pointer.
struct Board {
  fs::path root;
  Environment env;
  RealClock clock;
  std::FILE* out = nullptr;
  std::FILE* err = nullptr;

  Board(const fs::path& base, const std::string& id, int node) : root(base / id) {
    // Both directories have to exist before the first command runs. The question file does not;
    // tests write it with set_records or let an import make it.
    fs::create_directories(root / "door");
    fs::create_directories(root / "area");
    env.config.door_dir = (root / "door").string();
    env.config.address = *parse_address("2:999/" + std::to_string(node));
    env.config.board_name = "Board " + id;
    env.config.area_path = (root / "area").string();
    env.clock = &clock;
    env.wait = kit::Ms(2000);
    env.now = 1'800'000'000;
    out = std::tmpfile();
    err = std::tmpfile();
    env.out = out;
    env.err = err;
  }
  ~Board() {
    std::fclose(out);
    std::fclose(err);
  }
  fs::path questions() const { return root / "door" / "PLB31.QST"; }
  std::vector<QuestionRecord> records() const {
    const std::string bytes = read_file(questions());
    std::vector<QuestionRecord> r;
    // Takes whole records only; a tail shorter than one record is left out.
    for (std::size_t at = 0; at + QuestionRecord::k_size <= bytes.size(); at += QuestionRecord::k_size) {
      QuestionBytes b{};
      std::memcpy(b.data(), bytes.data() + at, b.size());
      r.push_back(decode(b));
    }
    return r;
  }
  // Replaces the whole file, so a test that changes one record has to write back all the others
  // with it.
  void set_records(const std::vector<QuestionRecord>& r) { write_file(questions(), image_of(r)); }
  // A caller of this board votes, as the door stores a vote.
  void vote(int record, int answer) {
    auto r = records();
    // Records count from 0 here, while the commands count from 1: record 0 is the one
    // command_withdraw calls 1. A number past the end throws.
    ASSERT_TRUE(add_vote(r.at(static_cast<std::size_t>(record)), answer));
    set_records(r);
  }
  std::string log() const { return read_file(root / "door" / "PLBNET.LOG"); }
  std::string status() {
    EXPECT_EQ(command_status(env), k_exit_done);
    // The stream was just written to, and C asks for a flush or a change of position before the
    // same stream is read.
    std::fflush(out);
    std::rewind(out);
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
    // Back to the start, so the next command's text begins there and the following call reads it
    // from its first byte.
    std::rewind(out);
    return text;
  }
  int run() {
    // Moves the board's time on by a minute, so no two runs of a board happen at the same moment.
    env.now += 60;
    return command_run(env);
  }
};

// Carries every local message of `from`'s area not carried yet into each of
// `to`'s areas, as a tosser stores a tossed message.
class Tosser {
 public:
  void carry(const Board& from, std::initializer_list<const Board*> to) {
    for (const auto& entry : fs::directory_iterator(from.root / "area")) {
      const std::string name = entry.path().filename().string();
      // Names are remembered per sending board, because two areas may both have a 2.msg.
      if (m_seen[from.root.string()].contains(name)) continue;
      auto m = decode_stored_message(read_file(entry.path()));
      // The local bit marks what this board wrote itself. Messages tossed in from elsewhere lack
      // it and are not sent round again.
      if (!m || (m->attribute & k_attr_local) == 0) continue;
      // Counts as carried whoever the receivers were. A board that joins later gets the earlier
      // messages through carried() and store(), not through another carry.
      m_seen[from.root.string()].insert({name, true});
      // Replaces the attribute, which clears the local bit: the receiver then sees a tossed
      // message, and a later carry from its area leaves it there.
      m->attribute = k_attr_sent;
      m_carried.push_back(*m);
      for (const Board* b : to) store(*b, *m);
    }
  }
  void store(const Board& b, const StoredMessage& m) {
    // The first free number from 2 up. 1.msg is left out because that is where a tosser keeps its
    // high-water mark.
    int n = 2;
    while (fs::exists(b.root / "area" / (std::to_string(n) + ".msg"))) ++n;
    write_file(b.root / "area" / (std::to_string(n) + ".msg"), encode_stored_message(m));
  }
  const std::vector<StoredMessage>& carried() const { return m_carried; }

 private:
  std::map<std::string, std::map<std::string, bool>> m_seen;
  std::vector<StoredMessage> m_carried;
};

// The votes of each answer in order, followed by the stored total: {2, 1, 3} means 2 and 1 votes,
// 3 in all. A total that does not fit its counters therefore shows up too.
std::vector<unsigned> votes_of(const QuestionRecord& r) {
  std::vector<unsigned> v;
  for (int i = 0; i < r.safe_answer_count(); ++i) v.push_back(r.votes[static_cast<std::size_t>(i)]);
  v.push_back(r.total_votes);
  return v;
}

// Starts each test with two boards that have joined and one question, asked on A with 2 and 1
// votes, that has already reached B as an ordinary record. Boards exchange nothing by themselves:
// one has to run, the tosser has to carry, and the other has to run before a change is seen there.
class Network : public ::testing::Test {
 protected:
  TempDir dir;
  Board a{dir.path(), "a", 1};
  Board b{dir.path(), "b", 2};
  Tosser tosser;

  void SetUp() override {
    ASSERT_EQ(a.run(), k_exit_done);  // joining before the question is asked
    ASSERT_EQ(b.run(), k_exit_done);
    QuestionRecord q = make_question("Tea or coffee?", {"Tea", "Coffee"}, {2, 1}, "Ann");
    q.allow_add = 1;
    // Written straight into A's question file, as if a caller had asked it at the door; A's next
    // run finds it and posts it.
    a.set_records({q});
    ASSERT_EQ(a.run(), k_exit_done);
    tosser.carry(a, {&b});
    ASSERT_EQ(b.run(), k_exit_done);
  }
};

// A power cut in a node's vote may leave a record half new, half old; plbnet
// completes it from the journal beside the question file before it reads a
// record, as a door does at its start.
TEST(NetworkRepair, ATornWriteOfTheQuestionFileIsCompletedFirst) {
  TempDir dir;
  Board a{dir.path(), "a", 1};
  ASSERT_EQ(a.run(), k_exit_done);
  std::vector<QuestionRecord> q;
  for (int i = 0; i < 6; ++i) {
    q.push_back(make_question("Question " + std::to_string(i), {"Red", "Green", "Blue", "Grey"}, {1, 2, 3, 255}));
  }
  a.set_records(q);
  // Record 5 (bytes 4350 to 5219) gets a vote for Grey: its counter, 255 to 256,
  // sits on both sides of the disk block that starts at 5120, and the total
  // behind it. The power went after the block before 5120 was written.
  QuestionRecord voted = q[5];
  ASSERT_TRUE(add_vote(voted, 3));
  const QuestionBytes before = encode(q[5]);
  const QuestionBytes after = encode(voted);
  // 5 × 870 = 4350, so the first 770 bytes of the record lie before 5120.
  constexpr std::size_t k_at = 5 * QuestionRecord::k_size;
  std::string file = image_of(q);
  // Copies the new bytes as far as the block's edge and leaves the old ones behind it, which is
  // the state the power cut left.
  for (std::size_t i = 0; i < after.size() && k_at + i < 5120; ++i) file[k_at + i] = static_cast<char>(after[i]);
  write_file(a.questions(), file);
  ASSERT_NE(votes_of(a.records()[5]), votes_of(voted)) << "the record is torn";
  struct stat st {};
  ASSERT_EQ(::stat(a.questions().c_str(), &st), 0);
  JournalEntry entry;
  // The entry names its file by device and inode, so these are read after the last write to the
  // question file and before the journal is made.
  entry.device = static_cast<std::uint64_t>(st.st_dev);
  entry.inode = static_cast<std::uint64_t>(st.st_ino);
  entry.offset = k_at;
  entry.before.assign(before.begin(), before.end());
  entry.after.assign(after.begin(), after.end());
  const auto journal = encode_journal(entry);
  write_file(a.root / "door" / "PLB31.QST.JNL", std::string(journal.begin(), journal.end()));

  ASSERT_EQ(a.run(), k_exit_done);
  // Grey has its 256th vote, and the total follows: 1 + 2 + 3 + 256 = 262.
  EXPECT_EQ(votes_of(a.records()[5]), (std::vector<unsigned>{1, 2, 3, 256, 262}));
  EXPECT_NE(a.log().find("was completed from its journal"), std::string::npos) << a.log();
}

// The records' CP437 reaches a UTF-8 terminal in UTF-8, its columns kept; any
// other terminal gets the bytes as stored.
TEST(NetworkStatus, TextsAreInTheCharsetOfTheSysopsTerminal) {
  TempDir dir;
  Board a{dir.path(), "a", 1};
  ASSERT_EQ(a.run(), k_exit_done);
  // In CP437, 0x82 is an e with an acute accent. The author's literal is split because the e after
  // it is a hex digit and would become part of the escape.
  a.set_records({make_question("Caf\x82 or th\x82?", {"Caf\x82", "Th\x82"}, {2, 1}, "Ren\x82" "e")});
  ASSERT_EQ(a.run(), k_exit_done);
  const std::string cp437 = a.status();
  EXPECT_NE(cp437.find("Caf\x82 or th\x82?"), std::string::npos) << cp437;
  // Changes the output alone; the records on disk stay in CP437, as the unchanged question file
  // shows.
  a.env.utf8_out = true;
  const std::string utf8 = a.status();
  EXPECT_NE(utf8.find("Caf\xC3\xA9 or th\xC3\xA9?"), std::string::npos) << utf8;
  EXPECT_EQ(utf8.find('\x82'), std::string::npos) << utf8;
  // "Café" is padded to the answer column as "Tea" would be: by characters.
  const auto row = [](const std::string& text, const std::string& start) {
    const auto at = text.find("\n  " + start);
    return text.substr(at + 3, text.find('\n', at + 1) - at - 3);
  };
  // The accented letter takes two bytes in UTF-8 and one in CP437, so equal columns mean one byte
  // more. Padding by bytes would make both rows equally long.
  EXPECT_EQ(row(cp437, "Caf").size(), row(utf8, "Caf").size() - 1) << utf8;
}

TEST_F(Network, AQuestionFromAnotherBoardIsAnOrdinaryRecordWithItsVotes) {
  const auto r = b.records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(text_of(r[0].question), "Tea or coffee?");
  EXPECT_EQ(text_of(r[0].author), "Ann");
  EXPECT_EQ(votes_of(r[0]), (std::vector<unsigned>{2, 1, 3}));
  // B votes; both boards end with the sum.
  b.vote(0, 1);
  ASSERT_EQ(b.run(), k_exit_done);
  tosser.carry(b, {&a});
  ASSERT_EQ(a.run(), k_exit_done);
  // A adds B's own votes, 0 and 1, to its 2 and 1. A board sends what its own callers cast; if B
  // sent the sums it shows, A's votes would come back and be counted twice.
  EXPECT_EQ(votes_of(a.records()[0]), (std::vector<unsigned>{2, 2, 4}));
  EXPECT_EQ(votes_of(b.records()[0]), (std::vector<unsigned>{2, 2, 4}));
  // Every message an import read is told of in one of its counts.
  for (const Board* board : {&a, &b}) {
    const std::string log = board->log();
    std::size_t at = 0;
    int imports = 0;
    while ((at = log.find("import: ", at)) != std::string::npos) {
      const std::string line = log.substr(at, log.find('\n', at) - at);
      unsigned read = 0, taken = 0, known = 0, own = 0, other = 0, bad = 0, refused = 0;
      // All seven numbers must be found, so a change to the wording of this log line has to be
      // made here as well.
      ASSERT_EQ(std::sscanf(line.c_str(),
                            "import: %u message(s) read: %u new state(s), %u already known, %u of this board's "
                            "own, %u other message(s), %u malformed, %u refused;",
                            &read, &taken, &known, &own, &other, &bad, &refused),
                7)
          << line;
      EXPECT_EQ(read, taken + known + own + other + bad + refused) << line;
      ++imports;
      // One step past this match, or the search would find the same line for ever.
      ++at;
    }
    // Without this the test would pass even if the log held no import line at all.
    EXPECT_GT(imports, 1);
  }
  const std::string status = a.status();
  EXPECT_NE(status.find("Coffee"), std::string::npos) << status;
  EXPECT_NE(status.find("1 other board(s)"), std::string::npos) << status;
  // Running again, and every message once more, changes nothing.
  for (const auto& m : tosser.carried()) {
    // The copies get new file numbers and are read as new messages. What they say is already
    // known, or is the board's own, and must not be added again.
    tosser.store(a, m);
    tosser.store(b, m);
  }
  ASSERT_EQ(a.run(), k_exit_done);
  ASSERT_EQ(b.run(), k_exit_done);
  EXPECT_EQ(votes_of(a.records()[0]), (std::vector<unsigned>{2, 2, 4}));
  EXPECT_EQ(votes_of(b.records()[0]), (std::vector<unsigned>{2, 2, 4}));
}

TEST_F(Network, AFullQuestionFileTakesTheQuestionWhenARecordIsFree) {
  Board c(dir.path(), "c", 3);
  ASSERT_EQ(c.run(), k_exit_done);
  std::vector<QuestionRecord> full;
  for (int i = 0; i < MAX_QUESTIONS; ++i) full.push_back(make_question("Local " + std::to_string(i), {"y"}, {0}, "X"));
  c.set_records(full);
  for (const auto& m : tosser.carried()) tosser.store(c, m);
  tosser.carry(a, {&c});
  ASSERT_EQ(c.run(), k_exit_done);
  // The file stays at its 700 records and none is overwritten; the question is put aside instead.
  EXPECT_EQ(c.records().size(), 700u);
  EXPECT_NE(c.log().find("wait for a free record"), std::string::npos) << c.log();
  EXPECT_NE(c.status().find("the question file is full"), std::string::npos);
  // The sysop resets the polls: the next run gives it the first record.
  std::filesystem::remove(c.questions());
  // No message is delivered in between, so the question and its votes come from what the earlier
  // run kept.
  ASSERT_EQ(c.run(), k_exit_done);
  ASSERT_EQ(c.records().size(), 1u);
  EXPECT_EQ(votes_of(c.records()[0]), (std::vector<unsigned>{2, 1, 3}));
}

TEST_F(Network, AWithdrawalDeletesTheQuestionOnlyWhereAccepted) {
  Board c(dir.path(), "c", 3);
  c.env.config.accept_withdrawals = true;
  ASSERT_EQ(c.run(), k_exit_done);
  for (const auto& m : tosser.carried()) tosser.store(c, m);
  // C needs the question as a record first, or there would be nothing for the withdrawal to
  // delete.
  ASSERT_EQ(c.run(), k_exit_done);
  ASSERT_EQ(c.records().size(), 1u);
  ASSERT_EQ(command_withdraw(a.env, 1), k_exit_done);
  // On the board that asked, the record is marked as deleted by the command itself, before any
  // message travels.
  EXPECT_EQ(a.records()[0].deleted, 1);
  ASSERT_EQ(a.run(), k_exit_done);
  tosser.carry(a, {&b, &c});
  ASSERT_EQ(b.run(), k_exit_done);
  ASSERT_EQ(c.run(), k_exit_done);
  EXPECT_EQ(b.records()[0].deleted, 0) << "B does not accept withdrawals";
  EXPECT_NE(b.log().find("AcceptWithdrawals No"), std::string::npos);
  EXPECT_EQ(c.records()[0].deleted, 1);
  // Only the board that asked a question withdraws it.
  EXPECT_EQ(command_withdraw(b.env, 1), k_exit_no_question);
}

TEST_F(Network, MessagesFromOriginsNotAcceptedArePassedOver) {
  Board c(dir.path(), "c", 3);
  c.env.config.accept_all = false;
  c.env.config.accepted = {*parse_address("2:999/2")};
  ASSERT_EQ(c.run(), k_exit_done);
  for (const auto& m : tosser.carried()) tosser.store(c, m);
  // Gives B something to send: its message is about A's question but comes from an address that C
  // accepts.
  b.vote(0, 0);
  ASSERT_EQ(b.run(), k_exit_done);
  tosser.carry(b, {&c});
  ASSERT_EQ(c.run(), k_exit_done);
  EXPECT_TRUE(c.records().empty()) << "B is accepted, but the question's origin A is not";
  EXPECT_NE(c.log().find("is not in AcceptFrom"), std::string::npos);
}

TEST_F(Network, AnOwnAnswerTravelsAndAQuestionStaysOneVoterPerCallerPerBoard) {
  auto r = b.records();
  ASSERT_TRUE(append_answer(r[0], "Cocoa"));
  // The appended answer has index 2. It gets a vote before B runs, so text and vote travel in one
  // state.
  ASSERT_TRUE(add_vote(r[0], 2));
  b.set_records(r);
  ASSERT_EQ(b.run(), k_exit_done);
  tosser.carry(b, {&a});
  ASSERT_EQ(a.run(), k_exit_done);
  const auto on_a = a.records()[0];
  ASSERT_EQ(on_a.answer_count, 3);
  EXPECT_EQ(text_of(on_a.answers[2]), "Cocoa");
  // A's 2 and 1 stay as they were and B's one vote for the new answer makes the total 4.
  EXPECT_EQ(votes_of(on_a), (std::vector<unsigned>{2, 1, 1, 4}));
}

TEST_F(Network, ADamagedStateFileIsLeftAloneAndSaidSo) {
  const fs::path state = b.root / "door" / k_state_file_name;
  const std::string before = read_file(state);
  // Half of the file is a state that cannot be read whole.
  write_file(state, before.substr(0, before.size() / 2));
  EXPECT_EQ(b.run(), k_exit_own_files);
  // The run stops with its own exit code and the half is still there byte for byte; starting
  // afresh would overwrite what is left of the board's links and counts.
  EXPECT_EQ(read_file(state), before.substr(0, before.size() / 2));
}

TEST_F(Network, AQuestionFileHeldByANodePastTheWaitKeepsWhatWasRead) {
  a.vote(0, 0);
  ASSERT_EQ(a.run(), k_exit_done);
  tosser.carry(a, {&b});
  // The import gives up at once instead of trying for two seconds.
  b.env.wait = kit::Ms(0);
  {
    RealClock clock;
    // The test plays the node that holds the file. The handle is released at the end of this
    // block, before the run that has to succeed.
    auto held = open_shared_file_with(b.questions().c_str(), "r+b", {}, clock);
    ASSERT_TRUE(held);
    // The messages were read but could not be put into the question file, which is why the votes
    // below are still the old ones.
    EXPECT_EQ(command_import(b.env), k_exit_poll_files);
  }
  EXPECT_EQ(votes_of(b.records()[0]), (std::vector<unsigned>{2, 1, 3}));
  b.env.wait = kit::Ms(2000);
  ASSERT_EQ(b.run(), k_exit_done);
  // A's new vote arrives although nothing was carried again, so the failed import must have kept
  // the state it read: 3 and 1, together 4.
  EXPECT_EQ(votes_of(b.records()[0]), (std::vector<unsigned>{3, 1, 4}));
}

}  // namespace
}  // namespace plebix::net
