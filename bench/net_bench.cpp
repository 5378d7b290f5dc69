// Figures for plbnet at the scale of a large echo: a thousand boards sharing 700
// questions, each board sending its own state of every question once a day.
// One board's day: the other 999 boards' 699,300 messages in its JAM base,
// generated here as the tosser would have filed them (no transport), then one
// plbnet import. Prints the size of a message, of the base, of plbnet's state
// and link files, how long the import takes and how long it holds the question
// file's lock, and how long a node voting all the while waits at most for the
// file. Checks that every record ends with the network's totals. The base takes
// about 1.2 GB of disk in the current directory.
//
// Figure lines (bench/figures.h), shown for what they are: the day's import
// beside reading the JAM base's files once (the least an import must do), the
// question file's hold beside rewriting its records once under the same lock,
// and the voting node's longest wait; and, with a goal, every record showing the
// network's totals.
//
//   net_bench [boards] [questions] [answers]     (default 1000 700 5)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "door/kit/clock.h"
#include "door/polls/poll_store.h"
#include "door/polls/record_io.h"
#include "door/polls/shared_file.h"
#include "net/commands.h"
#include "net/jam_base.h"
#include "net/net_files.h"
#include "net/poll_message.h"

namespace {

using namespace plebix;
using namespace plebix::net;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class RealClock final : public kit::Clock {
 public:
  kit::TimePoint now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(kit::Ms d) override { std::this_thread::sleep_for(d); }
};

// The JAM base as a tosser leaves it, written in one go.
class BulkJam {
 public:
  // `first` is the first message's number: a base the tosser has purged counts on.
  BulkJam(const std::string& base, std::uint32_t first)
      : m_first(first), m_jhr(base + ".jhr", std::ios::binary), m_jdt(base + ".jdt", std::ios::binary),
        m_jdx(base + ".jdx", std::ios::binary) {
    std::ofstream(base + ".jlr", std::ios::binary);
    JamBaseHeader header;
    header.base_number = m_first;
    m_jhr << encode_jam_base_header(header);
    m_header_at = k_jam_base_header_size;
  }
  void add(const Outgoing& m, const Address& from) {
    std::string_view text = m.text;
    JamMessageHeader h;
    h.subfields.push_back({jam_subfield::k_oaddress, full_form(from)});
    h.subfields.push_back({jam_subfield::k_sender, m.from});
    h.subfields.push_back({jam_subfield::k_receiver, m.to});
    h.subfields.push_back({jam_subfield::k_subject, m.subject});
    while (!text.empty() && text.front() == '\x01') {
      const std::size_t cr = text.find('\r');
      const std::string_view line = text.substr(1, cr - 1);
      text.remove_prefix(cr + 1);
      if (line.starts_with("MSGID: ")) {
        h.subfields.push_back({jam_subfield::k_msgid, std::string(line.substr(7))});
      } else {
        h.subfields.push_back({jam_subfield::k_kludge, std::string(line)});
      }
    }
    h.attribute = k_jam_type_echo | 0x10;  // tossed in: echomail, sent
    h.number = m_first + m_count++;
    h.text_offset = static_cast<std::uint32_t>(m_text_at);
    h.text_length = static_cast<std::uint32_t>(text.size());
    m_jdt << text;
    m_text_at += text.size();
    const std::string header = encode_jam_message_header(h);
    std::string entry(8, '\0');
    const std::uint32_t at = static_cast<std::uint32_t>(m_header_at);
    for (int i = 0; i < 4; ++i) entry[4 + static_cast<std::size_t>(i)] = static_cast<char>((at >> (8 * i)) & 0xFF);
    m_jdx << entry;
    m_jhr << header;
    m_header_at += header.size();
    m_bytes += m.text.size();
  }
  void close() {
    JamBaseHeader base;
    base.base_number = m_first;
    base.active = m_count;
    m_jhr.seekp(0);
    m_jhr << encode_jam_base_header(base);
    m_jhr.close();
    m_jdt.close();
    m_jdx.close();
  }
  std::uint64_t count() const { return m_count; }
  std::uint64_t text_bytes() const { return m_bytes; }

 private:
  std::uint32_t m_first = 1;
  std::ofstream m_jhr, m_jdt, m_jdx;
  std::uint64_t m_header_at = 0, m_text_at = 0, m_bytes = 0;
  std::uint32_t m_count = 0;
};

// A board's own votes: day 2's are day 1's and some more.
std::uint32_t own_votes(int board, int question, int answer, std::uint64_t sequence) {
  return static_cast<std::uint32_t>((board * 7 + question * 3 + answer * 5) % 4 + (sequence - 1) * ((board + answer) % 3));
}

std::string id_of(int question, int origin_node) {
  return format_msgid(*parse_address("2:999/" + std::to_string(origin_node)), 0x10000000u + static_cast<std::uint32_t>(question));
}

BoardState state_of(int board, int question, int answers, std::uint64_t sequence, int origin) {
  BoardState s;
  s.question_id = id_of(question, origin);
  s.board = "2:999/" + std::to_string(board);
  s.sequence = sequence;
  s.question = "Question " + std::to_string(question) + ": which of these is the best, and why would it be?";
  s.question.resize(k_question_text_length, '.');
  s.author = "Caller " + std::to_string(question % 97);
  s.allow_add = true;
  for (int a = 0; a < answers; ++a) {
    std::string text = "Answer " + std::to_string(a + 1) + " of the question, of some length";
    text.resize(k_answer_text_length, '-');
    s.answers.push_back({text, own_votes(board, question, a, sequence)});
  }
  return s;
}

std::uint64_t size_of(const fs::path& p) { return fs::exists(p) ? fs::file_size(p) : 0; }

// Seconds to read `paths` once, whole, as the import must at least.
double read_once(const std::vector<std::string>& paths) {
  const auto start = Clock::now();
  std::vector<char> buffer(1 << 20);
  for (const std::string& path : paths) {
    std::ifstream in(path, std::ios::binary);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    }
  }
  return seconds_since(start);
}

// Milliseconds to rewrite every record of the question file once under its lock:
// the least that changing them all holds the file. The best of five.
double rewrite_records(const std::string& path, kit::Clock& clock) {
  double best = -1;
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    auto file = open_shared_file_with(path.c_str(), "r+b", {}, clock);
    if (!file) return -1;
    QuestionBytes image{};
    const std::size_t count = file->record_count(image.size());
    for (std::size_t i = 0; i < count; ++i) {
      if (!file->read_record(i, image) || !file->write_record(i, image)) return -1;
    }
    file.reset();
    const double ms = seconds_since(start) * 1000;
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

// "... question file held N us" of the log's last import line.
long held_us(const std::string& log) {
  const std::size_t at = log.rfind("question file held ");
  return at == std::string::npos ? -1 : std::atol(log.c_str() + at + 19);
}

}  // namespace

int main(int argc, char** argv) {
  const int boards = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int questions = argc > 2 ? std::atoi(argv[2]) : 700;
  const int answers = argc > 3 ? std::atoi(argv[3]) : 5;
  if (boards < 2 || questions < 1 || questions > MAX_QUESTIONS || answers < 1 || answers > MAX_ANSWERS) {
    std::fprintf(stderr, "usage: net_bench [boards 2-] [questions 1-700] [answers 1-15]\n");
    return 2;
  }
  const fs::path work = fs::current_path();
  fs::create_directories(work / "door");
  fs::create_directories(work / "area");
  const int me = 1;  // this board; the questions' origins are the others in turn
  Environment env;
  RealClock clock;
  env.config.door_dir = (work / "door").string();
  env.config.address = *parse_address("2:999/1");
  env.config.board_name = "Board 1";
  env.config.area_format = AreaFormat::Jam;
  env.config.area_path = (work / "area" / "polls").string();
  env.clock = &clock;
  env.now = 1'800'000'000;
  std::printf("%d boards, %d shared questions of %d answers; this board receives the other %d boards' states\n",
              boards, questions, answers, boards - 1);

  ComposeContext c;
  c.board_name = "A board of the echo";
  std::uint32_t next_number = 1;
  const auto generate = [&](std::uint64_t sequence) {
    const auto start = Clock::now();
    BulkJam jam(env.config.area_path, next_number);
    for (int q = 0; q < questions; ++q) {
      const int origin = 2 + q % (boards - 1);
      for (int b = 2; b <= boards; ++b) {
        c.address = *parse_address("2:999/" + std::to_string(b));
        c.serial = static_cast<std::uint32_t>(sequence << 24) + static_cast<std::uint32_t>(q * boards + b);
        jam.add(compose_message(state_of(b, q, answers, sequence, origin), c), c.address);
      }
    }
    jam.close();
    next_number += static_cast<std::uint32_t>(jam.count());
    std::printf("  generated %llu messages in %.1f s: %.0f bytes of text each on average\n",
                static_cast<unsigned long long>(jam.count()), seconds_since(start),
                static_cast<double>(jam.text_bytes()) / static_cast<double>(jam.count()));
    std::printf("  the JAM base: %.1f MB (.jhr %.1f, .jdt %.1f, .jdx %.1f)\n",
                static_cast<double>(size_of(env.config.area_path + ".jhr") + size_of(env.config.area_path + ".jdt") +
                                    size_of(env.config.area_path + ".jdx")) / 1e6,
                static_cast<double>(size_of(env.config.area_path + ".jhr")) / 1e6,
                static_cast<double>(size_of(env.config.area_path + ".jdt")) / 1e6,
                static_cast<double>(size_of(env.config.area_path + ".jdx")) / 1e6);
  };
  double import_seconds = 0;
  double held_ms = 0;
  const auto import = [&](const char* what) {
    const auto start = Clock::now();
    const int code = command_import(env);
    const double took = seconds_since(start);
    import_seconds = took;
    std::ifstream log(work / "door" / "PLBNET.LOG");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    held_ms = static_cast<double>(held_us(text)) / 1000.0;
    std::printf("  %s: exit code %d, %.1f s; the question file held %.1f ms\n", what, code, took, held_ms);
    std::printf("  state file %.1f MB, link file %.1f kB\n",
                static_cast<double>(size_of(work / "door" / k_state_file_name)) / 1e6,
                static_cast<double>(size_of(work / "door" / k_link_file_name)) / 1e3);
    return code;
  };

  // Day 0: every board's first state; this board's records are made.
  std::printf("day 0: the questions arrive\n");
  generate(1);
  if (import("import") != 0) return 1;

  // Day 1: every board's next state, while a node of this board votes all along.
  std::printf("day 1: every board's new state of every question\n");
  generate(2);  // the tosser has purged yesterday's messages
  int to_child[2];
  int from_child[2];
  if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return 1;
  const pid_t node = ::fork();
  if (node == 0) {
    // A node voting on record 0, again and again, until told to stop.
    ::close(to_child[1]);
    ::close(from_child[0]);
    kit::SteadyClock node_clock;
    const std::string path = (work / "door" / "PLB31.QST").string();
    double worst = 0;
    long votes = 0;
    char stop;
    for (;;) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(to_child[0], &set);
      timeval zero{0, 0};
      if (::select(to_child[0] + 1, &set, nullptr, nullptr, &zero) > 0) break;
      const auto start = Clock::now();
      auto file = open_shared_file_with(path.c_str(), "r+b", {}, node_clock);
      const double waited = seconds_since(start) * 1000;
      // Votes up to a number a record's counter holds; then the opens alone.
      if (file && votes < 20'000 && store_vote_in(*file, 0, 0, "").status == StoreStatus::Stored) ++votes;
      if (waited > worst) worst = waited;
      file.reset();
      // A caller takes seconds from one vote to the next; a millisecond between
      // them is still far busier than any node, and leaves the lock to plbnet
      // now and then (a loop that takes it back at once may hold it for ever,
      // as the kernel wakes a waiter without queueing it first).
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool stopped = ::read(to_child[0], &stop, 1) == 1;
    const std::string result = std::to_string(votes) + " " + std::to_string(worst);
    const bool told = ::write(from_child[1], result.data(), result.size()) ==
                      static_cast<ssize_t>(result.size());
    ::_exit(stopped && told ? 0 : 1);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  const int code = import("import");
  // Closing the pipe stops the node as well, if the byte cannot go.
  if (::write(to_child[1], "x", 1) != 1) std::perror("net_bench: stopping the node");
  ::close(to_child[1]);
  char buffer[64] = {};
  if (::read(from_child[0], buffer, sizeof buffer - 1) < 0) std::perror("net_bench: the node's figures");
  ::waitpid(node, nullptr, 0);
  long node_votes = 0;
  double node_worst = 0;
  std::sscanf(buffer, "%ld %lf", &node_votes, &node_worst);
  std::printf("  a node voted %ld times meanwhile; its longest wait for the question file: %.1f ms\n", node_votes,
              node_worst);
  const std::string name = "plbnet, " + std::to_string(boards) + " boards: ";
  if (code != 0) {
    plebix::bench::unmeasured(name + "records with the network's totals", "every record",
                              "the import failed, exit code " + std::to_string(code));
    return 1;
  }
  const double read_seconds = read_once({env.config.area_path + ".jhr", env.config.area_path + ".jdt",
                                         env.config.area_path + ".jdx"});
  const double rewrite_ms = rewrite_records((work / "door" / "PLB31.QST").string(), clock);
  std::printf("  floors: the JAM base read once in %.1f s; every record rewritten under the lock in %.2f ms\n",
              read_seconds, rewrite_ms);
  using plebix::bench::format;
  using plebix::bench::Verdict;
  plebix::bench::figure(name + "a day's import", "-", format("%.1f s", read_seconds), format("%.1f s", import_seconds),
                        import_seconds / read_seconds, Verdict::Info);
  plebix::bench::figure(name + "the question file held by the import", "-", format("%.2f ms", rewrite_ms),
                        format("%.2f ms", held_ms), held_ms / rewrite_ms, Verdict::Info);
  plebix::bench::figure(name + "a voting node's longest wait meanwhile", "-", "-", format("%.1f ms", node_worst), NAN,
                        Verdict::Info);

  // Every record shows the network's sum, the node's votes on record 0 on top.
  std::ifstream qst(work / "door" / "PLB31.QST", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(qst)), std::istreambuf_iterator<char>());
  if (bytes.size() != static_cast<std::size_t>(questions) * QuestionRecord::k_size) {
    std::printf("FAIL: %zu bytes of records\n", bytes.size());
    plebix::bench::unmeasured(name + "records with the network's totals", "every record", "records missing");
    return 1;
  }
  int wrong = 0;
  for (int n = 0; n < questions; ++n) {
    QuestionBytes image{};
    std::memcpy(image.data(), bytes.data() + static_cast<std::size_t>(n) * QuestionRecord::k_size, image.size());
    const QuestionRecord r = decode(image);
    const int q = std::atoi(r.question.data() + 9);  // "Question N: ..."
    for (int a = 0; a < answers; ++a) {
      std::uint64_t want = 0;
      for (int b = 2; b <= boards; ++b) want += own_votes(b, q, a, 2);
      if (n == 0 && a == 0) want += static_cast<std::uint64_t>(node_votes);
      if (want > 65535) want = 65535;
      if (r.votes[static_cast<std::size_t>(a)] != want) ++wrong;
    }
  }
  plebix::bench::figure(name + "records with the network's totals", "every record", "-",
                        wrong == 0 ? std::to_string(questions) + " of " + std::to_string(questions)
                                   : std::to_string(wrong) + " answers wrong",
                        NAN, wrong == 0 ? Verdict::Pass : Verdict::Fail);
  if (wrong > 0) {
    std::printf("FAIL: %d answers do not show the network's sum\n", wrong);
    return 1;
  }
  std::printf("  every record shows the network's totals (and the node's %ld votes)\n", node_votes);
  (void)me;
  return 0;
}
