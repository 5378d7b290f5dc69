// Kit-internal view of the input operations (the operations themselves are in door.h).
#pragma once

#include <cstdint>
#include <optional>

#include "door/kit/clock.h"

namespace plebix::kit {

struct KeyPress {
  std::uint8_t byte;
  bool local;  // from the sysop's keyboard
};

// The next key within `patience`, the housekeeping running meanwhile, as
// door_get_key reads it (last_key_local set). nullopt when none came in time, or
// none can come any more.
std::optional<KeyPress> kit_wait_key(Ms patience);

}  // namespace plebix::kit
