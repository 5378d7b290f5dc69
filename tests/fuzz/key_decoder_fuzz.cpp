// Keys as a caller's terminal or the sysop's keyboard send them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "door/text/key_decoder.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::vector<plebix::text::Key> decode(const std::uint8_t* data, std::size_t size) {
  plebix::text::KeyDecoder decoder;
  std::vector<plebix::text::Key> keys;
  for (std::size_t i = 0; i < size; ++i) {
    decoder.feed(data[i]);
    while (auto key = decoder.next()) keys.push_back(*key);
  }
  decoder.expire();
  while (auto key = decoder.next()) keys.push_back(*key);
  PLEBIX_FUZZ_CHECK(!decoder.pending());
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plebix::text;
  const std::vector<Key> keys = decode(data, size);
  // Never more keys than bytes, and every byte without ESC is a key of its own.
  PLEBIX_FUZZ_CHECK(keys.size() <= size);
  bool has_escape = false;
  for (std::size_t i = 0; i < size; ++i) has_escape = has_escape || data[i] == 0x1B;
  if (!has_escape) PLEBIX_FUZZ_CHECK(keys.size() == size);
  for (const Key& key : keys) {
    if (key.name == KeyName::CursorReport) {
      PLEBIX_FUZZ_CHECK(key.row >= 0 && key.row <= 65535 && key.column >= 0 && key.column <= 65535);
    }
  }
  return 0;
}
