// The output operations of the kit: everything the caller receives goes out here,
// and the same change is made to the local screen, so that the local screen always
// shows what the caller's terminal shows.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "door/kit/line/line_output.h"
#include "door/kit/output.h"
#include "door/kit/repaint.h"
#include "door/kit/session.h"
#include "door/text/attributes.h"
#include "door/text/colour.h"
#include "door/text/markup.h"

namespace plebix::kit {

namespace {

// door_printf formats into a buffer of this size on its own stack frame, so a
// door_printf that the housekeeping runs in the middle of another (the sysop's
// chat) has a buffer of its own. Longer texts are cut at 511 characters.
constexpr std::size_t k_printf_buffer = 512;
// ^Y counts stay below 0xFF: standard I/O hosts relay 0xFF to telnet callers as
// an undoubled IAC.
constexpr int k_max_avatar_repeat = 254;
constexpr int k_avatar_clear_attr = 0x03;
constexpr int k_no_status_line = 8;
// The most of a skipped line that is held back for the prompt it may end in; a
// prompt is one line of the screen, far shorter.
constexpr std::size_t k_held_line_limit = 2048;

struct Window {
  Rect rect;
  std::vector<Cell> saved;  // the rectangle's cells, row by row
  int cursor_row;
  int cursor_col;
  int attribute;
};

// Windows that exist; door_window_remove refuses any other handle.
std::vector<std::unique_ptr<Window>>& windows() {
  static std::vector<std::unique_ptr<Window>> list;
  return list;
}

class OutputDepth {
 public:
  OutputDepth() { ++kit().output_depth; }
  ~OutputDepth() { --kit().output_depth; }
  OutputDepth(const OutputDepth&) = delete;
  OutputDepth& operator=(const OutputDepth&) = delete;
};

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The bytes wait in the kit's queue for the line until the door next waits
// (kit_flush_output); so do the local screen's changes for the sysop's console.
// A line that has gone refuses the bytes. Outside door_exit that ends the session
// at once; while door_exit runs (its hook may still print) the local screen
// simply carries on.
void send(std::string_view bytes) {
  Kit& k = kit();
  if (bytes.empty() || !k.line) return;
  if (!kit_line_send(as_bytes(bytes)) && k.started && !k.ending) door_kernel();
}

// Bytes that hold an AVATAR command: as on the caller's terminal, they end insert
// mode on the local screen (which emulated text may have left on).
void send_command(std::string_view bytes) {
  send(bytes);
  if (!bytes.empty() && caller_wire() == Wire::Avatar) kit().screen.set_insert_mode(false);
}

// The attribute the local screen takes when the caller gets `attr`: AVATAR's ^V^A
// drops the blink bit.
std::uint8_t local_attribute(Wire wire, int attr) {
  return static_cast<std::uint8_t>(wire == Wire::Avatar ? (attr & 0x7F) : attr);
}

// What the caller's terminal shows now, as repaint() counts it.
int caller_shows(Wire wire) {
  int current = kit().current_attrib;
  return (wire == Wire::Avatar && current >= 0) ? (current & 0x7F) : current;
}

// The attribute the door has chosen; the local screen's when none was sent yet.
int door_attribute() {
  Kit& k = kit();
  return k.current_attrib >= 0 ? k.current_attrib : k.screen.attribute();
}

void begin() {
  kit_ensure_started();
  Kit& k = kit();
  k.screen.set_emulation(k.control.avatar ? LocalScreen::Emulation::Avatar : LocalScreen::Emulation::Ansi);
  kit_housekeeping();
}

void apply_attribute(int attr) {
  if (attr < 0 || attr > 0xFF) return;
  Kit& k = kit();
  auto to = static_cast<std::uint8_t>(attr);
  Wire wire = caller_wire();
  switch (wire) {
    case Wire::Avatar:
      send_command(text::encode_avatar(k.current_attrib, to));
      k.current_attrib = to;
      break;
    case Wire::Ansi: {
      text::AttributeChange change = text::encode_ansi(k.current_attrib, to);
      send(change.bytes);
      k.current_attrib = change.current;
      break;
    }
    case Wire::Plain:
      return;  // plain callers see no colours, and neither does the local screen
  }
  k.screen.set_attribute(local_attribute(wire, to));
}

void send_plain(std::string_view text, bool local_echo) {
  send(text);
  if (local_echo) kit().screen.write_plain(as_bytes(text));
}

// The pause at each full screen applies to the door's text for a caller who asked
// for it in the drop file; never to the kit's own prompts and chats.
bool page_pausing() {
  const Kit& k = kit();
  return k.control.page_pausing && k.control.screen_length >= 2 && k.started && !k.ending &&
         !k.page_pause.prompting && !kit_in_chat_or_shell();
}

// "Continue? [Y/n/=]" in PagePromptColour, then wiped: Y, Enter or a blank go
// on, N drops the rest of the text until the caller types again, = goes on
// without pauses until then.
void page_pause_prompt() {
  constexpr std::string_view k_prompt = "Continue? [Y/n/=]";
  Kit& k = kit();
  k.page_pause.prompting = true;
  const int attribute = door_attribute();
  apply_attribute(k.control.page_prompt_colour);
  send_plain("\r", true);
  send_plain(k_prompt, true);
  const char answer = door_get_answer("YN= \r\n");
  apply_attribute(attribute);
  send_plain("\r" + std::string(k_prompt.size(), ' ') + "\r", true);
  k.page_pause = PagePause{.skipping = answer == 'N'};
  k.page_pause.non_stop = answer == '=';
  k.page_pause.held.attribute = attribute;
}

// A line the door begins afresh while skipping: what was held of the last one
// is no prompt.
void hold_new_line() {
  HeldLine& held = kit().page_pause.held;
  held = HeldLine{.attribute = door_attribute()};
}

// Text of the door's that the skip drops; the part after its last line feed is
// held back, in case the door waits for a key at the end of that line.
void hold_text(std::string_view text, bool local_echo) {
  HeldLine& held = kit().page_pause.held;
  const std::size_t lf = text.rfind('\n');
  if (lf != std::string_view::npos) {
    hold_new_line();
    text.remove_prefix(lf + 1);
  }
  if (text.empty()) return;
  if (held.bytes + text.size() > k_held_line_limit) {
    hold_new_line();
    if (text.size() > k_held_line_limit) text.remove_prefix(text.size() - k_held_line_limit);
  }
  held.bytes += text.size();
  if (!held.runs.empty() && held.runs.back().attribute < 0 && held.runs.back().local_echo == local_echo) {
    held.runs.back().text += text;
  } else {
    held.runs.push_back({.text = std::string(text), .local_echo = local_echo});
  }
}

void hold_attribute(int attribute) {
  if (attribute < 0 || attribute > 0xFF) return;
  HeldLine& held = kit().page_pause.held;
  // The colour is the door's already: a line cut off here begins in it.
  if (held.bytes + 1 > k_held_line_limit) hold_new_line();
  ++held.bytes;
  held.runs.push_back({.attribute = attribute});
}

bool page_pause_skipping() { return page_pausing() && kit().page_pause.skipping; }

void send_text(const void* bytes, std::size_t length, bool local_echo) {
  if (bytes == nullptr || length == 0) return;
  std::string_view text(static_cast<const char*>(bytes), length);
  if (!page_pausing()) {
    send_plain(text, local_echo);
    return;
  }
  PagePause& pause = kit().page_pause;
  const int rows = kit().control.screen_length - 1;
  while (!text.empty() && !pause.skipping) {
    // A full screen has gone out and more text follows (not merely the CR that
    // ends the last line): the caller reads before it scrolls away.
    if (pause.due && text.front() != '\r') {
      page_pause_prompt();
      continue;
    }
    const std::size_t lf = text.find('\n');
    const std::size_t run = lf == std::string_view::npos ? text.size() : lf + 1;
    send_plain(text.substr(0, run), local_echo);
    text.remove_prefix(run);
    if (lf != std::string_view::npos && !pause.non_stop && ++pause.lines >= rows) pause.due = true;
  }
  if (pause.skipping) hold_text(text, local_echo);
}

// A new screen, or text placed on it: the lines count afresh.
void page_pause_new_screen(bool cleared) {
  PagePause& pause = kit().page_pause;
  pause.lines = 0;
  pause.due = false;
  if (cleared) pause.skipping = false;
  hold_new_line();
}

// Sends repaint()'s bytes and records the attribute the caller ends with.
void send_repaint(const LocalScreen::Grid& has, Rect rect, int final_attr, bool all) {
  Kit& k = kit();
  Wire wire = caller_wire();
  int sent = caller_shows(wire);
  k.screen.set_attribute(local_attribute(wire, final_attr));
  send_command(repaint(has, k.screen, rect, wire, sent, final_attr, all));
  k.current_attrib = final_attr;
}

void draw_window_frame(const Rect& r, const char* title, std::uint8_t frame, std::uint8_t title_attr,
                       std::uint8_t inside) {
  LocalScreen& screen = kit().screen;
  for (int row = r.top; row <= r.bottom; ++row) {
    for (int col = r.left; col <= r.right; ++col) {
      bool top = row == r.top;
      bool bottom = row == r.bottom;
      bool left = col == r.left;
      bool right = col == r.right;
      std::uint8_t ch = ' ';
      if (top || bottom) {
        ch = left ? (top ? 0xDA : 0xC0) : right ? (top ? 0xBF : 0xD9) : 0xC4;
      } else if (left || right) {
        ch = 0xB3;
      }
      bool edge = top || bottom || left || right;
      screen.put_cell(row, col, {ch, edge ? frame : inside});
    }
  }
  // The title sits in the middle of the top edge, with a blank on either side.
  int inner = r.right - r.left - 1;
  std::size_t length = title == nullptr ? 0 : std::strlen(title);
  if (length == 0 || inner < 3) return;
  length = std::min(length, static_cast<std::size_t>(inner - 2));
  int start = r.left + 1 + (inner - static_cast<int>(length) - 2) / 2;
  screen.put_cell(r.top, start, {' ', title_attr});
  for (std::size_t i = 0; i < length; ++i) {
    screen.put_cell(r.top, start + 1 + static_cast<int>(i), {static_cast<std::uint8_t>(title[i]), title_attr});
  }
  screen.put_cell(r.top, start + 1 + static_cast<int>(length), {' ', title_attr});
}

}  // namespace

Wire caller_wire() {
  const DoorControl& c = kit().control;
  if (c.avatar) return Wire::Avatar;
  return c.ansi ? Wire::Ansi : Wire::Plain;
}

int kit_statusline_page() { return kit().status_page; }

void kit_page_pause_wait() {
  PagePause& pause = kit().page_pause;
  if (!page_pause_skipping()) return;
  const HeldLine held = std::move(pause.held);
  pause.skipping = false;
  pause.held = HeldLine{};
  const int colour = door_attribute();
  apply_attribute(held.attribute);
  for (const HeldLine::Run& run : held.runs) {
    if (run.attribute >= 0) {
      apply_attribute(run.attribute);
    } else {
      send_plain(run.text, run.local_echo);
    }
  }
  apply_attribute(colour);  // as the door has it, whatever changed it unheld
}

CallerPlace kit_caller_place() {
  begin();
  const LocalScreen& screen = kit().screen;
  CallerPlace place{screen.cursor_row(), screen.cursor_col(), door_attribute(), screen.cells()};
  return place;
}

void kit_back_to_place(const CallerPlace& place) {
  begin();
  Kit& k = kit();
  LocalScreen& screen = k.screen;
  apply_attribute(place.attribute);
  const int row = screen.cursor_row();
  const int from = screen.cursor_col();
  bool moved_along_its_row = row == place.row && from != place.col;
  for (int r = 0; moved_along_its_row && r < LocalScreen::k_rows; ++r) {
    const auto i = static_cast<std::size_t>(r);
    if (r != row && screen.cells()[i] != place.cells[i]) moved_along_its_row = false;
  }
  if (moved_along_its_row) {
    const Wire wire = caller_wire();
    if (wire != Wire::Plain) {
      send_command(encode_cursor(wire, place.row + 1, place.col + 1));
      screen.set_cursor(place.row, place.col);
    } else if (place.col < from) {
      send_plain(std::string(static_cast<std::size_t>(from - place.col), '\b'), true);
    } else {
      // The characters between, as the caller's terminal shows them; a control
      // byte among them would act rather than show, and then the cursor stays.
      std::string shown;
      for (int col = from; col < place.col; ++col) shown += static_cast<char>(screen.cell(row, col).ch);
      const bool printable = std::all_of(shown.begin(), shown.end(), [](char ch) {
        const auto byte = static_cast<std::uint8_t>(ch);
        return byte >= 0x20 && byte != 0x7F;
      });
      if (printable) send_plain(shown, true);
    }
  }
}

void door_send(const void* bytes, std::size_t length, bool local_echo) {
  begin();
  send_text(bytes, length, local_echo);
}

void door_putch(unsigned char ch) { door_send(&ch, 1, true); }

void door_repeat(unsigned char ch, int count) {
  begin();
  Kit& k = kit();
  std::array<std::uint8_t, k_max_avatar_repeat> run{};
  run.fill(ch);
  // AVATAR sends a run of one printable character as ^Y ch count.
  bool compress = caller_wire() == Wire::Avatar && ch >= 0x20;
  if (page_pause_skipping()) {
    hold_text(std::string(static_cast<std::size_t>(std::clamp(count, 0, static_cast<int>(k_held_line_limit))),
                          static_cast<char>(ch)),
              true);
    count = 0;
  }
  while (count > 0) {
    int n = std::min(count, k_max_avatar_repeat);
    auto copies = std::span<const std::uint8_t>(run.data(), static_cast<std::size_t>(n));
    if (compress && n >= 4) {
      send(std::string{'\x19', static_cast<char>(ch), static_cast<char>(n)});
    } else {
      send(std::string_view(reinterpret_cast<const char*>(copies.data()), copies.size()));
    }
    k.screen.write_plain(copies);
    count -= n;
  }
}

void door_printf(const char* format, ...) {
  begin();
  if (format == nullptr) return;
  char buffer[k_printf_buffer];
  va_list args;
  va_start(args, format);
  int written = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (written < 0) return;
  // The text ends at its first NUL, as a C string does.
  std::string_view text(buffer, strnlen(buffer, sizeof buffer - 1));
  OutputDepth depth;
  for (const text::MarkupAction& action : text::scan_markup(text)) {
    if (action.kind == text::MarkupAction::Kind::Text) {
      door_send(action.text.data(), action.text.size(), true);
    } else {
      door_set_attrib(action.attribute);
    }
  }
}

void door_set_attrib(int attribute) {
  begin();
  apply_attribute(attribute);
  if (page_pause_skipping()) hold_attribute(attribute);
}

// Pure: the configuration reader calls it from inside door_init, so it does not
// start the session.
int door_parse_colour(const char* text, const char** end) {
  if (text == nullptr) {
    if (end != nullptr) *end = text;
    return 0x07;
  }
  text::ColourParse colour = text::parse_colour(text, kit().output_depth > 0);
  if (end != nullptr) *end = text + colour.end;
  return colour.attribute;
}

void door_set_colour(int foreground, int background) { door_set_attrib(foreground | (background << 4)); }

void door_clear_screen() {
  begin();
  Kit& k = kit();
  page_pause_new_screen(true);
  switch (caller_wire()) {
    case Wire::Ansi:
      // ESC[H as well: xterm-like terminals do not home on ESC[2J.
      send("\x1b[2J\x1b[H");
      k.screen.clear();
      break;
    case Wire::Avatar:
      send_command("\x0c");
      k.screen.set_attribute(k_avatar_clear_attr);  // ^L leaves an AVATAR terminal in attribute 3
      k.screen.clear();
      break;
    case Wire::Plain:
      send("\x0c");
      k.screen.clear();
      break;
  }
  // The attribute is sent again in full, so the caller has it whatever the clear did.
  int previous = k.current_attrib;
  k.current_attrib = -1;
  apply_attribute(previous);
}

void door_clear_line() {
  begin();
  Wire wire = caller_wire();
  if (wire != Wire::Plain) {
    send_command(wire == Wire::Ansi ? "\x1b[K" : "\x16\x07");
    kit().screen.clear_to_end_of_line();
  }
}

void door_set_cursor(int row, int column) {
  begin();
  Wire wire = caller_wire();
  if (wire != Wire::Plain) {
    row = std::clamp(row, 1, LocalScreen::k_rows);
    column = std::clamp(column, 1, LocalScreen::k_cols);
    send_command(encode_cursor(wire, row, column));
    kit().screen.set_cursor(row - 1, column - 1);
    page_pause_new_screen(false);
  }
}

void door_display_emulated(const char* text, bool to_caller) {
  begin();
  if (text != nullptr) {
    Kit& k = kit();
    std::string_view bytes(text);
    if (to_caller) send(bytes);
    std::uint8_t before = k.screen.attribute();
    k.screen.feed(as_bytes(bytes));
    // When the text changed the caller's colour, that colour is the one the caller
    // has now, and later changes are sent relative to it.
    if (to_caller && caller_wire() != Wire::Plain && k.screen.attribute() != before) {
      k.current_attrib = k.screen.attribute();
    }
  }
}

void door_scroll(int left, int top, int right, int bottom, int lines, unsigned /*flags*/) {
  begin();
  Kit& k = kit();
  Wire wire = caller_wire();
  left = std::clamp(left, 1, LocalScreen::k_cols);
  right = std::clamp(right, 1, LocalScreen::k_cols);
  top = std::clamp(top, 1, LocalScreen::k_rows);
  bottom = std::clamp(bottom, 1, LocalScreen::k_rows);
  if (wire != Wire::Plain && left <= right && top <= bottom) {
    int height = bottom - top + 1;
    // Scrolling by the height or more, or by 0, blanks the rectangle.
    int n = (lines <= 0 || lines > height) ? 0 : lines;
    if (wire == Wire::Avatar) {
      send_command(std::string{'\x16', '\x0a', static_cast<char>(n), static_cast<char>(top), static_cast<char>(left),
                       static_cast<char>(bottom), static_cast<char>(right)});
      k.screen.scroll_up(left - 1, top - 1, right - 1, bottom - 1, n);
    } else {
      // ANSI-BBS terminals have no rectangle scroll: the rows are redrawn from the
      // local screen, which has scrolled, and only the cells that changed are sent.
      LocalScreen::Grid before = k.screen.cells();
      k.screen.scroll_up(left - 1, top - 1, right - 1, bottom - 1, n);
      send_repaint(before, {left - 1, top - 1, right - 1, bottom - 1}, door_attribute(), false);
    }
  }
}

void door_save_screen(void* buffer) {
  begin();
  if (buffer != nullptr) {
    auto out = std::span<std::uint8_t, k_screen_save_size>(static_cast<std::uint8_t*>(buffer), k_screen_save_size);
    kit().screen.save(out);
    out[2] = static_cast<std::uint8_t>(door_attribute());
  }
}

void door_restore_screen(const void* buffer) {
  begin();
  if (buffer != nullptr) {
    Kit& k = kit();
    auto in = std::span<const std::uint8_t, k_screen_save_size>(static_cast<const std::uint8_t*>(buffer),
                                                                 k_screen_save_size);
    LocalScreen::Grid before = k.screen.cells();
    std::uint8_t saved_attr = k.screen.attribute();
    k.screen.restore(in);
    if (caller_wire() == Wire::Plain) {
      k.screen.set_attribute(saved_attr);  // plain callers have no colours to restore
    } else {
      // Every cell is drawn: the caller's screen is made whole even where it had
      // drifted from the local one (bytes sent without local echo).
      send_repaint(before, {0, 0, LocalScreen::k_cols - 1, LocalScreen::k_rows - 1}, in[2], true);
    }
  }
}

void* door_window_create(int left, int top, int right, int bottom, const char* title, int frame_attrib,
                         int title_attrib, int inside_attrib, unsigned /*flags*/) {
  begin();
  Kit& k = kit();
  auto valid_attr = [](int a) { return a >= 0 && a <= 0xFF; };
  bool fits = left >= 1 && right <= LocalScreen::k_cols && left < right && top >= 1 &&
              bottom <= LocalScreen::k_rows && top < bottom;
  if (caller_wire() == Wire::Plain || !fits || !valid_attr(frame_attrib) || !valid_attr(title_attrib) ||
      !valid_attr(inside_attrib)) {
    return nullptr;
  }
  auto window = std::unique_ptr<Window>(new (std::nothrow) Window{});
  if (!window) {
    return nullptr;
  }
  window->rect = {left - 1, top - 1, right - 1, bottom - 1};
  const Rect& r = window->rect;
  for (int row = r.top; row <= r.bottom; ++row) {
    for (int col = r.left; col <= r.right; ++col) window->saved.push_back(k.screen.cell(row, col));
  }
  window->cursor_row = k.screen.cursor_row();
  window->cursor_col = k.screen.cursor_col();
  window->attribute = door_attribute();

  LocalScreen::Grid before = k.screen.cells();
  draw_window_frame(r, title, static_cast<std::uint8_t>(frame_attrib), static_cast<std::uint8_t>(title_attrib),
                    static_cast<std::uint8_t>(inside_attrib));
  // The cursor waits in the window's first inside cell, in the inside attribute.
  k.screen.set_cursor(r.top + 1, r.left + 1);
  send_repaint(before, r, inside_attrib, false);
  void* handle = window.get();
  windows().push_back(std::move(window));
  return handle;
}

void door_window_remove(void* handle) {
  begin();
  auto& list = windows();
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& w) { return w.get() == handle; });
  if (handle != nullptr && it != list.end()) {
    Kit& k = kit();
    const Window& w = **it;
    LocalScreen::Grid before = k.screen.cells();
    std::size_t i = 0;
    for (int row = w.rect.top; row <= w.rect.bottom; ++row) {
      for (int col = w.rect.left; col <= w.rect.right; ++col) k.screen.put_cell(row, col, w.saved[i++]);
    }
    k.screen.set_cursor(w.cursor_row, w.cursor_col);
    if (caller_wire() != Wire::Plain) {
      send_repaint(before, w.rect, w.attribute, false);
    }
    list.erase(it);
  }
}

void door_set_statusline(int page) {
  begin();
  if (page >= 0 && page <= k_no_status_line) kit().status_page = page;
  kit_update_status();
}

// Only noted: the housekeeping tells a list of the sessions, when one follows.
DoorPlace door_set_place(DoorPlace place) { return std::exchange(kit().place, place); }

const char* door_place_name(DoorPlace place) {
  switch (place) {
    case DoorPlace::Start:
      return "start";
    case DoorPlace::Menu:
      return "menu";
    case DoorPlace::Voting:
      return "voting";
    case DoorPlace::Results:
      return "results";
    case DoorPlace::Adding:
      return "adding";
    case DoorPlace::Deleting:
      return "deleting";
    case DoorPlace::Information:
      return "info";
    case DoorPlace::Paging:
      return "paging";
    case DoorPlace::Pause:
      return "pause";
    case DoorPlace::Leaving:
      return "leaving";
  }
  return "";
}

}  // namespace plebix::kit
