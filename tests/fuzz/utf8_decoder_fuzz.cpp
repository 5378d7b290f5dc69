// Fuzz target: the UTF-8 decoder of a UTF-8 caller's keys (door/text/charset.*),
// which reads whatever arrives on the line. Links plebix_text alone.
//
// Checks, for any input: reading it whole and reading it in pieces (cut where the
// input's first byte says) give the same bytes and the same rejections; each
// output byte stands for one character (an ASCII or lead byte of the input); no
// output byte is 0x7F unless 0x7F came in; and the text bytes that came out, sent
// back through the encoder, read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "door/text/charset.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using plebix::text::Utf8Decoder;
  using plebix::text::Utf8Encoder;
  const std::span<const std::uint8_t> input(data, size);

  Utf8Decoder whole;
  std::string once;
  std::size_t rejected_once = whole.decode(input, once);
  if (whole.finish()) ++rejected_once;
  check(!whole.pending());
  check(once.size() <= size);

  const std::size_t step = size == 0 ? 1 : 1 + data[0] % 7;
  Utf8Decoder pieces;
  std::string split;
  std::size_t rejected_split = 0;
  for (std::size_t at = 0; at < size; at += step) {
    rejected_split += pieces.decode(input.subspan(at, std::min(step, size - at)), split);
  }
  if (pieces.finish()) ++rejected_split;
  check(split == once);
  check(rejected_split == rejected_once);

  std::string text;
  for (const char c : once) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b >= 0x20 && b != 0x7F) text += c;
  }
  // Each output byte is one character, which begins with an ASCII or a lead byte.
  std::size_t starts = 0;
  for (const std::uint8_t b : input) starts += (b < 0x80 || b >= 0xC0) ? 1 : 0;
  check(once.size() <= starts);
  const bool delete_in = std::string_view(reinterpret_cast<const char*>(data), size).find('\x7f') !=
                         std::string_view::npos;
  check(delete_in || once.find('\x7f') == std::string::npos);

  Utf8Encoder encoder;
  const std::string sent = encoder.encode(text);
  Utf8Decoder back;
  std::string again;
  check(back.decode(std::span(reinterpret_cast<const std::uint8_t*>(sent.data()), sent.size()), again) == 0);
  check(!back.finish());
  check(again == text);
  return 0;
}
