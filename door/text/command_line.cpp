#include "door/text/command_line.h"

#include <array>
#include <limits>
#include <string_view>

#include "door/text/characters.h"
#include "door/text/charset.h"

namespace plebix::text {

namespace {

enum class Option {
  Config,
  Local,
  Bps,
  Port,
  Node,
  Help,
  Personality,
  MaxTime,
  Address,
  Irq,
  NoFossil,
  NoFifo,
  DropFile,
  UserName,
  TimeLeft,
  Security,
  Location,
  Graphics,
  BbsName,
  Handle,
  Silent,
  Version,
  Stdio,
  Socket,
  Connect,
  Serial,
  NoTelnet,
  OutputTimeout,
  Charset,
};

struct OptionName {
  std::string_view name;  // upper case
  Option option;
};

// Searched in this order; the first whole-word match decides.
constexpr std::array<OptionName, 44> k_option_names{{
    {"C", Option::Config},          {"CONFIG", Option::Config},
    {"CONFIGFILE", Option::Config}, {"CFGFILE", Option::Config},
    {"CFG", Option::Config},        {"L", Option::Local},
    {"LOCAL", Option::Local},       {"B", Option::Bps},
    {"BPS", Option::Bps},           {"BAUD", Option::Bps},
    {"P", Option::Port},            {"PORT", Option::Port},
    {"N", Option::Node},            {"NODE", Option::Node},
    {"?", Option::Help},            {"H", Option::Help},
    {"HELP", Option::Help},         {"PERSONALITY", Option::Personality},
    {"MAXTIME", Option::MaxTime},   {"ADDRESS", Option::Address},
    {"IRQ", Option::Irq},           {"NOFOSSIL", Option::NoFossil},
    {"NOFIFO", Option::NoFifo},     {"D", Option::DropFile},
    {"DROPFILE", Option::DropFile}, {"USERNAME", Option::UserName},
    {"TIMELEFT", Option::TimeLeft}, {"SECURITY", Option::Security},
    {"LOCATION", Option::Location}, {"G", Option::Graphics},
    {"GRAPHICS", Option::Graphics}, {"BBSNAME", Option::BbsName},
    {"HANDLE", Option::Handle},     {"SILENT", Option::Silent},
    // -VERSION and -HELP, and --version and --help as other Linux programs spell them.
    {"VERSION", Option::Version},   {"-VERSION", Option::Version},
    {"-HELP", Option::Help},
    // The caller's line, and how the kit treats it.
    {"STDIO", Option::Stdio},       {"SOCKET", Option::Socket},
    {"CONNECT", Option::Connect},   {"SERIAL", Option::Serial},
    {"NOTELNET", Option::NoTelnet}, {"OUTPUTTIMEOUT", Option::OutputTimeout},
    // The caller's charset: CP437, UTF8 or AUTO.
    {"CHARSET", Option::Charset},
}};

// How an option reads what follows it.
enum class ArgumentForm { None, Next, Words, Optional };

ArgumentForm form_of(Option option) {
  switch (option) {
    case Option::Local:
    case Option::Help:
    case Option::Version:
    case Option::Personality:
    case Option::NoFossil:
    case Option::NoFifo:
    case Option::Silent:
    case Option::Stdio:
    case Option::NoTelnet:
      return ArgumentForm::None;
    case Option::UserName:
    case Option::Location:
    case Option::BbsName:
      return ArgumentForm::Words;
    case Option::Graphics:
      return ArgumentForm::Optional;
    default:
      return ArgumentForm::Next;
  }
}

bool is_option(std::string_view arg) { return !arg.empty() && (arg[0] == '-' || arg[0] == '/'); }

std::optional<Option> find_option(std::string_view name) {
  for (const auto& entry : k_option_names) {
    if (equal_ignoring_case(name, entry.name)) return entry.option;
  }
  return std::nullopt;
}

std::uint32_t parse_hex(std::string_view text) {
  constexpr std::uint64_t k_max = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t value = 0;
  for (char c : text) {
    const int digit = hex_value(c);
    if (digit < 0) break;
    value = value * 16 + static_cast<std::uint64_t>(digit);
    if (value > k_max) return static_cast<std::uint32_t>(k_max);
  }
  return static_cast<std::uint32_t>(value);
}

int parse_int(std::string_view text) {
  return static_cast<int>(parse_option_number(text, std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max()));
}

// "COM2" counts from 1 (port 1); a bare number counts from 0.
int parse_port(std::string_view text) {
  if (text.size() >= 3 && equal_ignoring_case(text.substr(0, 3), "COM")) {
    // One below the lowest int would not fit; the lower limit keeps the
    // subtraction inside the range.
    return static_cast<int>(parse_option_number(text.substr(3), std::numeric_limits<int>::min() + 1,
                                                std::numeric_limits<int>::max()) -
                            1);
  }
  return parse_int(text);
}

// Reads words from args[next] on; returns the index of the first argument not used.
std::size_t read_words(std::span<const std::string> args, std::size_t next, std::size_t width,
                       std::string& field) {
  field.clear();
  for (; next < args.size(); ++next) {
    const std::string& word = args[next];
    if (is_option(word)) break;
    if (field.size() >= width) {
      ++next;  // no room: this word is dropped, and the words end here
      break;
    }
    if (!field.empty()) field += ' ';
    field += word;
    if (field.size() > width) field.resize(width);
  }
  return next;
}

struct Parser {
  std::span<const std::string> args;
  CommandLine result;
  std::size_t index = 0;  // the argument being looked at

  // The argument after the current one, moving past it.
  const std::string& take_next() { return args[++index]; }
  bool has_next() const { return index + 1 < args.size(); }

  // Applies the option at `index`; returns false when parsing must stop.
  bool apply(Option option) {
    const ArgumentForm form = form_of(option);
    if ((form == ArgumentForm::Next || form == ArgumentForm::Words) && !has_next()) {
      result.outcome = CommandLineOutcome::MissingParameter;
      result.missing_option = args[index];
      return false;
    }
    switch (option) {
      case Option::Config:
        result.config_name = cut(take_next(), k_option_config_name_width);
        break;
      case Option::Local:
        result.local_mode = true;
        break;
      case Option::Bps:
        result.bps = static_cast<std::int32_t>(
            parse_option_number(take_next(), std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int32_t>::max()));
        break;
      case Option::Port:
        result.port = parse_port(take_next());
        break;
      case Option::Node:
        result.node = parse_int(take_next());
        break;
      case Option::Help:
        result.outcome = CommandLineOutcome::Help;
        return false;
      case Option::Version:
        result.outcome = CommandLineOutcome::Version;
        return false;
      case Option::Personality:
        break;
      case Option::MaxTime:
        result.max_time = parse_int(take_next());
        break;
      case Option::Address:
        result.uart_address = parse_hex(take_next());
        break;
      case Option::Irq:
        // The interrupt line is a byte: only the low 8 bits of the number count.
        result.uart_irq = static_cast<std::uint8_t>(parse_int(take_next()) & 0xFF);
        break;
      case Option::NoFossil:
        result.no_fossil = true;
        break;
      case Option::NoFifo:
        result.no_fifo = true;
        break;
      case Option::DropFile:
        result.drop_file = cut(take_next(), k_option_drop_file_width);
        break;
      case Option::UserName:
        read_words_into(result.user_name, k_option_user_name_width);
        break;
      case Option::TimeLeft:
        result.time_left = parse_int(take_next());
        result.time_left_given = true;
        break;
      case Option::Security:
        result.security = parse_int(take_next());
        break;
      case Option::Location:
        read_words_into(result.location, k_option_location_width);
        break;
      case Option::Graphics:
        apply_graphics();
        break;
      case Option::BbsName:
        read_words_into(result.bbs_name, k_option_bbs_name_width);
        break;
      case Option::Handle:
        result.handle = parse_int(take_next());
        break;
      case Option::Silent:
        result.silent = true;
        break;
      case Option::Stdio:
        result.line = LineOption{};
        break;
      case Option::Socket:
        result.line = LineOption{LineOptionKind::Socket, parse_int(take_next()), {}};
        break;
      case Option::Connect:
        result.line = LineOption{LineOptionKind::Connect, -1, take_next()};
        break;
      case Option::Serial:
        result.line = LineOption{LineOptionKind::Serial, -1, take_next()};
        break;
      case Option::NoTelnet:
        result.no_telnet = true;
        break;
      case Option::OutputTimeout:
        result.output_timeout = parse_int(take_next());
        break;
      case Option::Charset:
        // A name it does not know leaves the charset as it was.
        if (const auto setting = parse_charset_setting(take_next())) result.charset = *setting;
        break;
    }
    return true;
  }

  void read_words_into(std::optional<std::string>& target, std::size_t width) {
    std::string field;
    const std::size_t end = read_words(args, index + 1, width, field);
    target = std::move(field);
    index = end - 1;  // the loop moves on to `end`
  }

  // A following argument that starts with a non-zero number is left for the
  // loop (-G 1 keeps ANSI on); anything else is taken as the "off" value.
  void apply_graphics() {
    result.ansi_given = true;
    if (!has_next()) {
      result.ansi = true;
      return;
    }
    if (parse_int(args[index + 1]) != 0) {
      result.ansi = true;
      return;
    }
    result.ansi = false;
    ++index;
  }

  void run() {
    for (index = 0; index < args.size(); ++index) {
      const std::string& arg = args[index];
      if (!is_option(arg)) continue;
      const auto option = find_option(std::string_view(arg).substr(1));
      if (!option) continue;
      if (!apply(*option)) return;
    }
  }
};

}  // namespace

std::int32_t parse_option_number(std::string_view text, std::int32_t low, std::int32_t high) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  // Accumulate towards the sign's side in 64 bits and stop once past a 32-bit
  // limit, so that a long run of digits cannot overflow.
  std::int64_t value = 0;
  for (; at < text.size() && is_digit(text[at]); ++at) {
    const int digit = text[at] - '0';
    value = negative ? value * 10 - digit : value * 10 + digit;
    if (value < low) return low;
    if (value > high) return high;
  }
  return static_cast<std::int32_t>(value);
}

CommandLine parse_command_line(std::span<const std::string> args) {
  Parser parser{args, {}, 0};
  parser.run();
  return parser.result;
}

}  // namespace plebix::text
