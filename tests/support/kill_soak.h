// The kill soak: several built doors on pipes, each driven as a caller would drive
// it (voting by number, adding answers of their own, adding questions, quitting),
// while a killer ends random ones with SIGKILL and starts them again. Some callers
// are on two nodes at once. Afterwards the poll files are checked against what
// the doors showed:
//
//  - every whole record holds texts the soak wrote, no record beyond 700;
//  - every total equals the sum of its votes; every own answer holds its one vote;
//  - every vote a door showed as stored (its results screen came) is on disk, and
//    so is every question a door stored and every own answer it showed;
//  - no vote is counted without its caller's flag (so nobody can vote on it
//    again), and a flag without its vote comes only from a door killed while it
//    stored that vote;
//  - no caller has two votes shown on one question, and each shown vote has its
//    caller's flag on disk;
//  - one user record per caller.
//
// Used by bench/kill_soak.cpp (figures) and an end-to-end test (a short run).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "door/polls/records.h"
#include "tests/support/visible_text.h"

namespace plebix::soak {

using test::Visible;
using test::visible_of;

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

struct Plan {
  std::string door;                 // the built door program
  std::filesystem::path door_sys;   // a DOOR.SYS whose line 10 (the caller) is replaced
  int doors = 8;
  int callers = 0;                  // 0: half the doors, rounded up: callers share nodes
  Ms duration{20'000};              // the soak ends when this has passed...
  long until_votes = 0;             // ...or, when non-zero, once this many votes were
  long until_kills = 0;             //    shown and this many kills done (both)
  int seed_questions = 6;
  Ms kill_every_min{150};           // the killer's pause between two kills
  Ms kill_every_max{600};
  Ms stuck_limit{40'000};           // a door that shows nothing new for this long is stuck
  unsigned seed = 1;
};

struct Figures {
  double seconds = 0;
  long sessions = 0;            // doors started
  long kills = 0;               // SIGKILLs sent
  long quits = 0;               // sessions the caller ended with Q
  long votes_shown = 0;         // results screens after a vote (own answers included)
  long own_answers_shown = 0;
  long questions_shown = 0;     // questions stored (the menu came back after "save")
  long refused_already_voted = 0;   // "You have already voted on this question."
  long refused_full = 0;        // own answer refused: the question filled up meanwhile
  long votes_in_flight_killed = 0;  // a vote's store was under way when its door was killed
  long adds_in_flight_killed = 0;
  long flags_without_vote = 0;  // flags left by a kill between the flag and the vote
  long votes_on_disk = 0;
  long question_records = 0;
  long user_records = 0;
  long partial_tail_bytes = 0;  // bytes of a partial record at the end of a file (a kill
                                // inside an append; the next append covers them)
};

struct Outcome {
  bool ok = false;
  std::vector<std::string> failures;
  Figures figures;
};

namespace detail {

inline const std::string k_menu_ready = "\x1b[22;32H\x1b[22;32H";
inline const std::string k_pause = "Press [ENTER] to continue";

inline std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_whole(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string caller_name(int caller) { return "Soak Caller " + std::to_string(caller + 1); }
inline std::string seed_text(int n) { return "Soak seed question " + std::to_string(n); }


enum class State {
  Menu,        // waiting for the menu
  List,        // the vote list: its prompt or a notice
  VoteScreen,  // the vote screen's prompt
  OwnAnswer,   // the prompt for an own answer
  Storing,     // a vote was sent: its results or a refusal
  AddText,     // the add screen's first prompt (or the 700-question notice)
  AddAnswers,
  AddAnonymous,
  AddOwnOptions,
  AddSave,
  AddStoring,  // "save" was answered: the menu again, or a refusal
  Pause,       // a pause prompt, then `after`
  Closing,     // the closing screen's pause, then the door ends
  Dead,
};

struct Slot {
  int index = 0;
  int caller = 0;
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  std::string raw;  // output not yet taken
  State state = State::Dead;
  State after = State::Menu;  // where a pause leads
  Clock::time_point progress{};
  std::string question;  // the question on the vote screen
  bool own = false;
  std::string own_text;
  std::string add_text;
  int own_seq = 0;
  int add_seq = 0;
  std::optional<Clock::time_point> kill_at;  // a kill aimed inside a store
};

// What the doors showed, by question text.
struct Shown {
  std::map<std::string, long> votes;                 // results screens
  std::map<std::string, long> number_votes;          // of them, votes for answer 1
  std::map<std::string, long> in_flight;             // votes whose door was killed storing
  std::map<std::string, std::set<std::string>> own;  // own answers shown
  std::map<std::string, std::set<std::string>> own_in_flight;
  std::map<std::pair<int, std::string>, long> by_caller;  // (caller, question) -> votes shown
  std::set<std::string> added;                       // questions stored
  std::set<std::string> added_in_flight;
};

class Soak {
 public:
  explicit Soak(const Plan& plan) : m_plan(plan), m_random(plan.seed) {}

  Outcome run() {
    ::signal(SIGPIPE, SIG_IGN);
    const int callers = m_plan.callers > 0 ? m_plan.callers : (m_plan.doors + 1) / 2;
    if (!prepare(callers)) return finish();
    m_slots.resize(static_cast<std::size_t>(m_plan.doors));
    for (int i = 0; i < m_plan.doors; ++i) {
      m_slots[static_cast<std::size_t>(i)].index = i;
      m_slots[static_cast<std::size_t>(i)].caller = i % callers;
      start(m_slots[static_cast<std::size_t>(i)]);
    }
    const auto begin = Clock::now();
    auto next_kill = begin + kill_pause();
    while (!done(begin)) {
      pump(poll_wait());
      for (Slot& s : m_slots) {
        if (s.state == State::Dead) {
          start(s);
          continue;
        }
        if (s.kill_at && Clock::now() >= *s.kill_at) {
          kill_slot(s);
          ++m_figures.kills;
          continue;
        }
        while (step(s)) {
        }
        if (Clock::now() - s.progress > m_plan.stuck_limit) {
          fail("door " + std::to_string(s.index + 1) + " shows nothing new in state " +
               std::to_string(static_cast<int>(s.state)) + "; last output: " +
               visible_of(s.raw.substr(s.raw.size() > 300 ? s.raw.size() - 300 : 0)).text);
          kill_slot(s);
        }
        reap(s);
      }
      if (Clock::now() >= next_kill) {
        kill_one();
        next_kill = Clock::now() + kill_pause();
      }
    }
    m_figures.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    for (Slot& s : m_slots) kill_slot(s);
    check_files(callers);
    return finish();
  }

 private:
  // ---- setting up ----

  bool prepare(int callers) {
    const std::string sample = read_whole(m_plan.door_sys);
    if (sample.empty()) {
      fail("no DOOR.SYS sample at " + m_plan.door_sys.string());
      return false;
    }
    for (int i = 0; i < m_plan.doors; ++i) {
      const std::string node = "node" + std::to_string(i + 1);
      std::filesystem::create_directories(node);
      write_whole(std::filesystem::path(node) / "DOOR.SYS", with_caller(sample, caller_name(i % callers)));
      write_whole("plb" + std::to_string(i + 1) + ".cfg",
                  "Node " + std::to_string(i + 1) + "\r\nBBSDir " + node + "\r\n");
    }
    std::string questions;
    for (int n = 0; n < m_plan.seed_questions; ++n) questions += question_bytes(seed_text(n));
    write_whole("PLB31.QST", questions);
    return true;
  }

  static std::string with_caller(const std::string& door_sys, const std::string& name) {
    std::size_t start = 0;
    for (int line = 1; line < 10; ++line) start = door_sys.find('\n', start) + 1;
    std::size_t end = door_sys.find('\n', start);
    if (end != std::string::npos && end > start && door_sys[end - 1] == '\r') --end;
    return door_sys.substr(0, start) + name + door_sys.substr(end);
  }

  static std::string question_bytes(const std::string& text) {
    QuestionRecord q;
    set_text(q.question, text);
    set_text(q.answers[0], "yes");
    set_text(q.answers[1], "no");
    q.answer_count = 2;
    q.allow_add = 1;
    set_text(q.author, "Soak");
    const QuestionBytes bytes = encode(q);
    return {bytes.begin(), bytes.end()};
  }

  // ---- the doors ----

  void start(Slot& s) {
    int to_door[2];
    int from_door[2];
    if (::pipe2(to_door, O_CLOEXEC) != 0) return;
    if (::pipe2(from_door, O_CLOEXEC) != 0) {
      ::close(to_door[0]);
      ::close(to_door[1]);
      return;
    }
    const std::string config = "plb" + std::to_string(s.index + 1) + ".cfg";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(to_door[0], 0);
      ::dup2(from_door[1], 1);
      for (const char* name : {"TASK", "RA", "QUICK", "PCB", "BBS"}) ::unsetenv(name);
      ::execl(m_plan.door.c_str(), m_plan.door.c_str(), config.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to_door[0]);
    ::close(from_door[1]);
    if (pid < 0) {
      ::close(to_door[1]);
      ::close(from_door[0]);
      return;
    }
    ::fcntl(from_door[0], F_SETFL, O_NONBLOCK);
    s.pid = pid;
    s.in = to_door[1];
    s.out = from_door[0];
    s.raw.clear();
    s.state = State::Menu;
    s.progress = Clock::now();
    ++m_figures.sessions;
  }

  // Ends a door at once; what it had under way is in doubt from now on.
  void kill_slot(Slot& s) {
    if (s.pid <= 0) return;
    ::kill(s.pid, SIGKILL);
    int status = 0;
    while (::waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
    }
    note_in_flight(s);
    close_slot(s);
  }

  void note_in_flight(const Slot& s) {
    if (s.state == State::Storing) {
      ++m_shown.in_flight[s.question];
      ++m_figures.votes_in_flight_killed;
      if (s.own) m_shown.own_in_flight[s.question].insert(s.own_text);
    } else if (s.state == State::AddStoring) {
      m_shown.added_in_flight.insert(s.add_text);
      ++m_figures.adds_in_flight_killed;
    }
  }

  // Some kills are aimed a few milliseconds after a store was asked for, so that
  // they land inside it (between the caller's flag and the vote, or inside an
  // append) as often as can be.
  void maybe_aim_a_kill(Slot& s) {
    if (m_random() % 6 == 0) s.kill_at = Clock::now() + std::chrono::microseconds(m_random() % 4000);
  }

  Ms poll_wait() const {
    auto wait = Ms(20);
    for (const Slot& s : m_slots) {
      if (!s.kill_at) continue;
      const auto left = std::chrono::ceil<Ms>(*s.kill_at - Clock::now());
      wait = std::clamp(left, Ms(0), wait);
    }
    return wait;
  }

  void close_slot(Slot& s) {
    if (s.in >= 0) ::close(s.in);
    if (s.out >= 0) ::close(s.out);
    s.in = s.out = -1;
    s.pid = -1;
    s.state = State::Dead;
    s.kill_at.reset();
  }

  // A door that ended by itself: after Q at the menu (code 0), else a finding.
  void reap(Slot& s) {
    if (s.pid <= 0) return;
    int status = 0;
    if (::waitpid(s.pid, &status, WNOHANG) != s.pid) return;
    const bool quit = s.state == State::Closing && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (quit) {
      ++m_figures.quits;
    } else {
      fail("door " + std::to_string(s.index + 1) + " ended by itself (status " +
           std::to_string(status) + ") in state " + std::to_string(static_cast<int>(s.state)) +
           ": " + visible_of(s.raw.substr(s.raw.size() > 300 ? s.raw.size() - 300 : 0)).text);
      note_in_flight(s);
    }
    close_slot(s);
  }

  void kill_one() {
    std::vector<Slot*> live;
    std::vector<Slot*> storing;
    for (Slot& s : m_slots) {
      if (s.pid <= 0) continue;
      live.push_back(&s);
      if (s.state == State::Storing || s.state == State::AddStoring) storing.push_back(&s);
    }
    if (live.empty()) return;
    // Half the kills aim at a door that is storing, where a kill can do harm.
    const auto& pool = !storing.empty() && m_random() % 2 == 0 ? storing : live;
    Slot& victim = *pool[m_random() % pool.size()];
    kill_slot(victim);
    ++m_figures.kills;
  }

  Ms kill_pause() {
    const auto low = m_plan.kill_every_min.count();
    const auto high = std::max(low, m_plan.kill_every_max.count());
    return Ms(low + static_cast<long>(m_random() % static_cast<unsigned long>(high - low + 1)));
  }

  bool done(Clock::time_point begin) const {
    if (Clock::now() - begin >= m_plan.duration) return true;
    if (m_plan.until_votes > 0 || m_plan.until_kills > 0) {
      return m_figures.votes_shown >= m_plan.until_votes && m_figures.kills >= m_plan.until_kills;
    }
    return false;
  }

  // Collects what the doors wrote, waiting at most `wait` for the first byte.
  void pump(Ms wait) {
    std::vector<pollfd> fds;
    for (const Slot& s : m_slots) {
      if (s.out >= 0) fds.push_back({s.out, POLLIN, 0});
    }
    if (fds.empty() || ::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) <= 0) return;
    for (Slot& s : m_slots) {
      if (s.out < 0) continue;
      char buffer[8192];
      for (;;) {
        const ssize_t n = ::read(s.out, buffer, sizeof buffer);
        if (n <= 0) break;
        s.raw.append(buffer, static_cast<std::size_t>(n));
        s.progress = Clock::now();
      }
    }
  }

  void send(Slot& s, const std::string& keys) {
    if (s.in >= 0) (void)!::write(s.in, keys.data(), keys.size());
  }

  // The earliest of `texts` (visible text; k_menu_ready is matched as it is sent)
  // in what the door wrote; everything up to its end is taken. -1 when none.
  int take_first(Slot& s, std::initializer_list<std::string_view> texts) {
    const Visible v = visible_of(s.raw);
    int best = -1;
    std::size_t best_at = std::string::npos;
    std::size_t best_end = 0;
    int i = 0;
    for (std::string_view t : texts) {
      std::size_t at;
      std::size_t end;
      if (t == k_menu_ready) {
        at = s.raw.find(t);
        end = at == std::string::npos ? 0 : at + t.size();
      } else {
        const std::size_t vis = v.text.find(t);
        at = vis == std::string::npos ? std::string::npos : v.offsets[vis];
        end = vis == std::string::npos ? 0 : v.offsets[vis + t.size() - 1] + 1;
      }
      if (at != std::string::npos && at < best_at) {
        best = i;
        best_at = at;
        best_end = end;
      }
      ++i;
    }
    if (best >= 0) s.raw.erase(0, best_end);
    return best;
  }

  void pause_then(Slot& s, State after) {
    s.state = State::Pause;
    s.after = after;
  }

  // One reaction to what the door shows; false when it waits for more.
  bool step(Slot& s) {
    const State before = s.state;
    const bool moved = react(s);
    if (moved && s.state != before && before != State::OwnAnswer && before != State::VoteScreen &&
        before != State::AddSave) {
      s.kill_at.reset();  // the store it was aimed at is over
    }
    return moved;
  }

  bool react(Slot& s) {
    switch (s.state) {
      case State::Dead:
        return false;
      case State::Menu: {
        if (take_first(s, {k_menu_ready}) < 0) return false;
        const unsigned roll = m_random() % 100;
        if (roll < 68) {
          send(s, "v");
          s.state = State::List;
        } else if (roll < 93) {
          send(s, "a");
          s.state = State::AddText;
        } else {
          send(s, "q");
          s.state = State::Closing;
        }
        return true;
      }
      case State::List:
        switch (take_first(s, {"Choose a question", "You have voted on all the questions.",
                               "No questions have been created so far."})) {
          case 0:
            send(s, "1");
            s.state = State::VoteScreen;
            return true;
          case 1:
          case 2:
            pause_then(s, State::Menu);
            return true;
          default:
            return false;
        }
      case State::VoteScreen: {
        const Visible v = visible_of(s.raw);
        const std::size_t q = v.text.find("Question: ");
        const std::size_t prompt = v.text.find("to quit: ");
        if (q == std::string::npos || prompt == std::string::npos) return false;
        const std::size_t end = v.text.find('\n', q);
        s.question = v.text.substr(q + 10, end == std::string::npos ? 0 : end - q - 10);
        while (!s.question.empty() && (s.question.back() == '\r' || s.question.back() == ' ')) {
          s.question.pop_back();
        }
        const bool offered = v.text.find("[A] to add your own response") != std::string::npos;
        s.raw.erase(0, v.offsets[prompt + 8] + 1);
        s.own = offered && m_random() % 4 == 0;
        if (s.own) {
          send(s, "a\r");
          s.state = State::OwnAnswer;
        } else {
          send(s, "1\r");
          s.state = State::Storing;
          maybe_aim_a_kill(s);
        }
        return true;
      }
      case State::OwnAnswer:
        if (take_first(s, {"Please enter your new answer:"}) < 0) return false;
        s.own_text = "own " + std::to_string(s.index + 1) + "." + std::to_string(s.own_seq++) +
                     " of caller " + std::to_string(s.caller + 1);
        send(s, s.own_text + "\r");
        s.state = State::Storing;
        maybe_aim_a_kill(s);
        return true;
      case State::Storing:
        switch (take_first(s, {"ToTal", "You have already voted on this question.",
                               "Sorry,this question already has the maximum number of answers.",
                               "Unable to", "ThaT iS NoT a vAliD Answer."})) {
          case 0:
            ++m_figures.votes_shown;
            ++m_shown.votes[s.question];
            ++m_shown.by_caller[{s.caller, s.question}];
            if (s.own) {
              ++m_figures.own_answers_shown;
              m_shown.own[s.question].insert(s.own_text);
            } else {
              ++m_shown.number_votes[s.question];
            }
            pause_then(s, State::List);
            return true;
          case 1:
            ++m_figures.refused_already_voted;
            pause_then(s, State::List);
            return true;
          case 2:
            ++m_figures.refused_full;
            pause_then(s, State::Menu);
            return true;
          case 3:
          case 4:
            fail("door " + std::to_string(s.index + 1) + " could not store a vote on \"" +
                 s.question + "\": " + visible_of(s.raw).text.substr(0, 80));
            pause_then(s, State::Menu);
            return true;
          default:
            return false;
        }
      case State::AddText:
        switch (take_first(s, {"Enter Your Question (blank line cancels)", "limited to"})) {
          case 0:
            s.add_text = "Soak question " + std::to_string(s.index + 1) + "." +
                         std::to_string(s.add_seq++) + " by caller " + std::to_string(s.caller + 1);
            send(s, s.add_text + "\r");
            s.state = State::AddAnswers;
            return true;
          case 1:
            pause_then(s, State::Menu);
            return true;
          default:
            return false;
        }
      case State::AddAnswers:
        if (take_first(s, {"Enter Possible Answers"}) < 0) return false;
        send(s, "yes\rno\r\r");
        s.state = State::AddAnonymous;
        return true;
      case State::AddAnonymous:
        if (take_first(s, {"Anonymous? (y/N)"}) < 0) return false;
        send(s, "n");
        s.state = State::AddOwnOptions;
        return true;
      case State::AddOwnOptions:
        if (take_first(s, {"own options? (Y/n)"}) < 0) return false;
        send(s, "y");
        s.state = State::AddSave;
        return true;
      case State::AddSave:
        if (take_first(s, {"save this new question? (Y/n)"}) < 0) return false;
        send(s, "y");
        s.state = State::AddStoring;
        maybe_aim_a_kill(s);
        return true;
      case State::AddStoring:
        switch (take_first(s, {k_menu_ready, "limited to", "Unable to"})) {
          case 0:
            ++m_figures.questions_shown;
            m_shown.added.insert(s.add_text);
            // The menu is on the screen: choose at once.
            s.raw.insert(0, k_menu_ready);
            s.state = State::Menu;
            return true;
          case 1:
            pause_then(s, State::Menu);
            return true;
          case 2:
            fail("door " + std::to_string(s.index + 1) + " could not store a question: " +
                 visible_of(s.raw).text.substr(0, 80));
            pause_then(s, State::Menu);
            return true;
          default:
            return false;
        }
      case State::Pause:
        if (take_first(s, {k_pause}) < 0) return false;
        send(s, "\r");
        s.state = s.after;
        return true;
      case State::Closing:
        if (take_first(s, {k_pause}) < 0) return false;
        send(s, "\r");
        s.state = State::Closing;  // the door ends; reap() takes it from here
        s.raw.clear();
        return false;
    }
    return false;
  }

  // ---- the files afterwards ----

  void check_files(int callers) {
    const std::string qst = read_whole("PLB31.QST");
    const std::string usr = read_whole("PLB31.USR");
    const std::size_t question_count = qst.size() / QuestionRecord::k_size;
    const std::size_t user_count = usr.size() / UserRecord::k_size;
    m_figures.question_records = static_cast<long>(question_count);
    m_figures.user_records = static_cast<long>(user_count);
    m_figures.partial_tail_bytes = static_cast<long>(qst.size() % QuestionRecord::k_size +
                                                     usr.size() % UserRecord::k_size);
    if (question_count > static_cast<std::size_t>(MAX_QUESTIONS)) {
      fail("the question file holds " + std::to_string(question_count) + " records");
    }

    // The callers' flags, per question record.
    std::vector<long> flags(question_count, 0);
    std::map<int, UserRecord> records_of;  // caller -> record
    for (std::size_t u = 0; u < user_count; ++u) {
      UserBytes bytes{};
      std::memcpy(bytes.data(), usr.data() + u * UserRecord::k_size, bytes.size());
      const UserRecord r = decode(bytes);
      const std::string name(text_of(r.name));
      int caller = -1;
      for (int c = 0; c < callers; ++c) {
        if (name == caller_name(c)) caller = c;
      }
      if (caller < 0) {
        fail("user record " + std::to_string(u) + " holds the name \"" + name + "\"");
        continue;
      }
      if (!records_of.emplace(caller, r).second) fail("two user records for " + name);
      for (std::size_t q = 0; q < question_count; ++q) {
        if (r.has_voted(static_cast<long>(q))) ++flags[q];
      }
      for (std::size_t q = question_count; q < static_cast<std::size_t>(MAX_QUESTIONS); ++q) {
        if (r.has_voted(static_cast<long>(q))) fail(name + " is flagged on a question that does not exist");
      }
    }

    std::set<std::string> seen;
    std::map<std::string, std::size_t> number_of;
    for (std::size_t n = 0; n < question_count; ++n) {
      QuestionBytes bytes{};
      std::memcpy(bytes.data(), qst.data() + n * QuestionRecord::k_size, bytes.size());
      const QuestionRecord q = decode(bytes);
      const std::string text(text_of(q.question));
      const std::string where = "record " + std::to_string(n) + " (\"" + text + "\")";
      number_of[text] = n;
      if (!seen.insert(text).second) fail(where + " is on disk twice");
      bool known = false;
      for (int s = 0; s < m_plan.seed_questions; ++s) known = known || text == seed_text(s);
      known = known || m_shown.added.count(text) != 0 || m_shown.added_in_flight.count(text) != 0;
      if (!known) fail(where + " holds a text no door stored: a torn or stray record");
      if (q.answer_count < 2 || q.answer_count > MAX_ANSWERS) {
        fail(where + " holds " + std::to_string(q.answer_count) + " answers");
        continue;
      }
      if (text_of(q.answers[0]) != "yes" || text_of(q.answers[1]) != "no") fail(where + ": its answers changed");
      long sum = 0;
      for (int a = 0; a < q.answer_count; ++a) sum += q.votes[static_cast<std::size_t>(a)];
      if (sum != q.total_votes) {
        fail(where + ": total " + std::to_string(q.total_votes) + ", votes add up to " + std::to_string(sum));
      }
      m_figures.votes_on_disk += q.total_votes;
      // Own answers: each was shown or in flight, and holds the one vote its voter gave.
      for (int a = 2; a < q.answer_count; ++a) {
        const std::string own(text_of(q.answers[static_cast<std::size_t>(a)]));
        if (m_shown.own[text].count(own) == 0 && m_shown.own_in_flight[text].count(own) == 0) {
          fail(where + " holds an own answer no door stored: \"" + own + "\"");
        }
        if (q.votes[static_cast<std::size_t>(a)] != 1) fail(where + ": own answer \"" + own + "\" holds " +
                                                             std::to_string(q.votes[static_cast<std::size_t>(a)]) + " votes");
      }
      for (const std::string& own : m_shown.own[text]) {
        bool found = false;
        for (int a = 2; a < q.answer_count; ++a) found = found || text_of(q.answers[static_cast<std::size_t>(a)]) == own;
        if (!found) fail(where + " lost the own answer \"" + own + "\" a door showed as stored");
      }
      // Votes: every vote shown is there; no vote is counted without its flag; a
      // flag without its vote only where a door was killed while storing.
      const long shown = m_shown.votes[text];
      const long in_flight = m_shown.in_flight[text];
      const long total = q.total_votes;
      if (total < shown) fail(where + ": " + std::to_string(total) + " votes, doors showed " + std::to_string(shown));
      if (total > shown + in_flight) fail(where + ": " + std::to_string(total) + " votes, doors stored at most " + std::to_string(shown + in_flight));
      if (q.votes[0] < m_shown.number_votes[text]) fail(where + ": answer 1 lost votes a door showed");
      if (total > flags[n]) {
        fail(where + ": " + std::to_string(total) + " votes but " + std::to_string(flags[n]) +
             " callers flagged: a vote without its flag, whose caller may vote again");
      }
      if (flags[n] - total > in_flight) {
        fail(where + ": " + std::to_string(flags[n] - total) + " callers flagged without a vote");
      }
      if (flags[n] > total) m_figures.flags_without_vote += flags[n] - total;
    }
    for (const std::string& added : m_shown.added) {
      if (seen.count(added) == 0) fail("the question \"" + added + "\" a door showed as stored is not on disk");
    }
    // Per caller: at most one vote shown per question, each with its flag.
    for (const auto& [key, count] : m_shown.by_caller) {
      const auto& [caller, text] = key;
      if (count > 1) fail(caller_name(caller) + " was shown " + std::to_string(count) + " votes on \"" + text + "\"");
      const auto record = records_of.find(caller);
      const auto number = number_of.find(text);
      if (record == records_of.end() || number == number_of.end() ||
          !record->second.has_voted(static_cast<long>(number->second))) {
        fail(caller_name(caller) + " voted on \"" + text + "\" but is not flagged");
      }
    }
  }

  void fail(const std::string& what) {
    if (m_failures.size() < 40) m_failures.push_back(what);
  }

  Outcome finish() {
    Outcome out;
    out.failures = m_failures;
    out.ok = m_failures.empty();
    out.figures = m_figures;
    return out;
  }

  Plan m_plan;
  std::mt19937 m_random;
  std::vector<Slot> m_slots;
  Shown m_shown;
  Figures m_figures;
  std::vector<std::string> m_failures;
};

}  // namespace detail

// Runs the soak in the current directory, which must be empty.
inline Outcome run(const Plan& plan) { return detail::Soak(plan).run(); }

}  // namespace plebix::soak
