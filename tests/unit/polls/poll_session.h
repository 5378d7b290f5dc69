// Shared pieces of the poll operation tests: question and user files built from
// records, an in-process session in a temporary folder, and the screens the caller
// was shown, replayed from the bytes sent.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "door/kit/activity_log_session.h"
#include "door/kit/kit.h"
#include "door/kit/line/line_output.h"
#include "door/kit/screen/local_screen.h"
#include "door/polls/poll_files.h"
#include "door/polls/records.h"
#include "door/session/shared/settings.h"
#include "tests/support/session_fixture.h"

namespace plebix::test {

inline QuestionRecord make_question(const std::string& text,
                                    std::initializer_list<const char*> answers,
                                    std::initializer_list<unsigned> votes = {},
                                    const std::string& author = "Some Author") {
  QuestionRecord q;
  set_text(q.question, text);
  std::size_t i = 0;
  for (const char* a : answers) set_text(q.answers[i++], a);
  q.answer_count = static_cast<std::int16_t>(answers.size());
  i = 0;
  unsigned total = 0;
  for (unsigned v : votes) {
    q.votes[i++] = static_cast<std::uint16_t>(v);
    total += v;
  }
  q.total_votes = static_cast<std::uint16_t>(total);
  set_text(q.author, author);
  return q;
}

inline QuestionRecord make_anonymous(const std::string& text, const std::string& real) {
  QuestionRecord q = make_question(text, {"Yes", "No"}, {}, "Anonymous");
  q.anonymous = 1;
  set_text(q.real_author, real);
  return q;
}

inline std::string image_of(const std::vector<QuestionRecord>& records) {
  std::string bytes;
  for (const auto& r : records) {
    const QuestionBytes b = encode(r);
    bytes.append(b.begin(), b.end());
  }
  return bytes;
}

inline std::vector<QuestionRecord> parse_questions(const std::string& bytes) {
  std::vector<QuestionRecord> out;
  for (std::size_t at = 0; at + question_layout::k_size <= bytes.size();
       at += question_layout::k_size) {
    QuestionBytes b{};
    std::memcpy(b.data(), bytes.data() + at, b.size());
    out.push_back(decode(b));
  }
  return out;
}

// Replays what the caller received into a fresh screen and keeps the picture that
// stood just before every screen clear, and the last one.
inline std::vector<std::string> screens_shown(const ScriptedConnection& line) {
  std::vector<std::string> shown;
  auto screen = std::make_unique<kit::LocalScreen>();
  // A write may hold the end of one screen and the start of the next.
  const std::string& bytes = line.output();
  std::size_t fed = 0;
  for (std::size_t from = 0;;) {
    const std::size_t clear = std::min(bytes.find("\x1b[2J", from), bytes.find('\x0c', from));
    if (clear == std::string::npos) break;
    screen->feed(bytes.substr(fed, clear - fed));
    shown.push_back(screen->dump_utf8());
    fed = clear;
    from = clear + 1;
  }
  screen->feed(bytes.substr(fed));
  shown.push_back(screen->dump_utf8());
  return shown;
}

// The last screen that showed `text`, or "" when none did.
inline std::string last_screen_with(const ScriptedConnection& line, const std::string& text) {
  const auto shown = screens_shown(line);
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    if (it->find(text) != std::string::npos) return *it;
  }
  return "";
}

// A caller's line that runs an action when a chosen key is read: another node
// changing the files while this caller sits at a prompt.
class InterferingConnection final : public kit::Connection {
 public:
  InterferingConnection(ManualClock& clock) : m_script(clock) {}
  ScriptedConnection& script() { return m_script; }
  // Runs `action` just before the `index`-th byte (0-based) of input is handed over.
  void before_key(std::size_t index, std::function<void()> action) {
    m_index = index;
    m_action = std::move(action);
  }
  bool send(std::span<const std::uint8_t> bytes) override { return m_script.send(bytes); }
  std::optional<std::uint8_t> receive(kit::Ms timeout) override {
    if (m_action && m_read == m_index && m_script.pending_input() > 0) {
      auto action = std::move(m_action);
      m_action = nullptr;
      action();
    }
    auto b = m_script.receive(timeout);
    if (b) ++m_read;
    return b;
  }
  bool carrier() const override { return m_script.carrier(); }

 private:
  ScriptedConnection m_script;
  std::size_t m_read = 0;
  std::size_t m_index = 0;
  std::function<void()> m_action;
};

// One caller's session in a fresh folder: "Test Caller" with a user record at
// index 0 (no votes), the sysop "The Sysop", and fresh session settings.
class PollSession {
 public:
  explicit PollSession(SessionFixture::Mode mode = SessionFixture::Mode::Ansi)
      : m_session(mode) {
    reset_session_settings();
    current_user = {};
    set_text(current_user.name, kit().control.user_name);
    current_user_index = 0;
    save_users();
    std::snprintf(kit().control.log_file_name, sizeof kit().control.log_file_name, "%s",
                  "PLB31.LOG");
    kit().control.log_enabled = true;
    // The activity log belongs to the process: each session starts with its own.
    kit::kit_log_discard();
  }
  ~PollSession() { kit::kit_log_discard(); }
  PollSession(const PollSession&) = delete;
  PollSession& operator=(const PollSession&) = delete;

  kit::Kit& kit() { return m_session.kit(); }
  SessionFixture& session() { return m_session; }
  ScriptedConnection& line() { return m_interfering ? m_interfering->script() : m_session.line(); }
  const kit::LocalScreen& screen() { return m_session.screen(); }
  std::string dump() { return m_session.screen().dump_utf8(); }
  void type(const std::string& keys) { line().type(keys); }

  // Swaps in a line that can interfere; keys typed before are dropped.
  InterferingConnection& interfere() {
    auto line = std::make_unique<InterferingConnection>(m_session.clock());
    m_interfering = line.get();
    kit().line = std::move(line);
    return *m_interfering;
  }

  void be_sysop() {
    std::snprintf(kit().control.user_name, sizeof kit().control.user_name, "%s", "The Sysop");
    set_text(current_user.name, "The Sysop");
    save_users();
  }
  void save_users() { write_file(m_dir / "PLB31.USR", std::string(encode_user())); }
  std::string encode_user() {
    const UserBytes b = encode(current_user);
    return {b.begin(), b.end()};
  }

  void write_questions(const std::vector<QuestionRecord>& records) {
    write_file(m_dir / "PLB31.QST", image_of(records));
  }
  std::string question_bytes() { return read_file(m_dir / "PLB31.QST"); }
  std::vector<QuestionRecord> questions() { return parse_questions(question_bytes()); }
  std::string user_bytes() { return read_file(m_dir / "PLB31.USR"); }
  std::string log_text() { return read_file(m_dir / "PLB31.LOG"); }
  const TempDir& dir() const { return m_dir; }

  // Runs `body`; the session must not end inside it. What it drew last goes out
  // afterwards, as the door's next wait would send it.
  template <typename F>
  void run(F&& body) {
    const int code = m_session.run(std::forward<F>(body));
    EXPECT_EQ(code, -1) << "the session ended inside the operation";
    (void)kit::kit_line_flush();
  }

 private:
  TempDir m_dir;  // first: the session works in it
  SessionFixture m_session;
  InterferingConnection* m_interfering = nullptr;
};

// Rows of a dumped screen.
inline std::vector<std::string> rows_of(const std::string& dump) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = dump.find('\n', start);
    rows.push_back(dump.substr(start, nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return rows;
}

// The first row of the screen (0-based) that starts with `prefix`, or -1.
inline int row_starting(const kit::LocalScreen& screen, const std::string& prefix) {
  for (int r = 0; r < kit::LocalScreen::k_rows; ++r) {
    if (screen.row_text(r).compare(0, prefix.size(), prefix) == 0) return r;
  }
  return -1;
}

inline std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace plebix::test
