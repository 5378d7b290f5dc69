// The export's output file, replaced whole or not at all: the bytes go into a
// temporary file beside the target, which is renamed over the target only when
// everything was written and flushed. A run that fails or is killed leaves the
// old export as it was, and no temporary file behind (but after SIGKILL).
#pragma once

#include <string>
#include <string_view>

namespace plebix::exporter {

// Writes `bytes` to `target` that way. The new file gets the old one's
// permissions, or 0666 less the umask when there was none. Returns 0, or the
// errno of the failure.
[[nodiscard]] int replace_file(const std::string& target, std::string_view bytes);

// Removes the temporary file being written now, if any. Safe in a signal handler.
void discard_pending_temp_file() noexcept;

}  // namespace plebix::exporter
