// The reader of each drop-file format, one source file per format family;
// parse_drop_file and updated_drop_file_bytes choose between them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "door/text/drop_files/drop_file.h"

namespace plebix::text::drop_files {

// Line numbers as the format documents count them, from 1.
std::optional<DropFileInfo> parse_door_sys(std::string_view bytes);    // door_sys.cpp
std::optional<DropFileInfo> parse_door32_sys(std::string_view bytes);  // door32_sys.cpp
std::optional<DropFileInfo> parse_dorinfo(std::string_view bytes);     // dorinfo.cpp
std::optional<DropFileInfo> parse_chain_txt(std::string_view bytes);   // chain_txt.cpp
std::optional<DropFileInfo> parse_callinfo(std::string_view bytes);    // callinfo.cpp
std::optional<DropFileInfo> parse_sfdoors(std::string_view bytes);     // sfdoors.cpp
std::optional<DropFileInfo> parse_exitinfo(std::string_view bytes);    // exitinfo.cpp

// EXITINFO.BBS's two record layouts, told by the file's size: RemoteAccess 2.x
// (2363 bytes or more) and the QuickBBS family (644, 702 or 903 bytes). nullopt:
// the size fits no layout.
enum class ExitInfoLayout { RemoteAccess, QuickBbs };
std::optional<ExitInfoLayout> exitinfo_layout(std::size_t size);  // exitinfo.cpp

// False for a DORINFO whose numeric lines hold text (a file shifted by a blank
// line): dorinfo.cpp.
bool dorinfo_looks_sound(std::string_view bytes);

// Why a DOOR.SYS cannot be read as one: fewer lines than the 21 the door reads
// (another format saved under the name, a file cut short), or a line the door
// reads as a number that holds text. Empty when it can: door_sys.cpp.
std::string door_sys_defect(std::string_view bytes);

// Both formats the hosts read back hold the time in 16-bit fields (hosts cap
// seconds at 32767).
inline constexpr long k_time_field_max = 32767;

// DOOR.SYS with lines 18 (seconds) and 19 (minutes) rewritten; other bytes kept.
std::string door_sys_with_time_left(std::string_view original, long seconds);

// EXITINFO.BBS with TimeLimit rewritten; nullopt when the record is too short for
// either layout.
std::optional<std::string> exitinfo_with_time_left(std::string_view original, long seconds);

// A locked-out caller: security level 0, which the hosts that read the file back
// refuse at the next logon. DOOR.SYS line 15 (the file as it was when it has no
// such line); EXITINFO.BBS's security word (nullopt when the record is too short).
std::string door_sys_locked_out(std::string_view original);
std::optional<std::string> exitinfo_locked_out(std::string_view original);

}  // namespace plebix::text::drop_files
