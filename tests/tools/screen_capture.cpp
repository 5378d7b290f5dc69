// screen_capture: runs a program on an 80 x 25 pseudo-terminal as a caller or a
// sysop would, follows a list of steps, and writes what the screen shows at
// chosen moments. scripts/screenshots.sh makes the pictures in docs/ with it.
//
//   screen_capture STEP... -- PROGRAM [ARGUMENT...]
//
// Steps, in order:
//   wait TEXT   until the screen shows TEXT (fails after 30 seconds)
//   keys KEYS   type KEYS; \r \n \e \\ and \xHH stand for those bytes
//   shot FILE   write the screen as PC text-mode memory: 25 rows of 80 cells,
//               each a CP437 byte and an attribute byte (ansilove -t bin -i)
//   print       write the screen as UTF-8 text to standard output
//   exit CODE   until the program ends, which must be with CODE
//
// The screen is the program's output read as a BBS caller's terminal reads it,
// by the kit's local screen (the sysop's view of the caller): CP437 bytes, ANSI
// and AVATAR codes, the line wrap at column 80. Exit code: 0 when every step
// succeeded, 1 at the first that did not (the screen is shown on standard error),
// 2 for a wrong command line.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "door/kit/screen/local_screen.h"
#include "tests/support/pty_child.h"

namespace {

using namespace std::chrono_literals;
using plebix::test::PtyChild;
using plebix::kit::LocalScreen;
constexpr auto k_step_timeout = 30s;

struct Step {
  std::string verb;
  std::string argument;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    switch (next) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 'e': out += '\x1b'; break;
      case 'x':
        if (i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
          out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
          i += 2;
          break;
        }
        out += "\\x";
        break;
      default: out += next; break;
    }
  }
  return out;
}

// The program's screen as it has drawn it so far.
class Screen {
 public:
  explicit Screen(PtyChild& program) : m_program(program) {}

  void catch_up() {
    const std::string& out = m_program.output();
    if (out.size() > m_fed) m_screen.feed(out.substr(m_fed));
    m_fed = out.size();
  }
  bool wait_for(const std::string& wanted) {
    const auto end = std::chrono::steady_clock::now() + k_step_timeout;
    for (;;) {
      catch_up();
      if (text().find(wanted) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      m_program.read_until("\x01\x02 never sent", 50ms);
    }
  }
  // Row by row, each cell's character and attribute. A still picture shows
  // blinking text as it is while lit, so the blink bit is dropped unless the
  // terminal was switched to bright backgrounds (then the picture needs iCE colours).
  std::string memory() const {
    const std::uint8_t keep = m_screen.ice_colours() ? 0xFF : 0x7F;
    std::string bytes;
    for (const LocalScreen::Row& row : m_screen.cells()) {
      for (const plebix::kit::Cell& cell : row) {
        bytes += static_cast<char>(cell.ch);
        bytes += static_cast<char>(cell.attr & keep);
      }
    }
    return bytes;
  }
  std::string utf8() const { return m_screen.dump_utf8() + "\n"; }

 private:
  // The rows as CP437 text.
  std::string text() const {
    std::string all;
    for (int r = 0; r < LocalScreen::k_rows; ++r) all += m_screen.row_text(r) + "\n";
    return all;
  }

  PtyChild& m_program;
  LocalScreen m_screen;
  std::size_t m_fed = 0;
};

int usage() {
  std::cerr << "usage: screen_capture [wait TEXT | keys KEYS | shot FILE | print | exit CODE]... "
               "-- PROGRAM [ARGUMENT...]\n";
  return 2;
}

int fail(const std::string& what, Screen& screen) {
  screen.catch_up();
  std::cerr << "screen_capture: " << what << "\n--- the screen ---\n" << screen.utf8() << "---\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Step> steps;
  int at = 1;
  for (; at < argc && std::string(argv[at]) != "--"; ++at) {
    const std::string verb = argv[at];
    if (verb == "print") {
      steps.push_back({verb, ""});
    } else if ((verb == "wait" || verb == "keys" || verb == "shot" || verb == "exit") && at + 1 < argc) {
      steps.push_back({verb, argv[++at]});
    } else {
      return usage();
    }
  }
  if (at + 1 >= argc) return usage();
  const std::vector<std::string> command(argv + at + 1, argv + argc);

  // The terminal's own settings, as at a login: each program sets the modes it needs.
  PtyChild program(command, LocalScreen::k_rows, LocalScreen::k_cols, false);
  Screen screen(program);
  for (const Step& step : steps) {
    if (step.verb == "wait") {
      if (!screen.wait_for(step.argument)) return fail("no '" + step.argument + "' on the screen", screen);
    } else if (step.verb == "keys") {
      program.send(unescape(step.argument));
    } else if (step.verb == "shot") {
      screen.catch_up();
      std::ofstream file(step.argument, std::ios::binary | std::ios::trunc);
      const std::string memory = screen.memory();
      file.write(memory.data(), static_cast<std::streamsize>(memory.size()));
      if (!file.flush()) return fail("cannot write " + step.argument, screen);
    } else if (step.verb == "print") {
      screen.catch_up();
      std::cout << screen.utf8() << std::flush;
    } else {
      const auto code = program.wait_exit(k_step_timeout);
      if (!code) return fail("the program did not end", screen);
      if (std::to_string(*code) != step.argument) {
        return fail("the program ended with " + std::to_string(*code) + ", not " + step.argument, screen);
      }
    }
  }
  return 0;
}
