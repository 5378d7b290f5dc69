// The door's configuration file: plain text, one keyword and its value per line,
// read once when the session starts.
//
// Reading is pure: it fills a ConfigSettings and calls back for every keyword line.
// Nothing of the session is touched here; kit/config_apply.h maps the settings onto
// the control record, in two steps around the drop file.
//
// Line syntax. A line is at most 256 characters, its line end (LF, or CR LF counted as
// one) included; the rest of a longer line is read as a further line. Everything from
// the first ";", CR, LF or NUL is dropped. Leading blanks and tabs are skipped; a line
// that is then empty is ignored. The keyword runs to the next blank or tab; its first
// 32 characters count, upper-cased (keywords are case-insensitive). The value is the
// rest after the following blanks and tabs, trailing blanks and tabs removed, case kept.
// A Ctrl-Z ends the file, as DOS text files do. Unknown keywords are not an error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/text/charset.h"

namespace plebix::text {

inline constexpr std::size_t k_config_line_max = 256;    // one line, its line end included
inline constexpr std::size_t k_config_keyword_max = 32;  // characters of a keyword that count
inline constexpr std::size_t k_custom_line_max = 254;    // one line of a custom drop file

inline constexpr const char* k_default_log_file_name = "DOOR.LOG";  // for an empty LogFileName
inline constexpr const char* k_default_disable_dtr = "~+++~  AT&D0|  ATO|";

// The sysop's paging hours of one day, in minutes after midnight.
struct PagingWindow {
  int start = 480;
  int end = 1320;
  bool operator==(const PagingWindow&) const = default;
};

// What a custom drop file (CustomFileName / CustomFileLine) says about the call.
// Opening the file sets every field to the values below, before any line is read;
// each CustomFileLine then reads one line into one field.
struct CustomDropValues {
  bool used = false;                          // a custom drop file was opened; it takes
                                              // the place of the standard drop file
  std::string path;                           // the file that was opened
  std::optional<int> port;                    // serial port, 0 = COM1 (ComPort 0 gives -1)
  std::optional<std::uint16_t> bps;           // connection rate, low 16 bits; 0 = local
  std::string user_name = "Unknown User";     // at most 35 characters
  std::optional<std::string> alias;           // at most 35 characters
  std::string location = "Unknown Location";  // at most 25 characters
  std::int64_t time_left_minutes = 0;         // sum of the HoursLeft/MinutesLeft/SecondsLeft lines
  bool ansi = true;
  bool avatar = false;
  bool rip = false;
  int screen_length = 23;
  bool page_pausing = true;
  bool screen_clearing = true;
  int page_duration = 15;  // seconds
  int security_level = 1;
  std::optional<std::string> sysop_name;   // at most 39 characters
  std::optional<std::string> system_name;  // at most 39 characters
};

// Everything the configuration file set. A std::optional that holds a value, or a
// flag that is true, means the keyword was given; for a repeated keyword the last
// line wins. Numbers keep the width the keyword reads them in (8, 16 or 32 bits,
// wrapping like the original fields); the special rules noted below are already
// applied. Defaults are the apply step's business, except where noted.
struct ConfigSettings {
  std::optional<std::uint16_t> node;         // also set by a custom drop file's Node line
  std::optional<std::string> bbs_dir;        // at most 59 characters
  std::optional<std::string> door_dir;       // at most 79, one trailing separator removed
  std::optional<std::string> log_file_name;  // at most 79; an empty value gives "DOOR.LOG"
  bool disable_logging = false;
  std::optional<PagingWindow> paging_hours;        // the session weekday's line only
  std::optional<std::uint16_t> maximum_door_time;  // as written; 1-1440 is a limit
  std::optional<std::string> sysop_name;           // at most 39; may be empty
  std::optional<std::string> system_name;          // at most 39
  bool swapping_disable = false;
  std::optional<std::string> swapping_dir;  // at most 79
  bool swapping_no_ems = false;
  std::optional<std::uint32_t> locked_bps;          // as written; 1 = not locked
  std::optional<std::uint16_t> serial_port;         // 0 = COM1
  std::optional<std::uint16_t> inactivity_timeout;  // as written; only 1-32767 applies
  std::optional<std::uint8_t> page_duration;        // seconds
  // Colours: an attribute of 0 has already become the keyword's default.
  std::optional<std::uint8_t> chat_user_colour;
  std::optional<std::uint8_t> chat_sysop_colour;
  std::array<std::optional<std::uint8_t>, 5> file_list_colours;  // title, name, size,
                                                                 // description, offline
  std::optional<std::string> personality;                        // at most 32
  bool no_fossil = false;
  std::optional<std::uint16_t> port_address;     // 0 = the port's standard address
  std::optional<std::uint8_t> port_irq;          // used only when 1-14
  std::optional<std::uint16_t> receive_buffer;   // 0 = default
  std::optional<std::uint16_t> transmit_buffer;  // 0 = default
  std::optional<std::uint8_t> page_prompt_colour;
  bool local_mode = false;
  std::array<std::optional<std::uint8_t>, 6> popup_menu_colours;  // title, border, text,
                                                                  // key, highlight, high key
  bool no_fifo = false;
  std::optional<std::uint8_t> fifo_trigger_level;  // 1, 4, 8 or 14
  std::optional<std::string> disable_dtr;          // at most 39
  bool no_dtr_disable = false;
  std::optional<bool> use_aliases;  // UseAliases Yes/No: the caller's name from the alias field
  // The caller's line: seconds it may take no output before it counts as lost
  // (as written; only 1-32767 applies), and the telnet layer switched off.
  std::optional<std::uint16_t> output_timeout;
  bool no_telnet = false;
  // The caller's charset: CP437, UTF-8, or Auto (the start-up probe decides).
  std::optional<CharsetSetting> charset;
  // The program the door starts when a caller pages the sysop, as written (its
  // words are taken apart by command_words.h when it runs); empty: none.
  std::optional<std::string> page_command;

  CustomDropValues custom;  // custom.used when a custom file was read
  // Keywords (upper case) whose value was refused because it does not fit its field;
  // the setting kept what it had before that line.
  std::vector<std::string> refused;
};

// Defaults of the colour keywords, which an attribute of 0 falls back to.
inline constexpr std::uint8_t k_default_chat_user_colour = 0x0F;
inline constexpr std::uint8_t k_default_chat_sysop_colour = 0x0C;
inline constexpr std::uint8_t k_default_page_prompt_colour = 0x0F;
inline constexpr std::array<std::uint8_t, 5> k_default_file_list_colours{15, 14, 13, 3, 12};
inline constexpr std::array<std::uint8_t, 6> k_default_popup_menu_colours{0x74, 0x70, 0x70,
                                                                          0x7F, 0x07, 0x0F};

// ---- the line and value forms ----

struct ConfigLine {
  std::string keyword;  // upper case, at most 32 characters, never empty
  std::string value;
};

// Takes one line apart (see the file comment). Empty when nothing is left of it.
std::optional<ConfigLine> split_config_line(std::string_view line);

// Number form: everything before the first decimal digit is skipped (so a sign is
// ignored), then decimal digits are read; no digit gives 0. Wraps modulo 2^32; the
// 8- and 16-bit fields keep the low bits.
std::uint32_t read_config_number(std::string_view value);

// Hex form: everything before the first of 0-9, A-F, a-f is skipped, then hex digits
// are read ("2e8h" gives 0x2E8); nothing readable gives 0. Kept in 16 bits.
std::uint16_t read_config_hex(std::string_view value);

// Up to three decimal numbers, each followed by at most one ":", "." or ","; reading
// stops at the first character that is neither a digit nor a separator. `count` is
// how many numbers were started (a bare separator starts an empty number, worth 0).
struct TimeNumbers {
  std::array<std::uint16_t, 3> number{};
  int count = 0;
  std::size_t end = 0;  // offset where reading stopped
};
TimeNumbers read_time_numbers(std::string_view text);

// Time pair form: two times separated by blanks or tabs, each hours and minutes
// (hours x 60 + minutes, a third number ignored). Missing numbers count 0, so an
// empty value gives 0 to 0.
PagingWindow read_time_pair(std::string_view value);

// Yes/no form: the whole words "Yes" and "No", any case; anything else is empty.
std::optional<bool> parse_yes_no(std::string_view value);

// Boolean line of a custom drop file: true when the first character after blanks and
// tabs is one of 1, Y, y, T, t, G, g.
bool read_boolean_line(std::string_view line);

// The whole text lower-cased, then its first character and every letter after a
// blank, tab, ",", "-" or "." upper-cased. ASCII letters only.
std::string proper_case(std::string_view text);

// FIFOTriggerSize: 1, 4, 8 or 14 bytes; any other value gives 4.
std::uint8_t fifo_trigger_level(std::uint32_t value);
// The 16550 FIFO control register value of a trigger level (0x01, 0x41, 0x81, 0xC1).
std::uint8_t fifo_control_value(std::uint8_t level);

// DoorDir: one trailing "\" or "/" is removed, unless the value is one character long
// or the separator follows a ":" (a drive root).
std::string trim_door_dir(std::string_view value);

// Whether the sysop may be paged at `minute_of_day` (hours x 60 + minutes):
// start < end: from start up to, not including, end; start > end: over midnight;
// start == end: always.
bool paging_available(int start, int end, int minute_of_day);

// The part of a path after its last "/", "\" or ":" (the whole path when none).
std::string bare_file_name(std::string_view path);

// The directory of a BBSDir or drop-file option value: the value itself, or its
// parent when the value names a drop file ("DOOR.SYS", "DORINFO?.DEF", ... in any
// case). An empty result means the current directory.
std::string drop_file_directory(std::string_view bbs_dir);

// ---- reading a file ----

struct ConfigReadOptions {
  int weekday = 0;          // the session's start day, 0 = Sunday .. 6 = Saturday
  bool local_mode = false;  // local mode chosen on the command line
  std::string drop_path;    // the command line's drop-file directory or path ("" = none)
  // A custom drop file is looked for in drop_path's directory, then in that of a
  // BBSDir line before it, then in the current directory, then in these, in order
  // (the RA, QUICK, PCB and BBS variables).
  // Empty entries are skipped.
  std::vector<std::string> search_dirs;
};

// Called for every keyword line, in file order, after the line has been applied:
// the keyword upper-cased and cut to 32 characters, the value as read. Unknown
// keywords are passed too.
using KeywordCallback = std::function<void(const std::string& keyword, const std::string& value)>;

enum class ConfigReadStatus {
  Ok,
  CannotOpen,  // neither the name nor its bare file name is a readable regular file
               // of at most k_regular_file_limit bytes
  ReadError,   // the file opened but could not be read to its end
};

// A name that could not be opened (or read), and why.
struct ConfigOpenFailure {
  std::string path;            // as tried, relative names from the current directory
  int error = 0;               // errno: ENOENT, EACCES, EISDIR, EIO, ...
  bool no_other_case = false;  // missing, and no name in another case beside it either
  bool operator==(const ConfigOpenFailure&) const = default;
};

struct [[nodiscard]] ConfigReadResult {
  ConfigReadStatus status = ConfigReadStatus::Ok;
  std::string path;  // the name that was opened (its other case, or the bare name)
  ConfigSettings settings;
  std::vector<ConfigOpenFailure> tried;  // in the order tried; for the sysop's report
  bool ok() const { return status == ConfigReadStatus::Ok; }
};

// Reads `path` whole, only if it is a regular file of a sane size (see
// regular_file.h: a directory, a device or a FIFO is refused without blocking):
// the name as given, or, when no file of that name exists, the one beside it whose
// name differs only in case (the newest of several). When that fails and the name
// has a directory or drive part ("/", "\" or ":"), its bare file name is tried the
// same way in the current directory once. Then reads every line (see
// read_config_text). A custom drop file, if one is named, is read the same way
// while the lines are applied. On failure no line has been applied; the caller
// prints config_failure_message and ends with exit code 0.
ConfigReadResult read_config_file(const std::string& path, const ConfigReadOptions& options,
                                  const KeywordCallback& on_keyword = {});

// Reads configuration lines from memory, exactly as from a file.
ConfigSettings read_config_text(std::string_view text, const ConfigReadOptions& options,
                                const KeywordCallback& on_keyword = {});

// Why the door ends when its configuration file cannot be read.
inline constexpr const char* k_config_unreadable = "Unable to access configuration file.";

// The two lines written to standard output when the file cannot be read:
// "<program>: Unable to access configuration file.\n" and the help hint line.
std::string config_failure_message(std::string_view program_name);

}  // namespace plebix::text
