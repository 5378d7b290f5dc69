// The drop files a host writes: every format's reader and its exit update, from
// the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/text/characters.h"
#include "door/text/drop_files/drop_file.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plebix::text;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const DropFileFormat format :
       {DropFileFormat::Door32Sys, DropFileFormat::ExitInfoBbs, DropFileFormat::DorInfoDef,
        DropFileFormat::ChainTxt, DropFileFormat::SfDoorsDat, DropFileFormat::DoorSys,
        DropFileFormat::CallInfoBbs}) {
    const auto info = parse_drop_file(format, bytes);
    // A text file read after a Windows editor's byte-order mark says the same.
    if (format != DropFileFormat::ExitInfoBbs && !starts_with_byte_order_mark(bytes)) {
      PLEBIX_FUZZ_CHECK(parse_drop_file(format, std::string(k_byte_order_mark) + std::string(bytes)) == info);
    }
    if (info) {
      // The values stay inside the kit's fields and ranges.
      PLEBIX_FUZZ_CHECK(!info->user_name.empty());
      PLEBIX_FUZZ_CHECK(info->user_name.size() <= k_user_name_width);
      PLEBIX_FUZZ_CHECK(info->alias.size() <= k_alias_width);
      PLEBIX_FUZZ_CHECK(info->location.size() <= k_location_width);
      PLEBIX_FUZZ_CHECK(info->sysop_name.size() <= k_sysop_name_width);
      PLEBIX_FUZZ_CHECK(info->system_name.size() <= k_system_name_width);
      if (info->time_left_minutes) {
        PLEBIX_FUZZ_CHECK(*info->time_left_minutes >= 0 &&
                          *info->time_left_minutes <= k_max_time_left_minutes);
      }
      if (info->screen_length) {
        PLEBIX_FUZZ_CHECK(*info->screen_length >= 1 && *info->screen_length <= 255);
      }
    }
    // The exit update changes only the time: the same length for the binary record.
    for (const bool changed : {false, true}) {
      const auto updated =
          updated_drop_file_bytes(format, bytes, DropFileUpdate{.time_left_seconds = 754,
                                                                .time_changed = changed});
      if (!changed) PLEBIX_FUZZ_CHECK(!updated);
      if (updated && format == DropFileFormat::ExitInfoBbs) {
        PLEBIX_FUZZ_CHECK(updated->size() == bytes.size());
      }
    }
  }
  return 0;
}
