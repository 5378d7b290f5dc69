// Fuzz target: the sysop's keyboard decoded from the terminal's charset to CP437
// (door/kit/console/keyboard.h), which reads whatever the sysop's terminal
// sends. The input's first byte picks the charset: UTF-8, Latin-1 or GB18030 (a
// multi-byte charset through iconv).
//
// Checks, for any input: whole and in pieces (cut where the second byte says)
// give the same keys and the same count of dropped ones; every key is one byte of
// input or more; ASCII comes out as it came in where no charset byte can hold it
// (UTF-8 and Latin-1); and no control byte comes out that was not typed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "door/kit/console/keyboard.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::string ascii_of(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) < 0x80) out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using plebix::kit::console::KeyboardDecoder;
  if (size < 2) return 0;
  constexpr std::array<const char*, 3> k_codesets = {"UTF-8", "ISO-8859-1", "GB18030"};
  const char* codeset = k_codesets[data[0] % k_codesets.size()];
  const std::size_t step = 1 + data[1] % 7;
  const std::span<const std::uint8_t> input(data + 2, size - 2);

  KeyboardDecoder whole(codeset);
  std::string once;
  const std::size_t dropped = whole.decode(input, once);

  KeyboardDecoder pieces(codeset);
  std::string split;
  std::size_t dropped_split = 0;
  for (std::size_t at = 0; at < input.size(); at += step) {
    dropped_split += pieces.decode(input.subspan(at, std::min(step, input.size() - at)), split);
  }
  PLEBIX_FUZZ_CHECK(split == once);
  PLEBIX_FUZZ_CHECK(dropped_split == dropped);
  PLEBIX_FUZZ_CHECK(once.size() + dropped <= input.size());

  const std::string_view in(reinterpret_cast<const char*>(input.data()), input.size());
  const bool ascii_apart = data[0] % k_codesets.size() != 2;  // no GB18030 byte pair holds ASCII
  if (ascii_apart) PLEBIX_FUZZ_CHECK(ascii_of(once) == ascii_of(in));
  for (const char c : once) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) PLEBIX_FUZZ_CHECK(in.find(c) != std::string_view::npos);
  }
  return 0;
}
