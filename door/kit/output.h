// Kit-internal view of the output layer (the operations themselves are in door.h).
#pragma once

#include "door/kit/repaint.h"

namespace plebix::kit {

// The encoding the caller gets now: AVATAR if the caller has it, else ANSI, else plain.
[[nodiscard]] Wire caller_wire();

// The status-line page last chosen with door_set_statusline (0-8, 8 = none); 0 at
// start-up. The sysop's console reads it.
[[nodiscard]] int kit_statusline_page();

}  // namespace plebix::kit
