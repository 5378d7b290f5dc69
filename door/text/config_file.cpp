#include "door/text/config_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "door/text/characters.h"
#include "door/text/charset.h"
#include "door/text/colour.h"
#include "door/text/drop_files/drop_file.h"
#include "door/text/regular_file.h"

namespace plebix::text {

namespace {

// ---- characters ----

bool is_time_separator(char c) { return c == ':' || c == '.' || c == ','; }
bool is_path_separator(char c) { return c == '/' || c == '\\'; }

// Everything from the first of `stops` on is dropped.
std::string_view cut_at_any(std::string_view text, std::string_view stops) {
  auto pos = text.find_first_of(stops);
  return pos == std::string_view::npos ? text : text.substr(0, pos);
}

// ---- reading lines ----

// Why a name could not be read: its errno, and whether it opened but its read failed.
struct ReadFailure {
  int error = 0;
  bool read_failed = false;
};

// The whole file when it is a regular file of a sane size (a directory,
// /dev/zero, a FIFO never hold the door up); else nullopt, with why in `failure`.
std::optional<std::string> read_readable(const std::string& path, ReadFailure& failure) {
  RegularFile file = read_regular_file(path);
  if (!file.ok()) {
    failure.error = file.sys_errno != 0 ? file.sys_errno : EIO;
    failure.read_failed = file.status == RegularFileStatus::ReadError;
    return std::nullopt;
  }
  return std::move(file.bytes);
}

// Bytes from memory, with two bytes of look-ahead (enough to see a CR LF). A
// Ctrl-Z ends the data, as it does for a DOS text file. A UTF-8 byte-order mark
// at the start, which Windows editors put before a file's first line, is not
// part of it: read as bytes it would run into the first keyword.
class ByteSource {
 public:
  explicit ByteSource(std::string_view text)
      : m_text(text), m_pos(starts_with_byte_order_mark(text) ? k_byte_order_mark.size() : 0) {}

  // The byte `ahead` places on (0 or 1), or -1 past the end.
  int peek(std::size_t ahead = 0) {
    while (m_count <= ahead) {
      m_ahead[(m_first + m_count) % m_ahead.size()] = fetch();
      ++m_count;
    }
    return m_ahead[(m_first + ahead) % m_ahead.size()];
  }
  void skip(std::size_t count = 1) {
    for (std::size_t i = 0; i < count; ++i) {
      peek();
      m_first = (m_first + 1) % m_ahead.size();
      --m_count;
    }
  }

 private:
  static constexpr int k_ctrl_z = 0x1A;

  int fetch() {
    if (m_ended) return -1;
    int c = -1;
    if (m_pos < m_text.size()) c = static_cast<unsigned char>(m_text[m_pos++]);
    if (c < 0 || c == k_ctrl_z) {
      m_ended = true;
      return -1;
    }
    return c;
  }

  std::string_view m_text;
  std::size_t m_pos;
  std::array<int, 2> m_ahead{};
  std::size_t m_first = 0;
  std::size_t m_count = 0;
  bool m_ended = false;
};

struct LineRead {
  std::string text;      // without its line end
  bool had_end = false;  // the line end was read with it
};

// Length of the line end at the current byte: 1 for LF, 2 for CR LF, else 0.
std::size_t line_end_at(ByteSource& source) {
  int c = source.peek();
  if (c == '\n') return 1;
  if (c == '\r' && source.peek(1) == '\n') return 2;
  return 0;
}

// Reads one line of at most `limit` characters. With `count_line_end` the line end
// counts as one of them, so a line end that does not fit begins the next line.
// Empty at the end of the data.
std::optional<LineRead> read_line(ByteSource& source, std::size_t limit, bool count_line_end) {
  if (source.peek() < 0) return std::nullopt;
  LineRead line;
  while (source.peek() >= 0) {
    if (std::size_t end = line_end_at(source); end != 0) {
      if (count_line_end && line.text.size() >= limit) break;
      source.skip(end);
      line.had_end = true;
      break;
    }
    if (line.text.size() >= limit) break;
    line.text += static_cast<char>(source.peek());
    source.skip();
  }
  return line;
}

// Skips the rest of a line, its line end included.
void skip_rest_of_line(ByteSource& source) {
  while (source.peek() >= 0) {
    if (std::size_t end = line_end_at(source); end != 0) {
      source.skip(end);
      return;
    }
    source.skip();
  }
}

// ---- paths ----

std::string join_path(std::string_view dir, std::string_view name) {
  if (dir.empty() || (!name.empty() && name.front() == '/')) return std::string(name);
  std::string path(dir);
  if (!is_path_separator(path.back())) path += '/';
  path += name;
  return path;
}

// The file beside `path` whose name differs from its last part only in case (the
// newest, when several spellings exist), as DOS matched names. Linux hosts and
// sysops write names in lower case as often as in upper case.
std::optional<std::string> name_in_other_case(const std::string& path) {
  std::filesystem::path wanted(path);
  const std::string leaf = wanted.filename().string();
  if (leaf.empty()) return std::nullopt;
  const std::filesystem::path parent = wanted.parent_path();
  std::optional<std::string> best;
  auto best_time = std::filesystem::file_time_type::min();
  std::error_code ec;
  std::filesystem::directory_iterator it(parent.empty() ? std::filesystem::path(".") : parent, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code entry_ec;
    if (name == leaf || !equal_ignoring_case(name, leaf) || it->is_directory(entry_ec)) continue;
    auto modified = std::filesystem::last_write_time(it->path(), entry_ec);
    if (entry_ec) modified = std::filesystem::file_time_type::min();
    if (!best || modified > best_time) {
      best = (parent / name).string();
      best_time = modified;
    }
  }
  return best;
}

// Reads `path`; when no file of that name exists, the one whose name differs only
// in case. Each name that could not be read goes into `tried`.
std::optional<std::string> read_in_any_case(const std::string& path,
                                            std::vector<ConfigOpenFailure>& tried,
                                            std::string* opened, ReadFailure& failure) {
  if (auto bytes = read_readable(path, failure)) {
    *opened = path;
    return bytes;
  }
  tried.push_back({path, failure.error});
  if (failure.error != ENOENT) return std::nullopt;
  const auto other = name_in_other_case(path);
  if (!other) {
    tried.back().no_other_case = true;
    return std::nullopt;
  }
  if (auto bytes = read_readable(*other, failure)) {
    *opened = *other;
    return bytes;
  }
  tried.push_back({*other, failure.error});
  return std::nullopt;
}

// ---- the reader ----

// The custom drop file, read whole when it is named; its lines are taken one by
// one as the configuration asks for them.
struct CustomFile {
  std::string bytes;
  ByteSource source;
  explicit CustomFile(std::string b) : bytes(std::move(b)), source(bytes) {}
};

struct Reader {
  const ConfigReadOptions& options;
  ConfigSettings settings;
  std::unique_ptr<CustomFile> custom;  // open while the configuration is read
};

using Apply = void (*)(Reader&, std::string_view);

struct Keyword {
  std::string_view name;
  Apply apply;
};

template <auto Field>
void set_flag(Reader& r, std::string_view) {
  r.settings.*Field = true;
}

template <auto Field, std::size_t Width>
void set_text(Reader& r, std::string_view value) {
  r.settings.*Field = cut(value, Width);
}

// BBSDir, DoorDir and LogFileName fill fixed fields. A path cut to fit would name
// some other place, so a longer value is refused and the setting keeps what it had.
template <auto Field, std::size_t Width>
void set_path(Reader& r, std::string_view keyword, std::string value) {
  if (value.size() > Width) {
    r.settings.refused.push_back(upper_case(keyword));
    return;
  }
  r.settings.*Field = std::move(value);
}

// Yes or No as whole words, any case; any other value changes nothing.
template <auto Field>
void set_yes_no(Reader& r, std::string_view value) {
  if (auto yes = parse_yes_no(value)) r.settings.*Field = *yes;
}

template <auto Field>
void set_number(Reader& r, std::string_view value) {
  using T = typename std::remove_reference_t<decltype(r.settings.*Field)>::value_type;
  r.settings.*Field = static_cast<T>(read_config_number(value));
}

std::uint8_t colour_or_default(std::string_view value, std::uint8_t fallback) {
  std::uint8_t attribute = parse_colour(value, false).attribute;
  return attribute == 0 ? fallback : attribute;
}

template <auto Field, std::uint8_t Default>
void set_colour(Reader& r, std::string_view value) {
  r.settings.*Field = colour_or_default(value, Default);
}

template <std::size_t Index>
void set_file_list_colour(Reader& r, std::string_view value) {
  r.settings.file_list_colours[Index] =
      colour_or_default(value, k_default_file_list_colours[Index]);
}

template <std::size_t Index>
void set_popup_menu_colour(Reader& r, std::string_view value) {
  r.settings.popup_menu_colours[Index] =
      colour_or_default(value, k_default_popup_menu_colours[Index]);
}

template <int Weekday>
void set_paging_hours(Reader& r, std::string_view value) {
  if (r.options.weekday == Weekday) r.settings.paging_hours = read_time_pair(value);
}

void set_bbs_dir(Reader& r, std::string_view value) {
  set_path<&ConfigSettings::bbs_dir, 59>(r, "BBSDir", std::string(value));
}

void set_door_dir(Reader& r, std::string_view value) {
  set_path<&ConfigSettings::door_dir, 79>(r, "DoorDir", trim_door_dir(value));
}

void set_log_file_name(Reader& r, std::string_view value) {
  set_path<&ConfigSettings::log_file_name, 79>(
      r, "LogFileName", value.empty() ? std::string(k_default_log_file_name) : std::string(value));
}

void set_port_address(Reader& r, std::string_view value) {
  r.settings.port_address = read_config_hex(value);
}

// CP437, UTF8 or Auto; any other value changes nothing.
void set_charset(Reader& r, std::string_view value) {
  if (const auto setting = parse_charset_setting(value)) r.settings.charset = *setting;
}

void set_fifo_trigger(Reader& r, std::string_view value) {
  r.settings.fifo_trigger_level =
      fifo_trigger_level(static_cast<std::uint8_t>(read_config_number(value)));
}

// ---- the custom drop file ----

void open_custom_file(Reader& r, std::string_view name) {
  if (r.custom || r.options.local_mode || r.settings.local_mode || name.empty()) return;
  // Where the drop files are: the command line's place first, as the host names
  // it, then BBSDir's (from an earlier line).
  std::vector<std::string> dirs;
  if (!r.options.drop_path.empty()) dirs.push_back(drop_file_directory(r.options.drop_path));
  if (r.settings.bbs_dir && !r.settings.bbs_dir->empty()) {
    dirs.push_back(drop_file_directory(*r.settings.bbs_dir));
  }
  dirs.emplace_back();  // the current directory
  for (const std::string& dir : r.options.search_dirs) {
    if (!dir.empty()) dirs.push_back(dir);
  }
  for (const std::string& dir : dirs) {
    std::string opened;
    std::vector<ConfigOpenFailure> tried;
    ReadFailure failure;
    if (auto bytes = read_in_any_case(join_path(dir, name), tried, &opened, failure)) {
      r.custom = std::make_unique<CustomFile>(std::move(*bytes));
      r.settings.custom = CustomDropValues{};
      r.settings.custom.used = true;
      r.settings.custom.path = opened;
      return;
    }
  }
}

void add_minutes(Reader& r, std::int64_t minutes) {
  r.settings.custom.time_left_minutes += minutes;
}

std::uint16_t line_number(std::string_view line) {
  return static_cast<std::uint16_t>(read_config_number(line));
}

struct LineKind {
  std::string_view name;
  Apply apply;
};

// What each kind of custom drop-file line sets.
constexpr std::array<LineKind, 25> k_line_kinds{{
    {"Ignore", [](Reader&, std::string_view) {}},
    {"ComPort", [](Reader& r, std::string_view l) { r.settings.custom.port = line_number(l) - 1; }},
    {"FossilPort", [](Reader& r, std::string_view l) { r.settings.custom.port = line_number(l); }},
    {"ModemBPS", [](Reader& r, std::string_view l) { r.settings.custom.bps = line_number(l); }},
    {"LocalMode",
     [](Reader& r, std::string_view l) {
       if (read_boolean_line(l)) r.settings.custom.bps = 0;
     }},
    {"UserName",
     [](Reader& r, std::string_view l) { r.settings.custom.user_name = cut(proper_case(l), 34); }},
    {"UserFirstName",
     [](Reader& r, std::string_view l) { r.settings.custom.user_name = cut(proper_case(l), 34); }},
    {"UserLastName",
     [](Reader& r, std::string_view l) {
       auto& name = r.settings.custom.user_name;
       name = cut(name + " " + proper_case(l), 35);
     }},
    {"Alias",
     [](Reader& r, std::string_view l) { r.settings.custom.alias = cut(proper_case(l), 35); }},
    {"HoursLeft",
     [](Reader& r, std::string_view l) { add_minutes(r, read_time_numbers(l).number[0] * 60); }},
    {"MinutesLeft",
     [](Reader& r, std::string_view l) {
       TimeNumbers t = read_time_numbers(l);
       add_minutes(r, t.count <= 1 ? t.number[0] : t.number[0] * 60 + t.number[1]);
     }},
    {"SecondsLeft",
     [](Reader& r, std::string_view l) {
       TimeNumbers t = read_time_numbers(l);
       const auto& n = t.number;
       if (t.count <= 1) {
         add_minutes(r, n[0] / 60);
       } else if (t.count == 2) {
         add_minutes(r, n[0] + n[1] / 60);
       } else {
         add_minutes(r, n[0] * 60 + n[1] + n[2] / 60);
       }
     }},
    {"ANSI", [](Reader& r, std::string_view l) { r.settings.custom.ansi = read_boolean_line(l); }},
    {"AVATAR",
     [](Reader& r, std::string_view l) { r.settings.custom.avatar = read_boolean_line(l); }},
    {"PagePausing",
     [](Reader& r, std::string_view l) { r.settings.custom.page_pausing = read_boolean_line(l); }},
    {"ScreenLength",
     [](Reader& r, std::string_view l) { r.settings.custom.screen_length = line_number(l); }},
    {"ScreenClearing",
     [](Reader& r, std::string_view l) {
       r.settings.custom.screen_clearing = read_boolean_line(l);
     }},
    {"Security",
     [](Reader& r, std::string_view l) { r.settings.custom.security_level = line_number(l); }},
    {"City",
     [](Reader& r, std::string_view l) { r.settings.custom.location = cut(proper_case(l), 25); }},
    {"Node", [](Reader& r, std::string_view l) { r.settings.node = line_number(l); }},
    {"SysopName",
     [](Reader& r, std::string_view l) { r.settings.custom.sysop_name = cut(proper_case(l), 38); }},
    {"SysopFirstName",
     [](Reader& r, std::string_view l) { r.settings.custom.sysop_name = cut(proper_case(l), 38); }},
    {"SysopLastName",
     [](Reader& r, std::string_view l) {
       auto& name = r.settings.custom.sysop_name;
       name = cut(name.value_or("") + " " + proper_case(l), 39);
     }},
    {"SystemName",
     [](Reader& r, std::string_view l) { r.settings.custom.system_name = cut(l, 39); }},
    {"RIP", [](Reader& r, std::string_view l) { r.settings.custom.rip = read_boolean_line(l); }},
}};

void read_custom_line(Reader& r, std::string_view kind) {
  if (!r.custom) return;
  ByteSource& source = r.custom->source;
  std::optional<LineRead> line = read_line(source, k_custom_line_max, false);
  if (!line) return;  // past the end of the file
  if (!line->had_end) skip_rest_of_line(source);
  std::string_view text = cut_at_any(line->text, std::string_view("\r\n\0", 3));
  for (const LineKind& k : k_line_kinds) {
    if (equal_ignoring_case(k.name, kind)) {
      k.apply(r, text);
      return;
    }
  }
}

// The reader's keyword table, in the order of the original reader, then the
// keywords added since (the caller's handle, the Linux kit's own keywords for the
// caller's line, the sysop's page program). Names are compared without regard to case.
constexpr std::array<Keyword, 54> k_keywords{{
    {"Node", set_number<&ConfigSettings::node>},
    {"BBSDir", set_bbs_dir},
    {"DoorDir", set_door_dir},
    {"LogFileName", set_log_file_name},
    {"DisableLogging", set_flag<&ConfigSettings::disable_logging>},
    {"SundayPagingHours", set_paging_hours<0>},
    {"MondayPagingHours", set_paging_hours<1>},
    {"TuesdayPagingHours", set_paging_hours<2>},
    {"WednesdayPagingHours", set_paging_hours<3>},
    {"ThursdayPagingHours", set_paging_hours<4>},
    {"FridayPagingHours", set_paging_hours<5>},
    {"SaturdayPagingHours", set_paging_hours<6>},
    {"MaximumDoorTime", set_number<&ConfigSettings::maximum_door_time>},
    {"SysopName", set_text<&ConfigSettings::sysop_name, 39>},
    {"SystemName", set_text<&ConfigSettings::system_name, 39>},
    {"SwappingDisable", set_flag<&ConfigSettings::swapping_disable>},
    {"SwappingDir", set_text<&ConfigSettings::swapping_dir, 79>},
    {"SwappingNoEMS", set_flag<&ConfigSettings::swapping_no_ems>},
    {"LockedBPS", set_number<&ConfigSettings::locked_bps>},
    {"SerialPort", set_number<&ConfigSettings::serial_port>},
    {"CustomFileName", open_custom_file},
    {"CustomFileLine", read_custom_line},
    {"InactivityTimeout", set_number<&ConfigSettings::inactivity_timeout>},
    {"PageDuration", set_number<&ConfigSettings::page_duration>},
    {"ChatUserColour", set_colour<&ConfigSettings::chat_user_colour, k_default_chat_user_colour>},
    {"ChatSysopColour",
     set_colour<&ConfigSettings::chat_sysop_colour, k_default_chat_sysop_colour>},
    {"FileListTitleColour", set_file_list_colour<0>},
    {"FileListNameColour", set_file_list_colour<1>},
    {"FileListSizeColour", set_file_list_colour<2>},
    {"FileListDescriptionColour", set_file_list_colour<3>},
    {"FileListOfflineColour", set_file_list_colour<4>},
    {"Personality", set_text<&ConfigSettings::personality, 32>},
    {"NoFossil", set_flag<&ConfigSettings::no_fossil>},
    {"PortAddress", set_port_address},
    {"PortIRQ", set_number<&ConfigSettings::port_irq>},
    {"ReceiveBuffer", set_number<&ConfigSettings::receive_buffer>},
    {"TransmitBuffer", set_number<&ConfigSettings::transmit_buffer>},
    {"PagePromptColour",
     set_colour<&ConfigSettings::page_prompt_colour, k_default_page_prompt_colour>},
    {"LocalMode", set_flag<&ConfigSettings::local_mode>},
    {"PopupMenuTitleColour", set_popup_menu_colour<0>},
    {"PopupMenuBorderColour", set_popup_menu_colour<1>},
    {"PopupMenuTextColour", set_popup_menu_colour<2>},
    {"PopupMenuKeyColour", set_popup_menu_colour<3>},
    {"PopupMenuHighlightColour", set_popup_menu_colour<4>},
    {"PopupMenuHighKeyColour", set_popup_menu_colour<5>},
    {"NoFIFO", set_flag<&ConfigSettings::no_fifo>},
    {"FIFOTriggerSize", set_fifo_trigger},
    {"DisableDTR", set_text<&ConfigSettings::disable_dtr, 39>},
    {"NoDTRDisable", set_flag<&ConfigSettings::no_dtr_disable>},
    {"UseAliases", set_yes_no<&ConfigSettings::use_aliases>},
    {"OutputTimeout", set_number<&ConfigSettings::output_timeout>},
    {"NoTelnet", set_flag<&ConfigSettings::no_telnet>},
    {"Charset", set_charset},
    {"PageCommand", set_text<&ConfigSettings::page_command, k_config_line_max>},
}};

ConfigSettings read_lines(ByteSource& source, const ConfigReadOptions& options,
                          const KeywordCallback& on_keyword) {
  Reader reader{options, {}, nullptr};
  while (std::optional<LineRead> raw = read_line(source, k_config_line_max, true)) {
    std::optional<ConfigLine> line = split_config_line(raw->text);
    if (!line) continue;
    for (const Keyword& keyword : k_keywords) {
      if (equal_ignoring_case(keyword.name, line->keyword)) {
        keyword.apply(reader, line->value);
        break;
      }
    }
    if (on_keyword) on_keyword(line->keyword, line->value);
  }
  return std::move(reader.settings);  // the custom drop file closes with the reader
}

}  // namespace

// ---- public forms ----

std::optional<ConfigLine> split_config_line(std::string_view line) {
  line = cut_at_any(line, std::string_view(";\r\n\0", 4));
  line = skip_blanks(line);
  if (line.empty()) return std::nullopt;
  std::size_t keyword_end = 0;
  while (keyword_end < line.size() && !is_blank(line[keyword_end])) ++keyword_end;
  ConfigLine out;
  out.keyword = upper_case(line.substr(0, std::min(keyword_end, k_config_keyword_max)));
  out.value = std::string(trim_trailing_blanks(skip_blanks(line.substr(keyword_end))));
  return out;
}

std::uint32_t read_config_number(std::string_view value) {
  std::size_t pos = 0;
  while (pos < value.size() && !is_digit(value[pos])) ++pos;
  std::uint32_t number = 0;
  for (; pos < value.size() && is_digit(value[pos]); ++pos) {
    number = number * 10u + static_cast<std::uint32_t>(value[pos] - '0');
  }
  return number;
}

std::uint16_t read_config_hex(std::string_view value) {
  std::size_t pos = 0;
  while (pos < value.size() && hex_value(value[pos]) < 0) ++pos;
  std::uint32_t number = 0;
  for (; pos < value.size() && hex_value(value[pos]) >= 0; ++pos) {
    number = number * 16u + static_cast<std::uint32_t>(hex_value(value[pos]));
  }
  return static_cast<std::uint16_t>(number);
}

TimeNumbers read_time_numbers(std::string_view text) {
  TimeNumbers out;
  std::size_t pos = 0;
  for (auto& number : out.number) {
    if (pos >= text.size() || !(is_digit(text[pos]) || is_time_separator(text[pos]))) break;
    ++out.count;
    for (; pos < text.size() && is_digit(text[pos]); ++pos) {
      number = static_cast<std::uint16_t>(number * 10 + (text[pos] - '0'));
    }
    if (pos < text.size() && is_time_separator(text[pos])) ++pos;
  }
  out.end = pos;
  return out;
}

PagingWindow read_time_pair(std::string_view value) {
  auto minutes = [](const TimeNumbers& t) { return t.number[0] * 60 + t.number[1]; };
  TimeNumbers first = read_time_numbers(value);
  TimeNumbers second = read_time_numbers(skip_blanks(value.substr(first.end)));
  return {minutes(first), minutes(second)};
}

std::optional<bool> parse_yes_no(std::string_view value) {
  if (equal_ignoring_case(value, "Yes")) return true;
  if (equal_ignoring_case(value, "No")) return false;
  return std::nullopt;
}

bool read_boolean_line(std::string_view line) {
  line = skip_blanks(line);
  return !line.empty() && std::string_view("1YyTtGg").find(line.front()) != std::string_view::npos;
}

std::string proper_case(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    bool starts_word =
        i == 0 || std::string_view(" \t,-.").find(out[i - 1]) != std::string_view::npos;
    out[i] = starts_word ? upper(out[i]) : lower(out[i]);
  }
  return out;
}

std::uint8_t fifo_trigger_level(std::uint32_t value) {
  return (value == 1 || value == 4 || value == 8 || value == 14) ? static_cast<std::uint8_t>(value)
                                                                 : 4;
}

std::uint8_t fifo_control_value(std::uint8_t level) {
  switch (level) {
    case 1:
      return 0x01;
    case 8:
      return 0x81;
    case 14:
      return 0xC1;
    default:
      return 0x41;
  }
}

std::string trim_door_dir(std::string_view value) {
  if (value.size() > 1 && is_path_separator(value.back()) && value[value.size() - 2] != ':') {
    value.remove_suffix(1);
  }
  return std::string(value);
}

bool paging_available(int start, int end, int minute_of_day) {
  if (start < end) return minute_of_day >= start && minute_of_day < end;
  if (start > end) return minute_of_day >= start || minute_of_day < end;
  return true;
}

std::string bare_file_name(std::string_view path) {
  auto pos = path.find_last_of("/\\:");
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string drop_file_directory(std::string_view bbs_dir) {
  auto pos = bbs_dir.find_last_of("/\\");
  std::string_view leaf = pos == std::string_view::npos ? bbs_dir : bbs_dir.substr(pos + 1);
  if (!is_drop_file_name(leaf)) return std::string(bbs_dir);
  if (pos == std::string_view::npos) return "";
  return std::string(bbs_dir.substr(0, pos == 0 ? 1 : pos));
}

// ---- reading ----

ConfigReadResult read_config_file(const std::string& path, const ConfigReadOptions& options,
                                  const KeywordCallback& on_keyword) {
  ConfigReadResult result;
  ReadFailure failure;
  auto bytes = read_in_any_case(path, result.tried, &result.path, failure);
  if (!bytes && !failure.read_failed) {
    // A name with a directory or drive that cannot be opened (or is no regular
    // file) is tried once more as its bare file name in the current directory.
    std::string bare = bare_file_name(path);
    if (bare != path && !bare.empty()) {
      bytes = read_in_any_case(bare, result.tried, &result.path, failure);
    }
  }
  if (!bytes) {
    result.status = failure.read_failed ? ConfigReadStatus::ReadError : ConfigReadStatus::CannotOpen;
    result.path = path;
    return result;
  }
  ByteSource source(*bytes);
  result.settings = read_lines(source, options, on_keyword);
  return result;
}

ConfigSettings read_config_text(std::string_view text, const ConfigReadOptions& options,
                                const KeywordCallback& on_keyword) {
  ByteSource source(text);
  return read_lines(source, options, on_keyword);
}

std::string config_failure_message(std::string_view program_name) {
  std::string message(program_name);
  message += ": ";
  message += k_config_unreadable;
  message += "\n";
  message += "Use the -HELP command line option for help, or -LOCAL for local mode.\n";
  return message;
}

}  // namespace plebix::text
