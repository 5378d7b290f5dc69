/*
 * Runs a state machine over the client's bytes: feed() separates data from commands, command()
 * picks the next state, and a complete option request goes through negotiate() to the handler for
 * its verb. m_us and m_him hold each option's state on the door's and the client's side, and
 * decide whether a request needs an answer. Answers collect in m_replies; nothing is sent from
 * here, so the owner has to fetch them with take_replies() after feed() or offer_character_mode().
 */
#include "door/text/telnet.h"

#include <algorithm>

namespace plebix::text {

namespace {

using namespace telnet;

// The four verbs are consecutive, WILL 251 to DONT 254, so one range covers them.
bool is_verb(std::uint8_t b) { return b >= k_will && b <= k_dont; }

// What the door offers on its own side, and accepts on the client's.
bool door_does(std::uint8_t option) {
  return option == k_binary || option == k_echo || option == k_suppress_go_ahead;
}
// ECHO is missing here: a client that offers to echo is answered DONT.
bool door_accepts(std::uint8_t option) {
  return option == k_binary || option == k_suppress_go_ahead || option == k_terminal_type ||
         option == k_window_size;
}

}  // namespace

void TelnetFilter::feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& data) {
  for (const std::uint8_t b : bytes) {
    switch (m_state) {
      case State::Data:
        if (b == k_iac) {
          m_state = State::Iac;
        } else {
          data.push_back(b);
        }
        break;
      case State::Iac:
        if (b == k_iac) {
          data.push_back(k_iac);
          m_state = State::Data;
        } else if (b >= k_se) {
          command(b);
        } else {
          m_state = State::Data;
          if (m_mode == Mode::Strip) data.push_back(k_iac);
          data.push_back(b);
        }
        break;
      case State::Option:
        m_state = State::Data;
        negotiate(m_verb, b);
        break;
      case State::Sb:
        m_sb_option = b;
        // A subnegotiation broken off by another command leaves its bytes behind, so they are
        // cleared before the next one.
        m_sb.clear();
        // The option byte counts too, which leaves room for 1023 payload bytes.
        m_sb_length = 1;
        m_state = State::SbData;
        break;
      case State::SbData:
      case State::SbIac:
        // A doubled IAC passes this block and the next and is stored as one payload byte: a window
        // 255 columns wide arrives as 0 255 255.
        if (m_state == State::SbIac && b != k_iac) {
          if (b == k_se) {
            m_state = State::Data;
            subnegotiation_done();
          } else {
            // No SE after the IAC: the subnegotiation ends here, and the byte is
            // the command that IAC began.
            command(b);
          }
          break;
        }
        if (m_state == State::SbData && b == k_iac) {
          m_state = State::SbIac;
          break;
        }
        m_state = State::SbData;
        // The byte that crosses the limit is dropped with the rest; data resumes at the one after
        // it.
        if (++m_sb_length > k_max_subnegotiation) {
          m_sb.clear();
          m_state = State::Data;
          break;
        }
        m_sb.push_back(b);
        break;
    }
  }
}

// `byte` (240-254) followed an IAC.
void TelnetFilter::command(std::uint8_t byte) {
  if (is_verb(byte)) {
    m_verb = byte;
    m_state = State::Option;
  } else if (byte == k_sb) {
    m_state = State::Sb;
  } else {
    // NOP, DM, BRK, IP, AO, AYT, EC, EL, GA and a stray SE: nothing to do for a
    // door that reads single keys.
    m_state = State::Data;
  }
}

void TelnetFilter::negotiate(std::uint8_t verb, std::uint8_t option) {
  // feed() has already consumed the option byte, so the command is gone from the data while both
  // option tables stay untouched.
  if (m_mode == Mode::Strip) return;
  switch (verb) {
    case k_do:
      received_do(option);
      break;
    case k_dont:
      received_dont(option);
      break;
    case k_will:
      received_will(option);
      break;
    case k_wont:
      received_wont(option);
      break;
    default:
      break;
  }
}

// RFC 1143: never answer a request for the state an option is already in, and
// take every refusal.
void TelnetFilter::received_do(std::uint8_t option) {
  Side& side = m_us[option];
  switch (side) {
    case Side::No:
      if (door_does(option)) {
        side = Side::Yes;
        reply(k_will, option);
      } else {
        reply(k_wont, option);
      }
      break;
    case Side::Yes:
      break;
    case Side::WantNo:  // DONT answered by DO: the client is wrong; leave it off
      side = Side::No;
      break;
    // This DO confirms the door's own offer, so it gets no reply.
    case Side::WantYes:
      side = Side::Yes;
      break;
  }
}

// From Yes the door gives way and confirms once. From WantYes the DONT is itself the answer to the
// door's offer, and nothing goes back.
void TelnetFilter::received_dont(std::uint8_t option) {
  Side& side = m_us[option];
  switch (side) {
    case Side::No:
      break;
    case Side::Yes:
      side = Side::No;
      reply(k_wont, option);
      break;
    case Side::WantNo:
    case Side::WantYes:
      side = Side::No;
      break;
  }
}

void TelnetFilter::received_will(std::uint8_t option) {
  Side& side = m_him[option];
  switch (side) {
    case Side::No:
      if (door_accepts(option)) {
        side = Side::Yes;
        // Queued before him_enabled() runs, so the client reads the DO ahead of the request for
        // its terminal's name.
        reply(k_do, option);
        him_enabled(option);
      } else {
        reply(k_dont, option);
      }
      break;
    // A repeated WILL neither gets an answer nor asks for the name again.
    case Side::Yes:
      break;
    case Side::WantNo:
      side = Side::No;
      break;
    case Side::WantYes:
      side = Side::Yes;
      him_enabled(option);
      break;
  }
}

void TelnetFilter::received_wont(std::uint8_t option) {
  Side& side = m_him[option];
  switch (side) {
    case Side::No:
      break;
    case Side::Yes:
      side = Side::No;
      reply(k_dont, option);
      break;
    case Side::WantNo:
    case Side::WantYes:
      side = Side::No;
      break;
  }
}

// The client agreed to send an option: ask for its terminal's name.
void TelnetFilter::him_enabled(std::uint8_t option) {
  if (option == k_terminal_type) {
    const std::array<std::uint8_t, 6> send{k_iac, k_sb, k_terminal_type, k_send, k_iac, k_se};
    reply_bytes(send);
  }
}

void TelnetFilter::subnegotiation_done() {
  // Two 16-bit numbers, high byte first: 0 80 0 24 gives 80 columns and 24 rows. A payload of
  // another length leaves the last window in place.
  if (m_sb_option == k_window_size && m_sb.size() == 4) {
    m_window = TelnetWindow{(m_sb[0] << 8) | m_sb[1], (m_sb[2] << 8) | m_sb[3]};
  } else if (m_sb_option == k_terminal_type && !m_sb.empty() && m_sb[0] == k_is) {
    // m_sb[0] is the IS byte, so the name is one shorter than the payload and starts at the second
    // byte.
    const std::size_t length = std::min(m_sb.size() - 1, k_max_terminal_type);
    m_terminal_type.assign(m_sb.begin() + 1, m_sb.begin() + 1 + static_cast<std::ptrdiff_t>(length));
  }
  m_sb.clear();
}

void TelnetFilter::offer_character_mode() {
  if (m_mode != Mode::Negotiate || m_offered) return;
  m_offered = true;
  for (const std::uint8_t option : {k_echo, k_suppress_go_ahead}) {
    // An option the client has already asked for is Yes by now and is not offered again.
    if (m_us[option] != Side::No) continue;
    m_us[option] = Side::WantYes;
    reply(k_will, option);
  }
}

void TelnetFilter::reply(std::uint8_t verb, std::uint8_t option) {
  const std::array<std::uint8_t, 3> bytes{k_iac, verb, option};
  reply_bytes(bytes);
}

void TelnetFilter::reply_bytes(std::span<const std::uint8_t> bytes) {
  // Tested before the append, so an answer is kept whole or not at all. The longest has 6 bytes,
  // so the queue ends at 4102 at most.
  if (m_replies.size() > k_max_replies) return;
  m_replies.insert(m_replies.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> TelnetFilter::take_replies() {
  std::vector<std::uint8_t> out;
  out.swap(m_replies);
  return out;
}

void TelnetFilter::escape(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
  for (const std::uint8_t b : bytes) {
    out.push_back(b);
    // A single 0xFF would make the client take the byte after it for a command.
    if (b == k_iac) out.push_back(k_iac);
  }
}

}  // namespace plebix::text
