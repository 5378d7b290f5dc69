// Drop files: the description of the call that the BBS host writes before it
// starts the door. The formats alone: bytes in, session values out, and the bytes
// the exit update writes back. Finding the file on disk, choosing between several
// and applying the values are the kit's (door/kit/drop_files.h).
//
// Text formats are read by line number (LF or CR LF, a Ctrl-Z ends the file);
// missing lines mean "not supplied"; names are CP437 bytes, trimmed, stripped of
// control bytes and cut to the kit's field widths. Nothing here throws.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace plebix::text {

enum class DropFileFormat {
  Door32Sys,    // DOOR32.SYS
  ExitInfoBbs,  // EXITINFO.BBS, binary: RemoteAccess 2.x or QuickBBS-family record
  DorInfoDef,   // DORINFOx.DEF
  ChainTxt,     // CHAIN.TXT
  SfDoorsDat,   // SFDOORS.DAT; SFMAIN/SFFILE/SFMESS/SFSYSOP.DAT are read as the same layout
  DoorSys,      // DOOR.SYS, 52-line form or the 31-line short form
  CallInfoBbs,  // CALLINFO.BBS
};

// "DOOR32.SYS", "EXITINFO.BBS", ... (for log lines and messages).
const char* drop_file_format_name(DropFileFormat format);

// The format a file of this name holds, ASCII case ignored: DOOR32.SYS,
// EXITINFO.BBS, DORINFOx.DEF (x any one character but "."), CHAIN.TXT, SFDOORS.DAT,
// SFMAIN.DAT, SFFILE.DAT, SFMESS.DAT, SFSYSOP.DAT, DOOR.SYS, CALLINFO.BBS. nullopt
// for any other name. `name` is a bare file name, without a directory.
std::optional<DropFileFormat> drop_file_format_of_name(std::string_view name);

inline bool is_drop_file_name(std::string_view name) {
  return drop_file_format_of_name(name).has_value();
}

inline constexpr std::size_t k_user_name_width = 35;
inline constexpr std::size_t k_alias_width = 35;
inline constexpr std::size_t k_location_width = 25;
inline constexpr std::size_t k_sysop_name_width = 39;
inline constexpr std::size_t k_system_name_width = 39;

// Time left is kept within a day: hosts write 32767 for "unlimited", and one
// writer puts seconds where minutes belong.
inline constexpr int k_max_time_left_minutes = 1440;

// The session values one drop file gives. An empty text or an empty optional
// means the file does not supply the value; the kit keeps its own then.
struct DropFileInfo {
  std::string user_name{};  // the caller's name as the host wrote it; never empty
  std::string alias{};      // the caller's handle where the format has one
  std::string location{};
  std::string sysop_name{};
  std::string system_name{};                // the BBS's name
  std::optional<int> security_level{};      // 0-65535
  std::optional<int> time_left_minutes{};   // 0-k_max_time_left_minutes
  std::optional<long> time_left_seconds{};  // only where the format counts seconds
  // Terminal, as the file states it. Where a format gives one emulation level
  // (DOOR32.SYS, DORINFO), AVATAR and RIP come with ANSI, their fallback. A
  // value the reader does not know gives plain ASCII.
  bool ansi = false;
  bool avatar = false;
  bool rip = false;
  bool local = false;  // the sysop at the console, no caller's line
  std::optional<int> node{};
  std::optional<int> port{};           // 0 = COM1
  std::optional<long> bps{};           // connection rate; 0 when local
  std::optional<int> screen_length{};  // 1-255 rows
  std::optional<int> comm_type{};      // DOOR32.SYS: 0 local/stdio, 1 serial, 2 socket
  long comm_handle = -1;               // DOOR32.SYS: the inherited descriptor; -1 = none
  bool page_pausing = false;           // the caller wants a pause at each full screen

  bool operator==(const DropFileInfo&) const = default;
};

// Reads one drop file's bytes. nullopt when the file cannot be used: no caller
// name, an EXITINFO.BBS whose size fits neither record layout (RemoteAccess 2.x:
// 2363 bytes or more; QuickBBS family: 644, 702 or 903 bytes), a DORINFO whose
// numeric lines are not numbers (a shifted, malformed file), or a DOOR.SYS of
// fewer than 21 lines or whose numeric lines are not numbers (another format
// saved under the name).
std::optional<DropFileInfo> parse_drop_file(DropFileFormat format, std::string_view bytes);

// Why parse_drop_file refuses these bytes, in a few words for the sysop ("1000
// bytes, which fits no EXITINFO.BBS layout"); empty when it accepts them.
std::string drop_file_refusal(DropFileFormat format, std::string_view bytes);

// ---- the exit update ----

struct DropFileUpdate {
  long time_left_seconds = 0;  // what the caller has left now (a door time cut given back)
  // The session changed the caller's time other than by using it (the sysop's time
  // keys). Without that every file stays as the host wrote it: the hosts deduct
  // the elapsed time themselves.
  bool time_changed = false;
  // The sysop locked the caller out: the formats that carry a security level that
  // the host reads back get level 0 there.
  bool lock_out = false;
};

// The bytes the file must hold after the exit update, or nullopt when it stays as
// it is. Only the time-left bytes change for a changed time: DOOR.SYS lines 18
// (seconds, at most 32767) and 19 (minutes); EXITINFO.BBS TimeLimit (minutes). A
// lock-out sets the security level to 0: DOOR.SYS line 15, EXITINFO.BBS's
// security word. Other formats: nullopt (no host reads them back).
std::optional<std::string> updated_drop_file_bytes(DropFileFormat format, std::string_view original,
                                                   const DropFileUpdate& update);

}  // namespace plebix::text
