// Power cuts during a session of the built door, by simulation. An LD_PRELOAD
// library (tests/tools/io_log_shim.cpp) records, in order, every write and sync
// the door makes to the poll files, their journals and their directory, and what
// it sends the caller, while a scripted caller votes (on a question whose counter
// and total lie in two disk blocks, on plain ones), adds an answer of his own and
// a question. Then every state the disk could hold if the power failed at any
// point of the session is laid into the files and read back as the door reads
// them at its next start (the journal's repair first):
//
//  - what a sync covered is on the disk; of what was written since, each 512-byte
//    block holds any of the versions it had since that sync (the kernel writes
//    blocks back in no order, and tears a write between blocks), the file's
//    length any it had since, and blocks the length covers but nothing wrote
//    read as zeros; a file made since its directory's last sync may be missing;
//  - every record reads whole, as the door wrote it or as it was;
//  - no vote is counted without the caller's flag for it;
//  - a flag without its vote is left only by the vote that was being stored;
//  - every vote whose results the caller was shown is on the disk with its flag,
//    and a question the door returned to the menu from is there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "door/polls/record_io.h"
#include "door/polls/records.h"
#include "door/polls/shared_file.h"
#include "tests/e2e/door_host.h"
#include "tests/e2e/line_door.h"
#include "tests/support/manual_clock.h"
#include "tests/support/session_fixture.h"
#include "tests/support/visible_text.h"

namespace plebix::test::door_host {
namespace {

constexpr std::size_t k_q = QuestionRecord::k_size;
constexpr std::size_t k_u = UserRecord::k_size;
constexpr std::size_t k_block = 512;
const std::string k_caller = "Power Cut Caller";
const std::string k_own_answer = "Purple, the colour of kings";
const std::string k_new_question = "Will the power hold tonight?";
const std::vector<std::string> k_files = {"PLB31.QST", "PLB31.USR", "PLB31.QST.JNL", "PLB31.USR.JNL"};

// ---- the recorded session ----

struct Event {
  enum class Kind { Open, Write, Sync, Trunc, Out, Other } kind = Kind::Other;
  std::string name;  // the file (".": the directory)
  bool created = false;
  std::size_t offset = 0;
  std::string bytes;  // Write, Out; Trunc: empty, the length in offset
  std::string line;   // as logged
};

std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

std::vector<Event> read_log(const fs::path& path) {
  std::vector<Event> events;
  std::map<int, std::string> names;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    Event e;
    e.line = line.substr(0, 120);
    int fd = -1;
    if (kind == "open") {
      int created = 0;
      words >> fd >> created;
      std::string name;
      std::getline(words >> std::ws, name);
      names[fd] = fs::path(name).filename().string();
      if (name == ".") names[fd] = ".";
      e.kind = Event::Kind::Open;
      e.name = names[fd];
      e.created = created != 0;
    } else if (kind == "write") {
      std::string hex;
      words >> fd >> e.offset >> hex;
      e.kind = Event::Kind::Write;
      e.name = names[fd];
      e.bytes = unhex(hex);
    } else if (kind == "sync") {
      words >> fd;
      e.kind = Event::Kind::Sync;
      e.name = names[fd];
    } else if (kind == "trunc") {
      words >> fd >> e.offset;
      e.kind = Event::Kind::Trunc;
      e.name = names[fd];
    } else if (kind == "out") {
      std::string hex;
      words >> hex;
      e.kind = Event::Kind::Out;
      e.bytes = unhex(hex);
    } else if (kind == "close") {
      continue;
    } else {
      e.kind = Event::Kind::Other;  // "unsupported ...": the model would be wrong
    }
    events.push_back(std::move(e));
  }
  return events;
}

bool is_file_op(const Event& e) {
  return e.kind == Event::Kind::Write || e.kind == Event::Kind::Sync || e.kind == Event::Kind::Trunc ||
         e.kind == Event::Kind::Open;
}

// ---- the disk after a power cut ----

// A file's contents as a sequence of operations: the writes and truncations
// made to it, and where they stand against its syncs.
struct Op {
  bool truncate = false;
  std::size_t offset = 0;  // or the new length
  std::string bytes;
};

std::string applied(std::string content, const Op& op) {
  if (op.truncate) {
    content.resize(op.offset, '\0');
  } else {
    if (content.size() < op.offset + op.bytes.size()) content.resize(op.offset + op.bytes.size(), '\0');
    content.replace(op.offset, op.bytes.size(), op.bytes);
  }
  return content;
}

// Every content the file may hold on the disk: `durable` what its last sync
// covered, `pending` what was written since. Each block holds one of the
// versions it went through since the sync, the length one of the lengths.
std::set<std::string> possible_contents(const std::string& durable, const std::vector<Op>& pending) {
  std::vector<std::string> versions{durable};
  for (const Op& op : pending) versions.push_back(applied(versions.back(), op));
  std::set<std::size_t> lengths;
  std::size_t widest = 0;
  for (const auto& v : versions) {
    lengths.insert(v.size());
    widest = std::max(widest, v.size());
  }
  // Per block, the distinct versions it went through (zeros where a version
  // did not reach it yet).
  const std::size_t blocks = (widest + k_block - 1) / k_block;
  std::vector<std::vector<std::string>> choices(blocks);
  for (std::size_t b = 0; b < blocks; ++b) {
    for (const auto& v : versions) {
      std::string piece = b * k_block < v.size() ? v.substr(b * k_block, k_block) : "";
      piece.resize(k_block, '\0');
      if (std::find(choices[b].begin(), choices[b].end(), piece) == choices[b].end()) {
        choices[b].push_back(piece);
      }
    }
  }
  std::size_t combinations = lengths.size();
  for (const auto& c : choices) combinations *= c.size();
  EXPECT_LE(combinations, 100000u) << "too many states to try";
  std::set<std::string> out;
  std::vector<std::size_t> pick(blocks, 0);
  for (;;) {
    std::string image;
    for (std::size_t b = 0; b < blocks; ++b) image += choices[b][pick[b]];
    for (const std::size_t length : lengths) out.insert(image.substr(0, length));
    std::size_t b = 0;
    while (b < blocks && ++pick[b] == choices[b].size()) pick[b++] = 0;
    if (b == blocks) break;
  }
  return out;
}

struct FileStates {
  std::vector<std::optional<std::string>> contents;  // nullopt: the file is missing
};

// The states of file `name` if the power failed before event `cut`.
FileStates file_states(const std::vector<Event>& events, std::size_t cut, const std::string& name,
                       const std::optional<std::string>& base) {
  std::string durable = base.value_or("");
  std::vector<Op> pending;
  bool created = false;          // made in the session (it was not there before)
  bool entry_durable = base.has_value();
  for (std::size_t i = 0; i < cut; ++i) {
    const Event& e = events[i];
    if (e.kind == Event::Kind::Open && e.name == name && e.created) created = true;
    if (e.kind == Event::Kind::Sync && e.name == "." && created) entry_durable = true;
    if (e.name != name) continue;
    if (e.kind == Event::Kind::Write) pending.push_back({false, e.offset, e.bytes});
    if (e.kind == Event::Kind::Trunc) pending.push_back({true, e.offset, {}});
    if (e.kind == Event::Kind::Sync) {
      for (const Op& op : pending) durable = applied(durable, op);
      pending.clear();
    }
  }
  FileStates states;
  if (!base && !created) {
    states.contents.push_back(std::nullopt);
    return states;
  }
  for (const auto& c : possible_contents(durable, pending)) states.contents.push_back(c);
  if (!entry_durable) states.contents.push_back(std::nullopt);
  return states;
}

// ---- the files as the door reads them ----

struct Seen {
  std::vector<std::string> questions;  // whole records, as the door's reader returns them
  std::vector<std::string> users;
  std::size_t question_bytes = 0;
  std::size_t user_bytes = 0;
};

std::string image_of_record(const QuestionRecord& r) {
  const QuestionBytes b = encode(r);
  return {b.begin(), b.end()};
}

Seen read_back(const fs::path& dir) {
  ManualClock clock;
  Seen seen;
  for (const char* name : {"PLB31.USR", "PLB31.QST"}) {
    const std::string path = (dir / name).string();
    (void)repair_torn_write_of(path.c_str(), {}, clock);
  }
  if (auto file = open_shared_file_with((dir / "PLB31.QST").c_str(), "r+b", {}, clock)) {
    seen.question_bytes = file->length();
    for (std::size_t n = 0; n < question_record_count(*file); ++n) {
      std::array<std::uint8_t, k_q> raw{};
      EXPECT_TRUE(file->read_record(n, raw));
      seen.questions.emplace_back(raw.begin(), raw.end());
    }
  }
  if (auto file = open_shared_file_with((dir / "PLB31.USR").c_str(), "r+b", {}, clock)) {
    seen.user_bytes = file->length();
    for (std::size_t n = 0; n < user_record_count(*file); ++n) {
      std::array<std::uint8_t, k_u> raw{};
      EXPECT_TRUE(file->read_record(n, raw));
      seen.users.emplace_back(raw.begin(), raw.end());
    }
  }
  return seen;
}

UserRecord user_of(const std::string& image) {
  UserBytes b{};
  std::copy(image.begin(), image.end(), b.begin());
  return decode(b);
}

// ---- the session ----

std::vector<QuestionRecord> base_questions() {
  std::vector<QuestionRecord> out;
  for (int i = 0; i < 10; ++i) {
    QuestionRecord q;
    set_text(q.question, "Which colour, number " + std::to_string(i) + "?");
    const char* answers[] = {"Red", "Green", "Blue", "Grey"};
    for (std::size_t a = 0; a < 4; ++a) set_text(q.answers[a], answers[a]);
    q.answer_count = 4;
    q.votes = {1, 2, 3, 255};
    q.total_votes = 261;
    q.allow_add = i == 2 ? 1 : 0;
    set_text(q.author, "Someone");
    out.push_back(q);
  }
  return out;
}

std::string base_users() {
  std::string out;
  for (const char* name : {"First Caller", "Second Caller", "Third Caller"}) {
    UserRecord u;
    set_text(u.name, name);
    u.voted[3] = 1;
    const UserBytes b = encode(u);
    out.append(b.begin(), b.end());
  }
  return out;
}

// Where in `raw` the first `text` after raw position `from` ends: in the visible
// text, or the raw bytes for the menu's marker (an escape sequence); npos while
// it is not there.
std::size_t end_of(const std::string& raw, std::size_t from, const std::string& text) {
  if (text == k_menu_ready) {
    const std::size_t at = raw.find(text, from);
    return at == std::string::npos ? at : at + text.size();
  }
  const Visible shown = visible_of(raw.substr(from));
  const std::size_t at = shown.text.find(text);
  return at == std::string::npos ? at : from + shown.offsets[at + text.size() - 1] + 1;
}

// The caller's keys, each sent once `wait_for` shows after the last match.
struct Step {
  std::string wait_for;
  std::string keys;
};

std::vector<Step> script() {
  const std::string pause = "Press [ENTER] to continue";
  return {
      {k_menu_ready, "v"},
      // The list holds records 0 to 9: the sixth is record 5, whose fourth
      // counter (255) and total lie across a disk block's edge.
      {"Choose a question", "6"}, {"to quit: ", "4\r"}, {"ToTal", ""}, {pause, "\r"},
      {"Choose a question", "2"}, {"to quit: ", "1\r"}, {"ToTal", ""}, {pause, "\r"},  // record 1
      {"Choose a question", "2"}, {"to quit: ", "a\r"},                                  // record 2
      {"Please enter your new answer:", k_own_answer + "\r"}, {"ToTal", ""}, {pause, "\r"},
      {"Choose a question", "1"}, {"to quit: ", "2\r"}, {"ToTal", ""}, {pause, "\r"},  // record 0
      {"Choose a question", "3"}, {"to quit: ", "3\r"}, {"ToTal", ""}, {pause, "\r"},  // record 6
      {"Choose a question", "q"},
      {k_menu_ready, "a"},
      {"Enter Your Question (blank line cancels)", k_new_question + "\r"},
      {"Enter Possible Answers", "yes\rno\r\r"},
      {"Anonymous? (y/N)", "n"},
      {"own options? (Y/n)", "y"},
      {"save this new question? (Y/n)", "y"},
      {k_menu_ready, "q"},
      {pause, "\r"},
  };
}

TEST(PowerCut, EveryStateTheDiskCouldHoldReadsBackConsistent) {
  TempDir dir;
  fs::create_directory("node1");
  write_file("node1/DOOR.SYS", with_line(sample("door-sys-remote", "DOOR.SYS"), 10, k_caller));
  write_file("plb1.cfg", "Node 1\r\nBBSDir node1\r\n");
  const auto questions = base_questions();
  std::string question_file;
  for (const auto& q : questions) question_file += image_of_record(q);
  write_file("PLB31.QST", question_file);
  write_file("PLB31.USR", base_users());
  const std::map<std::string, std::optional<std::string>> base = {
      {"PLB31.QST", question_file}, {"PLB31.USR", base_users()},
      {"PLB31.QST.JNL", std::nullopt}, {"PLB31.USR.JNL", std::nullopt}};

  const fs::path log = dir / "io.log";
  std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
  // The shim is loaded before a sanitizer's runtime, which must not mind.
  asan += (asan.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
  {
    LineDoor door(LineDoor::Line::Pipes, {"plb1.cfg"},
                  {{"LD_PRELOAD", IO_LOG_SHIM}, {"PLEBIX_IO_LOG", log.string()}, {"ASAN_OPTIONS", asan}});
    std::size_t from = 0;
    for (const Step& step : script()) {
      std::size_t end = std::string::npos;
      for (int tries = 0; tries < 600 && end == std::string::npos; ++tries) {
        end = end_of(door.output(), from, step.wait_for);
        if (end == std::string::npos) door.read_until("\x01\x02never", Ms(50));
      }
      const std::string screen = visible_text(door.output());
      ASSERT_NE(end, std::string::npos) << "waited for \"" << step.wait_for << "\"; the screen:\n"
                                        << screen.substr(screen.size() > 600 ? screen.size() - 600 : 0);
      from = end;
      if (!step.keys.empty()) door.send(step.keys);
    }
    ASSERT_EQ(door.wait_exit(Ms(60'000)), std::optional<int>(0));
  }

  const std::vector<Event> events = read_log(log);
  for (const Event& e : events) ASSERT_NE(e.kind, Event::Kind::Other) << e.line;

  // What the door wrote to each question record and to the caller's, in order.
  std::map<std::size_t, std::vector<std::string>> question_images;  // by record number
  std::vector<std::size_t> voted;                                   // record numbers, in order
  std::vector<std::string> caller_images;
  const std::size_t caller_index = 3;
  for (const Event& e : events) {
    if (e.kind != Event::Kind::Write) continue;
    if (e.name == "PLB31.QST" && e.bytes.size() == k_q && e.offset % k_q == 0) {
      const std::size_t n = e.offset / k_q;
      if (n < questions.size() && question_images[n].empty()) voted.push_back(n);
      question_images[n].push_back(e.bytes);
    }
    if (e.name == "PLB31.USR" && e.bytes.size() == k_u && e.offset == caller_index * k_u) {
      caller_images.push_back(e.bytes);
    }
  }
  ASSERT_EQ(voted, (std::vector<std::size_t>{5, 1, 2, 0, 6}));
  const std::size_t added = questions.size();
  ASSERT_EQ(question_images[added].size(), 1u) << "the new question, appended once";

  // Crash points: before each file operation, and at the end. Before an
  // operation, every byte sent to the caller so far has been sent.
  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (is_file_op(events[i])) cuts.push_back(i);
  }
  cuts.push_back(events.size());

  std::size_t states_tried = 0;
  std::size_t torn_seen = 0;  // states in which the journal's repair had a write to complete
  const fs::path disk = dir / "disk";
  fs::create_directory(disk);
  // The files are laid in place of the session's own, so that a journal names
  // them (by device and inode) as it named the files it was written for.
  for (const std::size_t cut : cuts) {
    std::string sent;
    for (std::size_t i = 0; i < cut; ++i) {
      if (events[i].kind == Event::Kind::Out) sent += events[i].bytes;
    }
    const std::string shown = visible_text(sent);
    std::size_t results_shown = 0;
    for (std::size_t at = shown.find("ToTal"); at != std::string::npos; at = shown.find("ToTal", at + 1)) {
      ++results_shown;
    }
    const std::size_t save = sent.find("save this new question?");
    const bool question_told = save != std::string::npos && sent.find(k_menu_ready, save) != std::string::npos;

    std::vector<FileStates> per_file;
    for (const auto& name : k_files) per_file.push_back(file_states(events, cut, name, base.at(name)));
    std::vector<std::size_t> pick(k_files.size(), 0);
    for (;;) {
      ++states_tried;
      std::string description = "cut before event " + std::to_string(cut) +
                                (cut < events.size() ? " (" + events[cut].line + ")" : " (the end)");
      for (std::size_t f = 0; f < k_files.size(); ++f) {
        const auto& content = per_file[f].contents[pick[f]];
        const fs::path path = dir / k_files[f];
        if (!content) {
          fs::remove(path);
          description += ", " + k_files[f] + " missing";
        } else {
          write_file(path, *content);
          description += ", " + k_files[f] + " " + std::to_string(content->size()) + " bytes";
        }
      }
      const std::string questions_before = read_file(dir / "PLB31.QST");
      const Seen seen = read_back(dir.path());
      if (read_file(dir / "PLB31.QST") != questions_before) ++torn_seen;
      SCOPED_TRACE(description);

      // Every record whole, as written or as it was.
      EXPECT_EQ(seen.question_bytes % k_q, 0u) << "a partial question record";
      EXPECT_EQ(seen.user_bytes % k_u, 0u) << "a partial user record";
      ASSERT_GE(seen.questions.size(), questions.size());
      ASSERT_LE(seen.questions.size(), questions.size() + 1);
      for (std::size_t n = 0; n < seen.questions.size(); ++n) {
        const auto& images = question_images[n];
        const bool as_written = std::find(images.begin(), images.end(), seen.questions[n]) != images.end();
        const bool as_it_was = n < questions.size() && seen.questions[n] == image_of_record(questions[n]);
        EXPECT_TRUE(as_written || as_it_was) << "question record " << n << " torn";
      }
      ASSERT_GE(seen.users.size(), caller_index);
      ASSERT_LE(seen.users.size(), caller_index + 1);
      const std::string users = base_users();
      for (std::size_t n = 0; n < caller_index; ++n) {
        EXPECT_EQ(seen.users[n], users.substr(n * k_u, k_u)) << "another caller's record changed";
      }
      std::optional<UserRecord> caller;
      if (seen.users.size() > caller_index) {
        const auto& image = seen.users[caller_index];
        EXPECT_NE(std::find(caller_images.begin(), caller_images.end(), image), caller_images.end())
            << "the caller's record torn";
        caller = user_of(image);
        EXPECT_EQ(text_of(caller->name), k_caller);
      }

      // No vote without its flag; a flag without its vote only for the vote
      // being stored.
      std::size_t flags_without_vote = 0;
      std::size_t first_unshown = results_shown;
      for (std::size_t v = 0; v < voted.size(); ++v) {
        const std::size_t n = voted[v];
        const bool counted = seen.questions[n] != image_of_record(questions[n]);
        const bool flagged = caller && caller->has_voted(static_cast<long>(n));
        EXPECT_TRUE(!counted || flagged) << "record " << n << " counts a vote without its flag";
        if (flagged && !counted) {
          ++flags_without_vote;
          EXPECT_EQ(v, first_unshown) << "record " << n << " lost a vote other than the one being stored";
        }
        // Shown as stored: on the disk with its flag.
        if (v < results_shown) {
          EXPECT_TRUE(counted && flagged) << "the vote on record " << n << " was shown, then lost";
        }
      }
      EXPECT_LE(flags_without_vote, 1u);
      for (std::size_t n = 0; n < questions.size(); ++n) {
        if (std::find(voted.begin(), voted.end(), n) != voted.end()) continue;
        EXPECT_EQ(seen.questions[n], image_of_record(questions[n]));
        EXPECT_FALSE(caller && caller->has_voted(static_cast<long>(n)));
      }
      if (question_told) {
        EXPECT_EQ(seen.questions.size(), questions.size() + 1) << "the new question was told, then lost";
      }
      if (seen.questions.size() > questions.size()) {
        QuestionBytes b{};
        std::copy(seen.questions.back().begin(), seen.questions.back().end(), b.begin());
        EXPECT_EQ(text_of(decode(b).question), k_new_question);
      }
      if (::testing::Test::HasFailure()) return;

      std::size_t f = 0;
      while (f < k_files.size() && ++pick[f] == per_file[f].contents.size()) pick[f++] = 0;
      if (f == k_files.size()) break;
    }
  }
  // The session went through the steps that matter, and the simulation through
  // states that tear what a journal then completes.
  EXPECT_GT(cuts.size(), 40u);
  EXPECT_GT(torn_seen, 0u);
  std::printf("power cut: %zu crash points, %zu disk states, %zu with a torn write completed\n",
              cuts.size(), states_tried, torn_seen);
}

}  // namespace
}  // namespace plebix::test::door_host
