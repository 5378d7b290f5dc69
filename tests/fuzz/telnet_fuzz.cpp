// libFuzzer target: the telnet filter in both modes. The first byte chooses where
// the input is split into two reads; the result must equal one read of it all,
// no more data than bytes may come out, and the answers stay bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "door/text/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using plebix::text::TelnetFilter;
  if (size == 0) return 0;
  const std::size_t cut = data[0] % size;
  const std::span<const std::uint8_t> input(data + 1, size - 1);
  for (const auto mode : {TelnetFilter::Mode::Negotiate, TelnetFilter::Mode::Strip}) {
    TelnetFilter whole(mode);
    TelnetFilter split(mode);
    whole.offer_character_mode();
    split.offer_character_mode();
    std::vector<std::uint8_t> a;
    std::vector<std::uint8_t> b;
    whole.feed(input, a);
    split.feed(input.first(std::min(cut, input.size())), b);
    split.feed(input.subspan(std::min(cut, input.size())), b);
    if (a != b || whole.take_replies() != split.take_replies()) std::abort();
    if (a.size() > input.size()) std::abort();
    if (whole.terminal_type().size() > TelnetFilter::k_max_terminal_type) std::abort();
    std::vector<std::uint8_t> escaped;
    TelnetFilter::escape(a, escaped);
    TelnetFilter reader(TelnetFilter::Mode::Negotiate);
    std::vector<std::uint8_t> back;
    reader.feed(escaped, back);
    if (back != a) std::abort();  // escaped data reads back as it was
  }
  return 0;
}
