// door_input_str driven by a caller's keys: whatever the caller sends (control
// bytes, escape sequences cut anywhere, backspaces at the start, more than fits),
// the text stays within its length and its range of characters.
//
// Input: byte 0 the maximum length, byte 1 the lowest and byte 2 the highest
// accepted character, byte 3 the terminal (plain, ANSI, AVATAR); the rest are
// the keys, after which the caller hangs up.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted_connection.h"

namespace {

struct Ended {
  int code;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plebix;
  if (size < 4) return 0;
  const int max_length = data[0];
  const unsigned char lowest = data[1];
  const unsigned char highest = data[2];
  const int terminal = data[3] % 3;

  // A session as the in-process tests set it up: started, on a scripted line.
  test::ManualClock clock;
  kit::ScopedKit k;
  auto line = std::make_unique<test::ScriptedConnection>(clock);
  test::ScriptedConnection& keys = *line;
  k->line = std::move(line);
  k->clock = &clock;
  k->started = true;
  k->session_start = k->last_kernel = k->last_input = clock.now();
  k->control.ansi = terminal == 1;
  k->control.avatar = terminal == 2;
  k->screen.set_emulation(terminal == 2 ? kit::LocalScreen::Emulation::Avatar
                                        : kit::LocalScreen::Emulation::Ansi);
  std::snprintf(k->control.user_name, sizeof k->control.user_name, "%s", "Fuzz Caller");
  k->terminate = [](int code) { throw Ended{code}; };
  keys.type(std::string(reinterpret_cast<const char*>(data + 4), size - 4));
  keys.hang_up_when_drained();

  // Exactly the room the kit is told of, so that a byte past it is a finding.
  for (int call = 0; call < 64; ++call) {
    auto buffer = std::make_unique<char[]>(static_cast<std::size_t>(max_length) + 1);
    std::memset(buffer.get(), 'Z', static_cast<std::size_t>(max_length) + 1);
    try {
      kit::door_input_str(buffer.get(), max_length, lowest, highest);
    } catch (const Ended& e) {
      PLEBIX_FUZZ_CHECK(e.code == kit::k_exit_carrier_lost);
      return 0;
    }
    const std::size_t length = ::strnlen(buffer.get(), static_cast<std::size_t>(max_length) + 1);
    PLEBIX_FUZZ_CHECK(length <= static_cast<std::size_t>(max_length));
    for (std::size_t i = 0; i < length; ++i) {
      const auto c = static_cast<unsigned char>(buffer[i]);
      PLEBIX_FUZZ_CHECK(c >= 0x20 && c >= lowest && c <= highest);
    }
    if (keys.pending_input() == 0) break;
  }
  return 0;
}
