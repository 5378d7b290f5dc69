// Descriptors 0, 1 and 2 as a started program must find them.
//
// A host may start the door with standard output (or input, or error) closed.
// The next file opened would then take that number: the activity log would become
// descriptor 1 and the caller's whole screen would go into it. So before anything
// else is opened, every closed one of the three is opened on /dev/null. plbcfg
// does the same before it opens its file.
#pragma once

namespace plebix::kit {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. False when
// one of them cannot be had; the program must then end before it opens anything.
[[nodiscard]] bool ensure_standard_descriptors();

}  // namespace plebix::kit
