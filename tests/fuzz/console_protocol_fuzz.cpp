// Fuzz target of the sysop console's decoder: any bytes, from either side, in
// pieces of any size. The decoder must never read past its input or hold more
// than one frame; whatever it accepts must apply to a picture, and encode back
// to a frame that decodes to the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "door/kit/console/protocol.h"

namespace {

using namespace plebix::kit;
using namespace plebix::kit::console;

void check(bool ok) {
  if (!ok) std::abort();
}

void run(std::span<const std::uint8_t> bytes, From from, std::size_t piece) {
  Decoder decoder(from);
  ScreenFrame frame;
  while (!bytes.empty() && !decoder.failed()) {
    const auto part = bytes.first(std::min(piece, bytes.size()));
    const std::size_t used = decoder.feed(part);
    check(used <= part.size());
    check(decoder.buffered() <= k_header_size + k_max_payload);
    bytes = bytes.subspan(used);
    if (auto message = decoder.take()) {
      if (const auto* p = std::get_if<Picture>(&*message)) apply(frame, *p);
      if (const auto* c = std::get_if<Changes>(&*message)) apply(frame, *c);
      check(frame.cursor_row >= 0 && frame.cursor_row < LocalScreen::k_rows);
      check(frame.cursor_col >= 0 && frame.cursor_col < LocalScreen::k_cols);
      // A greeting of another version is read only as far as its version.
      const auto* hello = std::get_if<Hello>(&*message);
      if (hello == nullptr || hello->version == k_version) {
        const std::string again = encode(*message);
        Decoder second(from);
        const auto again_bytes = std::span(reinterpret_cast<const std::uint8_t*>(again.data()), again.size());
        check(second.feed(again_bytes) == again.size());
        auto same = second.take();
        check(same.has_value() && *same == *message);
      }
    } else if (!decoder.failed()) {
      check(used == part.size());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the side and the size of the pieces fed.
  const From from = (data[0] & 1) != 0 ? From::Door : From::Monitor;
  const std::size_t piece = 1 + (data[0] >> 1);
  run(std::span(data + 1, size - 1), from, piece);
  return 0;
}
