// A Console for in-process tests of plbcfg's dialogue: answers are queued in the
// order the dialogue must ask for them, and everything it does is recorded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "config/console.h"
#include "config/lettering.h"

namespace plebix::config {

inline void PrintTo(const ColourRun& run, std::ostream* os) {
  *os << "{\"" << ::testing::PrintToString(run.text) << "\", " << run.colour << "}";
}

}  // namespace plebix::config

namespace plebix::config::test {

class ScriptedConsole final : public Console {
 public:
  // Queues a typed line (without its Enter) or a single key.
  ScriptedConsole& line(std::string text) {
    m_input.push_back({false, std::move(text)});
    return *this;
  }
  ScriptedConsole& key(char c) {
    m_input.push_back({true, std::string(1, c)});
    return *this;
  }

  void print(std::string_view text, Colour colour) override {
    m_transcript.append(text);
    m_visible.append(text);
    if (!m_runs.empty() && !m_runs.back().text.empty() && m_runs.back().colour == colour) {
      m_runs.back().text.append(text);
    } else {
      m_runs.push_back(ColourRun{std::string(text), colour});
    }
  }
  void clear(Colour colour) override {
    m_transcript += "{clear " + std::to_string(colour) + "}";
    m_clears.push_back(colour);
    m_runs.push_back(ColourRun{"", colour});
  }
  std::optional<std::string> read_line() override {
    if (m_input.empty()) {
      m_transcript += "[eof]";
      return std::nullopt;
    }
    Input next = m_input.front();
    m_input.pop_front();
    if (next.is_key) ADD_FAILURE() << "a line was asked where the script has a key, after:\n" << tail();
    m_transcript += "[" + next.text + "]";
    return next.text;
  }
  std::optional<char> read_key() override {
    if (m_input.empty()) {
      m_transcript += "<eof>";
      return std::nullopt;
    }
    Input next = m_input.front();
    m_input.pop_front();
    if (!next.is_key) ADD_FAILURE() << "a key was asked where the script has a line, after:\n" << tail();
    m_transcript += "<" + next.text + ">";
    return next.text.empty() ? '\0' : next.text[0];
  }
  void sleep(std::chrono::milliseconds duration) override {
    m_transcript += "{sleep " + std::to_string(duration.count()) + "}";
  }

  // Printed text with "{clear N}", "{sleep ms}", "[line]", "<key>", "[eof]" and
  // "<eof>" marking where the other calls came.
  const std::string& transcript() const { return m_transcript; }
  // Printed text only.
  const std::string& visible() const { return m_visible; }
  // Printed text by colour; a clear starts a new (empty) run.
  const std::vector<ColourRun>& runs() const { return m_runs; }
  const std::vector<Colour>& clears() const { return m_clears; }
  std::size_t unread() const { return m_input.size(); }

 private:
  struct Input {
    bool is_key;
    std::string text;
  };
  std::string tail() const {
    return m_transcript.size() > 200 ? m_transcript.substr(m_transcript.size() - 200) : m_transcript;
  }
  std::deque<Input> m_input;
  std::string m_transcript;
  std::string m_visible;
  std::vector<ColourRun> m_runs;
  std::vector<Colour> m_clears;
};

}  // namespace plebix::config::test
