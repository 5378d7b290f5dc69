// The door's own open of a poll file. Kept apart from shared_file.cpp so that code
// and tests using open_shared_file_with do not need the kit's housekeeping.
#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "door/polls/shared_file.h"

namespace plebix {

SharedOpen open_shared_file(const char* name, const char* mode) {
  // The housekeeping keeps carrier loss, time limits and sysop keys served while
  // another node holds the file; it may end the session from inside the wait.
  // The kit's wait clock writes the door's output before each pause.
  return open_shared_file_with(
      name, mode, [] { kit::door_kernel(); }, kit::kit_wait_clock());
}

SharedPair open_shared_pair(const char* first_name, const char* first_mode,
                            const char* second_name, const char* second_mode) {
  return open_shared_pair_with(
      first_name, first_mode, second_name, second_mode, [] { kit::door_kernel(); },
      kit::kit_wait_clock());
}

}  // namespace plebix
