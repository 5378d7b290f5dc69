// Figures for the results export (plbexp) on a full question file of 700
// questions with fifteen answers each: how long the export holds the file, each
// format's rendering and size, the whole program per format, and how long the
// nodes wait for the file while exports run back to back. Figures for the
// table, shown for what they are: read_question_file beside the bare open, read
// and close of the same file, and the nodes' longest wait with exports beside
// the same without.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "door/polls/poll_files.h"
#include "door/polls/poll_store.h"
#include "door/polls/record_io.h"
#include "export/formats.h"
#include "export/question_file.h"

namespace {

using namespace plebix;
using Clock = std::chrono::steady_clock;

// Fractional milliseconds on a clock that cannot be set back, so waits well under a millisecond
// still show.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Builds record n from n alone, so each run measures the same file. Texts are padded or cut to
// their full length, which keeps every rendering near its largest size.
QuestionRecord full_question(int n) {
  QuestionRecord q;
  std::string text = "Question " + std::to_string(n) + ": which of these fifteen caf\x82s is the best?";
  text.resize(k_question_text_length, '.');
  set_text(q.question, text);
  unsigned total = 0;
  for (std::size_t a = 0; a < MAX_ANSWERS; ++a) {
    // The quotes and the comma give a format that must quote or escape its text something to do,
    // and the byte above 0x7F is not ASCII.
    std::string answer = "Answer " + std::to_string(a + 1) + ", \"quoted\" and na\x8bve";
    answer.resize(k_answer_text_length, '-');
    set_text(q.answers[a], answer);
    // Votes stay within 0 to 96: for n = 350 the first answer gets 2450 % 97 = 25 and the second
    // 2463 % 97 = 38. Fifteen answers make at most 1440, which fits the 16-bit total.
    q.votes[a] = static_cast<std::uint16_t>((n * 7 + static_cast<int>(a) * 13) % 97);
    total += q.votes[a];
  }
  q.answer_count = MAX_ANSWERS;
  q.total_votes = static_cast<std::uint16_t>(total);
  set_text(q.author, "Caller Number " + std::to_string(n % 300));
  q.anonymous = n % 5 == 0 ? 1 : 0;
  if (q.anonymous) {
    // The real name is copied before the next line overwrites author. Every fifth question takes
    // this path, 140 of the 700.
    set_text(q.real_author, q.author.data());
    set_text(q.author, "Anonymous");
  }
  return q;
}

bool write_question_file() {
  kit::SteadyClock clock;
  auto file = open_shared_file_with(k_question_file_name, "a+b", {}, clock);
  if (!file) return false;
  for (int n = 0; n < MAX_QUESTIONS; ++n) {
    if (!append_question_record(*file, full_question(n))) return false;
  }
  return true;
}

struct Spread {
  double median = 0;
  double max = 0;
};

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty. With an
// even count the median is the upper of the middle two: index 150 of 300 values.
Spread spread_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.back()};
}

// The span the export keeps the nodes out: its open, the one read, the close.
void bench_hold() {
  kit::SteadyClock clock;
  std::vector<double> holds;
  std::vector<double> whole;
  for (int round = 0; round < 300; ++round) {
    auto start = Clock::now();
    {
      // The inner block ends the file's life before the clock is read again, so the close counts
      // as held time. So does the buffer's allocation, which needs the record count of the open
      // file.
      auto file = open_shared_file_with(k_question_file_name, "rb", {}, clock);
      if (!file) return;
      std::vector<std::uint8_t> bytes(file->record_count(QuestionRecord::k_size) * QuestionRecord::k_size);
      if (!file->read_record(0, bytes)) return;
    }
    holds.push_back(ms_since(start));
    start = Clock::now();
    const exporter::QuestionFile read = exporter::read_question_file(k_question_file_name, clock);
    whole.push_back(ms_since(start));
    // Checked after the clock has stopped, so it costs the figure nothing; a short read ends the
    // benchmark without printing a figure.
    if (read.questions.size() != static_cast<std::size_t>(MAX_QUESTIONS)) return;
  }
  const Spread hold = spread_of(holds);
  const Spread all = spread_of(whole);
  // The 609000 is plain text, 700 records of 870 bytes, and does not follow a change of the record
  // size.
  std::printf("file held by the export (open, one read of 609000 bytes, close): median %.3f ms, max %.3f ms\n",
              hold.median, hold.max);
  std::printf("read_question_file (held part and decoding 700 records):         median %.3f ms, max %.3f ms\n",
              all.median, all.max);
  bench::figure("plbexp's read of 700 questions", "-", bench::format("%.3f ms", hold.median),
                bench::format("%.3f ms", all.median), all.median / hold.median, bench::Verdict::Info);
}

void bench_render() {
  kit::SteadyClock clock;
  // The file is read once, outside the timing, so the figures below hold rendering alone.
  const exporter::QuestionFile read = exporter::read_question_file(k_question_file_name, clock);
  struct Kind {
    const char* name;
    exporter::Format format;
    bool utf8;
  };
  for (const Kind& k : {Kind{"text", exporter::Format::Text, false}, Kind{"text -utf8", exporter::Format::Text, true},
                        Kind{"ansi", exporter::Format::Ansi, false}, Kind{"ansi -utf8", exporter::Format::Ansi, true},
                        Kind{"csv", exporter::Format::Csv, false}, Kind{"json", exporter::Format::Json, false}}) {
    constexpr int k_rounds = 30;
    std::size_t bytes = 0;
    const auto start = Clock::now();
    for (int i = 0; i < k_rounds; ++i) bytes = exporter::render(read.questions, k.format, k.utf8).size();
    std::printf("render %-10s 700 questions: %7.2f ms  %8zu bytes\n", k.name, ms_since(start) / k_rounds, bytes);
  }
}

#ifdef PLBEXP_BINARY
// Runs the program to its end and returns its exit code, 127 when it could not be executed, or 128
// when a signal ended it.
int run_plbexp(const std::vector<std::string>& args) {
  std::vector<std::string> all = {PLBEXP_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `all`, which must not change from here until execv has
  // used them.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

bool bench_program() {
  for (const char* format : {"text", "ansi", "csv", "json"}) {
    constexpr int k_rounds = 20;
    const auto start = Clock::now();
    for (int i = 0; i < k_rounds; ++i) {
      // The question file is not passed: the child inherits the current directory, which main has
      // set to the one holding it.
      if (run_plbexp({format, std::string("export.") + format}) != 0) {
        std::printf("plbexp %s failed\n", format);
        return false;
      }
    }
    std::printf("plbexp %-4s to a file (start, read, render, write, rename): %6.2f ms\n", format,
                ms_since(start) / k_rounds);
  }
  return true;
}

// Eight nodes vote; each notes how long every open of the question file took.
struct NodeWaits {
  // One slot per node, written by that node alone, so no lock is needed; the parent adds the slots
  // up only after every node has been reaped.
  double longest_ms[8];
  double total_ms[8];
  long opens[8];
  long failures[8];
};

// longest_ms is set only once all nodes have ended; an earlier return leaves the caller's value.
bool bench_node_waits(bool with_exports, double& longest_ms) {
  constexpr int k_nodes = 8;
  constexpr int k_votes = 4000;
  // Shared memory, because after fork a write to ordinary memory would stay in the child's own
  // copy.
  void* shared = ::mmap(nullptr, sizeof(NodeWaits), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return false;
  auto* waits = new (shared) NodeWaits{};
  std::vector<pid_t> nodes;
  for (int n = 0; n < k_nodes; ++n) {
    const pid_t pid = ::fork();
    // The child leaves through _exit, so it neither prints output still buffered from the parent
    // nor goes on into main's cleanup.
    if (pid == 0) {
      kit::SteadyClock clock;
      for (int i = 0; i < k_votes; ++i) {
        const auto start = Clock::now();
        auto file = open_shared_file_with(k_question_file_name, "r+b", {}, clock);
        // Taken before the vote, so only the open is timed, including any wait for another holder
        // of the file.
        const double took = ms_since(start);
        waits->longest_ms[n] = std::max(waits->longest_ms[n], took);
        waits->total_ms[n] += took;
        ++waits->opens[n];
        // All nodes vote on one question. Two runs of 8 x 4000 votes add 64000 to a start of at
        // most 1440; 65440 just fits a 16-bit total, so more nodes or votes would pass 65535.
        if (!file || store_vote_in(*file, 350, i % 15, "").status != StoreStatus::Stored) ++waits->failures[n];
      }
      ::_exit(0);
    }
    nodes.push_back(pid);
  }
  long exports = 0;
  std::vector<bool> done(nodes.size(), false);
  for (bool running = true; running;) {
    running = false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      // Without exports this blocks on each node in turn and one pass is enough. With exports
      // WNOHANG only looks, and a node still running gives 0. A reaped node is not waited for
      // again, since that would fail and never match its pid.
      if (!done[i]) done[i] = ::waitpid(nodes[i], nullptr, with_exports ? WNOHANG : 0) == nodes[i];
      running = running || !done[i];
    }
    if (running && with_exports) {
      // Each export is waited for before the nodes are looked at again, so exports follow one
      // another without overlapping.
      if (run_plbexp({"json", "busy.json"}) != 0) {
        std::printf("plbexp failed while the nodes voted\n");
        return false;
      }
      ++exports;
    }
  }
  double longest = 0;
  double total = 0;
  long opens = 0;
  long failures = 0;
  for (int n = 0; n < k_nodes; ++n) {
    longest = std::max(longest, waits->longest_ms[n]);
    total += waits->total_ms[n];
    opens += waits->opens[n];
    failures += waits->failures[n];
  }
  ::munmap(shared, sizeof(NodeWaits));
  longest_ms = longest;
  std::printf("8 nodes voting %s: a node's open of the question file takes %.3f ms on average, %.2f ms at "
              "the longest%s\n",
              with_exports ? ("with " + std::to_string(exports) + " json exports back to back").c_str()
                           : "without exports",
              total / static_cast<double>(opens), longest, failures ? " -- FAILED VOTES" : "");
  return failures == 0;
}
#endif

}  // namespace

int main() {
  std::string templ = (std::filesystem::temp_directory_path() / "plebix-bench-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) return 1;
  std::error_code ec;
  // The output names are relative, so everything from here on, child processes included, works
  // inside the temporary directory.
  std::filesystem::current_path(templ, ec);
  if (!write_question_file()) {
    std::printf("cannot write the question file in %s\n", templ.c_str());
    return 1;
  }
  bool ok = true;
  bench_hold();
  bench_render();
#ifdef PLBEXP_BINARY
  // The call stands left of && so that it runs even after an earlier failure; the runs below do
  // the same.
  ok = bench_program() && ok;
  double without = 0;
  double with = 0;
  ok = bench_node_waits(false, without) && ok;
  ok = bench_node_waits(true, with) && ok;
  bench::figure("8 nodes voting: the longest open while exports run", "-", bench::format("%.2f ms", without),
                bench::format("%.2f ms", with), with / without, ok ? bench::Verdict::Info : bench::Verdict::Fail);
#else
  std::printf("plbexp's own runs are measured only in a build with the tests\n");
#endif
  // Steps out of the temporary directory before removing it.
  std::filesystem::current_path("/", ec);
  std::filesystem::remove_all(templ, ec);
  return ok ? 0 : 1;
}
