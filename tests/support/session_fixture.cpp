/*
 * Sets up a door session inside the test process, and gives tests a scratch directory and
 * whole-file reading and writing. The constructor puts a scripted line and a manual clock into the
 * kit and marks it started, so door code runs against them. Ending the session throws SessionEnded
 * through that code up to run(), which returns the exit code. Output passes through the kit's
 * queue before the line records it, so the accessors flush first.
 */
#include "tests/support/session_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "door/kit/line/line_output.h"
#include "door/kit/sysop/sysop.h"

namespace plebix::test {

SessionFixture::SessionFixture(Mode mode) {
  // As the door's start-up does: the sysop's side, for this kit and every later one.
  kit::kit_install_sysop();
  auto line = std::make_unique<ScriptedConnection>(m_clock);
  // Kept before ownership moves to the kit; the pointer is good only while the kit holds this
  // line.
  m_line = line.get();
  m_kit->line = std::move(line);
  m_kit->clock = &m_clock;
  m_kit->started = true;
  m_kit->session_start = m_clock.now();
  m_kit->last_kernel = m_clock.now();
  m_kit->last_input = m_clock.now();
  m_kit->control.ansi = mode == Mode::Ansi;
  m_kit->control.avatar = mode == Mode::Avatar;
  m_kit->screen.set_emulation(mode == Mode::Avatar ? kit::LocalScreen::Emulation::Avatar
                                                    : kit::LocalScreen::Emulation::Ansi);
  std::snprintf(m_kit->control.user_name, sizeof m_kit->control.user_name, "%s", "Test Caller");
  std::snprintf(m_kit->control.sysop_name, sizeof m_kit->control.sysop_name, "%s", "The Sysop");
  m_kit->terminate = [](int code) { throw SessionEnded{code}; };
  // Nothing of a test goes to the machine's system log; a test that looks at it
  // binds a socket of its own.
  m_kit->system_log_socket.clear();
}

SessionFixture::~SessionFixture() = default;

const std::string& SessionFixture::output() {
  (void)kit::kit_line_flush();
  return m_line->output();
}

void SessionFixture::clear_output() {
  (void)kit::kit_line_flush();
  // Cleared after the flush, or bytes queued earlier would turn up in the next output().
  m_line->clear_output();
}

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "plebix-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs the string's own writable buffer.
  char* made = ::mkdtemp(templ.data());
  if (made == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    // Both paths stay empty here, and the destructor removes nothing for an empty m_path.
    return;
  }
  m_path = made;
  m_previous = std::filesystem::current_path();
  std::filesystem::current_path(m_path);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Leaves the directory before it is removed; the error_code forms keep file system errors from
  // throwing out of the destructor.
  std::filesystem::current_path(m_previous, ec);
  if (::testing::Test::HasFailure()) {
    std::cerr << "kept test directory: " << m_path << '\n';
  } else if (!m_path.empty()) {
    std::filesystem::remove_all(m_path, ec);
  }
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace plebix::test
