// The door's bytes onto the caller's line without ever holding up the session:
// the line is waited for in bounded steps that run the kit's housekeeping, so
// that signals, the time limit, the inactivity timeout and the sysop's keys
// still act while a caller does not read.
#pragma once

#include <cstdint>
#include <span>

#include "door/kit/clock.h"

namespace plebix::kit {

// Hands `bytes` to the caller's line and waits until the line has taken them
// all, running door_kernel at least every 250 ms meanwhile. A line that takes
// nothing for the output timeout (DoorControl::output_timeout_seconds; at most
// k_exit_output_patience once door_exit runs) is a lost carrier: the log says
// so and the session ends with exit code 1. Bytes sent while an earlier send
// waits (the housekeeping's own texts) go in line behind its bytes, never in
// between them, and that wait writes them. For a UTF-8 caller the bytes go
// through the kit's Utf8Encoder first. False once the line is gone.
bool kit_line_send(std::span<const std::uint8_t> bytes);

// The session's end: writes what still waits while the line takes it, and
// gives up once it has taken nothing for k_exit_output_patience. Waits for
// nothing after a hang-up or stop signal, or on a line that is gone.
void kit_line_finish_output();

inline constexpr Ms k_exit_output_patience{2000};

}  // namespace plebix::kit
