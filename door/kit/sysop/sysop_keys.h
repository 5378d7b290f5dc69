// The sysop's key bindings: the bytes of the sysop's keyboard, as the console
// yields them, turned into sysop commands and the keys the door itself reads.
//
// Each command has an Alt key (a terminal sends ESC and the key), most have a
// function key, and every one has the plain form Ctrl-O followed by the same key,
// for terminals that keep Alt for themselves. Nothing else is taken from the
// keyboard: a plain letter, Enter, Ctrl-A, a lone Esc and every other character
// reach the door as they were typed, and the other keys as the caller's do (see
// text::door_key_byte). Ctrl-] is never bound (the monitor's detach key).
#pragma once

#include <deque>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "door/kit/clock.h"
#include "door/text/key_decoder.h"

namespace plebix::kit {

enum class SysopCommand : std::uint8_t {
  Chat,            // start the chat, or end the one that runs
  HangUp,          // exit code 2
  LockOut,         // hang up and mark the caller locked out in the drop file
  Shell,           // the operating system shell on the sysop's terminal
  KeyboardToggle,  // the caller's keys ignored, or heeded again
  DropToBbs,       // exit code 5
  TimeUp,          // one minute more for the caller
  TimeDown,        // one minute less
  StatusPage,      // show status page `page` (0-7; 8 hides the status line)
  Refused,         // Ctrl-O and a key that means nothing: the console beeps
};

// The status page that shows the key help.
inline constexpr int k_help_status_page = 7;
// door_set_statusline's page that hides the status line.
inline constexpr int k_hidden_status_page = 8;

// Ctrl-O: the plain prefix of every sysop key.
inline constexpr std::uint8_t k_sysop_prefix = 0x0F;
// How long Ctrl-O waits for its key; a key typed later is an ordinary key again.
inline constexpr Ms k_sysop_prefix_patience{5000};
// How long the rest of an escape sequence may take after its ESC, before a lone
// ESC goes to the door as the Esc key. Terminals send a sequence in one write, so
// this only has to cover a split on the way; it must stay short, since the door
// ends its chat on Esc.
inline constexpr Ms k_sysop_escape_patience{80};

// What the sysop's keys gave: a command, or the bytes of a key for the door.
struct SysopEvent {
  enum class Kind : std::uint8_t { Command, Key };
  Kind kind = Kind::Key;
  SysopCommand command = SysopCommand::Refused;
  int page = 0;     // StatusPage only
  std::string key;  // Key only: the byte the door reads for it (text::door_key_byte)
};

// The command a decoded key is bound to, without the Ctrl-O prefix (Alt keys and
// function keys) or after it (`after_prefix`: the key alone, Alt or not).
std::optional<SysopEvent> sysop_binding(const text::Key& key, bool after_prefix);

// The sysop's keyboard: bytes in, events out, in the order they were typed.
class SysopKeyReader {
 public:
  // One byte from the sysop's keyboard, arrived at `now`.
  void feed(std::uint8_t byte, TimePoint now);
  // Part of an escape sequence waits for its rest.
  bool pending() const { return m_decoder.pending(); }
  // The rest is overdue: a lone ESC becomes the Esc key (see KeyDecoder::expire).
  void expire(TimePoint now);
  // Ctrl-O was pressed and waits for its key (within the patience, at `now`).
  bool prefix_waiting(TimePoint now) const;
  // The next event, if any.
  std::optional<SysopEvent> next();

 private:
  void take(const text::Key& key, TimePoint now);
  void push(SysopEvent event);

  text::KeyDecoder m_decoder;
  std::optional<TimePoint> m_prefix_since;
  // Events not yet taken; a byte gives at most two keys, and the kit drains them
  // after each byte. A reader nobody drains keeps the newest k_max_events.
  static constexpr std::size_t k_max_events = 256;
  std::deque<SysopEvent> m_events;
};

}  // namespace plebix::kit
