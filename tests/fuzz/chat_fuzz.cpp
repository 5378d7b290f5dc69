// The split-screen chat driven by both sides at once: whatever the caller and the
// sysop send (escape sequences cut anywhere, control bytes, words of any length,
// sysop commands), nothing is written past the word buffers, the session ends
// only as a sysop key or the caller's hang-up ends it, and once the chat is over
// the screen from before it is back exactly and the chat's hooks are gone.
//
// Input: byte 0 the terminal (ANSI or AVATAR); then pairs of bytes, the first
// saying whose key it is (bit 0: the sysop's) and how long after the one before
// it comes (bits 1-7, in milliseconds), the second the key. The sysop presses the
// chat key first, and Esc a second after the last key.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "door/kit/sysop/sysop.h"
#include "door/session/chat.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/fake_console.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted_connection.h"

namespace {

struct Ended {
  int code;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plebix;
  if (size < 1) return 0;
  const bool avatar = (data[0] & 1) != 0;

  test::ManualClock clock;
  kit::ScopedKit k;
  kit::kit_install_sysop();
  auto line = std::make_unique<test::ScriptedConnection>(clock);
  test::ScriptedConnection& caller = *line;  // never hangs up: 2 hours without a key
  k->line = std::move(line);
  auto console = std::make_unique<test::FakeConsole>(clock);
  test::FakeConsole& sysop = *console;
  k->console = std::move(console);
  k->clock = &clock;
  k->started = true;
  k->session_start = k->last_kernel = k->last_input = clock.now();
  k->control.ansi = !avatar;
  k->control.avatar = avatar;
  k->screen.set_emulation(avatar ? kit::LocalScreen::Emulation::Avatar : kit::LocalScreen::Emulation::Ansi);
  std::snprintf(k->control.user_name, sizeof k->control.user_name, "%s", "Fuzz Caller");
  std::snprintf(k->control.sysop_name, sizeof k->control.sysop_name, "%s", "Fuzz Sysop");
  k->control.before_chat_hook = split_screen_chat;
  // The chat-ended text the door gives the kit; the shell texts print nothing, so
  // that a shell outside the chat leaves the cursor alone too.
  static const char* const k_backspace = "\b";
  static const char* const k_nothing = "";
  k->control.chat_ended_text = k_backspace;
  k->control.shell_wait_text = k_nothing;
  k->control.shell_return_text = k_nothing;
  k->terminate = [](int code) { throw Ended{code}; };

  // A screen to come back to.
  kit::door_printf("%s", "`bright white`The `grey`screen `bright black`before the chat");
  kit::door_set_cursor(12, 30);
  const kit::LocalScreen before = k->screen;

  sysop.type("\x1b" "c", kit::Ms(10));
  long caller_at = 20;
  long sysop_at = 10;
  long now = 20;
  for (std::size_t i = 1; i + 1 < size; i += 2) {
    now += data[i] >> 1;
    const std::string key(1, static_cast<char>(data[i + 1]));
    if ((data[i] & 1) != 0) {
      sysop.type(key, kit::Ms(now - sysop_at));
      sysop_at = now;
    } else {
      caller.type(key, kit::Ms(now - caller_at));
      caller_at = now;
    }
  }
  sysop.type("\x1b", kit::Ms(now + 1000 - sysop_at));

  try {
    kit::door_sleep(kit::Ms(now + 2000));
  } catch (const Ended& e) {
    // Hang up, lock out and drop to BBS are sysop keys too.
    PLEBIX_FUZZ_CHECK(e.code == kit::k_exit_sysop_hang_up || e.code == kit::k_exit_drop_to_bbs ||
                      e.code == kit::k_exit_carrier_lost);
    return 0;
  }
  PLEBIX_FUZZ_CHECK(!k->control.chat_active);
  PLEBIX_FUZZ_CHECK(k->control.before_shell_hook == nullptr && k->control.after_shell_hook == nullptr);
  PLEBIX_FUZZ_CHECK(k->control.shell_wait_text == k_nothing && k->control.shell_return_text == k_nothing);
  PLEBIX_FUZZ_CHECK(k->screen.cells() == before.cells());
  PLEBIX_FUZZ_CHECK(k->screen.cursor_row() == before.cursor_row() && k->screen.cursor_col() == before.cursor_col());
  return 0;
}
