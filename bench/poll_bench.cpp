// Figures for the poll files: drawing a list page from a full question file, storing
// one vote, votes per second with several processes on one question, and the bare
// file operations underneath for comparison.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "door/kit/kit.h"
#include "door/polls/operations.h"
#include "door/polls/poll_files.h"
#include "door/polls/poll_store.h"
#include "door/polls/record_io.h"
#include "tests/support/poll_stress.h"

namespace {

using namespace plebix;
using Clock = std::chrono::steady_clock;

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

double micros_since(Clock::time_point start, long rounds) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
         static_cast<double>(rounds);
}

QuestionRecord sample(int n) {
  QuestionRecord q;
  set_text(q.question, "Is question number " + std::to_string(n) + " worth a vote of yours?");
  for (int a = 0; a < 5; ++a) set_text(q.answers[static_cast<std::size_t>(a)], "An answer");
  q.answer_count = 5;
  set_text(q.author, "Some Caller");
  return q;
}

bool write_files() {
  kit::SteadyClock clock;
  auto questions = open_shared_file_with(k_question_file_name, "a+b", {}, clock);
  auto users = open_shared_file_with(k_user_file_name, "a+b", {}, clock);
  if (!questions || !users) return false;
  for (int n = 0; n < MAX_QUESTIONS; ++n) {
    if (!append_question_record(*questions, sample(n))) return false;
  }
  for (int n = 0; n < MAX_USERS; ++n) {
    UserRecord u;
    set_text(u.name, "Caller " + std::to_string(n));
    for (int q = 0; q < MAX_QUESTIONS; q += 3) u.voted[static_cast<std::size_t>(q)] = 1;
    if (!append_user_record(*users, u)) return false;
  }
  return true;
}

void bench_list_page() {
  kit::ScopedKit session;
  auto line = std::make_unique<QuittingCaller>();
  QuittingCaller* caller = line.get();
  session->line = std::move(line);
  session->started = true;
  session->control.ansi = true;
  std::snprintf(session->control.user_name, sizeof session->control.user_name, "%s",
                "Caller 2999");  // the last record: the whole user file is scanned

  constexpr long k_loads = 50;
  auto start = Clock::now();
  for (long i = 0; i < k_loads; ++i) {
    if (!load_user_record()) {
      std::printf("load_user_record failed\n");
      return;
    }
  }
  std::printf("load_user_record, last of 3000 records:         %9.1f us\n",
              micros_since(start, k_loads));

  for (const int mode : {LIST_ALL, LIST_UNVOTED}) {
    constexpr long k_pages = 200;
    std::int16_t page_start = 0;
    caller->m_sent = 0;
    start = Clock::now();
    for (long i = 0; i < k_pages; ++i) (void)browse_questions(mode, "Title\n\r", page_start);
    std::printf("build and draw a list page, 700 questions, mode %d: %9.1f us  (%zu bytes sent)\n",
                mode, micros_since(start, k_pages), caller->m_sent / k_pages);
  }
}

void bench_one_vote() {
  kit::ScopedKit session;
  session->started = true;
  constexpr long k_votes = 20000;
  const auto start = Clock::now();
  for (long i = 0; i < k_votes; ++i) {
    if (store_vote(350, static_cast<int>(i % 5), "").status != StoreStatus::Stored) {
      std::printf("store_vote failed\n");
      return;
    }
  }
  std::printf("store one vote (open, lock, read, write, close): %9.2f us\n",
              micros_since(start, k_votes));

  // As the door stores a caller's vote: both files held, the caller's record read
  // again, the flag written, then the vote. Each of the 3000 callers votes once on
  // question 1, which none has voted on.
  const auto both = Clock::now();
  for (int caller = 0; caller < MAX_USERS; ++caller) {
    current_user = UserRecord{};
    set_text(current_user.name, "Caller " + std::to_string(caller));
    current_user_index = static_cast<std::int16_t>(caller);
    if (store_caller_vote(1, 0, "").status != StoreStatus::Stored) {
      std::printf("store_caller_vote failed\n");
      return;
    }
  }
  std::printf("store a caller's vote (both files, flag first):  %9.2f us\n",
              micros_since(both, MAX_USERS));
}

void bench_bare_operations() {
  constexpr long k_rounds = 20000;
  const int fd = ::open(k_question_file_name, O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  std::uint8_t record[870];
  auto start = Clock::now();
  for (long i = 0; i < k_rounds; ++i) {
    if (::pread(fd, record, sizeof record, 350 * 870) != 870) break;
  }
  std::printf("bare pread of one record:                        %9.2f us\n",
              micros_since(start, k_rounds));
  start = Clock::now();
  for (long i = 0; i < k_rounds; ++i) {
    if (::pread(fd, record, sizeof record, 350 * 870) != 870) break;
    if (::pwrite(fd, record, sizeof record, 350 * 870) != 870) break;
  }
  std::printf("bare pread + pwrite of one record:               %9.2f us\n",
              micros_since(start, k_rounds));
  ::close(fd);
  start = Clock::now();
  for (long i = 0; i < k_rounds; ++i) {
    const int f = ::open(k_question_file_name, O_RDWR | O_CLOEXEC);
    if (f < 0) break;
    ::close(f);
  }
  std::printf("bare open + close:                               %9.2f us\n",
              micros_since(start, k_rounds));
  kit::SteadyClock clock;
  start = Clock::now();
  for (long i = 0; i < k_rounds; ++i) {
    auto file = open_shared_file_with(k_question_file_name, "r+b", {}, clock);
    if (!file) break;
  }
  std::printf("open_shared_file + close (with the lock):        %9.2f us\n",
              micros_since(start, k_rounds));
  start = Clock::now();
  for (long i = 0; i < 200; ++i) {
    auto file = open_shared_file_with(k_question_file_name, "r+b", {}, clock);
    if (!file) break;
    for (std::size_t n = 0; n < 700; ++n) (void)read_question_record(*file, n);
  }
  std::printf("read and decode all 700 records in one open:    %9.1f us\n",
              micros_since(start, 200));
}

void bench_concurrent_votes() {
  for (const int processes : {1, 8, 32}) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
      std::filesystem::remove(entry.path(), ec);
    }
    stress::Plan plan;
    plan.processes = processes;
    plan.votes_per_process = 60000 / processes;
    plan.records_before = 700;
    plan.target = 350;
    const stress::Outcome out = stress::run(plan);
    std::printf("%2d process(es) on one question: %8.0f votes/s  (%ld votes, %.3f s, count %s)\n",
                processes, static_cast<double>(out.votes) / out.seconds, out.votes, out.seconds,
                out.ok ? "checked" : ("WRONG: " + out.failure).c_str());
  }
}

}  // namespace

int main() {
  std::string templ = (std::filesystem::temp_directory_path() / "plebix-bench-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) return 1;
  std::error_code ec;
  std::filesystem::current_path(templ, ec);
  if (!write_files()) {
    std::printf("cannot write the poll files in %s\n", templ.c_str());
    return 1;
  }
  bench_list_page();
  bench_one_vote();
  bench_bare_operations();
  bench_concurrent_votes();
  std::filesystem::current_path("/", ec);
  std::filesystem::remove_all(templ, ec);
  return 0;
}
