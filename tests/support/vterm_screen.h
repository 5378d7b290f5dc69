// libvterm as a second, independent opinion on what a stream of ANSI bytes puts on
// an 80 x 25 screen, with cells read back as CP437 bytes and PC attributes.
//
// libvterm is an xterm-family terminal. Two ANSI.SYS habits it lacks are added
// here: ESC[2J also homes the cursor, and ESC[s / ESC[u save and restore the
// position only (ESC[u without a save does nothing, as on SyncTERM). Where the families still differ (writing column 80, form feed,
// tabs past the last stop, reverse video) the streams compared must not go.
#pragma once

#include <vterm.h>

#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace plebix::test {

class VtermScreen {
 public:
  struct Cell {
    std::uint8_t byte;  // the CP437 byte shown ('?' when none matches)
    int fg;             // ANSI colour numbers 0-7 (default shown as 7 and 0)
    int bg;
    bool bold;
    bool blink;
  };

  // What the bytes fed are: a BBS caller's stream (bytes 0x80-0xFF are CP437
  // characters) or a UTF-8 terminal's (the bytes then go to libvterm unchanged: a
  // UTF-8 caller, the sysop's console and monitor).
  enum class Input { Cp437, Utf8 };

  explicit VtermScreen(int rows = 25, Input input = Input::Cp437);
  explicit VtermScreen(Input input) : VtermScreen(25, input) {}
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  // Any split of the stream is fine.
  void feed(std::string_view bytes);

  Cell cell(int row, int col) const;  // 0-based
  // The Unicode character the cell shows (U+0020 for an empty cell).
  char32_t character(int row, int col) const;
  // The cell as a PC attribute: colours swapped to PC order, bold or a bright
  // colour (SGR 90-97) = bit 3, blink = bit 7.
  std::uint8_t pc_attribute(int row, int col) const;
  std::pair<int, int> cursor() const;  // 0-based row, column
  // What the terminal answered since the last call (a cursor position report
  // for ESC[6n, "ESC[row;colR"), for the program at the other end.
  std::string take_replies();
  bool cursor_visible() const { return m_cursor_visible; }
  int rows() const { return m_rows; }

 private:
  void write(std::string_view bytes);

  static int on_settermprop(VTermProp prop, VTermValue* value, void* self);

  int m_rows;
  Input m_input;
  bool m_cursor_visible = true;
  VTerm* m_vt = nullptr;
  VTermScreen* m_screen = nullptr;
  std::array<char32_t, 256> m_unicode{};
  std::unordered_map<char32_t, std::uint8_t> m_back;
  std::string m_carry;
  std::string m_replies;
  std::optional<std::pair<int, int>> m_saved;  // ESC[u before any ESC[s does nothing
};

}  // namespace plebix::test
