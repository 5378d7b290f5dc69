// Descriptors 0, 1 and 2 as a started program must find them: a closed standard
// output would otherwise be taken by the configuration file being written, and
// the dialogue's screens would go into it.
#pragma once

namespace plebix::config {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. False when
// one of them cannot be had.
[[nodiscard]] bool ensure_standard_descriptors();

}  // namespace plebix::config
