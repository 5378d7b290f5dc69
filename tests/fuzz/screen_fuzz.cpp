// The local screen: ANSI-BBS and AVATAR bytes as any caller's output may hold them
// (art from a file, a caller's text inside a door_printf, a host's noise).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "door/kit/screen/local_screen.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using plebix::kit::LocalScreen;
  const std::span<const std::uint8_t> bytes(data, size);
  for (const auto emulation : {LocalScreen::Emulation::Ansi, LocalScreen::Emulation::Avatar}) {
    // Whole, and split in two at a point the input chooses: the same picture.
    LocalScreen whole;
    whole.set_emulation(emulation);
    whole.feed(bytes);
    LocalScreen split;
    split.set_emulation(emulation);
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    split.feed(bytes.first(cut));
    split.feed(bytes.subspan(cut));
    PLEBIX_FUZZ_CHECK(whole.cells() == split.cells());
    PLEBIX_FUZZ_CHECK(whole.cursor_row() == split.cursor_row());
    PLEBIX_FUZZ_CHECK(whole.cursor_col() == split.cursor_col());
    PLEBIX_FUZZ_CHECK(whole.cursor_row() >= 0 && whole.cursor_row() < LocalScreen::k_rows);
    PLEBIX_FUZZ_CHECK(whole.cursor_col() >= 0 && whole.cursor_col() < LocalScreen::k_cols);

    // The save format gives the same picture back.
    std::array<std::uint8_t, LocalScreen::k_save_size> saved{};
    whole.save(saved);
    LocalScreen restored;
    restored.restore(saved);
    PLEBIX_FUZZ_CHECK(restored.cells() == whole.cells());
  }
  return 0;
}
