// The signals a BBS host sends a door, turned into flags that the kit's
// housekeeping reads. The handlers do nothing else, so no work happens inside a
// signal handler; the session then ends through its normal exit path.
#pragma once

namespace plebix::kit {

// Installs handlers for SIGHUP, SIGTERM and SIGINT and ignores SIGPIPE (a write to
// a closed pipe then fails with EPIPE). The handlers do not restart interrupted
// calls, so a blocked poll() or write() returns early with EINTR. Idempotent.
void install_signal_handlers();

// SIGHUP arrived: the caller hung up.
bool hang_up_signalled();
// SIGTERM or SIGINT arrived: the host wants the door to end.
bool stop_signalled();
// Either of the above.
inline bool end_signalled() { return hang_up_signalled() || stop_signalled(); }

}  // namespace plebix::kit
