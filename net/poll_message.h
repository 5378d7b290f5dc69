// The echomail message of one board's state of one shared question. Pure.
//
// A message is ordinary echomail that any reader can follow: the subject names
// the question, the body shows the question, its answers and the sending
// board's own votes as a small table, and a block of its own carries the same
// data in lines that plbnet reads back:
//
//   #plbnet 1
//   question 2:999/1 65a1b2c3      the question: its origin and the MSGID serial of its first message
//   board 2:999/2                  the sending board
//   sequence 7                     grows with every state the board sends of this question
//   state open                     or "withdrawn" (only from the question's origin)
//   text Which editor?             the question, at most 70 characters
//   author Dana Whitfield          "Anonymous" for an anonymous question
//   options add anonymous          voters may add answers; the author is anonymous
//   answer 4 Emacs                 the sending board's own votes for one answer text
//   #end
//
// A reader ignores lines it does not know, so a later version may add some; a
// block of another version ("#plbnet 2") is refused whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/address.h"

namespace plebix::net {

// Limits of what a message may carry; more is refused as malformed.
inline constexpr std::size_t k_max_message_bytes = 64 * 1024;
inline constexpr std::size_t k_max_message_answers = 64;
inline constexpr std::size_t k_max_block_line = 320;
inline constexpr std::uint32_t k_max_answer_votes = 65535;

struct AnswerCount {
  std::string text;  // CP437, at most 45 characters
  std::uint32_t votes = 0;
  bool operator==(const AnswerCount&) const = default;
};

// One board's own state of one question: its own callers' votes, never the
// network's sum.
struct BoardState {
  std::string question_id;  // "2:999/1 65a1b2c3"
  std::string board;        // the sending board's key, "2:999/2"
  std::uint64_t sequence = 0;
  bool withdrawn = false;
  std::string question;  // CP437, at most 70 characters
  std::string author;    // at most 35; "Anonymous" when anonymous
  bool anonymous = false;
  bool allow_add = false;
  std::vector<AnswerCount> answers;
  bool operator==(const BoardState&) const = default;
};

enum class Charset { Cp437, Utf8 };

// What plbnet writes into the area for the tosser to send.
struct Outgoing {
  std::string from;     // at most 35 bytes
  std::string to;       // "All"
  std::string subject;  // at most 71 bytes
  std::string text;     // kludges, body, block, tear line and Origin; CR line ends, no NUL
  std::string msgid;    // "2:999/1 65a1b2c4"
};

struct ComposeContext {
  Address address;          // this board
  std::string board_name;   // CP437, for From, the body and the Origin line
  std::uint32_t serial = 0; // of this message's MSGID
  Charset charset = Charset::Cp437;
  int utc_offset_minutes = 0;  // of the local time in the message's date, for TZUTC
};

[[nodiscard]] Outgoing compose_message(const BoardState& state, const ComposeContext& context);

// "2:999/1 65a1b2c3": an address, one blank, 8 hex digits. The address is
// returned as its key.
[[nodiscard]] std::optional<std::pair<Address, std::uint32_t>> parse_msgid(std::string_view value);
[[nodiscard]] std::string format_msgid(const Address& address, std::uint32_t serial);

struct ReadResult {
  enum class Kind {
    State,      // `state` holds the board's state
    NotOurs,    // no plbnet block: some other message in the area
    Malformed,  // a block that cannot be used; `error` says why
  } kind = Kind::NotOurs;
  BoardState state;
  std::string msgid;  // the message's MSGID value, when it had one
  std::string error;
};

// Reads a message's text (kludges first, CR or LF line ends). `kludges` are
// further control lines without their ^A, as a JAM base keeps them apart from
// the text ("MSGID: 2:999/1 65a1b2c3", "CHRS: UTF-8 4"). Every text is cut to
// the record's lengths and cleaned of control bytes and escape sequences; a
// UTF-8 message (CHRS UTF-8) is read as CP437.
[[nodiscard]] ReadResult read_message(std::string_view text, std::span<const std::string> kludges = {});

}  // namespace plebix::net
