// Terminals at the far end of a test line that answer a cursor position
// request (ESC[6n) as real ones do, for ScriptedConnection::answer_with and for
// tests of the built door on a pseudo-terminal.
#pragma once

#include <string>
#include <string_view>

#include "door/kit/screen/local_screen.h"
#include "tests/support/vterm_screen.h"

namespace plebix::test {

// A BBS terminal that shows CP437: every byte of 0x80 and above is a character
// of its own and takes a column, so "ö" sent as UTF-8 takes two. The kit's own
// local screen is its model. `trailing_cr`: it ends each report with a CR, as
// MS-DOS ANSI.SYS does.
class Cp437Terminal {
 public:
  explicit Cp437Terminal(bool trailing_cr = false) : m_trailing_cr(trailing_cr) {}
  // Takes what the door sent; returns the terminal's answers.
  std::string receive(std::string_view bytes);
  const kit::LocalScreen& screen() const { return m_screen; }

 private:
  kit::LocalScreen m_screen;
  std::string m_carry;  // the start of a request cut off at the end of a read
  bool m_trailing_cr;
};

// A UTF-8 terminal of the xterm family: libvterm, as VtermScreen runs it.
class Utf8Terminal {
 public:
  std::string receive(std::string_view bytes) {
    m_screen.feed(bytes);
    return m_screen.take_replies();
  }
  const VtermScreen& screen() const { return m_screen; }

 private:
  VtermScreen m_screen{VtermScreen::Input::Utf8};
};

}  // namespace plebix::test
