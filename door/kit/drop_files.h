// Drop files: the description of the call that the BBS host writes before it
// starts the door, how the kit finds one, and what it writes back at exit.
//
// Text formats are read by line number (LF or CR LF, a Ctrl-Z ends the file);
// missing lines mean "not supplied"; names are CP437 bytes, trimmed, stripped of
// control bytes and cut to the kit's field widths. Nothing here throws.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/kit/door.h"

namespace plebix::kit {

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

// What door_init prints when a remote session finds no usable drop file.
inline constexpr const char* k_drop_file_unreadable =
    "Unable to read door information (drop) file.";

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

  bool operator==(const DropFileInfo&) const = default;
};

// Reads one drop file's bytes. nullopt when the file cannot be used: no caller
// name, an EXITINFO.BBS too short for either layout, or a DORINFO whose numeric
// lines are not numbers (a shifted, malformed file).
std::optional<DropFileInfo> parse_drop_file(DropFileFormat format, std::string_view bytes);

// ---- finding the file ----

struct DropFileLocation {
  std::filesystem::path path;  // the name as it is on disk
  DropFileFormat format;
};

// The values of RA, QUICK, PCB and BBS, in that order; unset or empty ones left out.
std::vector<std::string> drop_file_environment_dirs();

// The directories searched, in order: the configured one (BBSDir / -DROPFILE; when
// it names a drop file, its directory), the current directory, then `env_dirs`.
// "\" counts as "/"; relative paths are taken from `current_dir`; repeats are dropped.
std::vector<std::filesystem::path> drop_file_directories(std::string_view configured,
                                                         std::span<const std::string> env_dirs,
                                                         const std::filesystem::path& current_dir);

// The regular file in `dir` whose name equals `name` without regard to ASCII case
// (the newest one when several spellings exist). nullopt when none, or `dir` cannot
// be listed.
std::optional<std::filesystem::path> find_in_directory(const std::filesystem::path& dir,
                                                       std::string_view name);

// The drop files of the first searched directory that holds any, in reading order:
// DOOR32.SYS, EXITINFO.BBS, the node's DORINFOn.DEF, DORINFO1.DEF, any other
// DORINFOx.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS, CALLINFO.BBS, SFMAIN.DAT,
// SFFILE.DAT, SFMESS.DAT, SFSYSOP.DAT. Files more than two minutes older than the
// newest one there are left out (leftovers of an earlier door). When `configured`
// is the full path of a drop file (its name, in any case, is one of these), that
// directory offers only that file. Directories that do not exist are skipped.
std::vector<DropFileLocation> find_drop_file_candidates(std::string_view configured, int node,
                                                        std::span<const std::string> env_dirs,
                                                        const std::filesystem::path& current_dir);

// The first of find_drop_file_candidates, if any.
std::optional<DropFileLocation> find_drop_file(std::string_view configured, int node,
                                               std::span<const std::string> env_dirs,
                                               const std::filesystem::path& current_dir);

// ---- reading ----

// The whole file, when it is a regular file of at most 256 KiB that can be read.
std::optional<std::string> read_drop_file_bytes(const std::filesystem::path& path);

struct LoadedDropFile {
  DropFileLocation location;
  std::string original;  // the bytes as read, for update_drop_file
  DropFileInfo info;
  // EXITINFO.BBS has no sysop, BBS name or port; the DORINFO beside it fills them
  // (and its minutes left win). Empty when there was none.
  std::filesystem::path companion;
};

// Finds and reads the session's drop file: the first candidate that parses. A
// directory that holds drop files of which none is usable ends the search (nullopt)
// rather than falling through to files of another directory.
std::optional<LoadedDropFile> load_drop_file(std::string_view configured, int node,
                                             std::span<const std::string> env_dirs,
                                             const std::filesystem::path& current_dir);

// ---- the exit update ----

struct DropFileUpdate {
  long time_left_seconds = 0;  // what the caller has left now (a door time cut given back)
  // The session changed the caller's time other than by using it (the sysop's time
  // keys). Without that every file stays as the host wrote it: the hosts deduct
  // the elapsed time themselves.
  bool time_changed = false;
};

enum class DropFileUpdateStatus {
  Untouched,  // nothing to change, or a format that no host reads back
  Written,
  Changed,  // the file no longer holds what was read at start; left alone
  Failed,   // could not be written; the file is as it was
};

// The bytes the file must hold after the exit update, or nullopt when it stays as
// it is. Only the time-left bytes change: DOOR.SYS lines 18 (seconds, at most
// 32767) and 19 (minutes); EXITINFO.BBS TimeLimit (minutes). Other formats: nullopt.
std::optional<std::string> updated_drop_file_bytes(DropFileFormat format, std::string_view original,
                                                   const DropFileUpdate& update);

// Writes the exit update to `path`, which held `original` at start. DOOR.SYS goes
// through a temporary file in the same directory renamed over it; EXITINFO.BBS is
// rewritten in place, changed bytes only. Never creates or deletes a file.
[[nodiscard]] DropFileUpdateStatus update_drop_file(const std::filesystem::path& path,
                                                    DropFileFormat format,
                                                    std::string_view original,
                                                    const DropFileUpdate& update);

// Copies the drop file's values into the control record: the caller's name,
// location, security, time left, terminal flags, screen length, local flag, sysop
// name ("Sysop" when the file names none) and BBS name (when given). Port and rate
// only when the command line did not give them (port_given / bps_given). The node
// is left as the kit resolved it.
void apply_drop_file(const DropFileInfo& info, DoorControl& control);

}  // namespace plebix::kit
