/*
 * Sums the votes of other boards and fits them into one board's question record without counting
 * them twice. A board's state enters through accept_state, which replaces that board's earlier
 * vote list; network_votes adds the lists up, and plan_record puts the sum on top of the record's
 * own votes. The `added` counts in the link tie one run to the next: they are subtracted first to
 * find the own votes, so a record and its link must stay a matching pair. resolve_pending finds
 * the right link again when a change was cut short between the two.
 */
#include "net/merge.h"

#include <algorithm>

#include "door/text/characters.h"
#include "net/clean_text.h"

namespace plebix::net {

namespace {

// The record's vote and total fields are 16 bits wide, so sums are worked out in wider types and
// cut to this before they are stored.
constexpr std::uint32_t k_u16_max = 0xFFFF;

// Adds an unknown text at the end and never reorders: the vote lists of all boards are indexed by
// position in `arrivals`, so moving an entry would give its votes to another answer.
std::size_t arrival_index(NetQuestion& q, const std::string& text) {
  for (std::size_t i = 0; i < q.arrivals.size(); ++i) {
    if (same_answer(q.arrivals[i], text)) return i;
  }
  q.arrivals.push_back(text);
  return q.arrivals.size() - 1;
}

// Unlike arrival_index this adds nothing: a text that only the local record has gets no network
// votes.
std::optional<std::size_t> find_arrival(const NetQuestion& q, std::string_view text) {
  for (std::size_t i = 0; i < q.arrivals.size(); ++i) {
    if (same_answer(q.arrivals[i], text)) return i;
  }
  return std::nullopt;
}

// The record's own votes per slot: its votes less what plbnet added, never below 0.
std::vector<std::uint32_t> own_votes(const Link& link, const QuestionRecord& record) {
  const int count = record.safe_answer_count();
  std::vector<std::uint32_t> own(static_cast<std::size_t>(count), 0);
  for (int i = 0; i < count; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    // A slot beyond `added` was appended by the door after the link was made, so all its votes are
    // own votes.
    const std::uint32_t added = slot < link.added.size() ? link.added[slot] : 0;
    const std::uint32_t votes = record.votes[slot];
    own[slot] = votes > added ? votes - added : 0;
  }
  return own;
}

// Does `now` hold `image` plus votes the door added since (never fewer)?
bool fits(const QuestionRecord& now, const RecordImage& image, const Link& link) {
  if (!record_matches(link, now)) return false;
  if (now.answer_count < image.answer_count || now.total_votes < image.total_votes) return false;
  // The image keeps the record's raw answer count, which may be out of range, while its votes
  // cover only the safe count; hence the clamp here and the 0 for a missing slot below.
  const int count = std::clamp<int>(image.answer_count, 0, MAX_ANSWERS);
  for (int i = 0; i < count; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    const std::uint16_t want = slot < image.votes.size() ? image.votes[slot] : 0;
    if (now.votes[slot] < want) return false;
  }
  return true;
}

}  // namespace

bool same_answer(std::string_view a, std::string_view b) { return text::trim(a) == text::trim(b); }

// Fills in only the description; arrivals and votes come from accept_state. The origin is the id
// up to its first blank, so "2:999/1 65a1b2c3" gives "2:999/1", and an id without a blank is taken
// whole.
NetQuestion question_from(const BoardState& s) {
  NetQuestion q;
  q.id = s.question_id;
  q.origin = s.question_id.substr(0, s.question_id.find(' '));
  q.question = s.question;
  q.author = s.anonymous ? std::string("Anonymous") : s.author;
  q.anonymous = s.anonymous;
  q.allow_add = s.allow_add;
  return q;
}

Accepted accept_state(NetQuestion& q, const BoardState& s, std::uint32_t serial) {
  BoardLatest& kept = q.boards[s.board];
  // A board not seen before starts at sequence 0, so its first state needs at least 1 to be kept.
  if (s.sequence <= kept.sequence) return Accepted::Stale;
  kept.sequence = s.sequence;
  kept.serial = serial;
  // A state is complete, so the old votes are dropped first: 5 votes followed by a state saying 7
  // make 7, not 12.
  kept.votes.assign(q.arrivals.size(), 0);
  for (const auto& a : s.answers) {
    const std::size_t i = arrival_index(q, a.text);
    // arrival_index may just have added a text, and the list must reach its index before the write
    // below. Lists of other boards stay shorter, which network_votes allows for.
    if (kept.votes.size() < q.arrivals.size()) kept.votes.resize(q.arrivals.size(), 0);
    // Adds rather than assigns, because two answers in one state can differ only in outer blanks
    // and share an index.
    kept.votes[i] = std::min(kept.votes[i] + a.votes, k_max_answer_votes);
  }
  // Another board's withdrawal is ignored. The mark is not cleared here by a later state.
  if (s.withdrawn && s.board == q.origin) q.withdrawn = true;
  // A question first known from another board learns its text from its origin.
  if (s.board == q.origin && !s.question.empty()) {
    q.question = s.question;
    q.anonymous = s.anonymous;
    q.author = s.anonymous ? std::string("Anonymous") : s.author;
    q.allow_add = s.allow_add;
  }
  return Accepted::Newer;
}

std::vector<std::uint64_t> network_votes(const NetQuestion& q) {
  std::vector<std::uint64_t> sum(q.arrivals.size(), 0);
  for (const auto& [board, latest] : q.boards) {
    for (std::size_t i = 0; i < latest.votes.size() && i < sum.size(); ++i) sum[i] += latest.votes[i];
  }
  return sum;
}

bool record_matches(const Link& link, const QuestionRecord& record) {
  if (text_of(record.question) != link.question) return false;
  // Checked before the loop so that it stays within the record's answers. More answers than the
  // link knows are fine, since callers may have added some.
  if (static_cast<std::size_t>(record.safe_answer_count()) < link.slots.size()) return false;
  for (std::size_t i = 0; i < link.slots.size(); ++i) {
    if (text_of(record.answers[i]) != link.slots[i]) return false;
  }
  return true;
}

std::vector<AnswerCount> own_answers(const Link& link, const QuestionRecord& record) {
  const auto own = own_votes(link, record);
  std::vector<AnswerCount> out;
  for (std::size_t i = 0; i < own.size(); ++i) {
    // A damaged record's text may hold what the door never stores.
    const std::string t = clean_cp437(text_of(record.answers[i]), k_answer_text_length);
    if (t.empty()) continue;
    auto same = std::find_if(out.begin(), out.end(), [&](const AnswerCount& a) { return same_answer(a.text, t); });
    // Slots whose texts become equal after cleaning are merged too: 2 and 3 own votes are sent as
    // one answer with 5.
    if (same != out.end()) {
      same->votes = std::min(same->votes + own[i], k_max_answer_votes);
    } else {
      out.push_back({t, std::min(own[i], k_max_answer_votes)});
    }
  }
  return out;
}

Plan plan_record(const NetQuestion& q, const Link& link, const QuestionRecord& fresh, bool accept_withdrawal) {
  Plan plan;
  plan.record = fresh;
  QuestionRecord& r = plan.record;
  // Taken from the fresh record and the old link, before either is changed. `own` and
  // `slot_arrival` then grow together, one entry per slot.
  std::vector<std::uint32_t> own = own_votes(link, fresh);
  const auto net = network_votes(q);

  // Which arrival each slot shows; the first slot of a text takes its network votes.
  int count = r.safe_answer_count();
  std::vector<bool> shown(q.arrivals.size(), false);
  std::vector<std::optional<std::size_t>> slot_arrival(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto a = find_arrival(q, text_of(r.answers[static_cast<std::size_t>(i)]));
    // A second slot with the same text gets no arrival; otherwise the same network votes would be
    // added to the record twice.
    if (a && !shown[*a]) {
      shown[*a] = true;
      slot_arrival[static_cast<std::size_t>(i)] = a;
    }
  }
  // Texts new to the record, in arrival order; a record that allows no own
  // answers takes none, and one that holds 15 no more.
  for (std::size_t a = 0; a < q.arrivals.size(); ++a) {
    if (shown[a]) continue;
    if (r.allow_add != 0 && !r.answers_full() && r.deleted == 0) {
      const auto slot = append_answer(r, q.arrivals[a]);
      if (slot) {
        shown[a] = true;
        own.push_back(0);
        slot_arrival.push_back(a);
        // The loops below run to `count`, so it has to take in the appended slot.
        count = r.safe_answer_count();
        continue;
      }
    }
    // Reached when the text was not appended; an answer without network votes is not worth
    // listing.
    if (net[a] > 0) plan.left_out.push_back({q.arrivals[a], static_cast<std::uint32_t>(std::min<std::uint64_t>(net[a], 0xFFFFFFFFu))});
  }

  plan.link = link;
  plan.link.record = link.record;
  plan.link.question = std::string(text_of(r.question));
  plan.link.slots.clear();
  plan.link.added.assign(static_cast<std::size_t>(count), 0);
  std::int64_t old_added = 0, new_added = 0;
  // Stops at the fresh record's slots, the same ones own_votes subtracted from; appended slots had
  // nothing added before.
  for (std::size_t i = 0; i < link.added.size() && i < static_cast<std::size_t>(fresh.safe_answer_count()); ++i) {
    old_added += link.added[i];
  }
  for (int i = 0; i < count; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    plan.link.slots.emplace_back(text_of(r.answers[slot]));
    const std::uint64_t network = slot_arrival[slot] ? net[*slot_arrival[slot]] : 0;
    const std::uint64_t target = std::min<std::uint64_t>(own[slot] + network, k_u16_max);
    r.votes[slot] = static_cast<std::uint16_t>(target);
    // Stores what really went in after the cut, not the full network sum. With 5 own votes and
    // 70000 from the network the slot holds 65535 and `added` is 65530, so the next run finds 5
    // again.
    plan.link.added[slot] = static_cast<std::uint32_t>(target - std::min<std::uint64_t>(own[slot], target));
    new_added += plan.link.added[slot];
  }
  // The door counts each vote in the total as well, so the own part of the total
  // is the fresh total less what plbnet had added.
  const std::int64_t total = std::int64_t{fresh.total_votes} - old_added + new_added;
  r.total_votes = static_cast<std::uint16_t>(std::clamp<std::int64_t>(total, 0, k_u16_max));
  if (q.withdrawn && accept_withdrawal) r.deleted = 1;
  // Compares the record alone. The link can differ even when this is false, for instance by a slot
  // the door appended since.
  plan.changed = !(r == fresh);
  return plan;
}

QuestionRecord new_record(const NetQuestion& q) {
  QuestionRecord r;
  set_text(r.question, q.question);
  int n = 0;
  for (const auto& text : q.arrivals) {
    if (n >= MAX_ANSWERS) break;
    set_text(r.answers[static_cast<std::size_t>(n)], text);
    ++n;
  }
  r.answer_count = static_cast<std::int16_t>(n);
  r.allow_add = q.allow_add ? 1 : 0;
  r.anonymous = q.anonymous ? 1 : 0;
  if (q.anonymous) {
    set_text(r.author, "Anonymous");
    set_text(r.real_author, "at " + q.origin);
  } else {
    set_text(r.author, q.author);
  }
  return r;
}

Link new_link(const NetQuestion& q, int record_number, const QuestionRecord& record) {
  Link link;
  link.record = record_number;
  link.id = q.id;
  link.question = std::string(text_of(record.question));
  for (int i = 0; i < record.safe_answer_count(); ++i) {
    link.slots.emplace_back(text_of(record.answers[static_cast<std::size_t>(i)]));
  }
  link.added.assign(link.slots.size(), 0);
  return link;
}

NetQuestion local_question(const std::string& id, const std::string& own_key, const QuestionRecord& record) {
  NetQuestion q;
  q.id = id;
  q.origin = own_key;
  q.question = clean_cp437(text_of(record.question), k_question_text_length);
  q.anonymous = record.anonymous != 0;
  // The real author stays on this board: only the author field travels.
  q.author = q.anonymous ? std::string("Anonymous") : clean_cp437(text_of(record.author), k_name_length);
  q.allow_add = record.allow_add != 0;
  return q;
}

BoardState own_state(const NetQuestion& q, const std::string& own_key, std::vector<AnswerCount> answers,
                     std::uint64_t sequence) {
  BoardState s;
  s.question_id = q.id;
  s.board = own_key;
  s.sequence = sequence;
  // Only the origin can withdraw a question, so another board does not pass the mark on as its
  // own.
  s.withdrawn = q.withdrawn && q.origin == own_key;
  s.question = q.question;
  s.author = q.anonymous ? std::string("Anonymous") : q.author;
  s.anonymous = q.anonymous;
  s.allow_add = q.allow_add;
  s.answers = std::move(answers);
  return s;
}

RecordImage image_of(const QuestionRecord& record) {
  RecordImage image;
  image.answer_count = record.answer_count;
  image.total_votes = record.total_votes;
  for (int i = 0; i < record.safe_answer_count(); ++i) image.votes.push_back(record.votes[static_cast<std::size_t>(i)]);
  return image;
}

std::optional<Link> resolve_pending(const PendingChange& change, const std::optional<QuestionRecord>& now) {
  if (!now) return std::nullopt;
  const bool exact_after = record_matches(change.after, *now) && image_of(*now) == change.after_image;
  if (exact_after) return change.after;
  // An appended record has no earlier state, so there is no `before` to compare with.
  if (!change.appended) {
    const bool exact_before = record_matches(change.before, *now) && image_of(*now) == change.before_image;
    if (exact_before) return change.before;
  }
  // If a slot goes from 5 to 8 votes, a record showing 6 fits only `before`, while 9 fits both and
  // counts as done.
  const bool after_fits = fits(*now, change.after_image, change.after);
  const bool before_fits = !change.appended && fits(*now, change.before_image, change.before);
  if (after_fits) return change.after;
  if (before_fits) return change.before;
  return std::nullopt;
}

}  // namespace plebix::net
