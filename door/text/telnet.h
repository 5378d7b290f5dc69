// Telnet on the caller's line (RFC 854 and 855): the commands taken out of what
// the caller sends, the answers to the client's option requests (the Q method of
// RFC 1143), and the data bytes 0xFF doubled on the way out.
//
// Pure: bytes in, data bytes and the bytes to answer with out. The state lives in
// the object, so a command may arrive split across reads at any byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plebix::text {

namespace telnet {
inline constexpr std::uint8_t k_iac = 255;
inline constexpr std::uint8_t k_dont = 254;
inline constexpr std::uint8_t k_do = 253;
inline constexpr std::uint8_t k_wont = 252;
inline constexpr std::uint8_t k_will = 251;
inline constexpr std::uint8_t k_sb = 250;
inline constexpr std::uint8_t k_se = 240;

inline constexpr std::uint8_t k_binary = 0;
inline constexpr std::uint8_t k_echo = 1;
inline constexpr std::uint8_t k_suppress_go_ahead = 3;
inline constexpr std::uint8_t k_terminal_type = 24;
inline constexpr std::uint8_t k_window_size = 31;  // NAWS

// TERMINAL-TYPE subnegotiation: IS carries a name, SEND asks for one.
inline constexpr std::uint8_t k_is = 0;
inline constexpr std::uint8_t k_send = 1;
}  // namespace telnet

// The client's window, as NAWS (RFC 1073) reports it; 0 = not known.
struct TelnetWindow {
  int columns = 0;
  int rows = 0;
  bool operator==(const TelnetWindow&) const = default;
};

class TelnetFilter {
 public:
  enum class Mode {
    // The door owns the telnet session (a socket): commands are taken out and
    // the client's requests answered. ECHO and SUPPRESS-GO-AHEAD are offered on
    // the door's side, BINARY both ways; TERMINAL-TYPE and NAWS are accepted from
    // the client and recorded; every other option is refused. An IAC before a
    // byte that is no command is dropped.
    Negotiate,
    // Someone else owns the telnet session (standard I/O from a host that hands
    // on the raw stream): commands are taken out and nothing is answered. An IAC
    // before a byte that is no command is no command either: both stay data, as
    // a CP437 terminal may send 0xFF (a no-break space) as a key.
    Strip,
  };

  explicit TelnetFilter(Mode mode) : m_mode(mode) {}

  // Takes the commands out of `bytes` and appends the data bytes, in order, to
  // `data`. IAC IAC gives one data byte 255. Answers are kept for take_replies().
  void feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& data);

  // The door's one opening on a line whose telnet session the host has already
  // negotiated: WILL ECHO and WILL SUPPRESS-GO-AHEAD, for character-at-a-time
  // input without the client's local echo. A client that has them on already
  // ignores the offer (RFC 1143); nothing else is repeated. Negotiate mode only;
  // a second call adds nothing.
  void offer_character_mode();

  // The bytes to send the client since the last call (answers, the opening).
  // While more than k_max_replies bytes are waiting, further answers are not
  // kept: a client that floods requests and reads nothing gets no more of them.
  std::vector<std::uint8_t> take_replies();
  bool has_replies() const { return !m_replies.empty(); }

  // What the client reported: its window (NAWS) and the name it gave for its
  // terminal (TERMINAL-TYPE IS, at most k_max_terminal_type bytes, as sent).
  std::optional<TelnetWindow> window() const { return m_window; }
  const std::string& terminal_type() const { return m_terminal_type; }
  // The door's side sends BINARY (the client asked for it and got it).
  bool binary_out() const { return m_us[telnet::k_binary] == Side::Yes; }
  // The state of an option on the door's side ("us") and on the client's ("him").
  bool us(std::uint8_t option) const { return m_us[option] == Side::Yes; }
  bool him(std::uint8_t option) const { return m_him[option] == Side::Yes; }

  // `bytes` as telnet sends data: every 0xFF doubled. Appended to `out`.
  static void escape(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out);

  // A subnegotiation longer than this is no subnegotiation: it is given up at
  // that point and the filter reads on as data.
  static constexpr std::size_t k_max_subnegotiation = 1024;
  static constexpr std::size_t k_max_replies = 4096;
  static constexpr std::size_t k_max_terminal_type = 40;

 private:
  enum class State : std::uint8_t { Data, Iac, Option, Sb, SbData, SbIac };
  // An option's state on one side, RFC 1143 without the queue bit: the door
  // never changes its mind while a request is under way.
  enum class Side : std::uint8_t { No, Yes, WantNo, WantYes };

  void command(std::uint8_t byte);
  void negotiate(std::uint8_t verb, std::uint8_t option);
  void received_do(std::uint8_t option);
  void received_dont(std::uint8_t option);
  void received_will(std::uint8_t option);
  void received_wont(std::uint8_t option);
  void him_enabled(std::uint8_t option);
  void subnegotiation_done();
  void reply(std::uint8_t verb, std::uint8_t option);
  void reply_bytes(std::span<const std::uint8_t> bytes);

  Mode m_mode;
  State m_state = State::Data;
  std::uint8_t m_verb = 0;
  std::uint8_t m_sb_option = 0;
  std::size_t m_sb_length = 0;  // bytes of the subnegotiation so far
  std::vector<std::uint8_t> m_sb;
  std::array<Side, 256> m_us{};
  std::array<Side, 256> m_him{};
  bool m_offered = false;
  std::vector<std::uint8_t> m_replies;
  std::optional<TelnetWindow> m_window;
  std::string m_terminal_type;
};

}  // namespace plebix::text
