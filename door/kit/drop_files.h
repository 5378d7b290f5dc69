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

// A place the drop file may be: a directory, or the full path of a drop file (its
// name, in any case, is one of the drop-file names; its directory then offers only
// that file), and the setting that names it.
struct DropFilePlace {
  std::string path;
  std::string origin;  // "-D", "BBSDir", "RA", ...: for the sysop's report
  // The host's own place for this session (-D): every name there that is a drop
  // file's counts, whatever it is (a FIFO, a directory, a link to nothing), so
  // that one that cannot be read ends the search there instead of letting it go
  // on to a place whose file may be another caller's.
  bool authoritative = false;
  bool operator==(const DropFilePlace&) const = default;
};

// The places searched besides the current directory: `named` before it, in order
// (the host's -D place first, then BBSDir), `environment` after it.
struct DropFilePlaces {
  std::vector<DropFilePlace> named;
  std::vector<DropFilePlace> environment;
};

// RA, QUICK, PCB and BBS, in that order, each with its name as origin; unset or
// empty ones left out.
std::vector<DropFilePlace> drop_file_environment_dirs();

// A session's places: -D (control.drop_file_path, authoritative) and BBSDir
// (control.bbs_dir), each when set, then the environment's.
DropFilePlaces session_drop_file_places(const DoorControl& control);

// The directories searched, in order: the named places (a drop file's path gives
// its directory), the current directory, then the environment's. "\" counts as
// "/"; relative paths are taken from `current_dir`; a directory already searched
// is not searched again.
std::vector<std::filesystem::path> drop_file_directories(const DropFilePlaces& places,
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
// newest one there are left out (leftovers of an earlier door). A place that names
// a drop file offers only that file. Directories that do not exist are skipped.
std::vector<DropFileLocation> find_drop_file_candidates(const DropFilePlaces& places, int node,
                                                        const std::filesystem::path& current_dir);

// The first of find_drop_file_candidates, if any.
std::optional<DropFileLocation> find_drop_file(const DropFilePlaces& places, int node,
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

// What the search saw, for the sysop: where it looked and why nothing there was
// used, and the files passed over in the place that was used.
struct DropFileSearchReport {
  struct Place {
    std::string origin;          // "-D", "BBSDir", "current directory", "RA", ...
    std::filesystem::path path;  // as searched (relative names from the current directory)
    std::string outcome;         // "no drop file", "EXITINFO.BBS: 1000 bytes, which ...", ...
  };
  std::vector<Place> places;             // in the order searched, up to the one that ended it
  std::vector<std::string> passed_over;  // "<path>: <why>", for a search that found a file
};

// "-D /srv/node1: no such directory; BBSDir /bbs/node1: no drop file; ..."
std::string describe_search(const DropFileSearchReport& report);

// Finds and reads the session's drop file: the first candidate that parses. A
// directory that holds drop files of which none is usable ends the search (nullopt)
// rather than falling through to files of another directory; so does an
// authoritative place that holds a drop file's name that is no regular file. `report`, when given,
// receives what the search saw.
std::optional<LoadedDropFile> load_drop_file(const DropFilePlaces& places, int node,
                                             const std::filesystem::path& current_dir,
                                             DropFileSearchReport* report = nullptr);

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

// Copies the drop file's values into the control record: the caller's name (the
// alias instead, with control.use_aliases, when the file has a non-empty one),
// location, security, time left, terminal flags, screen length, local flag, sysop
// name ("Sysop" when the file names none) and BBS name (when given). Port and rate
// only when the command line did not give them (port_given / bps_given). The node
// is left as the kit resolved it.
void apply_drop_file(const DropFileInfo& info, DoorControl& control);

}  // namespace plebix::kit
