// Fuzz target: a CP437 line's keys with the UTF-8 a host passes on untranslated
// (door/text/charset.h, Cp437LineDecoder), which reads whatever the caller's
// line brings. Links plebix_text alone.
//
// Checks, for any input: reading it whole and reading it in pieces (cut where
// the input's first byte says) give the same bytes; nothing is held after the
// expiry; no byte is ever lost but those of the sequences decoded, so ASCII
// (every key the menus and the escape sequences use) comes out as it came in,
// in order; and input in which nothing was decoded comes out unchanged.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "door/text/charset.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The ASCII bytes of `bytes` but '?', which a decoded character may also give.
std::string ascii_of(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) < 0x80 && c != '?') out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using plebix::text::Cp437LineDecoder;
  const std::span<const std::uint8_t> input(data, size);

  Cp437LineDecoder whole;
  std::string once;
  const std::size_t decoded = whole.decode(input, once);
  for (const std::uint8_t b : whole.expire()) once += static_cast<char>(b);
  PLEBIX_FUZZ_CHECK(!whole.pending());

  const std::size_t step = size == 0 ? 1 : 1 + data[0] % 7;
  Cp437LineDecoder pieces;
  std::string split;
  std::size_t decoded_split = 0;
  for (std::size_t at = 0; at < size; at += step) {
    decoded_split += pieces.decode(input.subspan(at, std::min(step, size - at)), split);
  }
  for (const std::uint8_t b : pieces.expire()) split += static_cast<char>(b);
  PLEBIX_FUZZ_CHECK(split == once);
  PLEBIX_FUZZ_CHECK(decoded_split == decoded);

  const std::string_view in(reinterpret_cast<const char*>(data), size);
  // Each decoded sequence of two to four bytes gives one byte.
  PLEBIX_FUZZ_CHECK(once.size() + decoded <= size && size <= once.size() + 3 * decoded);
  PLEBIX_FUZZ_CHECK(ascii_of(once) == ascii_of(in));
  if (decoded == 0) PLEBIX_FUZZ_CHECK(once == in);
  return 0;
}
