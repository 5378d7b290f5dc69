/*
 * A new screen takes its starting state from the header's initializers.
 */
#include "door/kit/local_screen.h"

namespace plebix::kit {

LocalScreen::LocalScreen() = default;

}  // namespace plebix::kit
