// The start-up probe of the caller's terminal against whatever comes back
// (reports late, twice, cut, malformed, keys and UTF-8 mixed in), and then the
// caller's first prompt in the charset it found. The probe ends within its
// bounded wait, finds UTF-8 only where the bytes held a report of column 2,
// and the prompt's text stays within its length and range, as for any caller.
//
// Input: byte 0 how long the answer takes (4 ms a step), byte 1 bit 0 whether
// the telnet client told its size; the rest is what the caller's side sends,
// all at that moment, after which the caller hangs up.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "door/kit/line/charset_probe.h"
#include "door/text/key_decoder.h"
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
  if (size < 2) return 0;
  const kit::Ms delay(4 * data[0]);
  const bool told_size = (data[1] & 1) != 0;
  const std::string answer(reinterpret_cast<const char*>(data + 2), size - 2);

  test::ManualClock clock;
  kit::ScopedKit k;
  auto line = std::make_unique<test::ScriptedConnection>(clock);
  test::ScriptedConnection& far_end = *line;
  k->line = std::move(line);
  k->clock = &clock;
  k->started = true;
  k->session_start = k->last_kernel = k->last_input = clock.now();
  k->control.ansi = true;
  k->control.charset = text::CharsetSetting::Auto;
  std::snprintf(k->control.user_name, sizeof k->control.user_name, "%s", "Fuzz Caller");
  k->terminate = [](int code) { throw Ended{code}; };
  if (told_size) far_end.set_window_size(std::pair{80, 24});
  far_end.arrive(answer, clock.now() + delay);
  far_end.hang_up_when_drained();

  const kit::TimePoint start = clock.now();
  try {
    kit::kit_choose_caller_charset();
  } catch (const Ended& e) {
    PLEBIX_FUZZ_CHECK(e.code == kit::k_exit_carrier_lost);
    return 0;
  }
  PLEBIX_FUZZ_CHECK(clock.now() - start <= kit::k_probe_wait + kit::LineKeys::k_patience);
  if (k->caller_terminal.charset == text::Charset::Utf8) {
    // The bytes held a report of column 2, as the key decoder reads reports.
    text::KeyDecoder decoder;
    bool column_two = false;
    for (const char c : answer) {
      decoder.feed(static_cast<std::uint8_t>(c));
      while (auto key = decoder.next()) {
        column_two = column_two || (key->name == text::KeyName::CursorReport && key->column == 2);
      }
    }
    PLEBIX_FUZZ_CHECK(column_two);
  }
  PLEBIX_FUZZ_CHECK(k->line_keys.utf8() == (k->caller_terminal.charset == text::Charset::Utf8));

  char buffer[46];
  for (int call = 0; call < 32; ++call) {
    std::memset(buffer, 'Z', sizeof buffer);
    try {
      kit::door_input_str(buffer, 45, 32, 255);
    } catch (const Ended& e) {
      PLEBIX_FUZZ_CHECK(e.code == kit::k_exit_carrier_lost);
      return 0;
    }
    const std::size_t length = ::strnlen(buffer, sizeof buffer);
    PLEBIX_FUZZ_CHECK(length <= 45);
    for (std::size_t i = 0; i < length; ++i) {
      PLEBIX_FUZZ_CHECK(static_cast<unsigned char>(buffer[i]) >= 0x20);
    }
  }
  return 0;
}
