// Keys from the sysop's console and the caller's line.
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "door/kit/input.h"
#include "door/kit/kit.h"
#include "door/kit/output.h"
#include "door/kit/session.h"
#include "door/kit/signals.h"
#include "door/text/key_decoder.h"
#include "door/text/characters.h"

namespace plebix::kit {

namespace {

using Key = KeyPress;

constexpr std::uint8_t k_del = 0x7F;

// A key that is already there: the sysop's first, then the caller's. A key of
// the caller's that the door does not read (see text::door_key_byte), or one typed
// while the sysop has the caller's keyboard off, still shows the caller is there.
std::optional<Key> key_now(Kit& k) {
  if (k.console) {
    if (auto b = kit_console_key(Ms(0))) return Key{*b, true};
  }
  Clock& clock = kit_clock();
  while (auto key = k.line_keys.next(k.line.get(), clock.now())) {
    k.last_input = clock.now();
    if (kit_caller_keyboard_off()) continue;
    if (auto b = text::door_key_byte(*key)) return Key{*b, false};
  }
  return std::nullopt;
}

// Waits at most `limit` for input, once what the door produced has gone out.
// With the real clock it blocks in poll() on both descriptors and leaves the
// reading to key_now(); a test clock (or a source without a descriptor) lets the
// source wait: a byte from the line goes to the caller's keys, a key from the
// console is returned.
std::optional<Key> wait_for_input(Kit& k, Ms limit) {
  kit_flush_output();
  Clock& clock = kit_clock();
  const bool console_open = k.console && !k.console->gone();
  const bool line_open = k.line && k.line->carrier();
  if (clock.is_real()) {
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    bool pollable = true;
    if (console_open) {
      const int fd = k.console->input_fd();
      pollable = pollable && fd >= 0;
      fds[count++] = {fd, POLLIN, 0};
    }
    if (line_open) {
      const int fd = k.line->input_fd();
      pollable = pollable && fd >= 0;
      fds[count++] = {fd, POLLIN, 0};
    }
    if (pollable && count > 0) {
      // An interrupting signal ends the wait early; the caller's loop looks at it.
      (void)::poll(fds.data(), count, static_cast<int>(limit.count()));
      return std::nullopt;
    }
  }
  if (line_open) {
    // The byte waits in the caller's keys; key_now() takes the key when it is whole.
    if (auto b = k.line->receive(limit)) k.line_keys.feed(*b, clock.now());
    return std::nullopt;
  }
  if (console_open) {
    if (auto b = kit_console_key(limit)) return Key{*b, true};
    return std::nullopt;
  }
  clock.sleep_for(limit);
  return std::nullopt;
}

// A key the door gets: it says where it came from, and the caller has seen what
// was on the screen (the pause at each full screen counts afresh).
Key taken(Kit& k, Key key) {
  k.control.last_key_local = key.local;
  k.last_input = kit_clock().now();
  k.page_pause = PagePause{.prompting = k.page_pause.prompting};
  return key;
}

// The next key, waiting at most `patience` (for ever when nullopt), running the
// housekeeping at least every 250 ms meanwhile. nullopt when the time ran out, or
// when no key can come any more: the line is gone while door_exit runs (outside
// door_exit the housekeeping ends the session instead). A NUL byte carries no key
// and is skipped.
std::optional<Key> read_key(std::optional<Ms> patience) {
  kit_ensure_started();
  Kit& k = kit();
  Clock& clock = kit_clock();
  const TimePoint start = clock.now();
  // A read that waits shows its prompt, even when the caller chose to skip the
  // text before it; a mere look for a key does not.
  if (!patience || *patience > Ms(0)) kit_page_pause_wait();
  for (;;) {
    kit_housekeeping();
    if (auto key = key_now(k)) {
      if (key->byte == 0) continue;
      return taken(k, *key);
    }
    if (kit_line_lost() || end_signalled()) {
      // Never loop on a line that is gone: end the session now, not in 250 ms.
      door_kernel();
      if (kit_line_lost()) return std::nullopt;
    }
    const TimePoint now = clock.now();
    Ms limit = k_housekeeping_interval - std::chrono::duration_cast<Ms>(now - k.last_kernel);
    // A key of the caller's whose first bytes have come is waited for to its end
    // (a short, bounded wait), even by a read that does not wait.
    const auto rest = k.line_keys.patience_left(now);
    if (patience) {
      const Ms left = *patience - std::chrono::duration_cast<Ms>(now - start);
      if (left <= Ms(0) && !rest) return std::nullopt;
      if (left > Ms(0)) limit = std::min(limit, left);
    }
    if (rest) limit = std::min(limit, *rest);
    limit = std::clamp(limit, Ms(1), k_housekeeping_interval);
    if (auto key = wait_for_input(k, limit)) {
      if (key->byte == 0) continue;
      return taken(k, *key);
    }
  }
}


void echo(const char* bytes, std::size_t length) { door_send(bytes, length, true); }

}  // namespace

std::optional<KeyPress> kit_wait_key(Ms patience) { return read_key(patience); }

unsigned char door_get_key(bool wait) {
  const auto key = read_key(wait ? std::nullopt : std::optional<Ms>(Ms(0)));
  return key ? key->byte : 0;
}

char door_get_answer(const char* choices) {
  kit_ensure_started();
  if (choices == nullptr || *choices == '\0') return '\0';
  for (;;) {
    const auto key = read_key(std::nullopt);
    if (!key) return '\0';
    for (const char* c = choices; *c != '\0'; ++c) {
      if (text::upper(static_cast<std::uint8_t>(*c)) == text::upper(key->byte)) return *c;
    }
  }
}

void door_input_str(char* buffer, int max_length, unsigned char lowest, unsigned char highest) {
  kit_ensure_started();
  if (buffer == nullptr) return;
  const int max = std::max(max_length, 0);
  int length = 0;
  for (;;) {
    const std::optional<Key> key = read_key(std::nullopt);
    if (!key) break;  // no key can come any more
    const std::uint8_t b = key->byte;
    if (b == '\r' || b == '\n') {
      echo("\n\r", 2);
      break;
    }
    if (b == 0x08 || b == k_del) {
      if (length > 0) {
        --length;
        echo("\b \b", 3);
      }
      continue;
    }
    // Control bytes never enter the text, whatever the range: they would act on
    // the terminals that show it.
    if (b < 0x20 || b < lowest || b > highest || length >= max) continue;
    buffer[length++] = static_cast<char>(b);
    echo(reinterpret_cast<const char*>(&b), 1);
  }
  buffer[length] = '\0';
}

}  // namespace plebix::kit
