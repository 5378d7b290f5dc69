/*
 * Turns the bytes of the sysop's keyboard into a queue of events, each a command or a key for the
 * door. feed passes a byte to the decoder, and each key it completes goes through take, which
 * looks up the bindings and pushes the result for next to hand out in order. The Ctrl-O state
 * outlives a single call, so the prefix and its key may arrive in separate feeds. While pending
 * holds, the caller must feed the rest or call expire, or the unfinished key stays in the decoder.
 */
#include "door/kit/sysop/sysop_keys.h"

#include "door/text/characters.h"

namespace plebix::kit {

namespace {

using text::Key;
using text::KeyName;

constexpr std::uint8_t k_esc = 0x1B;

SysopEvent command(SysopCommand c, int page = 0) {
  SysopEvent e;
  e.kind = SysopEvent::Kind::Command;
  e.command = c;
  e.page = page;
  return e;
}

// The keys that mean the same after Alt and after Ctrl-O.
std::optional<SysopEvent> character_binding(std::uint8_t byte) {
  switch (text::upper(byte)) {
    case 'C':
      return command(SysopCommand::Chat);
    case 'H':
      return command(SysopCommand::HangUp);
    case 'L':
      return command(SysopCommand::LockOut);
    case 'S':
      return command(SysopCommand::Shell);
    case 'K':
      return command(SysopCommand::KeyboardToggle);
    case 'D':
      return command(SysopCommand::DropToBbs);
    case '+':
    case '=':
      return command(SysopCommand::TimeUp);
    case '-':
    case '_':
      return command(SysopCommand::TimeDown);
    case '?':
    case '/':
      return command(SysopCommand::StatusPage, k_help_status_page);
    default:
      break;
  }
  // The digit is the page itself: '3' gives page 3 and '8' hides the line, while '9' is unbound.
  if (byte >= '0' && byte <= '8') return command(SysopCommand::StatusPage, byte - '0');
  return std::nullopt;
}

std::optional<SysopEvent> named_binding(KeyName name, bool alt, bool after_prefix) {
  // F1-F8 show pages 0-7 and F9 hides the status line, with or without Alt.
  if (name >= KeyName::F1 && name <= KeyName::F9) {
    // Needs F1 to F9 to be consecutive in KeyName: F4 gives 3, F9 gives 8, the hidden page.
    return command(SysopCommand::StatusPage,
                   static_cast<int>(name) - static_cast<int>(KeyName::F1));
  }
  // Alt-Up and Alt-Down; after Ctrl-O the arrow keys alone.
  if (alt || after_prefix) {
    if (name == KeyName::Up) return command(SysopCommand::TimeUp);
    if (name == KeyName::Down) return command(SysopCommand::TimeDown);
  }
  return std::nullopt;
}

}  // namespace

std::optional<SysopEvent> sysop_binding(const Key& key, bool after_prefix) {
  if (key.name == KeyName::Char) {
    if (!key.alt && !after_prefix) return std::nullopt;
    return character_binding(key.byte);
  }
  return named_binding(key.name, key.alt, after_prefix);
}

void SysopKeyReader::push(SysopEvent event) {
  // A full queue loses its oldest event, so the newest keys survive.
  if (m_events.size() == k_max_events) m_events.pop_front();
  m_events.push_back(std::move(event));
}

std::optional<SysopEvent> SysopKeyReader::next() {
  if (m_events.empty()) return std::nullopt;
  SysopEvent event = std::move(m_events.front());
  m_events.pop_front();
  return event;
}

bool SysopKeyReader::prefix_waiting(TimePoint now) const {
  return m_prefix_since && now - *m_prefix_since < k_sysop_prefix_patience;
}

void SysopKeyReader::take(const Key& key, TimePoint now) {
  if (m_prefix_since) {
    const bool waiting = prefix_waiting(now);
    // Cleared before the key is judged, so a prefix serves one key at most. After 5000 ms or more
    // the key falls through as an ordinary one, and a late Ctrl-O starts a new wait.
    m_prefix_since.reset();
    if (waiting) {
      // Ctrl-O twice gives the door one Ctrl-O; Esc takes the prefix back.
      if (key.is_char(k_sysop_prefix)) {
        push(SysopEvent{.key = std::string(1, static_cast<char>(k_sysop_prefix))});
      } else if (!key.is_char(k_esc)) {
        // An unbound key after the prefix becomes Refused and never reaches the door.
        push(sysop_binding(key, true).value_or(command(SysopCommand::Refused)));
      }
      return;
    }
  }
  if (key.is_char(k_sysop_prefix)) {
    m_prefix_since = now;
    return;
  }
  if (auto bound = sysop_binding(key, false)) {
    push(*bound);
    return;
  }
  // Unbound Alt keys also get here; a key without a door byte is dropped.
  if (auto byte = text::door_key_byte(key)) {
    push(SysopEvent{.key = std::string(1, static_cast<char>(*byte))});
  }
}

void SysopKeyReader::feed(std::uint8_t byte, TimePoint now) {
  m_decoder.feed(byte);
  while (auto key = m_decoder.next()) take(*key, now);
}

void SysopKeyReader::expire(TimePoint now) {
  m_decoder.expire();
  while (auto key = m_decoder.next()) take(*key, now);
}

}  // namespace plebix::kit
