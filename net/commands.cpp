/*
 * Carries out plbnet's commands: sharing and withdrawing questions, exchanging their vote counts
 * with other boards through a message base, and printing where they stand. Each command runs
 * inside with_session, which takes the run lock and loads the state and the links before the step
 * starts. Export turns changed records into messages; import folds messages into the state and
 * then brings the records in step with it. Steps work on the Session in memory, so what they
 * change lasts only once it is saved, and the order of saving, posting and writing records decides
 * what a kill in between leaves behind.
 */
#include "net/commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "door/polls/record_io.h"
#include "door/polls/shared_file.h"
#include "door/text/cp437.h"
#include "net/clean_text.h"
#include "net/merge.h"
#include "net/message_base.h"
#include "net/net_files.h"
#include "net/record_sync.h"

namespace plebix::net {

namespace {

// ---- the log ----

void log_line(const Environment& env, const std::string& text) {
  // The log is opened and closed for each line, and one that cannot be opened is passed over, so
  // logging does not fail a command. The stamp is env.now, not the moment of writing.
  const std::string path = in_dir(env.config.door_dir, env.config.log_file);
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (f == nullptr) return;
  std::tm local{};
  ::localtime_r(&env.now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::fprintf(f, "%s %s\n", stamp, text.c_str());
  std::fclose(f);
}

// Tells standard error and the log, then returns the code it was given, so that a caller can
// report and leave in one statement.
int fail(const Environment& env, int code, const std::string& text) {
  std::fprintf(env.err, "plbnet: %s\n", text.c_str());
  log_line(env, text);
  return code;
}

// An errno of 0 is told as an I/O error, since a failure explained as "Success" would mislead.
std::string why(int e) { return std::strerror(e != 0 ? e : EIO); }

// ---- the session of one command: the run lock and plbnet's files ----

struct Session {
  // Lives as long as the Session, which with_session keeps until the step has returned, so it
  // covers the loading, the work and the saving alike.
  std::optional<RunLock> lock;
  NetState state;
  LinkState links;
};

// The lock comes first, since another run could otherwise rewrite the state and the links after
// they were loaded here. The question file is repaired last, but still before a step reads a
// record. Any code other than k_exit_done means that the error is reported already and the step
// must not run.
int open_session(Environment& env, Session& s) {
  int error = 0;
  s.lock = RunLock::take(env.config.door_dir, env.wait, error);
  if (!s.lock) {
    if (error == EBUSY) return fail(env, k_exit_own_files, "another plbnet still runs in " + env.config.door_dir);
    return fail(env, k_exit_own_files, "cannot take " + in_dir(env.config.door_dir, k_run_lock_name) + ": " + why(error));
  }
  if (const Loaded l = load_state(env.config.door_dir, s.state); !l.ok) return fail(env, k_exit_own_files, l.error);
  if (const Loaded l = load_links(env.config.door_dir, s.links); !l.ok) return fail(env, k_exit_own_files, l.error);
  // A power cut may have torn a node's last write of the question file: it is
  // completed from its journal before anything here reads a record.
  const std::string questions = question_file_path(env.config.door_dir);
  switch (repair_torn_write_of(questions.c_str(), {}, *env.clock)) {
    case RepairResult::Nothing:
      break;
    case RepairResult::Completed:
      log_line(env, "a torn write of " + questions + " was completed from its journal");
      break;
    case RepairResult::Failed:
      return fail(env, k_exit_poll_files, "cannot complete a torn write of " + questions + " from its journal");
  }
  return k_exit_done;
}

int save_state_or_fail(Environment& env, const Session& s) {
  if (const int error = save_state(env.config.door_dir, s.state); error != 0) {
    return fail(env, k_exit_own_files, "cannot write " + in_dir(env.config.door_dir, k_state_file_name) + ": " + why(error));
  }
  return k_exit_done;
}

std::string own_key(const Environment& env) { return key_of(env.config.address); }

// ---- the records, read-only ----

struct Records {
  // When ok is false, the failure has been reported and code is the exit code to return. An empty
  // list with ok true is a valid result.
  bool ok = true;
  int code = k_exit_done;
  std::vector<QuestionRecord> records;
};

// Reads all records in one go and decodes them after the file is closed, so that the nodes wait as
// little as possible. The index in the result is the record's number in the file, from 0; users
// see it one higher, so records[4] is question 5.
Records read_records(Environment& env) {
  Records r;
  const std::string path = question_file_path(env.config.door_dir);
  std::vector<std::uint8_t> bytes;
  {
    auto file = open_shared_file_with(path.c_str(), "rb", {}, *env.clock, env.wait);
    if (!file) {
      if (file.error() == SharedOpenError::NotFound) return r;  // no question yet
      r.ok = false;
      r.code = fail(env, k_exit_poll_files,
                    "cannot read " + path + ": " +
                        (file.error() == SharedOpenError::Busy ? std::string("held by a node past the wait")
                                                               : why(file.sys_errno())));
      return r;
    }
    // Records beyond MAX_QUESTIONS are left unread, which also bounds the buffer whatever the size
    // of the file.
    const std::size_t count = std::min<std::size_t>(question_record_count(*file), MAX_QUESTIONS);
    bytes.resize(count * QuestionRecord::k_size);
    if (!bytes.empty() && !file->read_record(0, bytes)) {
      r.ok = false;
      r.code = fail(env, k_exit_poll_files, "cannot read " + path + ": " + why(errno));
      return r;
    }
  }  // closed: the nodes go on
  for (std::size_t at = 0; at < bytes.size(); at += QuestionRecord::k_size) {
    QuestionBytes image{};
    std::memcpy(image.data(), bytes.data() + at, image.size());
    r.records.push_back(decode(image));
  }
  return r;
}

// Null when the record is not shared. The pointer goes into the links vector, so it must not be
// used after a link has been added.
const Link* link_of_record(const LinkState& links, int record) {
  for (const auto& l : links.links) {
    if (l.record == record) return &l;
  }
  return nullptr;
}

const Link* link_of_question(const LinkState& links, const std::string& id) {
  for (const auto& l : links.links) {
    if (l.id == id) return &l;
  }
  return nullptr;
}

// The first serial is the time of the run and each later one is one higher: 1700000000, then
// 1700000001. The counter moves in memory only, so the state has to be saved before a message with
// the serial goes out, or the next run would hand out the same one again.
std::uint32_t take_serial(NetState& state, std::time_t now) {
  if (state.next_serial == 0) state.next_serial = static_cast<std::uint32_t>(now);
  return state.next_serial++;
}

// Enters the question and its link in memory; the caller has to save both files. The number is the
// record's index from 0, hence the 1 added in the log. The question's text is cleaned first, so
// that control bytes in a record do not reach the log.
void share_record(Environment& env, Session& s, int number, const QuestionRecord& record) {
  const std::uint32_t serial = take_serial(s.state, env.now);
  const std::string id = format_msgid(env.config.address, serial);
  s.state.questions[id] = local_question(id, own_key(env), record);
  s.links.links.push_back(new_link(s.state.questions[id], number, record));
  log_line(env, "question " + std::to_string(number + 1) + " is shared as " + id + ": " +
                    clean_cp437(text_of(record.question), k_question_text_length));
}

int utc_offset_minutes(std::time_t now) {
  std::tm local{};
  ::localtime_r(&now, &local);
  // tm_gmtoff counts seconds east of UTC: 19800 gives 330 minutes for UTC+5:30, and zones to the
  // west come out negative.
  return static_cast<int>(local.tm_gmtoff / 60);
}

// ---- export ----

int do_export(Environment& env, Session& s) {
  // Works in three stages: links new questions, plans a message for each question with news, then
  // posts the plan. The records are read once, so a vote cast meanwhile waits for the next export.
  Records records = read_records(env);
  if (!records.ok) return records.code;
  const std::string me = own_key(env);
  const auto count = static_cast<int>(records.records.size());

  // Share New: from the first run on, every question added here.
  bool shared = false;
  if (!s.state.share_from) {
    // With 12 records on the first export the mark is 12, so questions 1 to 12 are not shared by
    // themselves and question 13 is the first that can be. It is set in any share mode, so a later
    // change to New also covers what was added in between.
    s.state.share_from = static_cast<std::uint32_t>(count);
    shared = true;  // the state is to be kept
  }
  if (env.config.share == ShareMode::New) {
    for (int n = static_cast<int>(*s.state.share_from); n < count; ++n) {
      const QuestionRecord& r = records.records[static_cast<std::size_t>(n)];
      // The mark does not move on, so a question skipped here for want of answers is looked at
      // again by each later export.
      if (r.deleted != 0 || link_of_record(s.links, n) != nullptr || r.answer_count <= 0) continue;
      share_record(env, s, n, r);
      shared = true;
    }
  }
  if (shared) {
    if (const int error = save_links(env.config.door_dir, s.links); error != 0) {
      return fail(env, k_exit_own_files, "cannot write " + in_dir(env.config.door_dir, k_link_file_name) + ": " + why(error));
    }
  }

  // Each question whose own state changed: a new sequence, planned and kept
  // before its message is written, confirmed after.
  struct Planned {
    std::string id;
    BoardState state;
    std::uint32_t serial;
  };
  std::vector<Planned> planned;
  for (const Link& link : s.links.links) {
    // The file may have become shorter than the link remembers, so the index is checked before the
    // record is touched.
    if (link.record >= count || !s.state.questions.contains(link.id)) continue;
    const QuestionRecord& r = records.records[static_cast<std::size_t>(link.record)];
    if (!record_matches(link, r)) continue;  // the next import unlinks it
    NetQuestion& q = s.state.questions.at(link.id);
    // Only the board that asked a question announces its withdrawal, and only until one such
    // message has been posted.
    const bool withdrawal = q.withdrawn && q.origin == me && !q.own_withdrawal_sent;
    // command_withdraw also sets the deleted flag, so a pending withdrawal has to pass this test;
    // any other deleted record sends nothing.
    if (r.deleted != 0 && !withdrawal) continue;  // a local deletion stays local
    if (q.withdrawn && !withdrawal) continue;
    auto own = own_answers(link, r);
    // Equal counts are skipped only when their message was confirmed. After a failed post or a
    // kill own_confirmed is still false, and the same counts go out again under a higher sequence.
    // A withdrawal goes out even when no vote has changed.
    if (!withdrawal && q.own_confirmed && q.own_sequence > 0 && own == q.own_sent) continue;
    // A question from the network that nobody here has voted on nor added to
    // has nothing to tell yet.
    if (q.origin != me && q.own_sequence == 0 && std::all_of(own.begin(), own.end(), [&](const AnswerCount& a) {
          return a.votes == 0 && std::any_of(q.arrivals.begin(), q.arrivals.end(),
                                             [&](const std::string& t) { return same_answer(t, a.text); });
        })) {
      continue;
    }
    // Suppose sequence 4 was confirmed and a vote comes in: 5 is planned and kept as unconfirmed.
    // If its post fails, the next export sends 6, so a number that may have gone out is not used
    // for other counts.
    ++q.own_sequence;
    q.own_sent = own;
    q.own_confirmed = false;
    // The first message of a local question has the question's own id as MSGID.
    const auto id = parse_msgid(q.id);
    // That serial was taken when the question was shared, so no new one is drawn here.
    const bool first = q.origin == me && q.own_sequence == 1 && id;
    const std::uint32_t serial = first ? id->second : take_serial(s.state, env.now);
    // own is moved away here, so the copy in own_sent has to be made before this line.
    planned.push_back({q.id, own_state(q, me, std::move(own), q.own_sequence), serial});
  }
  // Without a plan the message base is not even opened; the state is written only when sharing
  // changed it.
  if (planned.empty()) {
    if (shared) return save_state_or_fail(env, s);
    return k_exit_done;
  }
  // Sequences and serials are on disk before the first post. A kill during the posting can
  // therefore cause a state to be sent again, but not a number to be used twice.
  if (const int code = save_state_or_fail(env, s); code != k_exit_done) return code;

  auto base = open_message_base(env.config);
  std::size_t written = 0;
  for (const Planned& p : planned) {
    ComposeContext c;
    c.address = env.config.address;
    c.board_name = env.config.board_name;
    c.serial = p.serial;
    c.charset = env.config.charset;
    c.utc_offset_minutes = utc_offset_minutes(env.now);
    PostedMessage m{compose_message(p.state, c), env.config.address, env.now};
    // The first failure ends the posting. The state is saved on the way out, so messages already
    // written stay confirmed and only the others are planned again.
    if (const int error = base->post(m); error != 0) {
      (void)save_state_or_fail(env, s);
      return fail(env, k_exit_area, "cannot write to the message base " + env.config.area_path + ": " + why(error) +
                                        " (" + std::to_string(written) + " of " + std::to_string(planned.size()) +
                                        " messages written; the rest go next time)");
    }
    NetQuestion& q = s.state.questions.at(p.id);
    q.own_confirmed = true;
    // From here on the question counts as withdrawn and told, and later exports pass it over.
    if (p.state.withdrawn) q.own_withdrawal_sent = true;
    ++written;
  }
  log_line(env, "export: " + std::to_string(written) + " message(s) written to " + env.config.area_path);
  return save_state_or_fail(env, s);
}

// ---- import ----

int do_import(Environment& env, Session& s) {
  const std::string me = own_key(env);
  // Message numbers mean something only within one message base, so another area path starts again
  // from 0.
  const std::uint64_t after = s.state.area == env.config.area_path ? s.state.area_mark : 0;
  std::size_t taken = 0, stale = 0, refused = 0, malformed = 0, own = 0, other = 0;
  auto base = open_message_base(env.config);
  // Every message handed to the callback raises exactly one of the six counters, which the summary
  // line reports at the end. The tests go from cheap to specific: our own copies, foreign texts
  // and malformed ones leave before a board or a question is looked up.
  const ReadSummary summary = base->read_after(after, [&](const BaseMessage& m) {
    if (m.local) {
      ++own;
      return;
    }
    const ReadResult r = read_message(m.text, m.kludges);
    if (r.kind == ReadResult::Kind::NotOurs) {
      ++other;
      return;
    }
    if (r.kind == ReadResult::Kind::Malformed) {
      ++malformed;
      log_line(env, "message " + std::to_string(m.number) + " passed over: " + r.error);
      return;
    }
    const BoardState& st = r.state;
    if (st.board == me) {  // our own, back from the network
      ++own;
      return;
    }
    // The id begins with the address of the board that asked, up to the first blank: "2:999/1
    // 0000abcd" gives 2:999/1.
    const std::string origin = st.question_id.substr(0, st.question_id.find(' '));
    // Both the sender and the origin have to be accepted, so an accepted board cannot bring in a
    // question asked by one that is not.
    if (!env.config.accepts(st.board) || !env.config.accepts(origin)) {
      ++refused;
      log_line(env, "message " + std::to_string(m.number) + " from " + st.board + " passed over: " +
                        (env.config.accepts(st.board) ? "its question's origin " + origin : "the board") +
                        " is not in AcceptFrom");
      return;
    }
    auto found = s.state.questions.find(st.question_id);
    if (found == s.state.questions.end()) {
      if (origin == me) {
        // A question of this board that this board does not know: refused.
        ++refused;
        log_line(env, "message " + std::to_string(m.number) + " passed over: it names question " + st.question_id +
                          " of this board, which this board never asked");
        return;
      }
      // The state of any accepted board is enough to learn a question; the origin's own message
      // need not arrive first.
      found = s.state.questions.emplace(st.question_id, question_from(st)).first;
      log_line(env, "new question " + st.question_id + " from " + st.board + ": " + st.question);
    }
    // Remembered before accept_state can change the flag, so that a withdrawal is logged when it
    // happens and not for each later message about it.
    const bool was_withdrawn = found->second.withdrawn;
    const auto serial = parse_msgid(r.msgid);
    if (accept_state(found->second, st, serial ? serial->second : 0) == Accepted::Newer) {
      ++taken;
      if (!was_withdrawn && found->second.withdrawn) {
        log_line(env, "question " + st.question_id + " was withdrawn by its origin" +
                          (env.config.accept_withdrawals ? "" : "; it stays here (AcceptWithdrawals No)"));
      }
    } else {
      ++stale;
    }
  });
  for (const auto& note : summary.notes) log_line(env, note);
  // Leaves before the mark moves and before the state is saved, so the next run reads the same
  // messages again.
  if (summary.sys_errno != 0) {
    return fail(env, k_exit_area, "cannot read the message base " + env.config.area_path + ": " + why(summary.sys_errno));
  }
  s.state.area = env.config.area_path;
  s.state.area_mark = summary.highest;
  // What was read is kept before any record changes: a kill from here on reads
  // nothing twice, and the records are brought in step by the next run.
  if (const int code = save_state_or_fail(env, s); code != k_exit_done) return code;

  SyncOptions o;
  o.door_dir = env.config.door_dir;
  o.own_key = me;
  o.accept_withdrawals = env.config.accept_withdrawals;
  o.clock = env.clock;
  o.wait = env.wait;
  // Runs even when no message came, and over the whole state rather than the news, so records that
  // an earlier run could not change are caught up here.
  const SyncReport report = sync_records(s.state, s.links, o);
  for (const auto& line : report.log) log_line(env, line);
  log_line(env, "import: " + std::to_string(summary.messages) + " message(s) read: " + std::to_string(taken) +
                    " new state(s), " + std::to_string(stale) + " already known, " + std::to_string(own) +
                    " of this board's own, " + std::to_string(other) + " other message(s), " +
                    std::to_string(malformed) + " malformed, " + std::to_string(refused) + " refused; " +
                    std::to_string(report.changed) +
                    " record(s) changed, " + std::to_string(report.appended) + " added; question file held " +
                    std::to_string(report.held.count()) + " us");
  // The two failures of the question file share k_exit_poll_files, which command_run lets pass to
  // the export; a link file that cannot be written ends the run.
  switch (report.failure) {
    case SyncReport::Failure::None:
      return k_exit_done;
    case SyncReport::Failure::QuestionFileHeld:
      return fail(env, k_exit_poll_files, "the question file stayed held by a node; the records are brought in step next time");
    case SyncReport::Failure::QuestionFileUnusable:
      return fail(env, k_exit_poll_files, "cannot change " + question_file_path(env.config.door_dir) + ": " + why(report.sys_errno));
    case SyncReport::Failure::LinkFileUnwritable:
      return fail(env, k_exit_own_files, "cannot write " + in_dir(env.config.door_dir, k_link_file_name) + ": " + why(report.sys_errno));
  }
  return k_exit_done;
}

// ---- status ----

// One piece of the status, laid out in the records' CP437 (so that the columns
// count characters) and written in UTF-8 where the sysop's terminal reads that.
// `format` is always one of the texts below; the records' texts are arguments.
[[gnu::format(printf, 2, 3)]] void status_print(const Environment& env, const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length the whole text would have had, so it is capped at what the buffer
  // holds: a text of 1500 bytes is cut to 1023.
  const std::string_view laid_out(buffer, std::min(static_cast<std::size_t>(n), sizeof buffer - 1));
  if (!env.utf8_out) {
    std::fwrite(laid_out.data(), 1, laid_out.size(), env.out);
    return;
  }
  std::string utf8;
  for (const char c : laid_out) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      utf8 += text::cp437_to_utf8(byte);
    }
  }
  std::fwrite(utf8.data(), 1, utf8.size(), env.out);
}

int do_status(Environment& env, Session& s) {
  // Goes through the questions of the state, not through the records, so a question without a
  // record here is listed too. Nothing is saved afterwards.
  Records records = read_records(env);
  if (!records.ok) return records.code;
  const std::string me = own_key(env);
  status_print(env, "%s (%s), message base %s\n", env.config.board_name.c_str(), full_form(env.config.address).c_str(),
               env.config.area_path.c_str());
  std::size_t shown = 0;
  for (const auto& [id, q] : s.state.questions) {
    const Link* link = link_of_question(s.links, id);
    const QuestionRecord* record = nullptr;
    // A record that no longer matches its link may hold another question, so it is treated like a
    // missing one and its votes are not shown.
    if (link && link->record < static_cast<int>(records.records.size()) &&
        record_matches(*link, records.records[static_cast<std::size_t>(link->record)])) {
      record = &records.records[static_cast<std::size_t>(link->record)];
    }
    ++shown;
    std::string where = record ? "question " + std::to_string(link->record + 1) : std::string("no record here");
    if (record && record->deleted) where += ", deleted here";
    if (!record && q.origin != me && !q.withdrawn) where += " (the question file is full: it waits for a free record)";
    status_print(env, "\n%s: %s\n  %s; asked on %s%s; %zu other board(s)%s\n", where.c_str(), q.question.c_str(),
                 id.c_str(), q.origin == me ? "this board" : q.origin.c_str(), q.anonymous ? " anonymously" : "",
                 q.boards.size(), q.withdrawn ? "; withdrawn by its origin" : "");
    // Runs parallel to q.arrivals: net[i] holds the votes of the answer arrivals[i].
    const auto net = network_votes(q);
    status_print(env, "  %-45s %7s %7s %7s\n", "answer", "local", "network", "shown");
    std::uint64_t local_total = 0, net_total = 0;
    // Marks the network answers already printed beside an own answer, so that the second loop does
    // not count them again.
    std::vector<bool> listed(q.arrivals.size(), false);
    if (record) {
      const auto own = own_answers(*link, *record);
      for (const auto& a : own) {
        std::uint64_t n = 0;
        for (std::size_t i = 0; i < q.arrivals.size(); ++i) {
          if (!listed[i] && same_answer(q.arrivals[i], a.text)) {
            n = net[i];
            listed[i] = true;
          }
        }
        // With 5 votes here and 7 from the network the row reads 5, 7 and 12.
        status_print(env, "  %-45s %7u %7llu %7llu\n", a.text.c_str(), a.votes, static_cast<unsigned long long>(n),
                     static_cast<unsigned long long>(a.votes + n));
        local_total += a.votes;
        net_total += n;
      }
    }
    // What remains are answers that no own answer matched, or all of them when there is no record.
    for (std::size_t i = 0; i < q.arrivals.size(); ++i) {
      if (listed[i]) continue;
      status_print(env, "  %-45s %7s %7llu %7s  (not on this board's record)\n", q.arrivals[i].c_str(), "-",
                   static_cast<unsigned long long>(net[i]), "-");
      net_total += net[i];
    }
    status_print(env, "  %-45s %7llu %7llu %7llu\n", "total", static_cast<unsigned long long>(local_total),
                 static_cast<unsigned long long>(net_total), static_cast<unsigned long long>(local_total + net_total));
  }
  if (shown == 0) status_print(env, "\nNo question is shared yet.\n");
  return k_exit_done;
}

// Loads the session, then runs the step with it. The step does not run when opening failed, and
// its result becomes the command's exit code.
template <typename Step>
int with_session(Environment& env, Step step) {
  Session s;
  if (const int code = open_session(env, s); code != k_exit_done) return code;
  return step(s);
}

}  // namespace

int command_export(Environment& env) {
  return with_session(env, [&](Session& s) { return do_export(env, s); });
}

int command_import(Environment& env) {
  return with_session(env, [&](Session& s) { return do_import(env, s); });
}

int command_run(Environment& env) {
  return with_session(env, [&](Session& s) {
    // Import goes first, in the same session, so the export already sees the records and the state
    // it changed, with no other run in between.
    const int imported = do_import(env, s);
    // A question file held by a node does not keep this board's news back.
    if (imported != k_exit_done && imported != k_exit_poll_files) return imported;
    const int exported = do_export(env, s);
    // A failed import decides the exit code even when the export went well, so the caller learns
    // that the records are not in step.
    return imported != k_exit_done ? imported : exported;
  });
}

int command_status(Environment& env) {
  return with_session(env, [&](Session& s) { return do_status(env, s); });
}

int command_share(Environment& env, int number) {
  return with_session(env, [&](Session& s) {
    Records records = read_records(env);
    if (!records.ok) return records.code;
    // Users count from 1, the records from 0; a number of 0 becomes -1 and is refused. The share
    // mode and its mark play no part here, so old questions can be shared by hand.
    const int n = number - 1;
    if (n < 0 || n >= static_cast<int>(records.records.size()) || records.records[static_cast<std::size_t>(n)].deleted) {
      return fail(env, k_exit_no_question, "there is no question " + std::to_string(number) + " here");
    }
    if (const Link* link = link_of_record(s.links, n)) {
      std::fprintf(env.out, "question %d is shared already, as %s\n", number, link->id.c_str());
      // Sharing twice is no error. The cast is needed because a lambda's return statements must
      // all have the same type, and the others give an int.
      return static_cast<int>(k_exit_done);
    }
    share_record(env, s, n, records.records[static_cast<std::size_t>(n)]);
    if (const int error = save_links(env.config.door_dir, s.links); error != 0) {
      return fail(env, k_exit_own_files, "cannot write " + in_dir(env.config.door_dir, k_link_file_name) + ": " + why(error));
    }
    if (const int code = save_state_or_fail(env, s); code != k_exit_done) return code;
    std::fprintf(env.out, "question %d is shared; plbnet export sends it\n", number);
    return static_cast<int>(k_exit_done);
  });
}

int command_withdraw(Environment& env, int number) {
  return with_session(env, [&](Session& s) {
    const Link* link = link_of_record(s.links, number - 1);
    if (!link || !s.state.questions.contains(link->id) || s.state.questions.at(link->id).origin != own_key(env)) {
      return fail(env, k_exit_no_question, "question " + std::to_string(number) + " is no shared question of this board");
    }
    NetQuestion& q = s.state.questions.at(link->id);
    q.withdrawn = true;
    // The withdrawal is kept before the record is touched. Should the deletion below fail, the
    // next export can still announce it, and the command can be given again.
    if (const int code = save_state_or_fail(env, s); code != k_exit_done) return code;
    // Deleted here as the door deletes: the flag, on a fresh read of the record.
    const std::string path = question_file_path(env.config.door_dir);
    auto file = open_shared_file_with(path.c_str(), "r+b", {}, *env.clock, env.wait);
    if (!file) return fail(env, k_exit_poll_files, "cannot open " + path + " to delete question " + std::to_string(number));
    auto record = read_question_record(*file, static_cast<std::size_t>(link->record));
    // Checked against the link on the open file, so that a record which meanwhile took another
    // question is not deleted in its place.
    if (!record || !record_matches(*link, *record)) {
      return fail(env, k_exit_poll_files, "cannot read question " + std::to_string(number));
    }
    record->deleted = 1;
    if (!write_question_record(*file, static_cast<std::size_t>(link->record), *record)) {
      return fail(env, k_exit_poll_files, "cannot write question " + std::to_string(number) + ": " + why(errno));
    }
    log_line(env, "question " + std::to_string(number) + " (" + q.id + ") withdrawn");
    std::fprintf(env.out, "question %d is withdrawn; plbnet export tells the other boards\n", number);
    return static_cast<int>(k_exit_done);
  });
}

}  // namespace plebix::net
