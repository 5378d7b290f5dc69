// The caller's charset: what the door writes is CP437 (the local screen, the poll
// files, the log and every length rule count CP437 bytes); a caller whose terminal
// decodes UTF-8 gets and types UTF-8. These two codecs translate on the line, in
// either direction, as streams: their state carries from one call to the next,
// so a sequence may be split anywhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plebix::text {

// What the caller's terminal decodes: CP437 (the door's own bytes go out as they
// are) or UTF-8 (they go through a Utf8Encoder, the keys through a Utf8Decoder).
enum class Charset : std::uint8_t { Cp437, Utf8 };

// The charset as the sysop or the host sets it (Charset keyword, -CHARSET
// option): a charset, or Auto, where the kit asks an ANSI caller's terminal at
// start-up and takes CP437 for any other caller.
enum class CharsetSetting : std::uint8_t { Auto, Cp437, Utf8 };

// "CP437", "UTF8", "UTF-8" and "Auto", in any case; nullopt for anything else
// (which changes nothing).
std::optional<CharsetSetting> parse_charset_setting(std::string_view name);

// "CP437" or "UTF-8".
const char* charset_name(Charset charset);

// The CP437 byte that stands for a character CP437 lacks: '?'. The caller's
// "Café" is stored as "Caf\x82", their "€" as "?".
inline constexpr std::uint8_t k_charset_replacement = '?';

// CP437 output to UTF-8. The bytes a BBS terminal shows as glyphs in ground state
// (control_codes.h: 0x01-0x1F but the controls, 0x7F, 0x80-0xFF) become the UTF-8
// of their CP437 character (cp437.h); ASCII text, the controls (CR, LF, BS, TAB,
// BEL, FF, NUL), escape sequences and the strings ESC P ... ESC backslash pass
// unchanged. A byte of 0x7F or more inside an escape sequence ends the sequence on
// a BBS terminal and is then shown, so it is translated there too.
//
// For AVATAR callers ^V commands pass unchanged, their argument bytes (attributes,
// coordinates, ^V^Y patterns) included. A ^Y repeat of a character that UTF-8
// writes as one byte passes unchanged as well; a repeat of any other glyph becomes
// the run of its UTF-8 characters, since ^Y's one character byte cannot hold a
// multi-byte character. A ^Y of a control byte passes unchanged.
class Utf8Encoder {
 public:
  explicit Utf8Encoder(bool avatar = false) : m_avatar(avatar) {}

  // ^V and ^Y are AVATAR commands only while on, as for the screen parser.
  void set_avatar(bool on) { m_avatar = on; }
  [[nodiscard]] bool avatar() const { return m_avatar; }

  // Appends the UTF-8 form of `bytes` to `out`.
  void encode(std::span<const std::uint8_t> bytes, std::string& out);
  // The UTF-8 form of `bytes`, in a new string.
  [[nodiscard]] std::string encode(std::string_view bytes);

  // True while a sequence or command is open: bytes of it have passed, and the
  // bytes that end it are still to come.
  [[nodiscard]] bool in_sequence() const { return m_state != State::Ground; }
  // Forgets a sequence in progress, as after a new connection.
  void reset() { m_state = State::Ground; }

 private:
  enum class State : std::uint8_t {
    Ground,
    Escape,            // after ESC
    String,            // ESC P, ESC ], ESC X, ESC ^ or ESC _, up to ESC backslash
    StringEscape,      // an ESC inside such a string
    AvatarCode,        // after ^V
    AvatarArguments,   // the argument bytes of a ^V command
    AvatarAttribute,   // after ^V^A
    AvatarDle,         // after ^V^A DLE
    RepeatChar,        // after ^Y
    RepeatCount,       // after ^Y and its character
  };

  void ground(std::uint8_t b, std::string& out);

  bool m_avatar = false;
  State m_state = State::Ground;
  std::size_t m_arguments_left = 0;  // AvatarArguments: bytes still to pass
  bool m_pattern_length_next = false;  // AvatarArguments of ^V^Y: the next byte is k
  std::uint8_t m_repeat_char = 0;
};

// UTF-8 input to CP437 bytes, a byte at a time. Every well-formed character gives
// one CP437 byte: ASCII (controls and ESC included) as it is, any other character
// the byte that shows it, and k_charset_replacement when CP437 has none, or when
// the byte that shows it is one of the control range (☺ U+263A would otherwise
// arrive as Ctrl-A) or 0x7F. Four-byte characters (U+10000 and above) are
// well-formed but none is in CP437: each gives one replacement.
//
// Malformed input gives nothing and is counted as rejected: a continuation byte
// without a lead byte, the bytes C0, C1 and F5-FF, overlong forms, surrogates
// (U+D800-U+DFFF), code points above U+10FFFF, and a sequence cut short by any
// byte that cannot continue it. Each maximal malformed run is one rejection, and
// the byte that cut a sequence short is then read on its own, so an ASCII key
// after a broken sequence is never lost. At most three bytes are ever held.
class Utf8Decoder {
 public:
  // What one input byte gave.
  struct Step {
    int rejected = 0;       // malformed runs that ended at this byte (0 to 2)
    bool has_byte = false;  // a character was completed
    std::uint8_t byte = 0;  // its CP437 byte, when has_byte
    bool replaced = false;  // CP437 lacks it: `byte` is k_charset_replacement
  };

  [[nodiscard]] Step feed(std::uint8_t b);

  // Appends the CP437 bytes of `bytes` to `out`; returns the number of
  // malformed runs rejected on the way.
  std::size_t decode(std::span<const std::uint8_t> bytes, std::string& out);

  // The input ended (a carrier loss, a closed line): a sequence in progress is
  // rejected. True when there was one.
  bool finish();

  // True while the bytes of an unfinished character are held.
  [[nodiscard]] bool pending() const { return m_need > 0; }

 private:
  // Starts reading at `b` with nothing pending.
  Step start(std::uint8_t b);

  int m_need = 0;  // continuation bytes still to come
  char32_t m_code_point = 0;
  std::uint8_t m_low = 0x80;   // the range the next continuation byte must lie in:
  std::uint8_t m_high = 0xBF;  // narrower after E0, ED, F0 and F4
};

// The CP437 byte for a code point that was typed: the byte itself below 0x80, the
// byte CP437 shows it with from 0x80 on when that is no control-range byte (☺
// U+263A would otherwise arrive as Ctrl-A) nor 0x7F; nullopt when CP437 lacks it.
[[nodiscard]] std::optional<std::uint8_t> cp437_for_key(char32_t code_point);

// As cp437_for_key, with k_charset_replacement for a character CP437 lacks: the
// rule for a caller's keys.
[[nodiscard]] std::uint8_t cp437_for_input(char32_t code_point);

// A CP437 caller's line on a host that translates the door's output for a UTF-8
// terminal but passes the caller's keys on untranslated: such a caller's "é"
// arrives as C3 A9, which CP437 shows as "├⌐". A well-formed UTF-8 sequence of two
// to four bytes is far likelier to be one UTF-8 key than box characters typed in
// a row, so it becomes the CP437 byte of its character (cp437_for_input: '?'
// where CP437 lacks it, as for a UTF-8 caller). Every other byte stays what it
// is: ASCII, a lone byte of 0x80 or more, and the bytes of a malformed sequence
// (an overlong form, a surrogate, a code point above U+10FFFF, a sequence cut
// short), in the order they came; the byte that cut a sequence short is read
// afresh, and may start one of its own.
//
// A lead byte waits for the rest of its sequence: while pending() is true the
// reader waits a short, bounded time and then calls expire(), which gives the
// bytes held as they came (a CP437 caller's "├" typed alone).
class Cp437LineDecoder {
 public:
  // The bytes one call gives: up to three held ones and the byte fed.
  struct Bytes {
    std::array<std::uint8_t, 4> bytes{};
    std::size_t count = 0;
    bool decoded = false;  // a UTF-8 sequence became one CP437 byte
    const std::uint8_t* begin() const { return bytes.data(); }
    const std::uint8_t* end() const { return bytes.data() + count; }
    void push(std::uint8_t b) { bytes[count++] = b; }
  };

  // One byte of the line; what it completes or releases.
  [[nodiscard]] Bytes feed(std::uint8_t b);
  // The rest of the sequence is overdue: the bytes held, as they came.
  [[nodiscard]] Bytes expire();
  [[nodiscard]] bool pending() const { return m_count > 0; }

  // Appends what `bytes` give to `out`, holding an open sequence at the end;
  // returns the number of UTF-8 sequences decoded.
  std::size_t decode(std::span<const std::uint8_t> bytes, std::string& out);

 private:
  std::array<std::uint8_t, 3> m_held{};
  std::size_t m_count = 0;
  int m_need = 0;
  char32_t m_code_point = 0;
  std::uint8_t m_low = 0x80;
  std::uint8_t m_high = 0xBF;
};

}  // namespace plebix::text
