// The door's command-line options: what each one sets, read without side effects.
//
// An option is an argument that starts with "-" or "/"; the rest is compared
// with the option names, ignoring ASCII case, as a whole word. Arguments that
// are not options, and options with an unknown name, are skipped. The door's
// own use of the first argument (configuration file name, "-reset") is not
// handled here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "door/text/charset.h"

namespace plebix::text {

// Field widths (characters, without the terminating NUL) of the values cut to fit.
inline constexpr std::size_t k_option_config_name_width = 79;
inline constexpr std::size_t k_option_drop_file_width = 59;
inline constexpr std::size_t k_option_user_name_width = 35;
inline constexpr std::size_t k_option_location_width = 25;
inline constexpr std::size_t k_option_bbs_name_width = 39;

// The caller's line, when an option names it (the last such option counts).
enum class LineOptionKind {
  Stdio,    // -STDIO: standard input and output
  Socket,   // -SOCKET n: the connected socket the host passed as descriptor n
  Connect,  // -CONNECT address: the door connects to the host ("host:port",
            // "[v6 address]:port", or a port alone for 127.0.0.1)
  Serial,   // -SERIAL device: a serial device (or a pty)
};

struct LineOption {
  LineOptionKind kind = LineOptionKind::Stdio;
  int handle = -1;      // Socket
  std::string address;  // Connect: the address as given; Serial: the device
  bool operator==(const LineOption&) const = default;
};

enum class CommandLineOutcome {
  Ok,                // every argument was read
  Help,              // -?, -H or -HELP: show the help text and end with exit code 1
  Version,           // -VERSION or --version: show the version and end with exit code 0
  MissingParameter,  // an option that needs an argument came last; end with exit code 1
};

// Everything the options set. A value that is absent was not given; flags are
// only ever switched on. `ansi` and `time_left` hold their defaults (ANSI on,
// 60 minutes) unless an option changed them. Parsing stops at an ending
// outcome, so only the options before it are recorded.
struct CommandLine {
  CommandLineOutcome outcome = CommandLineOutcome::Ok;
  std::string missing_option;  // MissingParameter: the option as typed, prefix included

  std::optional<std::string> config_name;  // -C / -CONFIG / -CONFIGFILE / -CFGFILE / -CFG
  bool local_mode = false;                 // -L / -LOCAL
  std::optional<std::int32_t> bps;         // -B / -BPS / -BAUD
  std::optional<int> port;                 // -P / -PORT: 0 = COM1
  std::optional<int> node;                 // -N / -NODE
  std::optional<int> max_time;             // -MAXTIME, minutes
  std::optional<std::uint32_t> uart_address;  // -ADDRESS, read as hexadecimal
  std::optional<std::uint8_t> uart_irq;    // -IRQ
  bool no_fossil = false;                  // -NOFOSSIL
  bool no_fifo = false;                    // -NOFIFO
  std::optional<std::string> drop_file;    // -D / -DROPFILE: directory or full path
  std::optional<std::string> user_name;    // -USERNAME words
  int time_left = 60;                      // -TIMELEFT, minutes
  bool time_left_given = false;
  std::optional<int> security;             // -SECURITY
  std::optional<std::string> location;     // -LOCATION words
  bool ansi = true;                        // -G / -GRAPHICS
  bool ansi_given = false;
  std::optional<std::string> bbs_name;     // -BBSNAME words
  std::optional<int> handle;               // -HANDLE: kept, not used
  bool silent = false;                     // -SILENT
  std::optional<LineOption> line;          // -STDIO, -SOCKET, -CONNECT, -SERIAL
  bool no_telnet = false;                  // -NOTELNET: no telnet layer on the line
  std::optional<int> output_timeout;       // -OUTPUTTIMEOUT, seconds
  std::optional<CharsetSetting> charset;   // -CHARSET CP437, UTF8 or AUTO

  bool operator==(const CommandLine&) const = default;
};

// Reads the arguments after the program name, in order.
//
// Argument forms: a number is read like C's atoi without the blank skipping (an
// optional sign, then decimal digits up to the first other character; none
// gives 0; values beyond the target's range are held at its nearest limit, the
// IRQ keeps its low 8 bits). A hex number is hexadecimal digits from the start.
// Words (user name, location, BBS name) are the following arguments up to the
// next option, joined with one blank and cut to the field. Every other option
// argument is exactly the next argument, even one that looks like an option.
// -G switches ANSI off and uses up the next argument unless that argument starts
// with a number other than 0 (or there is none), which leaves ANSI on.
CommandLine parse_command_line(std::span<const std::string> args);

// The number form above, held within [low, high] (low <= 0 <= high).
std::int32_t parse_option_number(std::string_view text, std::int32_t low, std::int32_t high);

}  // namespace plebix::text
