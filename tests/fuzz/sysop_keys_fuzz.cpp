// The sysop's keyboard as the console or a monitor's socket hands it over: bytes
// into commands and the door's own keys.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "door/kit/sysop/sysop_keys.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plebix::kit;
  SysopKeyReader reader;
  TimePoint now{};
  std::size_t door_bytes = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // A byte 0xFE steps the clock past every patience instead of being typed, so
    // that the prefix and escape timeouts are reached as well.
    if (data[i] == 0xFE) {
      now += k_sysop_prefix_patience;
      if (reader.pending()) reader.expire(now);
    } else {
      reader.feed(data[i], now);
    }
    while (auto event = reader.next()) {
      if (event->kind == SysopEvent::Kind::Key) {
        PLEBIX_FUZZ_CHECK(event->key.size() == 1);
        ++door_bytes;
      } else if (event->command == SysopCommand::StatusPage) {
        PLEBIX_FUZZ_CHECK(event->page >= 0 && event->page <= k_hidden_status_page);
      }
    }
  }
  reader.expire(now);
  while (auto event = reader.next()) {
    if (event->kind == SysopEvent::Kind::Key) ++door_bytes;
  }
  PLEBIX_FUZZ_CHECK(!reader.pending());
  PLEBIX_FUZZ_CHECK(door_bytes <= size);
  return 0;
}
