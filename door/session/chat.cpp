#include "door/session/chat.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "door/kit/door.h"
#include "door/kit/input.h"
#include "door/session/art.h"
#include "door/session/shared/effects.h"

namespace plebix {

using namespace kit;

namespace {

// ---- the fixed layout ----

struct ChatWindow {
  int top;     // first text row
  int bottom;  // last text row
  std::uint8_t colour;
};

// Indexed by where a key came from: 0 the caller's line, 1 the sysop's keyboard.
constexpr std::array<ChatWindow, 2> k_windows{{
    {15, 20, 0x02},  // the caller: dark green, in the lower box
    {3, 8, 0x0A},    // the sysop: bright green, in the upper box
}};
constexpr int k_caller = 0;
constexpr int k_sysop = 1;

constexpr int k_first_column = 2;
// A cursor in this column means the line is full; the typing ends in column 78.
constexpr int k_full_column = 79;
constexpr int k_last_typing_column = 78;
// The boxes' right edge.
constexpr int k_edge_column = 80;
// The characters of the word being typed that are kept, per window.
constexpr int k_word_buffer = 75;

constexpr const char* k_instruction_first = "TyPe \"Ctrl-A\" tO cLeAr YoUr wiNdOw";
constexpr const char* k_instruction_second = "Press Esc at any time to exit";

// 40 columns from column 41, over the frame's own copy.
constexpr const char* k_title =
    "`bright black`\xFA\xC4\xC4\xC4\xC4\xC4 `bright green`PL`dark green`e`bright black`BiX v3.1 "
    "\xC4\xC4\xC4\xC4 `bright green`Sp`dark green`L`bright black`iTScreeN `bright green`Ch`dark green`a"
    "`bright black`T";

// The shell notice.
constexpr int k_notice_left = 17;
constexpr int k_notice_top = 9;
constexpr int k_notice_right = 63;
constexpr int k_notice_bottom = 15;
constexpr int k_notice_frame = 0x1F;
constexpr int k_notice_title = 0x1A;
constexpr int k_notice_inside = 0x1B;

constexpr std::uint8_t k_esc = 0x1B;
constexpr std::uint8_t k_ctrl_a = 0x01;
constexpr std::uint8_t k_backspace = 0x08;
// Most terminals send DEL for their Backspace key.
constexpr std::uint8_t k_delete = 0x7F;

// A warning of the kit's, shown as a line of the caller's window.
constexpr std::uint8_t k_warning_colour = 0x0F;
constexpr int k_typing_width = k_last_typing_column - k_first_column + 1;

// How long one wait for a key lasts before the loop looks at the chat-active flag
// again (the chat key pressed a second time clears it from the housekeeping).
constexpr Ms k_key_wait{100};

// ---- the chat's state: process-wide, the shell hooks use it too ----

struct ChatState {
  std::uint8_t current_window = k_caller;
  // No key has chosen a window yet: the first key, from either side, moves the
  // cursor into its own window.
  bool window_chosen = false;
  std::uint8_t last_key = 0;
  std::array<std::int16_t, 2> row{};
  std::array<std::int16_t, 2> column{};
  std::array<std::int16_t, 2> word_length{};
  std::array<std::array<char, k_word_buffer>, 2> word_buffer{};
  std::array<std::uint8_t, k_screen_save_size> screen_store{};
  const char* saved_shell_wait_text = nullptr;
  const char* saved_shell_return_text = nullptr;
  void* notice = nullptr;
};

ChatState g_chat;

const ChatWindow& current() { return k_windows[g_chat.current_window]; }

// ---- drawing ----

void draw_frame_and_headers() {
  const DoorControl& control = door_control();
  door_set_cursor(1, 1);
  show_screen_variant(nullptr, art::chat_frame(), nullptr, nullptr);
  door_set_cursor(1, 1);
  door_clear_line();
  door_printf("`bright green`Sy`dark green`S`bright black`oP ( `dark green`%-.28s `bright black`)",
              control.sysop_name);
  door_set_cursor(1, 41);
  door_printf("%s", k_title);
  door_set_cursor(13, 1);
  door_printf("`bright green`Y`dark green`o`bright black`U ( `dark green`%-.28s `bright black`)",
              control.user_name);
}

void print_instructions(int window) {
  const ChatWindow& w = k_windows[static_cast<std::size_t>(window)];
  // Each window's lines are in the other window's typing colour.
  door_set_attrib(k_windows[static_cast<std::size_t>(1 - window)].colour);
  door_set_cursor(w.top, k_first_column);
  door_printf("%s", k_instruction_first);
  door_set_cursor(w.top + 1, k_first_column);
  door_printf("%s", k_instruction_second);
}

// The cursor and colour where the current window's typing goes on; before the
// first key, where the start left them.
void back_to_typing() {
  if (!g_chat.window_chosen) {
    door_set_cursor(k_windows[k_sysop].top, k_first_column);
    door_set_attrib(k_windows[k_caller].colour);
    return;
  }
  const int w = g_chat.current_window;
  door_set_cursor(g_chat.row[w], g_chat.column[w]);
  door_set_attrib(current().colour);
}

// The clear of a full line from `column` on takes the box's right edge with it:
// that one cell of the frame is drawn again, and nothing else (the rest of the
// frame and the headers are as they were). A caller without ANSI has no frame.
void redraw_right_edge(int column) {
  if (!door_control().ansi) return;
  door_set_attrib(art::k_chat_frame_edge_colour);
  const std::string edge = art::chat_frame_edge(k_edge_column - column);
  show_screen_variant(nullptr, edge.c_str(), nullptr, nullptr);
}

// ---- typing ----

void select_window(int window) {
  if (g_chat.window_chosen && g_chat.current_window == window) return;
  g_chat.window_chosen = true;
  g_chat.current_window = static_cast<std::uint8_t>(window);
  back_to_typing();
}

// The line is full and the word being typed goes on: the word moves whole to the
// next line. A word longer than the word buffer cannot be moved; it breaks at the
// right edge and goes on at the start of the next line as a word of its own.
void wrap_line() {
  const int w = g_chat.current_window;
  const int length = g_chat.word_length[w];
  if (length >= 1 && length <= k_word_buffer) {
    door_set_cursor(g_chat.row[w], k_full_column - length);
    door_clear_line();  // the word's beginning, and the box's right edge with it
    redraw_right_edge(k_full_column - length);
    chat_new_line();
    door_send(g_chat.word_buffer[w].data(), static_cast<std::size_t>(length), true);
    g_chat.column[w] = static_cast<std::int16_t>(k_first_column + length);
    return;
  }
  chat_new_line();
  g_chat.word_length[w] = 0;
}

void type_character(std::uint8_t ch) {
  const int w = g_chat.current_window;
  if (g_chat.column[w] >= k_full_column) wrap_line();
  std::int16_t& length = g_chat.word_length[w];
  if (length < k_word_buffer) g_chat.word_buffer[w][static_cast<std::size_t>(length)] = static_cast<char>(ch);
  ++length;
  ++g_chat.column[w];
  door_putch(ch);
}

void clear_window() {
  const int w = g_chat.current_window;
  const ChatWindow& win = current();
  door_scroll(k_first_column, win.top, k_last_typing_column, win.bottom, win.bottom - win.top + 1, 0);
  g_chat.word_length[w] = 0;
  g_chat.column[w] = k_first_column;
  g_chat.row[w] = static_cast<std::int16_t>(win.top);
  door_set_cursor(win.top, k_first_column);
}

// One key in the current window.
void act_on(std::uint8_t key) {
  const int w = g_chat.current_window;
  g_chat.last_key = key;
  switch (key) {
    case '\r':
    case '\n':
      g_chat.word_length[w] = 0;
      chat_new_line();
      return;
    case k_backspace:
    case k_delete:
      if (g_chat.column[w] > k_first_column) {
        --g_chat.column[w];
        if (g_chat.word_length[w] > 0) --g_chat.word_length[w];
        door_printf("%s", "\b \b");
      }
      return;
    case ' ':
      g_chat.word_length[w] = 0;
      if (g_chat.column[w] >= k_full_column) {
        chat_new_line();  // the blank ends the line and is not shown
      } else {
        ++g_chat.column[w];
        door_putch(' ');
      }
      return;
    case k_ctrl_a:
      clear_window();
      return;
    default:
      if (key > ' ') type_character(key);
      return;  // other control keys do nothing
  }
}

// A warning of the kit's that fell due during the chat: a line of its own in
// the caller's window (below the caller's unfinished line, if any), which scrolls
// as typing does, so the frame and the sysop's window stay as they are. The
// typing goes on where it was, the caller's on the line after the warning.
void show_warning(const std::string& text) {
  const std::uint8_t was = g_chat.current_window;
  g_chat.current_window = k_caller;
  if (g_chat.column[k_caller] > k_first_column) {
    chat_new_line();
  } else {
    door_set_cursor(g_chat.row[k_caller], k_first_column);
  }
  door_send("\a", 1, true);
  door_set_attrib(k_warning_colour);
  // Blanks to the end of the typing columns rub out what the line held before.
  std::string line = text.substr(0, k_typing_width);
  line.resize(k_typing_width, ' ');
  door_send(line.data(), line.size(), true);
  g_chat.word_length[k_caller] = 0;
  chat_new_line();
  g_chat.current_window = was;
  back_to_typing();
}

// ---- keys ----

// The kit hands over one byte per key from either side: cursor, editing and
// function keys never reach the chat, Enter from the caller's line is one CR
// however the terminal sends it, and ESC is the Esc key alone.
void run_key_loop() {
  const DoorControl& control = door_control();
  while (control.chat_active) {
    // Waits in poll() on both sides for a key, a short while at a time, so that
    // the chat key's end of the chat (from the housekeeping) is seen soon.
    const auto key = kit_wait_key(k_key_wait);
    if (!control.chat_active) break;
    while (auto warning = door_take_warning()) show_warning(warning->text);
    if (!key) continue;
    if (key->byte == k_esc && key->local) break;
    select_window(key->local ? k_sysop : k_caller);
    act_on(key->byte);
  }
}

// Puts the shell hooks and texts back as they were before the chat, whichever way
// it ends (the session may end inside it).
class ShellHooks {
 public:
  ShellHooks() {
    DoorControl& control = door_control();
    control.before_shell_hook = show_shell_notice;
    control.after_shell_hook = remove_shell_notice;
    g_chat.saved_shell_wait_text = control.shell_wait_text;
    g_chat.saved_shell_return_text = control.shell_return_text;
    control.shell_wait_text = nullptr;
    control.shell_return_text = nullptr;
  }
  ~ShellHooks() {
    DoorControl& control = door_control();
    control.before_shell_hook = nullptr;
    control.after_shell_hook = nullptr;
    control.shell_wait_text = g_chat.saved_shell_wait_text;
    control.shell_return_text = g_chat.saved_shell_return_text;
  }
  ShellHooks(const ShellHooks&) = delete;
  ShellHooks& operator=(const ShellHooks&) = delete;
};

// The kit prints its chat-ended text after the chat. When that is a single
// backspace, the screen comes back with its cursor one column further right, so
// that the backspace leaves it exactly where it was (in a prompt, the caller's
// next key echoes in its place). In column 1 a backspace does nothing.
void make_room_for_the_backspace(std::array<std::uint8_t, k_screen_save_size>& store) {
  const char* text = door_control().chat_ended_text;
  if (text == nullptr || std::strcmp(text, "\b") != 0) return;
  if (store[0] > 1 && store[0] < 80) ++store[0];
}

}  // namespace

void chat_new_line() {
  const int w = g_chat.current_window;
  const ChatWindow& win = current();
  if (g_chat.row[w] >= win.bottom) {
    door_scroll(k_first_column, win.top, k_full_column, win.bottom, 1, 0);
  } else {
    ++g_chat.row[w];
  }
  g_chat.column[w] = k_first_column;
  door_set_cursor(g_chat.row[w], k_first_column);
  door_set_attrib(win.colour);
}

void split_screen_chat() {
  DoorControl& control = door_control();
  g_chat.current_window = k_caller;
  g_chat.window_chosen = false;
  g_chat.last_key = 0;
  for (int w : {k_caller, k_sysop}) {
    g_chat.word_length[w] = 0;
    g_chat.column[w] = k_first_column;
    g_chat.row[w] = static_cast<std::int16_t>(k_windows[static_cast<std::size_t>(w)].top);
  }
  g_chat.notice = nullptr;
  if (!control.ansi && !control.avatar) return;  // the kit's line chat runs

  {
    ShellHooks hooks;
    // The kit's warnings are shown by the chat, in the caller's window.
    WarningHold warnings;
    control.chat_active = true;
    door_save_screen(g_chat.screen_store.data());

    door_set_attrib(0x02);
    door_clear_screen();
    door_clear_line();
    draw_frame_and_headers();
    print_instructions(k_sysop);
    print_instructions(k_caller);
    back_to_typing();

    run_key_loop();

    door_set_attrib(7);
    door_clear_screen();
  }
  control.chat_active = false;
  std::array<std::uint8_t, k_screen_save_size> store = g_chat.screen_store;
  make_room_for_the_backspace(store);
  door_restore_screen(store.data());
}

void show_shell_notice() {
  g_chat.notice = door_window_create(k_notice_left, k_notice_top, k_notice_right, k_notice_bottom, "DOS Shell",
                                     k_notice_frame, k_notice_title, k_notice_inside, 0);
  if (g_chat.notice == nullptr) return;
  door_set_attrib(k_notice_inside);
  door_set_cursor(11, 26);
  door_printf("%s", "The Sysop has shelled to DOS");
  door_set_cursor(13, 21);
  door_printf("%s", "He/She will return in a few moments...");
}

void remove_shell_notice() {
  door_window_remove(g_chat.notice);
  g_chat.notice = nullptr;
  back_to_typing();
}

}  // namespace plebix
