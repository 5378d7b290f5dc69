/*
 * Brings the records of the question file, and the links that tie them to network questions, in
 * step with the network state. sync_records settles what an earlier run left pending, drops links
 * that no longer fit, works out every change and only then writes. state is only read; links is
 * the caller's and changes as the steps succeed, while the report carries counts, log lines and
 * the failure. Records are touched only after the link file holds the planned changes, so the
 * order of these steps must stay.
 */
#include "net/record_sync.h"

#include <algorithm>
#include <cerrno>
#include <map>

#include "door/polls/record_io.h"
#include "net/net_files.h"

namespace plebix::net {

namespace {

using Clock = std::chrono::steady_clock;

// A number outside the file gives nullopt, which the callers treat like a record that is gone.
std::optional<QuestionRecord> read_at(const SharedFile& file, int number) {
  if (number < 0) return std::nullopt;
  if (static_cast<std::size_t>(number) >= question_record_count(file)) return std::nullopt;
  return read_question_record(file, static_cast<std::size_t>(number));
}

void put_link(LinkState& links, const Link& link) {
  auto same = std::find_if(links.links.begin(), links.links.end(), [&](const Link& l) { return l.record == link.record; });
  if (same != links.links.end()) {
    *same = link;
  } else {
    links.links.push_back(link);
  }
}

}  // namespace

std::string question_file_path(const std::string& door_dir) { return in_dir(door_dir, "PLB31.QST"); }

SyncReport sync_records(NetState& state, LinkState& links, const SyncOptions& o) {
  SyncReport report;
  const std::string path = question_file_path(o.door_dir);
  // Matters only when the file is missing: a live question from another board without a link is a
  // reason to create it.
  const bool need_new = std::any_of(state.questions.begin(), state.questions.end(), [&](const auto& entry) {
    const NetQuestion& q = entry.second;
    return q.origin != o.own_key && !q.withdrawn &&
           std::none_of(links.links.begin(), links.links.end(), [&](const Link& l) { return l.id == q.id; });
  });

  SharedOpen file = open_shared_file_with(path.c_str(), "r+b", {}, *o.clock, o.wait);
  if (!file && file.error() == SharedOpenError::NotFound) {
    if (!need_new && links.links.empty() && links.pending.empty()) return report;
    // No question was ever added here: the file is made as the door makes it.
    file = open_shared_file_with(path.c_str(), "a+b", {}, *o.clock, o.wait);
  }
  if (!file) {
    report.failure = file.error() == SharedOpenError::Busy ? SyncReport::Failure::QuestionFileHeld
                                                           : SyncReport::Failure::QuestionFileUnusable;
    report.sys_errno = file.sys_errno();
    return report;
  }
  const auto start = Clock::now();
  // A stream opened for append writes at the end wherever it is positioned, so a record can be
  // rewritten only in ReadWrite mode.
  const bool in_place = file->mode() == SharedMode::ReadWrite;

  // A change cut short: each record decides which link fits it.
  for (const PendingChange& c : links.pending) {
    const auto now = read_at(*file, c.record);
    const auto fitting = resolve_pending(c, now);
    // All links of that record go first, so the fitting one replaces them; if none fits, the
    // record is left without a link.
    links.links.erase(std::remove_if(links.links.begin(), links.links.end(),
                                     [&](const Link& l) { return l.record == c.record; }),
                      links.links.end());
    if (fitting) links.links.push_back(*fitting);
    ++report.resolved;
  }
  // Kept because the list is cleared next: even with no new change, the link file must be saved
  // once more to drop the settled entries.
  const bool had_pending = !links.pending.empty();
  links.pending.clear();

  // Links whose record is another question now (the poll files were reset).
  std::vector<Link> kept;
  bool dropped = false;
  for (const Link& link : links.links) {
    const auto record = read_at(*file, link.record);
    // The contains test also lets at(link.id) below find its entry rather than throw.
    if (!record || !record_matches(link, *record) || !state.questions.contains(link.id)) {
      report.log.push_back("record " + std::to_string(link.record) + " no longer holds question " + link.id +
                           "; it is left alone");
      dropped = true;
      continue;
    }
    kept.push_back(link);
  }
  links.links = std::move(kept);

  // Every change, worked out on fresh records.
  std::vector<PendingChange> changes;
  std::vector<QuestionRecord> writes;
  for (const Link& link : links.links) {
    const auto record = read_at(*file, link.record);
    // A record marked deleted is not planned again, but its link stays, so the loop over new
    // questions does not add that question a second time.
    if (!record || record->deleted != 0) continue;
    const NetQuestion& q = state.questions.at(link.id);
    const Plan plan = plan_record(q, link, *record, o.accept_withdrawals);
    // A link can change while its record does not; that still goes through the journal and the
    // write.
    if (!plan.changed && plan.link == link) continue;
    if (q.withdrawn && plan.record.deleted != 0) {
      report.log.push_back("question " + q.id + " (record " + std::to_string(link.record) +
                           ") was withdrawn by its origin and is deleted here");
    }
    // changes and writes run in step: entry i of both is the same record. The links and images
    // from before and after give resolve_pending both sides to compare if the write is cut short.
    changes.push_back({link.record, false, link, image_of(*record), plan.link, image_of(plan.record)});
    writes.push_back(plan.record);
  }
  // The number the next new record will get. With 12 records, two new questions plan 12 and 13,
  // and the appends below must run in that order.
  std::size_t count = question_record_count(*file);
  for (const auto& entry : state.questions) {
    const NetQuestion& q = entry.second;
    if (q.origin == o.own_key || q.withdrawn) continue;
    const bool linked = std::any_of(links.links.begin(), links.links.end(), [&](const Link& l) { return l.id == q.id; });
    if (linked || q.arrivals.empty() || q.question.empty()) continue;
    if (count >= static_cast<std::size_t>(MAX_QUESTIONS)) {
      ++report.waiting;
      continue;
    }
    const QuestionRecord fresh = new_record(q);
    const Link link = new_link(q, static_cast<int>(count), fresh);
    const Plan plan = plan_record(q, link, fresh, o.accept_withdrawals);
    changes.push_back({static_cast<int>(count), true, {}, {}, plan.link, image_of(plan.record)});
    writes.push_back(plan.record);
    ++count;
  }
  if (report.waiting > 0) {
    report.log.push_back("the question file holds 700 records: " + std::to_string(report.waiting) +
                         " network question(s) wait for a free record");
  }

  if (changes.empty()) {
    if (had_pending || dropped) {
      if (const int error = save_links(o.door_dir, links); error != 0) {
        report.failure = SyncReport::Failure::LinkFileUnwritable;
        report.sys_errno = error;
      }
    }
    report.held = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    return report;
  }

  // The journal first: a kill from here on is resolved by the next run.
  LinkState journal = links;
  journal.pending = changes;
  if (const int error = save_links(o.door_dir, journal); error != 0) {
    report.failure = SyncReport::Failure::LinkFileUnwritable;
    report.sys_errno = error;
    return report;
  }
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const PendingChange& c = changes[i];
    bool ok = false;
    if (c.appended) {
      const auto number = append_question_record(*file, writes[i]);
      // A record that lands at another number than the journal names counts as a failure.
      ok = number && *number == static_cast<std::size_t>(c.record);
      if (ok) ++report.appended;
    } else if (in_place) {
      ok = write_question_record(*file, static_cast<std::size_t>(c.record), writes[i]);
      if (ok) ++report.changed;
    }
    if (!ok) {
      // The journal stays; the next run resolves what was written.
      report.failure = SyncReport::Failure::QuestionFileUnusable;
      report.sys_errno = errno != 0 ? errno : EIO;
      report.held = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
      return report;
    }
    put_link(links, c.after);
  }
  // links has had no pending entries since they were cleared above, so this save replaces the
  // journal with the finished links.
  if (const int error = save_links(o.door_dir, links); error != 0) {
    report.failure = SyncReport::Failure::LinkFileUnwritable;
    report.sys_errno = error;
  }
  report.held = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  return report;
}

}  // namespace plebix::net
