// Drop files on disk: how the kit finds the one the BBS host wrote for this
// session, reads it, applies it to the control record and writes the exit update
// back. The formats themselves are door/text/drop_files/drop_file.h. Nothing here
// throws.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/kit/door.h"
#include "door/text/drop_files/drop_file.h"

namespace plebix::kit {

// The formats, under the names the kit has always used for them.
using text::drop_file_format_name;
using text::DropFileFormat;
using text::DropFileInfo;
using text::DropFileUpdate;
using text::k_alias_width;
using text::k_location_width;
using text::k_max_time_left_minutes;
using text::k_sysop_name_width;
using text::k_system_name_width;
using text::k_user_name_width;
using text::parse_drop_file;
using text::updated_drop_file_bytes;

// What door_init prints when a remote session finds no usable drop file.
inline constexpr const char* k_drop_file_unreadable =
    "Unable to read door information (drop) file.";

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

enum class DropFileUpdateStatus {
  Untouched,  // nothing to change, or a format that no host reads back
  Written,
  Changed,  // the file no longer holds what was read at start; left alone
  Failed,   // could not be written; the file is as it was
};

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
