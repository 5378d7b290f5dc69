// The door's bytes onto the caller's line without ever holding up the session:
// queued while the door runs, written before it waits; the line is waited for
// in bounded steps that run the kit's housekeeping, so that signals, the time
// limit, the inactivity timeout and the sysop's keys still act while a caller
// does not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "door/kit/clock.h"

namespace plebix::kit {

// Queues `bytes` for the caller's line. The queue is written when the door next
// waits (kit_line_flush, from every wait of the kit), so that a burst of small
// outputs (a marquee's step) costs one write, and at once when it grows past
// k_line_queue_limit. Bytes sent while a flush waits for the line (the
// housekeeping's own texts) go in line behind its bytes, never in between them,
// and that wait writes them. For a UTF-8 caller the bytes go through the kit's
// Utf8Encoder first. False once the line is gone.
bool kit_line_send(std::span<const std::uint8_t> bytes);

// Writes what is queued and waits until the line has taken it all, running
// door_kernel at least every 250 ms meanwhile, and bringing the sysop's console
// up to date while the line keeps the door waiting. A line that takes nothing
// for the output timeout (DoorControl::output_timeout_seconds; at most
// k_exit_output_patience once door_exit runs) is a lost carrier: the log says
// so and the session ends with exit code 1. Inside another flush's wait it only
// hands the queue on. False once the line is gone.
bool kit_line_flush();

// The session's end: writes what still waits while the line takes it, and
// gives up once it has taken nothing for k_exit_output_patience. After a
// hang-up or stop signal, or on a line that is gone, it writes only what the
// line takes at once.
void kit_line_finish_output();

// Queued bytes beyond this are written without waiting for the door's next wait.
inline constexpr std::size_t k_line_queue_limit = 16 * 1024;
inline constexpr Ms k_exit_output_patience{2000};

}  // namespace plebix::kit
