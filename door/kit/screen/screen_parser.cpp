#include "door/kit/screen/screen_parser.h"

#include <algorithm>

// A byte-at-a-time state machine after ECMA-48's grammar for escape sequences,
// with SyncTERM's "cterm" reading where BBS terminals disagree: bytes 0x01-0x1F that
// are no controls and 0x80-0xFF are glyphs. AVATAR (FSC-0025 level 0 and FSC-0037
// AVT/0+) is read on the same stream. Runs of glyphs go out in one piece.

namespace plebix::kit {

namespace {

using text::k_avatar_prefix;
using text::k_avatar_repeat;
using text::k_dle;
using text::k_esc;
// Repeat commands may contain repeat commands. Nesting is followed this deep, and an
// outermost command may expand to at most this many bytes, so that a hostile
// stream cannot make the parser run away.
constexpr int k_max_repeat_depth = 3;
constexpr long k_repeat_budget = 1L << 16;


}  // namespace

void ScreenParser::handle_byte(std::uint8_t b, ScreenActions& actions) {
  switch (m_state) {
    case State::Ground:
      ground_byte(b, actions);
      return;
    case State::Escape:
      escape_byte(b, actions);
      return;
    case State::EscapeIntermediate:
      // ESC, intermediates and a final byte: no such sequence is used; dropped.
      if (b >= 0x20 && b <= 0x2F) return;
      m_state = State::Ground;
      if (b < 0x30 || b > 0x7E) handle_byte(b, actions);  // outside the grammar: abandoned
      return;
    case State::Csi:
      csi_byte(b, actions);
      return;
    case State::String:
      if (b == k_esc) m_state = State::StringEscape;
      return;
    case State::StringEscape:
      if (b == '\\') {
        m_state = State::Ground;
      } else if (b != k_esc) {
        m_state = State::String;
      }
      return;
    case State::AvatarCommand:
      avatar_command(b, actions);
      return;
    case State::AvatarArguments:
      m_avt[m_avt_len++] = b;
      if (m_avt[0] == k_avatar_repeat && m_avt_len == 2) m_avt_need = 3 + b;  // k bytes, then n
      if (m_avt_len >= m_avt_need) {
        m_state = State::Ground;
        avatar_arguments_done(actions);
      }
      return;
    case State::AvatarAttribute:
      m_state = State::Ground;
      if (b == k_dle) {
        m_state = State::AvatarAttributeDle;
      } else {
        emit_avatar(0x01, std::span(&b, 1), actions);
      }
      return;
    case State::AvatarAttributeDle: {
      // A sender may hide an attribute that would be DLE, XON or XOFF behind DLE
      // with bit 7 set. Without bit 7 the DLE was the attribute itself.
      m_state = State::Ground;
      if (b & 0x80) {
        emit_avatar(0x01, std::span(&b, 1), actions);
      } else {
        const std::uint8_t dle = k_dle;
        emit_avatar(0x01, std::span(&dle, 1), actions);
        handle_byte(b, actions);
      }
      return;
    }
    case State::RepeatChar:
      m_repeat_char = b;
      m_state = State::RepeatCount;
      return;
    case State::RepeatCount: {
      m_state = State::Ground;
      std::uint8_t ch = m_repeat_char;
      repeat(std::span(&ch, 1), b, actions);
      return;
    }
  }
}

void ScreenParser::ground_byte(std::uint8_t b, ScreenActions& actions) {
  switch (b) {
    case '\r':
    case '\n':
    case 0x08:
    case '\t':
    case 0x07:
    case 0x0C:
      actions.control(b);
      return;
    case 0x00:
      return;
    case k_esc:
      m_state = State::Escape;
      return;
    default:
      break;
  }
  if (m_avatar && b == k_avatar_prefix) {
    m_state = State::AvatarCommand;
  } else if (m_avatar && b == k_avatar_repeat) {
    m_state = State::RepeatChar;
  } else {
    actions.text(std::span(&b, 1));
  }
}

void ScreenParser::escape_byte(std::uint8_t b, ScreenActions& actions) {
  m_state = State::Ground;
  if (b == '[') {
    m_state = State::Csi;
    m_csi = CsiSequence{};
    m_csi.params.fill(-1);
    m_in_sub = false;
    m_csi_bad = false;
    m_csi_intermediate = false;
    return;
  }
  if (text::opens_escape_string(b)) {
    m_state = State::String;
  } else if (b >= 0x20 && b <= 0x2F) {
    m_state = State::EscapeIntermediate;
  } else if (b < 0x30 || b > 0x7E) {
    handle_byte(b, actions);  // a lone ESC is dropped and the byte taken as it is
  } else {
    actions.escape(b);
  }
}

void ScreenParser::csi_byte(std::uint8_t b, ScreenActions& actions) {
  CsiSequence& s = m_csi;
  if (b >= '0' && b <= '9') {
    if (m_csi_intermediate) {
      m_csi_bad = true;
      return;
    }
    if (s.count == 0) s.count = 1;
    int index = s.count - 1;
    if (m_in_sub || index >= CsiSequence::k_max_params) return;
    int value = std::max(s.params[index], 0);
    s.params[index] = std::min(value * 10 + (b - '0'), CsiSequence::k_param_max);
    return;
  }
  if (b == ';' || b == ':') {
    if (m_csi_intermediate) {
      m_csi_bad = true;
      return;
    }
    if (s.count == 0) s.count = 1;
    if (b == ';') {
      s.count = std::min(s.count + 1, CsiSequence::k_param_max);
      m_in_sub = false;
    } else {
      if (s.count - 1 < CsiSequence::k_max_params) s.has_sub[s.count - 1] = true;
      m_in_sub = true;
    }
    return;
  }
  if (b >= '<' && b <= '?') {
    if (s.count == 0 && s.private_marker == 0 && !m_csi_intermediate) {
      s.private_marker = b;
    } else {
      m_csi_bad = true;
    }
    return;
  }
  if (b >= 0x20 && b <= 0x2F) {
    m_csi_intermediate = true;
    return;
  }
  m_state = State::Ground;
  if (b >= 0x40 && b <= 0x7E) {
    // Intermediates are not used by any sequence the screen knows: dropped too.
    if (!m_csi_bad && !m_csi_intermediate) {
      s.final_byte = b;
      actions.csi(s);
    }
    return;
  }
  handle_byte(b, actions);  // outside the grammar: the sequence is abandoned, the byte acts
}

void ScreenParser::avatar_command(std::uint8_t code, ScreenActions& actions) {
  m_state = State::Ground;
  m_avt[0] = code;
  m_avt_len = 1;
  const int length = text::avatar_command_length(code);
  if (length == 0) return;  // an unknown command is dropped together with its ^V
  if (code == text::k_avatar_set_attribute) {
    m_state = State::AvatarAttribute;
    return;
  }
  if (length == 1) {
    emit_avatar(code, {}, actions);
    return;
  }
  m_avt_need = static_cast<std::size_t>(length);  // ^V^Y grows once its pattern length is known
  m_state = State::AvatarArguments;
}

void ScreenParser::avatar_arguments_done(ScreenActions& actions) {
  if (m_avt[0] == k_avatar_repeat) {
    std::size_t length = m_avt[1];
    repeat(std::span(m_avt.data() + 2, length), m_avt[2 + length], actions);
    return;
  }
  emit_avatar(m_avt[0], std::span(m_avt.data() + 1, m_avt_len - 1), actions);
}

void ScreenParser::emit_avatar(std::uint8_t code, std::span<const std::uint8_t> args,
                               ScreenActions& actions) {
  AvatarCommand command;
  command.code = code;
  std::copy_n(args.begin(), std::min(args.size(), command.args.size()), command.args.begin());
  actions.avatar(command);
}

void ScreenParser::repeat(std::span<const std::uint8_t> pattern, int times,
                          ScreenActions& actions) {
  if (times <= 0 || pattern.empty() || m_avt_depth >= k_max_repeat_depth) return;
  if (m_avt_depth == 0) m_avt_budget = k_repeat_budget;
  // The pattern's bytes may be replaced while they are re-read (a nested command
  // reuses the argument buffer), so they are copied first.
  std::array<std::uint8_t, 256> copy;
  const std::size_t length = std::min(pattern.size(), copy.size());
  std::copy_n(pattern.begin(), length, copy.begin());
  ++m_avt_depth;
  if (m_state == State::Ground &&
      std::all_of(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(length),
                  [this](std::uint8_t b) { return is_glyph(b); })) {
    glyph_runs(std::span(copy.data(), length), times, actions);
  } else {
    for (int t = 0; t < times && m_avt_budget > 0; ++t) {
      for (std::size_t i = 0; i < length && m_avt_budget > 0; ++i) {
        --m_avt_budget;
        handle_byte(copy[i], actions);
      }
    }
  }
  --m_avt_depth;
}

void ScreenParser::glyph_runs(std::span<const std::uint8_t> pattern, int times,
                              ScreenActions& actions) {
  // Glyphs leave the parser in ground state, so `times` copies of the pattern (as
  // many as the budget allows) are the same as the bytes one by one.
  long left = std::min(static_cast<long>(times) * static_cast<long>(pattern.size()), m_avt_budget);
  m_avt_budget -= left;
  std::array<std::uint8_t, 1024> run;
  const std::size_t wanted = std::min(static_cast<std::size_t>(left), run.size());
  std::size_t filled = 0;
  while (filled < wanted && filled + pattern.size() <= run.size()) {
    std::copy(pattern.begin(), pattern.end(), run.begin() + static_cast<std::ptrdiff_t>(filled));
    filled += pattern.size();
  }
  while (left > 0) {
    std::size_t n = std::min(static_cast<std::size_t>(left), filled);
    actions.text(std::span(run.data(), n));
    left -= static_cast<long>(n);
  }
}

}  // namespace plebix::kit
