// libFuzzer target: the caller's key reading (Enter forms, NUL + scan code keys,
// escape sequences). Bytes with the high bit of a control byte set mark where the
// reader's wait runs out. No NUL may come out as a key, the output queue must
// never overflow, and nothing may stay pending after an expiry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "door/text/caller_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using plebix::text::CallerKeys;
  using plebix::text::KeyName;
  CallerKeys keys;
  std::size_t taken = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // 0x9B..0x9F (rare in real input) stand for "the wait ran out here".
    if (data[i] >= 0x9B && data[i] <= 0x9F) {
      keys.expire();
      if (keys.pending()) std::abort();
    } else {
      keys.feed(data[i]);
    }
    while (auto key = keys.next()) {
      if (key->name == KeyName::Char && key->byte == 0 && !key->alt) std::abort();
      ++taken;
    }
  }
  keys.expire();
  while (keys.next()) ++taken;
  if (keys.pending()) std::abort();
  if (taken > size + 1) std::abort();
  return 0;
}
