// Several door processes at once on one question file: forked children store votes,
// own answers and new questions through the door's own storing steps (each inside
// one open of the shared file), and the parent checks afterwards that every stored
// change is on disk exactly once and that no record was torn, moved or added
// beyond the file's limit. Used by the end-to-end test and the benchmarks.
#pragma once

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "door/kit/clock.h"
#include "door/polls/poll_files.h"
#include "door/polls/poll_store.h"
#include "door/polls/record_io.h"
#include "door/polls/records.h"
#include "door/polls/shared_file.h"

namespace plebix::stress {

struct Plan {
  int processes = 8;
  int votes_per_process = 200;  // votes by number on the target question
  int own_every = 0;            // every n-th vote is an own answer instead (0 = none)
  int appends_per_process = 0;  // new questions each process tries to add
  int records_before = 20;      // records in the file at the start
  int target = 7;               // the record voted on
  int answers = 3;              // its answers at the start
};

struct Outcome {
  bool ok = false;
  std::string failure;      // what did not add up
  long votes = 0;           // votes stored (own answers included)
  long own_answers = 0;     // own answers stored
  long own_refused = 0;     // own answers refused because the question was full
  long appended = 0;        // questions added
  long append_refused = 0;  // refused because the file held 700 records
  double seconds = 0;       // from the start signal until the last child ended
};

namespace detail {

constexpr int k_max_children = 64;

// What one child did, in memory shared with the parent.
struct Tally {
  long votes[MAX_ANSWERS];
  long own_refused;
  long appended;
  long append_refused;
  long failures;
  int own_count;
  int own_slot[MAX_ANSWERS];  // slot of each own answer stored, in order
  int own_seq[MAX_ANSWERS];   // its sequence number in the child's text
  int append_count;
  int append_number[MAX_QUESTIONS];
};

inline std::string own_text(int child, int seq) {
  char text[32];
  std::snprintf(text, sizeof text, "node %02d own %04d", child, seq);
  return text;
}

inline std::string append_text(int child, int seq) {
  char text[32];
  std::snprintf(text, sizeof text, "added by %02d #%03d", child, seq);
  return text;
}

inline QuestionRecord filler(int number) {
  QuestionRecord q;
  set_text(q.question, "Filler question " + std::to_string(number));
  set_text(q.answers[0], "yes");
  set_text(q.answers[1], "no");
  q.answer_count = 2;
  q.votes[0] = static_cast<std::uint16_t>(number);
  q.total_votes = static_cast<std::uint16_t>(number);
  set_text(q.author, "Filler");
  return q;
}

inline SharedOpen open_file(kit::Clock& clock, const char* mode) {
  return open_shared_file_with(k_question_file_name, mode, {}, clock);
}

[[noreturn]] inline void child_main(const Plan& plan, int child, Tally& tally, int go_fd) {
  char byte;
  while (::read(go_fd, &byte, 1) < 0 && errno == EINTR) {
  }
  kit::SteadyClock clock;
  int own_seq = 0;
  for (int i = 0; i < plan.votes_per_process; ++i) {
    const bool own = plan.own_every > 0 && i % plan.own_every == plan.own_every - 1;
    auto file = open_file(clock, "r+b");
    if (!file) {
      ++tally.failures;
      continue;
    }
    const std::string text = own ? own_text(child, own_seq) : "";
    const StoreResult r = store_vote_in(*file, plan.target, (child + i) % plan.answers, text);
    file.reset();
    if (r.status == StoreStatus::AnswersFull) {
      ++tally.own_refused;
    } else if (r.status != StoreStatus::Stored) {
      ++tally.failures;
    } else if (own) {
      const int slot = r.record.answer_count - 1;
      ++tally.votes[slot];
      tally.own_slot[tally.own_count] = slot;
      tally.own_seq[tally.own_count] = own_seq;
      ++tally.own_count;
    } else {
      ++tally.votes[(child + i) % plan.answers];
    }
    if (own) ++own_seq;
  }
  for (int k = 0; k < plan.appends_per_process; ++k) {
    auto file = open_file(clock, "a+b");
    if (!file) {
      ++tally.failures;
      continue;
    }
    QuestionRecord q = filler(0);
    set_text(q.question, append_text(child, k));
    const StoreResult r = store_new_question_in(*file, q);
    file.reset();
    if (r.status == StoreStatus::Full) {
      ++tally.append_refused;
    } else if (r.status != StoreStatus::Stored || !r.number) {
      ++tally.failures;
    } else {
      tally.append_number[tally.append_count++] = static_cast<int>(*r.number);
      ++tally.appended;
    }
  }
  ::_exit(0);
}

inline std::string check(const Plan& plan, const std::vector<Tally>& tallies) {
  kit::SteadyClock clock;
  auto file = open_file(clock, "r+b");
  if (!file) return "the question file cannot be opened afterwards";
  const std::size_t count = question_record_count(*file);
  long appended = 0;
  for (const auto& t : tallies) appended += t.appended;
  if (count > static_cast<std::size_t>(MAX_QUESTIONS)) return "more than 700 records";
  if (count != static_cast<std::size_t>(plan.records_before + appended)) {
    return "record count " + std::to_string(count) + " after " + std::to_string(appended) +
           " appends";
  }
  if (std::filesystem::file_size(k_question_file_name) != count * question_layout::k_size) {
    return "the file ends in a partial record";
  }
  // Every record but the target is exactly as written before.
  for (int n = 0; n < plan.records_before; ++n) {
    if (n == plan.target) continue;
    const auto r = read_question_record(*file, static_cast<std::size_t>(n));
    if (!r || encode(*r) != encode(filler(n))) return "record " + std::to_string(n) + " changed";
  }
  // Each append is in the slot its child was told, whole.
  std::set<int> numbers;
  for (std::size_t c = 0; c < tallies.size(); ++c) {
    for (int k = 0; k < tallies[c].append_count; ++k) {
      const int number = tallies[c].append_number[k];
      if (!numbers.insert(number).second) return "two appends got one record number";
      const auto r = read_question_record(*file, static_cast<std::size_t>(number));
      QuestionRecord expected = filler(0);
      set_text(expected.question, append_text(static_cast<int>(c), k));
      if (!r || encode(*r) != encode(expected)) {
        return "appended record " + std::to_string(number) + " is torn or misplaced";
      }
    }
  }
  // The target: every stored vote counted once, every own answer in its slot.
  const auto target = read_question_record(*file, static_cast<std::size_t>(plan.target));
  if (!target) return "the target cannot be read";
  long expected_total = 0;
  int own = 0;
  for (int slot = 0; slot < MAX_ANSWERS; ++slot) {
    long votes = 0;
    for (const auto& t : tallies) votes += t.votes[slot];
    expected_total += votes;
    if (slot < target->safe_answer_count() &&
        target->votes[static_cast<std::size_t>(slot)] != votes) {
      return "answer " + std::to_string(slot + 1) + " holds " +
             std::to_string(target->votes[static_cast<std::size_t>(slot)]) + " votes, " +
             std::to_string(votes) + " were stored";
    }
  }
  for (std::size_t c = 0; c < tallies.size(); ++c) {
    for (int k = 0; k < tallies[c].own_count; ++k) {
      ++own;
      const auto slot = static_cast<std::size_t>(tallies[c].own_slot[k]);
      if (text_of(target->answers[slot]) != own_text(static_cast<int>(c), tallies[c].own_seq[k])) {
        return "own answer slot " + std::to_string(slot + 1) + " holds the wrong text";
      }
    }
  }
  if (target->answer_count != plan.answers + own) return "answer count does not add up";
  if (target->total_votes != expected_total) {
    return "total " + std::to_string(target->total_votes) + ", stored " +
           std::to_string(expected_total);
  }
  for (const auto& t : tallies) {
    if (t.failures != 0) return "a child could not store";
  }
  return "";
}

}  // namespace detail

// Runs `plan` in the current directory, which must be empty, and checks the file.
inline Outcome run(const Plan& plan) {
  using namespace detail;
  Outcome out;
  if (plan.processes < 1 || plan.processes > k_max_children) {
    out.failure = "bad process count";
    return out;
  }
  {
    kit::SteadyClock clock;
    auto file = open_file(clock, "a+b");
    if (!file) {
      out.failure = "cannot create the question file";
      return out;
    }
    for (int n = 0; n < plan.records_before; ++n) {
      QuestionRecord q = filler(n);
      if (n == plan.target) {
        q.answer_count = static_cast<std::int16_t>(plan.answers);
        q.votes = {};
        q.total_votes = 0;
        for (int a = 0; a < plan.answers; ++a)
          set_text(q.answers[static_cast<std::size_t>(a)], "answer");
        q.allow_add = 1;
      }
      if (!append_question_record(*file, q)) {
        out.failure = "cannot write the question file";
        return out;
      }
    }
  }
  const std::size_t bytes = sizeof(Tally) * static_cast<std::size_t>(plan.processes);
  void* shared = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    out.failure = "mmap failed";
    return out;
  }
  std::memset(shared, 0, bytes);
  auto* tallies = static_cast<Tally*>(shared);
  int go[2];
  if (::pipe(go) != 0) {
    ::munmap(shared, bytes);
    out.failure = "pipe failed";
    return out;
  }
  std::vector<pid_t> children;
  for (int c = 0; c < plan.processes; ++c) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      child_main(plan, c, tallies[c], go[0]);
    }
    if (pid > 0) children.push_back(pid);
  }
  ::close(go[0]);
  const auto start = std::chrono::steady_clock::now();
  ::close(go[1]);  // every child's read returns: go
  bool clean = static_cast<int>(children.size()) == plan.processes;
  for (pid_t pid : children) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    clean = clean && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::vector<Tally> copy(tallies, tallies + plan.processes);
  ::munmap(shared, bytes);
  for (const auto& t : copy) {
    for (long v : t.votes) out.votes += v;
    out.own_answers += t.own_count;
    out.own_refused += t.own_refused;
    out.appended += t.appended;
    out.append_refused += t.append_refused;
  }
  out.failure = clean ? check(plan, copy) : "a child did not end cleanly";
  out.ok = out.failure.empty();
  return out;
}

}  // namespace plebix::stress
