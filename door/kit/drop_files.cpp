#include "door/kit/drop_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "door/text/characters.h"

namespace plebix::kit {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Bytes, lines and values of the text formats

constexpr char k_ctrl_z = 0x1A;

using text::equal_ignoring_case;
using text::is_digit;
using text::leading_number;
using text::trim;
using text::upper_case;

struct LineSpan {
  std::size_t begin;  // offset of the line's first byte
  std::size_t end;    // offset after its last byte, line end excluded
};

// The lines of a text drop file by number. Hosts end lines with CR LF, LF, or mix
// both in one file, and may leave the last line unterminated: split on LF and drop
// one CR before it. A Ctrl-Z ends the file, as DOS editors wrote it.
class Lines {
 public:
  explicit Lines(std::string_view bytes) : m_bytes(bytes) {
    std::size_t eof = bytes.find(k_ctrl_z);
    if (eof != std::string_view::npos) bytes = bytes.substr(0, eof);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
      std::size_t lf = bytes.find('\n', pos);
      std::size_t end = lf == std::string_view::npos ? bytes.size() : lf;
      std::size_t content_end = end;
      if (content_end > pos && bytes[content_end - 1] == '\r') --content_end;
      m_spans.push_back({pos, content_end});
      if (lf == std::string_view::npos) break;
      pos = lf + 1;
    }
  }

  std::size_t count() const { return m_spans.size(); }

  // Line `number` (1-based) without its line end; "" when the file is shorter.
  std::string_view operator[](std::size_t number) const {
    auto s = span(number);
    return s ? m_bytes.substr(s->begin, s->end - s->begin) : std::string_view{};
  }

  std::optional<LineSpan> span(std::size_t number) const {
    if (number == 0 || number > m_spans.size()) return std::nullopt;
    return m_spans[number - 1];
  }

 private:
  std::string_view m_bytes;
  std::vector<LineSpan> m_spans;
};

std::optional<int> clamped(std::optional<long long> n, long long low, long long high) {
  if (!n) return std::nullopt;
  return static_cast<int>(std::clamp(*n, low, high));
}

std::optional<int> within(std::optional<long long> n, long long low, long long high) {
  if (!n || *n < low || *n > high) return std::nullopt;
  return static_cast<int>(*n);
}

// Y/N, 1/0, TRUE/FALSE in any case; anything else is unknown, not false.
std::optional<bool> flag(std::string_view s) {
  s = trim(s);
  for (std::string_view yes : {"1", "Y", "YES", "TRUE"}) {
    if (equal_ignoring_case(s, yes)) return true;
  }
  for (std::string_view no : {"0", "N", "NO", "FALSE"}) {
    if (equal_ignoring_case(s, no)) return false;
  }
  return std::nullopt;
}

// A name or place for the kit's fields: tabs become blanks, other control bytes
// (junk, or an escape sequence that would reach the screens) are dropped, blanks
// around it trimmed, and the rest cut to `width` bytes. CP437 bytes stay as they are.
std::string clean_text(std::string_view s, std::size_t width) {
  std::string out;
  for (char c : s) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\t') {
      out += ' ';
    } else if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    }
  }
  std::string_view kept = trim(out);
  if (kept.size() > width) kept = trim(kept.substr(0, width));
  return std::string(kept);
}

// First and last name lines joined by one blank (the last may be empty).
std::string joined_name(std::string_view first, std::string_view last, std::size_t width) {
  std::string name = clean_text(first, 255);
  std::string rest = clean_text(last, 255);
  if (!rest.empty()) name += (name.empty() ? "" : " ") + rest;
  return clean_text(name, width);
}

// "COM2:", "COM2", "com2" or a bare "2" -> 2.
std::optional<long long> com_number(std::string_view s) {
  s = trim(s);
  if (s.size() >= 3 && equal_ignoring_case(s.substr(0, 3), "COM")) s.remove_prefix(3);
  if (s.empty() || !is_digit(s.front())) return std::nullopt;
  return leading_number(s);
}

void set_com_port(DropFileInfo& info, std::optional<long long> com) {
  if (com && *com >= 1 && *com <= 255) info.port = static_cast<int>(*com - 1);
}

void set_minutes(DropFileInfo& info, std::optional<long long> minutes) {
  if (minutes) info.time_left_minutes = clamped(minutes, 0, k_max_time_left_minutes);
}

void set_seconds(DropFileInfo& info, long long seconds) {
  seconds = std::clamp(seconds, 0LL, 60LL * k_max_time_left_minutes);
  info.time_left_seconds = static_cast<long>(seconds);
  info.time_left_minutes = static_cast<int>(seconds / 60);
}

void set_security(DropFileInfo& info, std::string_view line) {
  if (auto level = clamped(leading_number(line), 0, 65535)) info.security_level = level;
}

void set_bps(DropFileInfo& info, std::optional<long long> bps) {
  if (bps && *bps >= 0) info.bps = static_cast<long>(std::min(*bps, 100'000'000LL));
}

void set_node(DropFileInfo& info, std::string_view line) {
  info.node = within(leading_number(line), 1, 65535);
}

void set_screen_length(DropFileInfo& info, std::optional<long long> rows) {
  info.screen_length = within(rows, 1, 255);
}

// A local session has no connection rate, whatever rate line the host wrote.
void finish(DropFileInfo& info) {
  if (info.local) info.bps = 0;
}

// ---------------------------------------------------------------------------
// Readers of the text formats (line numbers as the format documents count them)

std::optional<DropFileInfo> parse_door_sys(std::string_view bytes) {
  Lines lines(bytes);
  DropFileInfo info;
  info.user_name = clean_text(lines[10], k_user_name_width);
  if (info.user_name.empty()) return std::nullopt;
  // COM0: is the local console; a remote telnet caller normally shows COM1:.
  // A rate of 0 says local only when the port line says nothing.
  auto com = com_number(lines[1]);
  auto bps = leading_number(lines[2]);
  if (com) {
    info.local = *com == 0;
    set_com_port(info, com);
  } else {
    info.local = bps && *bps == 0;
  }
  set_bps(info, bps);
  set_node(info, lines[4]);
  info.location = clean_text(lines[11], k_location_width);
  set_security(info, lines[15]);
  // Seconds are capped at 32767 by some hosts, minutes are not: take the larger.
  auto seconds = clamped(leading_number(lines[18]), 0, 60LL * k_max_time_left_minutes);
  auto minutes = clamped(leading_number(lines[19]), 0, k_max_time_left_minutes);
  if (seconds || minutes) {
    set_seconds(info, std::max(seconds.value_or(0), 60 * minutes.value_or(0)));
  }
  // GR = ANSI; NG and 7E (7-bit caller) are plain text. No line announces AVATAR
  // or RIP, and line 39 cannot be trusted (one host writes it inverted).
  info.ansi = equal_ignoring_case(trim(lines[20]), "GR");
  set_screen_length(info, leading_number(lines[21]));
  info.sysop_name = clean_text(lines[35], k_sysop_name_width);
  info.alias = clean_text(lines[36], k_alias_width);
  finish(info);
  return info;
}

std::optional<DropFileInfo> parse_door32_sys(std::string_view bytes) {
  Lines lines(bytes);
  DropFileInfo info;
  // Hosts without real names repeat the alias; some leave line 6 blank.
  info.alias = clean_text(lines[7], k_alias_width);
  info.user_name = clean_text(lines[6], k_user_name_width);
  if (info.user_name.empty()) info.user_name = clean_text(info.alias, k_user_name_width);
  if (info.user_name.empty()) return std::nullopt;
  info.comm_type = within(leading_number(lines[1]), 0, 255);
  if (auto handle = leading_number(lines[2]); handle && *handle >= -1 && *handle <= 0x7FFFFFFF) {
    info.comm_handle = static_cast<long>(*handle);
  }
  auto bps = leading_number(lines[3]);
  set_bps(info, bps);
  // Type 0 alone only says "no handle passed" (stdio doors of Linux hosts are
  // remote callers); local needs a zero rate as well.
  info.local = info.comm_type == 0 && bps && *bps == 0;
  set_security(info, lines[8]);
  set_minutes(info, leading_number(lines[9]));
  // 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 "maximum graphics"; 2-4 fall back to ANSI.
  switch (within(leading_number(lines[10]), 0, 4).value_or(0)) {
    case 1:
      info.ansi = true;
      break;
    case 2:
      info.ansi = info.avatar = true;
      break;
    case 3:
      info.ansi = info.rip = true;
      break;
    case 4:
      info.ansi = true;
      break;
    default:
      break;
  }
  set_node(info, lines[11]);
  finish(info);
  return info;
}

// One host writes an empty line after line 5 and repeats the name pair, shifting
// every line below; the numeric lines then hold text. Such a file is refused
// rather than read with every field shifted.
bool dorinfo_looks_sound(const Lines& lines) {
  auto number_or_blank = [&](std::size_t n) {
    std::string_view line = trim(lines[n]);
    return line.empty() || leading_number(line).has_value();
  };
  return number_or_blank(6) && number_or_blank(10) && number_or_blank(11) && number_or_blank(12);
}

std::optional<DropFileInfo> parse_dorinfo(std::string_view bytes) {
  Lines lines(bytes);
  if (!dorinfo_looks_sound(lines)) return std::nullopt;
  DropFileInfo info;
  info.user_name = joined_name(lines[7], lines[8], k_user_name_width);
  if (info.user_name.empty()) return std::nullopt;
  info.system_name = clean_text(lines[1], k_system_name_width);
  info.sysop_name = joined_name(lines[2], lines[3], k_sysop_name_width);
  auto com = com_number(lines[4]);
  auto bps = leading_number(lines[5]);
  info.local = (com && *com == 0) || (bps && *bps == 0);
  set_com_port(info, com);
  set_bps(info, bps);
  info.location = clean_text(lines[9], k_location_width);
  // 2 is AVATAR to the RemoteAccess family but colour ANSI to RBBS-style hosts;
  // sending AVATAR codes to an ANSI terminal garbles the screen, so 2 is ANSI.
  switch (within(leading_number(lines[10]), 0, 3).value_or(0)) {
    case 1:
    case 2:
      info.ansi = true;
      break;
    case 3:
      info.ansi = info.rip = true;
      break;
    default:
      break;
  }
  set_security(info, lines[11]);
  set_minutes(info, leading_number(lines[12]));
  finish(info);
  return info;
}

std::optional<DropFileInfo> parse_chain_txt(std::string_view bytes) {
  Lines lines(bytes);
  DropFileInfo info;
  info.alias = clean_text(lines[2], k_alias_width);
  info.user_name = clean_text(lines[3], k_user_name_width);
  if (info.user_name.empty()) info.user_name = clean_text(info.alias, k_user_name_width);
  if (info.user_name.empty()) return std::nullopt;
  set_screen_length(info, leading_number(lines[10]));
  set_security(info, lines[11]);
  info.ansi = flag(lines[14]).value_or(false);
  // Line 15 is the reliable local flag; "KB" (keyboard) as the rate confirms it.
  bool keyboard = equal_ignoring_case(trim(lines[20]), "KB");
  if (auto remote = flag(lines[15])) {
    info.local = !*remote;
  } else {
    info.local = keyboard;
  }
  if (auto seconds = leading_number(lines[16])) set_seconds(info, *seconds);
  set_bps(info, leading_number(lines[20]));
  // The port line keeps the configured port even for local sessions.
  set_com_port(info, leading_number(lines[21]));
  info.system_name = clean_text(lines[22], k_system_name_width);
  info.sysop_name = clean_text(lines[23], k_sysop_name_width);
  finish(info);
  return info;
}

// Wildcat! baud codes; 5 is the local console. Unknown codes give no rate.
std::optional<long long> callinfo_rate(std::optional<long long> code) {
  constexpr std::array<long long, 7> k_rates{2400, 300, 1200, 9600, 19200, 0, 38400};
  if (!code || *code < 0 || *code >= static_cast<long long>(k_rates.size())) return std::nullopt;
  return k_rates[static_cast<std::size_t>(*code)];
}

std::optional<DropFileInfo> parse_callinfo(std::string_view bytes) {
  Lines lines(bytes);
  DropFileInfo info;
  info.user_name = clean_text(lines[1], k_user_name_width);
  if (info.user_name.empty()) return std::nullopt;
  auto code = leading_number(lines[2]);
  info.location = clean_text(lines[3], k_location_width);
  set_security(info, lines[4]);
  set_minutes(info, leading_number(lines[5]));
  info.ansi = equal_ignoring_case(trim(lines[6]), "COLOR");
  set_screen_length(info, leading_number(lines[23]));
  std::string_view session = trim(lines[28]);
  if (equal_ignoring_case(session, "LOCAL")) {
    info.local = true;
  } else if (!equal_ignoring_case(session, "REMOTE")) {
    info.local = code && *code == 5;
  }
  set_com_port(info, com_number(lines[29]));
  auto rate = callinfo_rate(code);
  set_bps(info, rate ? rate : leading_number(lines[31]));
  finish(info);
  return info;
}

std::optional<DropFileInfo> parse_sfdoors(std::string_view bytes) {
  Lines lines(bytes);
  DropFileInfo info;
  info.user_name = clean_text(lines[2], k_user_name_width);
  if (info.user_name.empty()) return std::nullopt;
  auto bps = leading_number(lines[5]);
  info.local = bps && *bps == 0;
  set_bps(info, bps);
  set_com_port(info, leading_number(lines[6]));
  set_minutes(info, leading_number(lines[7]));
  info.ansi = flag(lines[10]).value_or(false);
  set_security(info, lines[11]);
  set_node(info, lines[24]);
  info.location = clean_text(lines[32], k_location_width);
  finish(info);
  return info;
}

// ---------------------------------------------------------------------------
// EXITINFO.BBS: a Turbo Pascal record, packed, little-endian. String[n] is a
// length byte and n character slots; slots past the length are undefined.

// A bounds-checked view of the record: a field that does not lie wholly inside
// the file reads as absent.
class RecordReader {
 public:
  explicit RecordReader(std::string_view bytes) : m_bytes(bytes) {}

  bool holds(std::size_t offset, std::size_t size) const {
    return offset <= m_bytes.size() && size <= m_bytes.size() - offset;
  }
  std::optional<std::uint8_t> byte(std::size_t offset) const {
    if (!holds(offset, 1)) return std::nullopt;
    return static_cast<std::uint8_t>(m_bytes[offset]);
  }
  std::optional<std::uint16_t> word(std::size_t offset) const {
    if (!holds(offset, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(m_bytes[offset]) |
                                      (static_cast<std::uint8_t>(m_bytes[offset + 1]) << 8));
  }
  std::optional<std::int16_t> integer(std::size_t offset) const {
    auto w = word(offset);
    if (!w) return std::nullopt;
    return static_cast<std::int16_t>(*w);
  }
  std::string pascal_string(std::size_t offset, std::size_t slots) const {
    if (!holds(offset, slots + 1)) return {};
    std::size_t length = std::min<std::size_t>(static_cast<std::uint8_t>(m_bytes[offset]), slots);
    return std::string(m_bytes.substr(offset + 1, length));
  }
  bool boolean(std::size_t offset) const { return byte(offset).value_or(0) != 0; }

 private:
  std::string_view m_bytes;
};

// Offsets shared by both layouts.
constexpr std::size_t k_exit_baud = 0;
constexpr std::size_t k_exit_name = 241;      // String[35]
constexpr std::size_t k_exit_location = 277;  // String[25]

// RemoteAccess 2.x (also EleBBS): 2363 bytes.
constexpr std::size_t k_ra_size = 2363;
constexpr std::size_t k_ra_handle = 507;         // String[35]
constexpr std::size_t k_ra_attribute = 675;      // bit 3 ANSI
constexpr std::size_t k_ra_attribute2 = 676;     // bit 1 AVATAR
constexpr std::size_t k_ra_security = 691;       // Word
constexpr std::size_t k_ra_screen_length = 723;  // Word
constexpr std::size_t k_ra_time_limit = 1293;    // Word, minutes left
constexpr std::size_t k_ra_does_avt = 2275;      // Boolean
constexpr std::size_t k_ra_rip_mode = 2276;      // Boolean

// QuickBBS family (QuickBBS 2.75 ends at 644 bytes, Synchronet writes 903).
constexpr std::size_t k_qbbs_min_size = 441;
constexpr std::size_t k_qbbs_attrib = 360;          // bit 3 ANSI
constexpr std::size_t k_qbbs_security = 373;        // Word
constexpr std::size_t k_qbbs_screen_length = 389;   // Integer
constexpr std::size_t k_qbbs_time_limit = 435;      // Integer, minutes left
constexpr std::size_t k_qbbs_screen_length2 = 648;  // Integer
constexpr std::size_t k_qbbs_ansi_capable = 701;    // Boolean
constexpr std::size_t k_qbbs_rip_active = 703;      // Boolean

// The layout is told by the size alone; anything shorter than the QuickBBS record
// up to its time fields cannot be a whole EXITINFO.BBS.
std::optional<std::size_t> exitinfo_time_limit_offset(std::size_t size) {
  if (size >= k_ra_size) return k_ra_time_limit;
  if (size >= k_qbbs_min_size) return k_qbbs_time_limit;
  return std::nullopt;
}

std::optional<DropFileInfo> parse_exitinfo(std::string_view bytes) {
  if (!exitinfo_time_limit_offset(bytes.size())) return std::nullopt;
  RecordReader record(bytes);
  DropFileInfo info;
  info.user_name = clean_text(record.pascal_string(k_exit_name, 35), k_user_name_width);
  if (info.user_name.empty()) return std::nullopt;
  info.location = clean_text(record.pascal_string(k_exit_location, 25), k_location_width);
  // A 16-bit rate field wraps 115200 to 49664.
  long baud = record.word(k_exit_baud).value_or(0);
  info.bps = baud == 49664 ? 115200 : baud;
  info.local = baud == 0;
  if (bytes.size() >= k_ra_size) {
    info.alias = clean_text(record.pascal_string(k_ra_handle, 35), k_alias_width);
    info.ansi = (record.byte(k_ra_attribute).value_or(0) & 0x08) != 0;
    info.avatar =
        (record.byte(k_ra_attribute2).value_or(0) & 0x02) != 0 || record.boolean(k_ra_does_avt);
    info.rip = record.boolean(k_ra_rip_mode);
    info.security_level = record.word(k_ra_security);
    set_screen_length(info, record.word(k_ra_screen_length));
    set_minutes(info, record.word(k_ra_time_limit));
  } else {
    info.ansi =
        (record.byte(k_qbbs_attrib).value_or(0) & 0x08) != 0 || record.boolean(k_qbbs_ansi_capable);
    info.rip = record.boolean(k_qbbs_rip_active);
    info.security_level = record.word(k_qbbs_security);
    set_screen_length(info, record.integer(k_qbbs_screen_length));
    if (!info.screen_length) set_screen_length(info, record.integer(k_qbbs_screen_length2));
    set_minutes(info, record.integer(k_qbbs_time_limit));
  }
  return info;
}

// ---------------------------------------------------------------------------
// File names and the search

struct KnownName {
  std::string_view name;
  DropFileFormat format;
  int rank;  // reading order within one directory
};

// DORINFOx.DEF ranks 2-4 (the node's, DORINFO1, any other); see dorinfo_rank.
constexpr std::array<KnownName, 10> k_known_names{{
    {"DOOR32.SYS", DropFileFormat::Door32Sys, 0},
    {"EXITINFO.BBS", DropFileFormat::ExitInfoBbs, 1},
    {"CHAIN.TXT", DropFileFormat::ChainTxt, 5},
    {"SFDOORS.DAT", DropFileFormat::SfDoorsDat, 6},
    {"DOOR.SYS", DropFileFormat::DoorSys, 7},
    {"CALLINFO.BBS", DropFileFormat::CallInfoBbs, 8},
    {"SFMAIN.DAT", DropFileFormat::SfDoorsDat, 9},
    {"SFFILE.DAT", DropFileFormat::SfDoorsDat, 10},
    {"SFMESS.DAT", DropFileFormat::SfDoorsDat, 11},
    {"SFSYSOP.DAT", DropFileFormat::SfDoorsDat, 12},
}};

// "DORINFO" + one character + ".DEF", upper-cased.
bool is_dorinfo_name(std::string_view upper_name) {
  return upper_name.size() == 12 && upper_name.substr(0, 7) == "DORINFO" &&
         upper_name.substr(8) == ".DEF" && upper_name[7] != '.';
}

// The character a host puts in the node's DORINFO name: the digit for nodes 1-9,
// a hex digit for 10-15 (the most common of the non-standard schemes).
std::optional<char> dorinfo_node_char(int node) {
  if (node >= 1 && node <= 9) return static_cast<char>('0' + node);
  if (node >= 10 && node <= 15) return static_cast<char>('A' + node - 10);
  return std::nullopt;
}

int dorinfo_rank(std::string_view upper_name, int node) {
  char c = upper_name[7];
  if (dorinfo_node_char(node) == c) return 2;
  return c == '1' ? 3 : 4;
}

struct Found {
  DropFileLocation location;
  int rank;
  fs::file_time_type modified;
};

std::optional<Found> classify(const fs::path& path, std::string_view upper_name, int node) {
  if (is_dorinfo_name(upper_name)) {
    return Found{{path, DropFileFormat::DorInfoDef}, dorinfo_rank(upper_name, node), {}};
  }
  for (const auto& known : k_known_names) {
    if (upper_name == known.name) return Found{{path, known.format}, known.rank, {}};
  }
  return std::nullopt;
}

bool is_drop_file_name(std::string_view name) {
  return classify({}, upper_case(name), 1).has_value();
}

// Regular files of `dir` with a drop-file name (all of them when `only` is
// empty, else just that name), in any case.
std::vector<Found> list_drop_files(const fs::path& dir, int node, std::string_view only) {
  std::vector<Found> found;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string upper_name = upper_case(it->path().filename().string());
    if (!only.empty() && upper_name != only) continue;
    auto entry = classify(it->path(), upper_name, node);
    std::error_code entry_ec;
    if (!entry || !it->is_regular_file(entry_ec)) continue;
    entry->modified = fs::last_write_time(it->path(), entry_ec);
    if (entry_ec) entry->modified = fs::file_time_type::min();
    found.push_back(std::move(*entry));
  }
  return found;
}

// Hosts write all of a session's drop files at once; a file much older than the
// newest one is left over from an earlier door (a shared node directory), and
// reading it would give the caller someone else's name.
constexpr auto k_same_session_window = std::chrono::minutes(2);

void order_and_drop_leftovers(std::vector<Found>& found) {
  if (found.empty()) return;
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.modified > b.modified;
  });
  auto newest = std::max_element(found.begin(), found.end(), [](const Found& a, const Found& b) {
                  return a.modified < b.modified;
                })->modified;
  if (newest == fs::file_time_type::min()) return;
  std::erase_if(found, [&](const Found& f) {
    return f.modified != fs::file_time_type::min() && f.modified + k_same_session_window < newest;
  });
}

// One place to look: a directory, and the one name wanted there ("" = any).
struct SearchStep {
  fs::path dir;
  std::string only;
};

fs::path as_path(std::string_view text, const fs::path& current_dir) {
  std::string slashed(text);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return current_dir / fs::path(slashed);
}

bool same_directory(const fs::path& a, const fs::path& b) {
  if (a.lexically_normal() == b.lexically_normal()) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

std::vector<SearchStep> search_plan(std::string_view configured,
                                    std::span<const std::string> env_dirs,
                                    const fs::path& current_dir) {
  std::vector<SearchStep> steps;
  configured = trim(configured);
  if (!configured.empty()) {
    fs::path path = as_path(configured, current_dir);
    std::error_code ec;
    std::string name = path.filename().string();
    if (fs::is_directory(path, ec)) {
      steps.push_back({path, ""});
    } else if (is_drop_file_name(name)) {
      steps.push_back({path.parent_path(), upper_case(name)});
    }
  }
  auto add_dir = [&](const fs::path& dir) {
    for (const auto& step : steps) {
      if (step.only.empty() && same_directory(step.dir, dir)) return;
    }
    steps.push_back({dir, ""});
  };
  add_dir(current_dir);
  for (const auto& env : env_dirs) {
    if (!trim(env).empty()) add_dir(as_path(trim(env), current_dir));
  }
  return steps;
}

// ---------------------------------------------------------------------------
// Files

// Owns a descriptor; closes it on every path.
class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  // Closes now and reports whether the close (the last write-back) succeeded.
  [[nodiscard]] bool close() {
    int fd = m_fd;
    m_fd = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int m_fd;
};

constexpr std::size_t k_max_drop_file_size = 256 * 1024;

bool write_all_at(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return true;
}

// A binary record the host reloads: it is rewritten in place, only the bytes
// that differ. The file keeps its identity (owner, mode, links), and a door
// killed in the middle leaves the host's record with at most those few bytes
// changed, never a missing or short file (EleBBS hangs up on a missing one).
DropFileUpdateStatus write_in_place(const fs::path& path, std::string_view original,
                                    std::string_view next) {
  std::size_t first = 0;
  while (first < next.size() && next[first] == original[first]) ++first;
  std::size_t last = next.size();
  while (last > first && next[last - 1] == original[last - 1]) --last;
  Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) != original.size()) {
    return DropFileUpdateStatus::Failed;
  }
  bool written =
      write_all_at(fd.get(), next.substr(first, last - first), static_cast<off_t>(first));
  return fd.close() && written ? DropFileUpdateStatus::Written : DropFileUpdateStatus::Failed;
}

// A text file is written whole to a temporary file beside it and renamed over
// it, so that the host finds either its own file or the updated one, never a
// half-written one, even when it kills the door at a hang-up. The name found on
// disk (its case included) is kept, and so is the file's mode.
DropFileUpdateStatus replace_by_rename(const fs::path& path, std::string_view next) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return DropFileUpdateStatus::Failed;
  fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) return DropFileUpdateStatus::Failed;
  bool ok = ::fchmod(fd.get(), st.st_mode & 07777) == 0 && write_all_at(fd.get(), next, 0) &&
            ::fsync(fd.get()) == 0;
  ok = fd.close() && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return DropFileUpdateStatus::Failed;
  }
  return DropFileUpdateStatus::Written;
}

void replace_line(std::string& bytes, const Lines& lines, std::size_t number, long value) {
  if (auto span = lines.span(number)) {
    bytes.replace(span->begin, span->end - span->begin, std::to_string(value));
  }
}

void copy_field(char* field, std::size_t size, const std::string& text) {
  std::snprintf(field, size, "%s", text.c_str());
}

}  // namespace

// ---------------------------------------------------------------------------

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
  return "?";
}

std::optional<DropFileInfo> parse_drop_file(DropFileFormat format, std::string_view bytes) {
  switch (format) {
    case DropFileFormat::Door32Sys:
      return parse_door32_sys(bytes);
    case DropFileFormat::ExitInfoBbs:
      return parse_exitinfo(bytes);
    case DropFileFormat::DorInfoDef:
      return parse_dorinfo(bytes);
    case DropFileFormat::ChainTxt:
      return parse_chain_txt(bytes);
    case DropFileFormat::SfDoorsDat:
      return parse_sfdoors(bytes);
    case DropFileFormat::DoorSys:
      return parse_door_sys(bytes);
    case DropFileFormat::CallInfoBbs:
      return parse_callinfo(bytes);
  }
  return std::nullopt;
}

std::vector<std::string> drop_file_environment_dirs() {
  std::vector<std::string> dirs;
  for (const char* name : {"RA", "QUICK", "PCB", "BBS"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') dirs.emplace_back(value);
  }
  return dirs;
}

std::vector<fs::path> drop_file_directories(std::string_view configured,
                                            std::span<const std::string> env_dirs,
                                            const fs::path& current_dir) {
  std::vector<fs::path> dirs;
  for (auto& step : search_plan(configured, env_dirs, current_dir))
    dirs.push_back(std::move(step.dir));
  return dirs;
}

std::optional<fs::path> find_in_directory(const fs::path& dir, std::string_view name) {
  std::optional<fs::path> best;
  fs::file_time_type best_time = fs::file_time_type::min();
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    if (!equal_ignoring_case(it->path().filename().string(), name) ||
        !it->is_regular_file(entry_ec)) {
      continue;
    }
    auto modified = fs::last_write_time(it->path(), entry_ec);
    if (entry_ec) modified = fs::file_time_type::min();
    if (!best || modified > best_time) {
      best = it->path();
      best_time = modified;
    }
  }
  return best;
}

std::vector<DropFileLocation> find_drop_file_candidates(std::string_view configured, int node,
                                                        std::span<const std::string> env_dirs,
                                                        const fs::path& current_dir) {
  for (const auto& step : search_plan(configured, env_dirs, current_dir)) {
    auto found = list_drop_files(step.dir, node, step.only);
    if (found.empty()) continue;
    order_and_drop_leftovers(found);
    std::vector<DropFileLocation> locations;
    for (auto& f : found) locations.push_back(std::move(f.location));
    return locations;
  }
  return {};
}

std::optional<DropFileLocation> find_drop_file(std::string_view configured, int node,
                                               std::span<const std::string> env_dirs,
                                               const fs::path& current_dir) {
  auto candidates = find_drop_file_candidates(configured, node, env_dirs, current_dir);
  if (candidates.empty()) return std::nullopt;
  return candidates.front();
}

std::optional<std::string> read_drop_file_bytes(const fs::path& path) {
  // Non-blocking, so that a FIFO of that name cannot hang the door at start-up.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size > static_cast<off_t>(k_max_drop_file_size)) {
    return std::nullopt;
  }
  std::string bytes;
  std::array<char, 4096> buffer;
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
    if (bytes.size() > k_max_drop_file_size) return std::nullopt;
  }
  return bytes;
}

std::optional<LoadedDropFile> load_drop_file(std::string_view configured, int node,
                                             std::span<const std::string> env_dirs,
                                             const fs::path& current_dir) {
  auto candidates = find_drop_file_candidates(configured, node, env_dirs, current_dir);
  for (const auto& candidate : candidates) {
    auto bytes = read_drop_file_bytes(candidate.path);
    if (!bytes) continue;
    auto info = parse_drop_file(candidate.format, *bytes);
    if (!info) continue;
    LoadedDropFile loaded{candidate, std::move(*bytes), std::move(*info), {}};
    if (candidate.format != DropFileFormat::ExitInfoBbs) return loaded;
    // Look beside the EXITINFO.BBS (which may have been named on its own) for
    // the DORINFO of the same session.
    fs::path dir =
        candidate.path.parent_path().empty() ? fs::path(".") : candidate.path.parent_path();
    auto beside = list_drop_files(dir, node, "");
    order_and_drop_leftovers(beside);
    for (const auto& other : beside) {
      if (other.location.format != DropFileFormat::DorInfoDef) continue;
      auto other_bytes = read_drop_file_bytes(other.location.path);
      auto dorinfo = other_bytes ? parse_dorinfo(*other_bytes) : std::nullopt;
      if (!dorinfo) continue;
      DropFileInfo& info_out = loaded.info;
      info_out.system_name = dorinfo->system_name;
      info_out.sysop_name = dorinfo->sysop_name;
      if (dorinfo->port) info_out.port = dorinfo->port;
      // One host puts the user level's per-call limit into TimeLimit; the
      // DORINFO minutes are the time left.
      if (dorinfo->time_left_minutes) info_out.time_left_minutes = dorinfo->time_left_minutes;
      loaded.companion = other.location.path;
      break;
    }
    return loaded;
  }
  return std::nullopt;
}

std::optional<std::string> updated_drop_file_bytes(DropFileFormat format, std::string_view original,
                                                   const DropFileUpdate& update) {
  if (!update.time_changed) return std::nullopt;
  // Both formats hold the time in 16-bit fields (hosts cap seconds at 32767).
  constexpr long k_field_max = 32767;
  long seconds = std::max(update.time_left_seconds, 0L);
  long minutes = std::min(seconds / 60, k_field_max);
  std::string next(original);
  switch (format) {
    case DropFileFormat::DoorSys: {
      Lines lines(original);
      // The later line first, so that the earlier line's offsets stay valid.
      replace_line(next, lines, 19, minutes);
      replace_line(next, lines, 18, std::min(seconds, k_field_max));
      break;
    }
    case DropFileFormat::ExitInfoBbs: {
      auto offset = exitinfo_time_limit_offset(original.size());
      if (!offset) return std::nullopt;
      next[*offset] = static_cast<char>(minutes & 0xFF);
      next[*offset + 1] = static_cast<char>((minutes >> 8) & 0xFF);
      break;
    }
    // No host reads these back.
    case DropFileFormat::Door32Sys:
    case DropFileFormat::DorInfoDef:
    case DropFileFormat::ChainTxt:
    case DropFileFormat::SfDoorsDat:
    case DropFileFormat::CallInfoBbs:
      return std::nullopt;
  }
  if (next == original) return std::nullopt;
  return next;
}

DropFileUpdateStatus update_drop_file(const fs::path& path, DropFileFormat format,
                                      std::string_view original, const DropFileUpdate& update) {
  auto next = updated_drop_file_bytes(format, original, update);
  if (!next) return DropFileUpdateStatus::Untouched;
  auto current = read_drop_file_bytes(path);
  if (!current) return DropFileUpdateStatus::Failed;
  if (*current != original) return DropFileUpdateStatus::Changed;
  if (format == DropFileFormat::ExitInfoBbs) return write_in_place(path, original, *next);
  return replace_by_rename(path, *next);
}

void apply_drop_file(const DropFileInfo& info, DoorControl& control) {
  copy_field(control.user_name, sizeof control.user_name, info.user_name);
  if (!info.location.empty()) copy_field(control.location, sizeof control.location, info.location);
  copy_field(control.sysop_name, sizeof control.sysop_name,
             info.sysop_name.empty() ? std::string("Sysop") : info.sysop_name);
  if (!info.system_name.empty()) {
    copy_field(control.system_name, sizeof control.system_name, info.system_name);
  }
  if (info.security_level) control.security_level = *info.security_level;
  if (info.time_left_minutes) control.time_left_minutes = *info.time_left_minutes;
  control.ansi = info.ansi;
  control.avatar = info.avatar;
  control.rip = info.rip;
  if (info.screen_length) control.screen_length = *info.screen_length;
  if (info.local) control.local_mode = true;
  if (info.port && !control.port_given) control.port = *info.port;
  if (info.bps && !control.bps_given) control.bps = *info.bps;
}

}  // namespace plebix::kit
