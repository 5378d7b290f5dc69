// Figures for the poll files, each beside its floor measured in the same run.
//
//  1. A caller's vote (store_caller_vote, as the voting screen stores it: both
//     files held, the caller's record read again, the flag, then the vote) against
//     the floor: the same system calls with the same two locks, done directly:
//     open and lock the question file and the user file, read the two records,
//     write them, close. The floor follows what the door does to make a vote
//     last: strace records the door's system calls for a few votes, and every
//     sync the door does (fsync, fdatasync, on which file, before or after which
//     write) is done by the floor too, with the flags the door opens the files
//     with. What the door does beyond that (today a stat of each file) is its
//     own cost; both lists of calls are printed. Goal: 1.2 x the floor.
//  2. 32 nodes voting on one question: 32 processes, each the caller of its share
//     of the 3000 user records, vote through store_caller_vote until every caller
//     has voted once; votes per second, against 32 processes doing the floor's
//     vote, whose locks block (the kernel hands the file on, nobody sleeps).
//     Shown for what it is, the ratio of the times per vote pair by pair. The
//     votes on disk are checked against the votes stored.
//  3. The longest single vote in the same runs (from the call to its return, lock
//     waits included), against the floor's with blocking locks. Goal: 1.2 x.
//  4. Shown for what they are: finding the last of 3000 callers and drawing a
//     list page of 700 questions, beside a bare read of the file they read.
//
// Usage: poll_bench. Runs in a temporary directory of its own. Needs strace for
// the floor's syncs; without it the vote figure fails as unmeasured, and the 32
// nodes' floor has no syncs.
#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "door/kit/kit.h"
#include "door/polls/operations.h"
#include "door/polls/poll_files.h"
#include "door/polls/poll_store.h"
#include "door/polls/record_io.h"

namespace {

using namespace plebix;
using namespace plebix::bench;
using Clock = std::chrono::steady_clock;

constexpr int k_target = 350;  // the question the 32 nodes vote on
constexpr int k_nodes = 32;
constexpr double k_goal = 1.2;
constexpr const char* k_marker = "plebix-bench-vote";

double us_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// ---- the files ----

QuestionRecord sample(int n) {
  QuestionRecord q;
  set_text(q.question, "Is question number " + std::to_string(n) + " worth a vote of yours?");
  for (int a = 0; a < 5; ++a) set_text(q.answers[static_cast<std::size_t>(a)], "An answer");
  q.answer_count = 5;
  set_text(q.author, "Some Caller");
  return q;
}

std::string caller_name(int n) { return "Caller " + std::to_string(n); }

// 700 questions and 3000 callers; with `some_votes`, every caller has voted on
// every third question (for the list page).
bool write_files(bool some_votes) {
  std::ofstream questions(k_question_file_name, std::ios::binary | std::ios::trunc);
  for (int n = 0; n < MAX_QUESTIONS; ++n) {
    const QuestionBytes b = encode(sample(n));
    questions.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  std::ofstream users(k_user_file_name, std::ios::binary | std::ios::trunc);
  for (int n = 0; n < MAX_USERS; ++n) {
    UserRecord u;
    set_text(u.name, caller_name(n));
    if (some_votes) {
      for (int q = 0; q < MAX_QUESTIONS; q += 3) u.voted[static_cast<std::size_t>(q)] = 1;
    }
    const UserBytes b = encode(u);
    users.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  return questions.good() && users.good();
}

// ---- the door's vote ----

// The caller of user record `user` votes on `question` as the voting screen
// stores it.
bool door_vote(int user, int question) {
  current_user = UserRecord{};
  set_text(current_user.name, caller_name(user));
  current_user_index = static_cast<std::int16_t>(user);
  return store_caller_vote(question, 0, "").status == StoreStatus::Stored;
}

// ---- what the door's vote does, from strace ----

enum class File { Questions, Users };
constexpr int k_files = 2;
int index_of(File f) { return f == File::Questions ? 0 : 1; }

// A system call of the vote on one of the two poll files, after its open.
struct Call {
  enum Kind { Stat, Lock, Read, Write, Sync } kind = Read;
  File file = File::Questions;
  std::string name;  // the system call, for a sync: fsync, fdatasync, ...
};

// What one vote of the door does to the poll files: the flags each is opened
// with and the calls on it, in order.
struct DoorCalls {
  std::map<std::string, double> per_vote;  // every system call -> calls per vote
  int open_flags[k_files] = {O_RDWR | O_CLOEXEC, O_RDWR | O_CLOEXEC};
  std::vector<Call> calls;                 // on the poll files, in order
  std::map<std::string, int> not_replayed;  // calls on the poll files of no kind above
  bool ok = false;
  std::string why;
};

// Votes `count` times, marking each vote in the trace (a write to no file).
int traced_votes(int count) {
  kit::ScopedKit session;
  session->started = true;
  for (int i = 0; i < count; ++i) {
    (void)!::write(-1, k_marker, std::strlen(k_marker));
    if (!door_vote(i, k_target)) return 1;
  }
  (void)!::write(-1, k_marker, std::strlen(k_marker));
  return 0;
}

std::optional<File> file_of(const std::string& path) {
  const std::string base = std::filesystem::path(path).filename().string();
  if (base == k_question_file_name) return File::Questions;
  if (base == k_user_file_name) return File::Users;
  return std::nullopt;
}

// The open flags strace shows, as flags again; O_CREAT and O_EXCL left out (the
// floor opens files that exist).
int open_flags_of(const std::string& line) {
  static const std::pair<const char*, int> k_flags[] = {
      {"O_RDWR", O_RDWR},         {"O_WRONLY", O_WRONLY},     {"O_NOCTTY", O_NOCTTY},
      {"O_NONBLOCK", O_NONBLOCK}, {"O_CLOEXEC", O_CLOEXEC},   {"O_APPEND", O_APPEND},
      {"O_DSYNC", O_DSYNC},       {"O_SYNC", O_SYNC},         {"O_NOFOLLOW", O_NOFOLLOW},
      {"O_NOATIME", O_NOATIME},   {"O_DIRECT", O_DIRECT}};
  int flags = 0;
  std::size_t from = line.find(", O_");
  if (from == std::string::npos) return O_RDWR | O_CLOEXEC;
  const std::string text = line.substr(from + 2, line.find_first_of(",)", from + 2) - from - 2);
  std::stringstream tokens(text);
  std::string token;
  while (std::getline(tokens, token, '|')) {
    for (const auto& [name, value] : k_flags) {
      if (token == name) flags |= value;
    }
  }
  return flags;
}

// Reads strace's lines of the votes: the calls of each vote between two markers;
// the order of the last vote's.
DoorCalls door_calls(const std::string& self) {
  DoorCalls out;
  constexpr int k_votes = 5;
  const std::string trace = "door-vote.trace";
  const std::string command = "strace -qq -o " + trace + " " + self + " --traced-votes " +
                              std::to_string(k_votes) + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    out.why = "strace did not run";
    return out;
  }
  std::ifstream in(trace);
  std::string line;
  int votes = -1;  // inside vote n once the n-th marker has been seen
  std::map<long, File> fds;
  std::map<std::string, int> counts;
  while (std::getline(in, line)) {
    const std::size_t paren = line.find('(');
    if (paren == std::string::npos) continue;
    const std::string name = line.substr(0, paren);
    if (name == "write" && line.find(k_marker) != std::string::npos) {
      ++votes;
      if (votes < k_votes) {  // keep the last vote's calls
        out.calls.clear();
        out.not_replayed.clear();
      }
      continue;
    }
    if (votes < 0 || votes >= k_votes) continue;
    ++counts[name];
    const std::size_t equals = line.rfind(" = ");
    const long result = equals == std::string::npos ? -1 : std::atol(line.c_str() + equals + 3);
    const long fd = std::atol(line.c_str() + paren + 1);
    if (name == "openat" || name == "open") {
      const std::size_t q1 = line.find('"');
      const std::size_t q2 = line.find('"', q1 + 1);
      const auto file = q1 == std::string::npos ? std::nullopt : file_of(line.substr(q1 + 1, q2 - q1 - 1));
      if (file && result >= 0) {
        fds[result] = *file;
        out.open_flags[index_of(*file)] = open_flags_of(line.substr(q2));
      }
      continue;
    }
    const auto it = fds.find(fd);
    if (it == fds.end()) continue;
    const File file = it->second;
    if (name == "close") {
      fds.erase(it);
    } else if (name == "fstat" || name == "newfstatat" || name == "statx" || name == "fstatat64") {
      out.calls.push_back({Call::Stat, file, name});
    } else if (name == "fcntl" || name == "flock") {
      out.calls.push_back({Call::Lock, file, name});
    } else if (name == "pread64" || name == "read") {
      out.calls.push_back({Call::Read, file, name});
    } else if (name == "pwrite64" || name == "write") {
      out.calls.push_back({Call::Write, file, name});
    } else if (name == "fsync" || name == "fdatasync" || name == "sync_file_range") {
      out.calls.push_back({Call::Sync, file, name});
    } else {
      ++out.not_replayed[name];
    }
  }
  if (votes < k_votes) {
    out.why = "no trace of the votes";
    return out;
  }
  for (const auto& [name, n] : counts) out.per_vote[name] = static_cast<double>(n) / k_votes;
  out.ok = true;
  return out;
}

std::string describe(const std::map<std::string, double>& per_vote) {
  std::string text;
  for (const auto& [name, n] : per_vote) {
    char item[64];
    std::snprintf(item, sizeof item, "%s%s %g", text.empty() ? "" : ", ", name.c_str(), n);
    text += item;
  }
  return text;
}

// ---- the floor's vote ----

// What a vote cannot do without, done directly: both files opened with the door's
// flags (question file first) and locked, each record read once, each written
// once, with every sync the door does in the door's order among the writes, both
// closed. A lock is the whole file's open-file-description lock, blocking. What
// the door does beyond that (a stat of each file, a second read) is its own cost.
struct Floor {
  int open_flags[k_files] = {O_RDWR | O_CLOEXEC, O_RDWR | O_CLOEXEC};
  std::vector<Call> calls;

  // From the door's calls: its syncs, where they fall among its writes.
  static Floor following(const DoorCalls& door) {
    Floor f;
    std::copy(std::begin(door.open_flags), std::end(door.open_flags), std::begin(f.open_flags));
    for (File file : {File::Questions, File::Users}) f.calls.push_back({Call::Lock, file, "fcntl"});
    for (File file : {File::Users, File::Questions}) f.calls.push_back({Call::Read, file, "pread64"});
    bool written[k_files] = {false, false};
    for (const Call& c : door.calls) {
      if (c.kind == Call::Sync) f.calls.push_back(c);
      if (c.kind == Call::Write && !written[index_of(c.file)]) {
        written[index_of(c.file)] = true;
        f.calls.push_back({Call::Write, c.file, "pwrite64"});
      }
    }
    // Both records are written, whatever the trace showed.
    for (File file : {File::Users, File::Questions}) {
      if (!written[index_of(file)]) f.calls.push_back({Call::Write, file, "pwrite64"});
    }
    return f;
  }
  std::map<std::string, double> per_vote() const {
    std::map<std::string, double> n{{"openat", 2}, {"close", 2}};
    for (const Call& c : calls) {
      n[c.kind == Call::Stat    ? "fstat"
        : c.kind == Call::Lock  ? "fcntl"
        : c.kind == Call::Read  ? "pread64"
        : c.kind == Call::Write ? "pwrite64"
                                : c.name] += 1;
    }
    return n;
  }
};

bool lock(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLKW, &fl) == 0;
}

int sync_call(const std::string& call, int fd) {
  if (call == "fsync") return ::fsync(fd);
  if (call == "sync_file_range") {
    return ::sync_file_range(fd, 0, 0,
                             SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  }
  return ::fdatasync(fd);
}

bool floor_vote(const Floor& floor, int user, int question) {
  std::uint8_t user_bytes[UserRecord::k_size];
  std::uint8_t question_bytes[QuestionRecord::k_size];
  struct Target {
    std::uint8_t* bytes;
    std::size_t size;
    off_t at;
  };
  const Target targets[k_files] = {
      {question_bytes, sizeof question_bytes, static_cast<off_t>(question) * static_cast<off_t>(sizeof question_bytes)},
      {user_bytes, sizeof user_bytes, static_cast<off_t>(user) * static_cast<off_t>(sizeof user_bytes)}};
  const char* names[k_files] = {k_question_file_name, k_user_file_name};
  int fds[k_files] = {-1, -1};
  bool ok = true;
  for (int i = 0; i < k_files && ok; ++i) {
    fds[i] = ::open(names[i], floor.open_flags[i]);
    ok = fds[i] >= 0;
  }
  struct stat st {};
  for (const Call& c : floor.calls) {
    if (!ok) break;
    const int i = index_of(c.file);
    const Target& t = targets[i];
    switch (c.kind) {
      case Call::Stat:
        ok = ::fstat(fds[i], &st) == 0;
        break;
      case Call::Lock:
        ok = lock(fds[i]);
        break;
      case Call::Read:
        ok = ::pread(fds[i], t.bytes, t.size, t.at) == static_cast<ssize_t>(t.size);
        break;
      case Call::Write:
        ok = ::pwrite(fds[i], t.bytes, t.size, t.at) == static_cast<ssize_t>(t.size);
        break;
      case Call::Sync:
        ok = sync_call(c.name, fds[i]) == 0;
        break;
    }
  }
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
  return ok;
}

// ---- 1. one vote ----

// Caller k % 3000 votes on question k / 3000 (never the 32 nodes' question).
int question_of(long k) {
  const int q = static_cast<int>((k / MAX_USERS) % (MAX_QUESTIONS - 1));
  return q >= k_target ? q + 1 : q;
}

void one_vote(const Floor& floor, const std::string& floor_calls) {
  kit::ScopedKit session;
  session->started = true;
  long next = 0;
  auto door_block = [&](long votes) {
    const auto start = Clock::now();
    for (long i = 0; i < votes; ++i, ++next) {
      if (!door_vote(static_cast<int>(next % MAX_USERS), question_of(next))) return -1.0;
    }
    return us_since(start) / static_cast<double>(votes);
  };
  long floor_next = 0;
  auto floor_block = [&](long votes) {
    const auto start = Clock::now();
    for (long i = 0; i < votes; ++i, ++floor_next) {
      if (!floor_vote(floor, static_cast<int>(floor_next % MAX_USERS), question_of(floor_next))) return -1.0;
    }
    return us_since(start) / static_cast<double>(votes);
  };
  // Blocks of about 40 ms each, the door's and the floor's in turn.
  const double first = door_block(100);
  if (first <= 0) {
    unmeasured("a caller's vote", "<= 1.2 x floor", "store_caller_vote failed");
    return;
  }
  const long block = std::clamp(static_cast<long>(40'000 / first), 20L, 4000L);
  std::vector<double> door, bare, ratios;
  for (int round = 0; round < 9; ++round) {
    const double d = door_block(block);
    const double f = floor_block(block);
    if (d <= 0 || f <= 0) {
      unmeasured("a caller's vote", "<= 1.2 x floor", "a vote failed");
      return;
    }
    door.push_back(d);
    bare.push_back(f);
    ratios.push_back(d / f);
  }
  std::printf("a caller's vote: %.2f us (min %.2f, max %.2f); floor %.2f us (min %.2f, max %.2f); %d blocks of %ld\n",
              median(door), minimum(door), maximum(door), median(bare), minimum(bare), maximum(bare), 9, block);
  std::printf("  the floor's system calls per vote: %s\n", floor_calls.c_str());
  const double ratio = median(ratios);
  figure("a caller's vote", "<= 1.2 x floor", format("%.2f us", median(bare)), format("%.2f us", median(door)), ratio,
         ratio <= k_goal ? Verdict::Pass : Verdict::Fail);
}

// ---- 2 and 3. 32 nodes on one question ----

struct NodeTally {
  long votes;
  long failures;
  double longest_us;
};

struct Run {
  double seconds = 0;
  long votes = 0;
  long failures = 0;
  double longest_us = 0;
};

// 32 processes; node c is the caller of records c, c + 32, ...; each votes once on
// the target question, started together.
template <typename Vote>
Run nodes_vote(Vote vote) {
  const std::size_t bytes = sizeof(NodeTally) * k_nodes;
  void* shared = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return {};
  auto* tallies = static_cast<NodeTally*>(shared);
  std::memset(shared, 0, bytes);
  int go[2];
  if (::pipe(go) != 0) return {};
  std::fflush(nullptr);
  std::vector<pid_t> children;
  for (int c = 0; c < k_nodes; ++c) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      char byte;
      while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
      }
      kit::ScopedKit session;
      session->started = true;
      NodeTally& t = tallies[c];
      for (int user = c; user < MAX_USERS; user += k_nodes) {
        const auto start = Clock::now();
        const bool ok = vote(user);
        t.longest_us = std::max(t.longest_us, us_since(start));
        ++(ok ? t.votes : t.failures);
      }
      ::_exit(0);
    }
    if (pid > 0) children.push_back(pid);
  }
  ::close(go[0]);
  const auto start = Clock::now();
  ::close(go[1]);
  for (pid_t pid : children) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (int c = 0; c < k_nodes; ++c) {
    run.votes += tallies[c].votes;
    run.failures += tallies[c].failures;
    run.longest_us = std::max(run.longest_us, tallies[c].longest_us);
  }
  if (static_cast<int>(children.size()) != k_nodes) run.failures += 1;
  ::munmap(shared, bytes);
  return run;
}

// The target's votes on disk and the callers flagged for it.
std::pair<long, long> on_disk() {
  kit::SteadyClock clock;
  long votes = -1;
  long flagged = 0;
  {
    auto file = open_shared_file_with(k_question_file_name, "r+b", {}, clock);
    if (file) {
      if (auto r = read_question_record(*file, k_target)) votes = r->total_votes;
    }
  }
  auto users = open_shared_file_with(k_user_file_name, "r+b", {}, clock);
  if (users) {
    for (int n = 0; n < MAX_USERS; ++n) {
      if (auto u = read_user_record(*users, static_cast<std::size_t>(n)); u && u->has_voted(k_target)) ++flagged;
    }
  }
  return {votes, flagged};
}

void nodes_on_one_question(const Floor& floor) {
  std::vector<double> door_us, floor_us, door_longest, floor_longest, ratios, longest_ratios;
  constexpr int k_rounds = 7;
  for (int round = 0; round < k_rounds; ++round) {
    if (!write_files(false)) return;
    const Run d = nodes_vote([](int user) { return door_vote(user, k_target); });
    const auto [votes, flagged] = on_disk();
    if (d.failures != 0 || d.votes != MAX_USERS || votes != d.votes || flagged != d.votes) {
      std::printf("32 nodes: %ld votes stored, %ld failed; on disk %ld votes, %ld callers flagged\n", d.votes,
                  d.failures, votes, flagged);
      unmeasured("32 nodes on one question", "<= 1.2 x floor", "the votes on disk do not add up");
      return;
    }
    const Run f = nodes_vote([&floor](int user) { return floor_vote(floor, user, k_target); });
    if (f.failures != 0) {
      unmeasured("32 nodes on one question", "<= 1.2 x floor", "the floor's votes failed");
      return;
    }
    const double d_us = d.seconds * 1e6 / static_cast<double>(d.votes);
    const double f_us = f.seconds * 1e6 / static_cast<double>(f.votes);
    door_us.push_back(d_us);
    floor_us.push_back(f_us);
    ratios.push_back(d_us / f_us);
    door_longest.push_back(d.longest_us / 1000);
    floor_longest.push_back(f.longest_us / 1000);
    longest_ratios.push_back(d.longest_us / f.longest_us);
    std::printf("32 nodes, round %d: %6.0f votes/s (floor %6.0f), the longest vote %.1f ms (floor %.1f ms)\n",
                round + 1, 1e6 / d_us, 1e6 / f_us, d.longest_us / 1000, f.longest_us / 1000);
  }
  std::printf("  every round: 3000 callers voted once each, counted once on disk and flagged once\n");
  const double ratio = median(ratios);
  // Shown for what it is: with whole-file locks the votes of all nodes are one
  // after the other, and how fast the lock passes on is the kernel's.
  figure("32 nodes on one question: votes/s", "-", format("%.0f votes/s", 1e6 / median(floor_us)),
         format("%.0f votes/s", 1e6 / median(door_us)), ratio, Verdict::Info);
  const double longest = median(longest_ratios);
  figure("32 nodes: the longest single vote", "<= 1.2 x blocking lock", format("%.1f ms", median(floor_longest)),
         format("%.1f ms", median(door_longest)), longest, longest <= k_goal ? Verdict::Pass : Verdict::Fail);
}

// ---- 4. shown for what they are ----

// A caller who answers every key request with Q and whose output goes nowhere.
class QuittingCaller final : public kit::Connection {
 public:
  bool send(std::span<const std::uint8_t> bytes) override {
    m_sent += bytes.size();
    return true;
  }
  std::optional<std::uint8_t> receive(kit::Ms) override { return 'Q'; }
  bool carrier() const override { return true; }
  std::size_t m_sent = 0;
};

// Open, lock, one read of the whole file, close: what reading `name` must cost.
double bare_read_us(const char* name, int rounds) {
  std::vector<std::uint8_t> bytes(std::filesystem::file_size(name));
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    const int fd = ::open(name, O_RDWR | O_CLOEXEC);
    if (fd < 0 || !lock(fd)) return -1;
    if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return -1;
    ::close(fd);
  }
  return us_since(start) / rounds;
}

void reads() {
  if (!write_files(true)) return;
  kit::ScopedKit session;
  auto line = std::make_unique<QuittingCaller>();
  QuittingCaller* caller = line.get();
  session->line = std::move(line);
  session->started = true;
  session->control.ansi = true;
  // The last record: the whole user file is scanned.
  std::snprintf(session->control.user_name, sizeof session->control.user_name, "%s", "Caller 2999");
  constexpr int k_loads = 50;
  std::vector<double> loads, bare_users;
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    for (int i = 0; i < k_loads; ++i) {
      if (!load_user_record()) return;
    }
    loads.push_back(us_since(start) / k_loads);
    bare_users.push_back(bare_read_us(k_user_file_name, k_loads));
  }
  figure("finding the last of 3000 callers", "-", format("%.0f us", minimum(bare_users)),
         format("%.0f us", minimum(loads)), minimum(loads) / minimum(bare_users), Verdict::Info);
  constexpr int k_pages = 100;
  std::vector<double> pages, bare_questions;
  for (int round = 0; round < 5; ++round) {
    std::int16_t page_start = 0;
    caller->m_sent = 0;
    const auto start = Clock::now();
    for (int i = 0; i < k_pages; ++i) (void)browse_questions(LIST_ALL, "Title\n\r", page_start);
    pages.push_back(us_since(start) / k_pages);
    bare_questions.push_back(bare_read_us(k_question_file_name, k_pages));
  }
  std::printf("a list page of 700 questions: %.0f us, %zu bytes sent\n", minimum(pages), caller->m_sent / k_pages);
  figure("a list page of 700 questions", "-", format("%.0f us", minimum(bare_questions)),
         format("%.0f us", minimum(pages)), minimum(pages) / minimum(bare_questions), Verdict::Info);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--traced-votes") == 0) return traced_votes(std::atoi(argv[2]));
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  std::string templ = (std::filesystem::temp_directory_path() / "plebix-bench-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) return 1;
  std::error_code ec;
  std::filesystem::current_path(templ, ec);

  reads();

  if (!write_files(false)) return 1;
  const DoorCalls calls = door_calls(self);
  const Floor floor = Floor::following(calls);
  if (!calls.ok) {
    std::printf("the door's system calls could not be traced (%s); is strace installed?\n", calls.why.c_str());
    unmeasured("a caller's vote", "<= 1.2 x floor", "no trace of the door's calls");
  } else {
    std::printf("the door's system calls per vote: %s\n", describe(calls.per_vote).c_str());
    for (const auto& [name, n] : calls.not_replayed) {
      std::printf("  besides, on a poll file: %s %d\n", name.c_str(), n);
    }
  }
  if (!write_files(false)) return 1;
  if (calls.ok) one_vote(floor, describe(floor.per_vote()));
  nodes_on_one_question(floor);
  std::filesystem::current_path("/", ec);
  std::filesystem::remove_all(templ, ec);
  return 0;
}
