// The byte parser of what a BBS caller's terminal receives: ANSI-BBS escape
// sequences and AVATAR/0+ commands, read on one stream. It knows the grammar
// only and hands each complete piece to a ScreenActions; what a piece does to a
// screen is the LocalScreen's (local_screen.h). docs/control-codes.md lists every
// code.
//
// The parser's state survives between feed() calls, so a sequence may be split
// anywhere. Malformed sequences are consumed and dropped; numbers are clamped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "door/text/control_codes.h"

namespace plebix::kit {

// A complete, well-formed control sequence: ESC [, parameters, a final byte.
struct CsiSequence {
  static constexpr int k_max_params = 16;  // parameters past these are counted, not kept
  static constexpr int k_param_max = 9999;  // larger numbers are read as this

  std::array<int, k_max_params> params{};     // -1: left empty (the default applies)
  std::array<bool, k_max_params> has_sub{};   // followed by ':' sub-parameters
  int count = 0;               // parameters written, up to k_param_max; 0 for none
  std::uint8_t private_marker = 0;  // '<' '=' '>' '?' as the first parameter byte, or 0
  std::uint8_t final_byte = 0;      // 0x40-0x7E

  // The parameters kept: count, at most k_max_params.
  int kept() const { return count < k_max_params ? count : k_max_params; }
  // Parameter `index` (0-based); `fallback` when it is empty or was not given.
  int param(int index, int fallback) const {
    if (index < 0 || index >= kept()) return fallback;
    return params[index] < 0 ? fallback : params[index];
  }
};

// One AVATAR command: the byte after ^V and its argument bytes. Repeats (^Y and
// ^V^Y) never appear here: the parser expands them into the bytes they stand for.
struct AvatarCommand {
  std::uint8_t code = 0;  // 0x01-0x0E
  // ^V^A: the attribute (a DLE escape already undone); ^V^H: row, column;
  // ^V^J/^V^K: lines, top, left, bottom, right; ^V^L: attribute, rows, columns;
  // ^V^M: attribute, character, rows, columns. 1-based coordinates as sent.
  std::array<std::uint8_t, 5> args{};
};

// What the parser found, in stream order.
class ScreenActions {
 public:
  // Bytes to show as they are (CP437 glyphs, 0x01-0x1F that are no controls
  // included). Never empty; valid only during the call.
  virtual void text(std::span<const std::uint8_t> glyphs) = 0;
  // CR, LF, BS, TAB, BEL or FF (0x0C). NUL is dropped before it gets here.
  virtual void control(std::uint8_t byte) = 0;
  // A two-byte escape: ESC and a final byte 0x30-0x7E that opens nothing longer.
  virtual void escape(std::uint8_t final_byte) = 0;
  virtual void csi(const CsiSequence& sequence) = 0;
  virtual void avatar(const AvatarCommand& command) = 0;

 protected:
  ~ScreenActions() = default;
};

// Bytes that are glyphs in ground state (door/text/control_codes.h, which the
// charset translation reads by as well).
using text::screen_glyph_table;

class ScreenParser {
 public:
  // ^V and ^Y are AVATAR commands only when the caller has AVATAR; otherwise they
  // are glyphs. ESC sequences are read either way, as AVATAR terminals keep an
  // ANSI fallback.
  void set_avatar(bool on) { m_avatar = on; }
  bool avatar() const { return m_avatar; }

  // Parses `bytes` and reports each piece to `actions`: a ScreenActions, or a
  // final class derived from it, to which the runs of glyphs (most of any stream)
  // then go without a virtual call.
  template <class Actions>
  void feed(std::span<const std::uint8_t> bytes, Actions& actions) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (m_state == State::Ground) {
        std::size_t end = i;
        while (end < bytes.size() && is_glyph(bytes[end])) ++end;
        if (end > i) {
          actions.text(bytes.subspan(i, end - i));
          i = end;
          continue;
        }
      }
      handle_byte(bytes[i++], actions);
    }
  }

 private:
  enum class State : std::uint8_t {
    Ground,
    Escape,              // after ESC
    EscapeIntermediate,  // ESC, intermediates 0x20-0x2F, waiting for the final byte
    Csi,                 // ESC [ and its parameters
    String,              // ESC P / ] / X / ^ / _ up to ESC backslash
    StringEscape,        // an ESC inside such a string
    AvatarCommand,       // after ^V
    AvatarArguments,     // collecting a ^V command's argument bytes
    AvatarAttribute,     // after ^V^A
    AvatarAttributeDle,  // after ^V^A DLE
    RepeatChar,          // after ^Y
    RepeatCount,         // after ^Y and its character
  };

  static constexpr std::array<bool, 256> k_ansi_glyphs = screen_glyph_table(false);
  static constexpr std::array<bool, 256> k_avatar_glyphs = screen_glyph_table(true);
  bool is_glyph(std::uint8_t b) const { return (m_avatar ? k_avatar_glyphs : k_ansi_glyphs)[b]; }
  void handle_byte(std::uint8_t b, ScreenActions& actions);
  void ground_byte(std::uint8_t b, ScreenActions& actions);
  void escape_byte(std::uint8_t b, ScreenActions& actions);
  void csi_byte(std::uint8_t b, ScreenActions& actions);
  void avatar_command(std::uint8_t code, ScreenActions& actions);
  void avatar_arguments_done(ScreenActions& actions);
  void emit_avatar(std::uint8_t code, std::span<const std::uint8_t> args, ScreenActions& actions);
  void repeat(std::span<const std::uint8_t> pattern, int times, ScreenActions& actions);
  void glyph_runs(std::span<const std::uint8_t> pattern, int times, ScreenActions& actions);

  State m_state = State::Ground;
  bool m_avatar = false;
  CsiSequence m_csi{};
  bool m_in_sub = false;
  bool m_csi_bad = false;  // malformed but well-terminated: dropped at the end
  bool m_csi_intermediate = false;
  std::array<std::uint8_t, 260> m_avt{};  // a ^V command and its arguments
  std::size_t m_avt_len = 0;
  std::size_t m_avt_need = 0;
  std::uint8_t m_repeat_char = 0;
  int m_avt_depth = 0;    // nesting of repeat expansions
  long m_avt_budget = 0;  // bytes an outermost expansion may still produce
};

}  // namespace plebix::kit
