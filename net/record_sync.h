// Bringing the question file in step with what plbnet knows: the one step that
// changes poll records, and the only time plbnet holds the question file's lock
// for writing. Nothing is read or parsed from the network meanwhile.
//
// Inside one open of PLB31.QST (the door's lock, through the poll files'
// library, so a vote on a node waits for it and is then counted on the record
// as written): a change cut short last time is resolved from the records as
// they are; each link is checked against its record; every change is worked out
// on a fresh read, journalled in the link file (flushed to the disk), written,
// and the journal cleared.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "door/kit/clock.h"
#include "door/polls/shared_file.h"
#include "net/state_file.h"

namespace plebix::net {

struct SyncOptions {
  std::string door_dir;
  std::string own_key;
  bool accept_withdrawals = false;
  kit::Clock* clock = nullptr;
  kit::Ms wait = k_shared_open_timeout;
};

struct SyncReport {
  enum class Failure {
    None,
    QuestionFileHeld,      // a node held it past the wait
    QuestionFileUnusable,  // it could not be opened, read or written
    LinkFileUnwritable,    // the journal could not be written; no record changed
  } failure = Failure::None;
  int sys_errno = 0;
  std::size_t changed = 0;   // records rewritten
  std::size_t appended = 0;  // network questions given a record
  std::size_t waiting = 0;   // network questions without a record: the file is full
  std::size_t resolved = 0;  // changes of a run cut short, resolved
  std::chrono::microseconds held{0};  // how long the question file was held
  std::vector<std::string> log;
};

[[nodiscard]] SyncReport sync_records(NetState& state, LinkState& links, const SyncOptions& options);

[[nodiscard]] std::string question_file_path(const std::string& door_dir);

}  // namespace plebix::net
