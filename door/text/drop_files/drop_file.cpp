/*
 * Maps a file name to a format, and a format to the reader or the rewriting functions that handle
 * its bytes. A caller first gets the format from the name, then passes it with the bytes to parse,
 * to learn why parsing was refused, or to build the bytes for the exit update. No state is kept
 * between calls, and the results are returned as new values, so the original bytes are left alone.
 */
#include "door/text/drop_files/drop_file.h"

#include <array>

#include "door/text/characters.h"
#include "door/text/drop_files/formats.h"

namespace plebix::text {

namespace {

struct KnownName {
  std::string_view name;
  DropFileFormat format;
};

// Names are compared with upper-cased input, so an entry must be in capitals to match. DORINFO
// names have a varying character and are tested apart.
constexpr std::array<KnownName, 10> k_known_names{{
    {"DOOR32.SYS", DropFileFormat::Door32Sys},
    {"EXITINFO.BBS", DropFileFormat::ExitInfoBbs},
    {"CHAIN.TXT", DropFileFormat::ChainTxt},
    {"SFDOORS.DAT", DropFileFormat::SfDoorsDat},
    {"DOOR.SYS", DropFileFormat::DoorSys},
    {"CALLINFO.BBS", DropFileFormat::CallInfoBbs},
    {"SFMAIN.DAT", DropFileFormat::SfDoorsDat},
    {"SFFILE.DAT", DropFileFormat::SfDoorsDat},
    {"SFMESS.DAT", DropFileFormat::SfDoorsDat},
    {"SFSYSOP.DAT", DropFileFormat::SfDoorsDat},
}};

// "DORINFO" + one character + ".DEF", upper-cased.
bool is_dorinfo_name(std::string_view upper_name) {
  // The size test comes first because it keeps index 7 and substr(8) in range: 7 characters, 1 for
  // the node and 4 for ".DEF" make 12.
  return upper_name.size() == 12 && upper_name.substr(0, 7) == "DORINFO" &&
         upper_name.substr(8) == ".DEF" && upper_name[7] != '.';
}

}  // namespace

const char* drop_file_format_name(DropFileFormat format) {
  switch (format) {
    case DropFileFormat::Door32Sys:
      return "DOOR32.SYS";
    case DropFileFormat::ExitInfoBbs:
      return "EXITINFO.BBS";
    case DropFileFormat::DorInfoDef:
      return "DORINFOx.DEF";
    case DropFileFormat::ChainTxt:
      return "CHAIN.TXT";
    case DropFileFormat::SfDoorsDat:
      return "SFDOORS.DAT";
    case DropFileFormat::DoorSys:
      return "DOOR.SYS";
    case DropFileFormat::CallInfoBbs:
      return "CALLINFO.BBS";
  }
  // Reached only by a value that is no enumerator.
  return "?";
}

std::optional<DropFileFormat> drop_file_format_of_name(std::string_view name) {
  const std::string upper_name = upper_case(name);
  if (is_dorinfo_name(upper_name)) return DropFileFormat::DorInfoDef;
  for (const auto& known : k_known_names) {
    if (upper_name == known.name) return known.format;
  }
  return std::nullopt;
}

std::optional<DropFileInfo> parse_drop_file(DropFileFormat format, std::string_view bytes) {
  switch (format) {
    case DropFileFormat::Door32Sys:
      return drop_files::parse_door32_sys(bytes);
    case DropFileFormat::ExitInfoBbs:
      return drop_files::parse_exitinfo(bytes);
    case DropFileFormat::DorInfoDef:
      return drop_files::parse_dorinfo(bytes);
    case DropFileFormat::ChainTxt:
      return drop_files::parse_chain_txt(bytes);
    case DropFileFormat::SfDoorsDat:
      return drop_files::parse_sfdoors(bytes);
    case DropFileFormat::DoorSys:
      return drop_files::parse_door_sys(bytes);
    case DropFileFormat::CallInfoBbs:
      return drop_files::parse_callinfo(bytes);
  }
  return std::nullopt;
}

std::string drop_file_refusal(DropFileFormat format, std::string_view bytes) {
  if (bytes.empty()) return "the file is empty";
  // Checked ahead of parsing, so that a wrong size is reported as such and not as a missing name.
  if (format == DropFileFormat::ExitInfoBbs && !drop_files::exitinfo_layout(bytes.size())) {
    return std::to_string(bytes.size()) +
           " bytes, which fits no EXITINFO.BBS layout (RemoteAccess 2363 bytes, QuickBBS 644, "
           "702 or 903)";
  }
  if (parse_drop_file(format, bytes)) return "";
  if (format == DropFileFormat::DoorSys) {
    // An empty defect means the layout passed, and the reason falls through to the missing name
    // below.
    if (std::string defect = drop_files::door_sys_defect(bytes); !defect.empty()) return defect;
  }
  if (format == DropFileFormat::DorInfoDef && !drop_files::dorinfo_looks_sound(bytes)) {
    return "lines 6, 10, 11 and 12 are not all numbers (lines shifted)";
  }
  return "no caller's name in it";
}

std::optional<std::string> updated_drop_file_bytes(DropFileFormat format, std::string_view original,
                                                   const DropFileUpdate& update) {
  if (!update.time_changed && !update.lock_out) return std::nullopt;
  std::optional<std::string> next(original);
  switch (format) {
    case DropFileFormat::DoorSys:
      if (update.time_changed) next = drop_files::door_sys_with_time_left(*next, update.time_left_seconds);
      if (update.lock_out) next = drop_files::door_sys_locked_out(*next);
      break;
    case DropFileFormat::ExitInfoBbs:
      if (update.time_changed) next = drop_files::exitinfo_with_time_left(*next, update.time_left_seconds);
      // The time step can leave `next` empty, and it must not be dereferenced then.
      if (next && update.lock_out) next = drop_files::exitinfo_locked_out(*next);
      break;
    // No host reads these back.
    case DropFileFormat::Door32Sys:
    case DropFileFormat::DorInfoDef:
    case DropFileFormat::ChainTxt:
    case DropFileFormat::SfDoorsDat:
    case DropFileFormat::CallInfoBbs:
      return std::nullopt;
  }
  // Bytes that come out the same, as when the level was already 0, count as no update.
  if (!next || *next == original) return std::nullopt;
  return next;
}

}  // namespace plebix::text
