// The sysop's console as the configuration dialogue sees it: coloured text out,
// lines and single keys in. The real terminal and the tests' scripted console
// both implement it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace plebix::config {

// A PC text attribute (bits 0-2 foreground, bit 3 bright, bits 4-6 background,
// bit 7 flashing), or k_normal_colour for the console's own default colours.
using Colour = int;

inline constexpr Colour k_normal_colour = -1;
inline constexpr Colour k_blue = 1;
inline constexpr Colour k_green = 2;
inline constexpr Colour k_cyan = 3;
inline constexpr Colour k_red = 4;
inline constexpr Colour k_magenta = 5;
inline constexpr Colour k_brown = 6;
inline constexpr Colour k_light_grey = 7;
inline constexpr Colour k_dark_grey = 8;
inline constexpr Colour k_light_green = 10;
inline constexpr Colour k_flashing_light_green = 128 + 10;

class Console {
 public:
  virtual ~Console() = default;
  // Shows `text` as it is (no format, "\n" is a line break) in `colour`.
  virtual void print(std::string_view text, Colour colour) = 0;
  // Clears the screen to `colour`'s background and homes the cursor.
  virtual void clear(Colour colour) = 0;
  // One line as typed, without its line end; nullopt at the end of input.
  virtual std::optional<std::string> read_line() = 0;
  // One key, not echoed, not waiting for Enter (Enter itself is '\r' or '\n');
  // nullopt at the end of input.
  virtual std::optional<char> read_key() = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
};

}  // namespace plebix::config
