// The sysop's chat: the door's own chat (the before-chat hook) or the kit's line
// chat, started from the housekeeping when the sysop presses the chat key.
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "door/kit/activity_log_session.h"
#include "door/kit/input.h"
#include "door/kit/kit.h"
#include "door/kit/output.h"
#include "door/kit/sysop/sysop.h"

namespace plebix::kit {

namespace {

constexpr std::uint8_t k_esc = 0x1B;
// The chat's lines hold 79 characters: a character in the 80th column would
// wrap some terminals and not others.
constexpr std::size_t k_chat_width = 79;
// How long one wait for a chat key lasts before the chat looks at its flag again.
constexpr Ms k_chat_poll{250};

constexpr std::string_view k_chat_begins = "\n\rThe system operator is here to chat with you.\n\r\n\r";

// The attribute the door has chosen; the local screen's when none was sent yet.
int door_attribute(const Kit& k) { return k.current_attrib >= 0 ? k.current_attrib : k.screen.attribute(); }

void send(std::string_view bytes) { door_send(bytes.data(), bytes.size(), true); }

void send_text(const char* text) {
  if (text != nullptr) door_send(text, std::strlen(text), true);
}

// A colour of the line chat: the caller gets it when the terminal has colours;
// the local screen (the sysop's view, the monitor's) always shows it, also for a
// plain caller, whose bytes carry no colour codes.
void chat_colour(std::uint8_t colour) {
  door_set_attrib(colour);
  if (caller_wire() == Wire::Plain) kit().screen.set_attribute(colour);
}

// The sysop is at the console: starting or ending a chat counts as a key, as
// every key typed in it does, so that a caller who listens is not cut off.
void sysop_present(Kit& k) { k.last_input = kit_clock().now(); }

// Marks the chat as running for as long as it exists; door_exit may end the
// session from inside it.
class ChatGuard {
 public:
  ChatGuard() {
    kit_sysop().in_chat = true;
    kit_sysop().chat_deserted = false;
  }
  ~ChatGuard() {
    SysopState& s = kit_sysop();
    s.in_chat = false;
    s.door_chat = false;
    kit().control.chat_active = false;
    // The Esc given on a departed sysop's behalf, if the door's chat ended
    // without it, is no key for the screen that follows.
    if (s.chat_deserted && !s.door_keys.empty() && s.door_keys.back() == k_esc) s.door_keys.pop_back();
  }
  ChatGuard(const ChatGuard&) = delete;
  ChatGuard& operator=(const ChatGuard&) = delete;
};

// The kit's line chat: both sides type on one stream of lines, each in its own
// colour; a change of side starts a new line, long lines wrap at the last blank.
class LineChat {
 public:
  explicit LineChat(const DoorControl& control) : m_control(control) {}

  void key(std::uint8_t byte, bool sysop) {
    if (!m_started || sysop != m_sysop) {
      if (!m_line.empty()) new_line();
      m_started = true;
      m_sysop = sysop;
      chat_colour(sysop ? m_control.chat_sysop_colour : m_control.chat_user_colour);
    }
    if (byte == '\r') {
      new_line();
    } else if (byte == 0x08 || byte == 0x7F) {
      if (!m_line.empty()) {
        m_line.pop_back();
        send("\b \b");
      }
    } else if (byte == ' ' || byte == '\t') {
      if (m_line.size() >= k_chat_width) {
        new_line();  // a blank at the edge only ends the line
      } else {
        put(' ');
      }
    } else if (byte > ' ' && byte != 0x7F) {
      if (m_line.size() >= k_chat_width) wrap();
      put(byte);
    }
    // LF (after a CR), Esc from the caller and other control keys do nothing.
  }

  // A warning of the kit's, due during the chat: on a line of its own, as it goes
  // out everywhere else; the typing goes on below it.
  void warning(const std::string& text) {
    send("\a\n\r");
    send(text);
    send("\n\r");
    m_line.clear();
  }

  // The chat ends: a line that holds text is ended, so that what follows (the
  // chat-ended text, which may be a backspace, and the door's next text) takes
  // nothing of it.
  void finish() {
    if (!m_line.empty()) new_line();
  }

 private:
  void put(std::uint8_t byte) {
    m_line += static_cast<char>(byte);
    door_send(&byte, 1, true);
  }
  void new_line() {
    send("\n\r");
    m_line.clear();
  }
  // The word being typed moves whole to the next line, when the line has a blank.
  void wrap() {
    const std::size_t blank = m_line.rfind(' ');
    if (blank == std::string::npos) {
      new_line();
      return;
    }
    const std::string word = m_line.substr(blank + 1);
    send(std::string(word.size(), '\b') + std::string(word.size(), ' '));
    new_line();
    send(word);
    m_line = word;
  }

  const DoorControl& m_control;
  std::string m_line;
  bool m_started = false;
  bool m_sysop = false;
};

void line_chat(Kit& k) {
  DoorControl& c = k.control;
  kit_log_event("Entering sysop chat mode");
  std::array<std::uint8_t, k_screen_save_size> saved{};
  door_save_screen(saved.data());
  // A caller with cursor control gets a clean screen and the old one back
  // afterwards; a plain terminal cannot be redrawn, so its chat runs on below.
  const bool redraw = caller_wire() != Wire::Plain;
  const int colour = door_attribute(k);
  const std::uint8_t local_colour = k.screen.attribute();
  chat_colour(c.chat_sysop_colour);
  if (redraw) {
    door_clear_screen();
  } else {
    send("\n\r");
  }
  send(k_chat_begins);
  LineChat chat(c);
  {
    WarningHold hold;
    while (c.chat_active) {
      const auto key = kit_wait_key(k_chat_poll);
      while (auto warning = door_take_warning()) chat.warning(warning->text);
      if (!key || !c.chat_active) continue;
      // Esc from the sysop ends it, as the chat key again does.
      if (key->byte == k_esc && key->local) break;
      chat.key(key->byte, key->local);
    }
  }
  c.chat_active = false;
  chat.finish();
  chat_colour(c.chat_sysop_colour);
  send_text(c.chat_ended_text);
  kit_log_event("Terminating sysop chat mode");
  if (redraw) {
    door_restore_screen(saved.data());
  } else {
    door_set_attrib(colour);
    k.screen.set_attribute(local_colour);
  }
}

}  // namespace

void kit_sysop_chat() {
  Kit& k = kit();
  SysopState& s = kit_sysop();
  DoorControl& c = k.control;
  if (s.in_chat) {
    c.chat_active = false;  // the chat key again: the chat that runs ends
    sysop_present(k);
    return;
  }
  if (s.in_shell || k.ending) return;
  {
    ChatGuard guard;
    sysop_present(k);
    ++s.chats;
    s.wants_chat = false;
    const int colour = door_attribute(k);
    c.chat_active = true;
    kit_update_status();
    if (c.before_chat_hook != nullptr) {
      s.door_chat = true;
      c.before_chat_hook();
      s.door_chat = false;
    }
    if (c.chat_active) {
      line_chat(k);
    } else {
      // The door's chat has ended it: the kit's own steps after a chat.
      send_text(c.chat_ended_text);
      kit_log_event("Terminating sysop chat mode");
      door_set_attrib(colour);
    }
  }
  sysop_present(k);
  kit_update_status();
}

}  // namespace plebix::kit
