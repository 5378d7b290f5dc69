// The merge rule: every vote counted once, whatever the network does. Pure.
//
// A question is known by its id, its origin's address and the MSGID serial of
// its first message. Each board sends its own state of it, never a difference:
// its own callers' votes per answer text, with a sequence that only grows. A
// board keeps, per question and per other board, the state with the highest
// sequence, and its record shows its own votes plus the sum of the others'
// latest. Duplicated, reordered, delayed or lost messages therefore change
// nothing beyond the newest state, and reading a message twice changes nothing.
//
// The record holds the board's own votes and the network's together; `Link`
// remembers how many of each answer's votes plbnet put there (`added`), so that
// the own votes are the record's less those.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/polls/records.h"
#include "net/poll_message.h"

namespace plebix::net {

// Two answer texts name the same answer when they are equal byte for byte,
// blanks at either end aside: the door stores an answer as typed, and a text
// that travelled over the network has lost its outer blanks.
[[nodiscard]] bool same_answer(std::string_view a, std::string_view b);

// Another board's latest state of a question.
struct BoardLatest {
  std::uint64_t sequence = 0;
  std::uint32_t serial = 0;          // of its MSGID
  std::vector<std::uint32_t> votes;  // by the question's `arrivals` index
  bool operator==(const BoardLatest&) const = default;
};

struct NetQuestion {
  std::string id;      // "2:999/1 65a1b2c3"
  std::string origin;  // "2:999/1"
  std::string question;
  std::string author;  // "Anonymous" for an anonymous question
  bool anonymous = false;
  bool allow_add = false;
  bool withdrawn = false;  // by its origin
  // Every answer text known from the network, in the order it first arrived.
  std::vector<std::string> arrivals;
  std::map<std::string, BoardLatest> boards;  // every other board's latest, by address key

  // This board's side: the own state last sent, and its sequence.
  std::uint64_t own_sequence = 0;
  std::vector<AnswerCount> own_sent;
  bool own_withdrawal_sent = false;
  // False from the moment a state is planned until its message is in the area;
  // the next export then sends again with a higher sequence.
  bool own_confirmed = true;

  bool operator==(const NetQuestion&) const = default;
};

enum class Accepted {
  Newer,   // kept: the board's latest state now
  Stale,   // a sequence already seen or older: nothing changed
};

// The question as a first state from the network makes it known.
[[nodiscard]] NetQuestion question_from(const BoardState& state);

// Keeps `state` (from another board) when its sequence is higher than the one
// kept for that board. A withdrawal from the origin marks the question withdrawn.
// `serial` is that of the message's MSGID, kept to show in the status.
Accepted accept_state(NetQuestion& question, const BoardState& state, std::uint32_t serial = 0);

// The network's votes per `arrivals` index: the sum of the other boards' latest.
[[nodiscard]] std::vector<std::uint64_t> network_votes(const NetQuestion& question);

// A record of the question file that plbnet keeps in step with a question.
struct Link {
  int record = -1;
  std::string id;
  std::string question;              // the record's question text, to know it again
  std::vector<std::string> slots;    // the record's answer texts as plbnet last wrote or saw them
  std::vector<std::uint32_t> added;  // per slot: the network's votes in the record
  bool operator==(const Link&) const = default;
};

// The record is still the one the link was made for: the same question text and
// the same first answers (a reset of the poll files gives the number to another).
[[nodiscard]] bool record_matches(const Link& link, const QuestionRecord& record);

// This board's own votes per answer text, in record order: the record's votes
// less the network's; a text on two slots counts once, with both slots' votes.
[[nodiscard]] std::vector<AnswerCount> own_answers(const Link& link, const QuestionRecord& record);

// What the record is to become.
struct Plan {
  QuestionRecord record;
  Link link;
  std::vector<AnswerCount> left_out;  // the network's votes for answers the record cannot take
  bool changed = false;               // record differs from the fresh one
};

// The record as it is to be written, worked out on a fresh read: the own votes
// kept, each answer's network votes set to the sum of the others' latest, answer
// texts new to the record appended in arrival order while it allows own answers
// and holds fewer than 15 (the rest left out, their votes kept in the plan), and
// a question withdrawn by its origin deleted when `accept_withdrawal`.
[[nodiscard]] Plan plan_record(const NetQuestion& question, const Link& link, const QuestionRecord& fresh,
                               bool accept_withdrawal);

// A new record for a question from the network, with its first answers (at
// most 15) and no votes yet; plan_record then puts the network's votes in.
// An anonymous question keeps "Anonymous" and, for the sysop, its origin's
// address in place of the real author, who never leaves his board.
[[nodiscard]] QuestionRecord new_record(const NetQuestion& question);

// The link of a new record: its slots, nothing added yet.
[[nodiscard]] Link new_link(const NetQuestion& question, int record_number, const QuestionRecord& record);

// A local question as this board shares it.
[[nodiscard]] NetQuestion local_question(const std::string& id, const std::string& own_key,
                                         const QuestionRecord& record);

// This board's state to send, from the record and its link.
[[nodiscard]] BoardState own_state(const NetQuestion& question, const std::string& own_key,
                                   std::vector<AnswerCount> answers, std::uint64_t sequence);

// ---- a change of records cut short ----

// The votes of a record, as a change of plbnet leaves them.
struct RecordImage {
  std::int16_t answer_count = 0;
  std::uint16_t total_votes = 0;
  std::vector<std::uint16_t> votes;
  bool operator==(const RecordImage&) const = default;
};
[[nodiscard]] RecordImage image_of(const QuestionRecord& record);

// One record change as it is journalled before it is written.
struct PendingChange {
  int record = -1;
  bool appended = false;      // a new record; `before` means no record then
  Link before;                // the link while the record holds `before_image`
  RecordImage before_image;
  Link after;                 // the link once the record holds `after_image`
  RecordImage after_image;
  bool operator==(const PendingChange&) const = default;
};

// After a change was cut short (plbnet killed between the journal and its end):
// the link that fits the record as it is now. The door may have added votes
// since, never taken any, so the record is either image plus the door's votes;
// an exact fit wins, then the only one that fits at all; where both fit the
// change is taken as done. nullopt: neither fits, or an append that never
// happened.
[[nodiscard]] std::optional<Link> resolve_pending(const PendingChange& change,
                                                  const std::optional<QuestionRecord>& now);

}  // namespace plebix::net
