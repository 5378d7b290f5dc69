// door_parse_command_line: the options applied to the control record.
#include "door/kit/command_line.h"

#include <cstdio>
#include <string>
#include <vector>

#include "door/kit/door.h"
#include "door/kit/kit.h"

namespace plebix::kit {

namespace {

// Each door_parse_command_line replaces this whole record before apply runs, so it keeps what was
// parsed even where the control record does not take it, such as an output timeout outside the
// accepted range.
text::CommandLine g_command_line;
// The -C name; the control record may point at it for the rest of the run.
char g_config_name[text::k_option_config_name_width + 1] = "";

// Shown after the heading when the door has no help text of its own.
constexpr const char* k_kit_help_text =
    "\n"
    "-C or -CONFIG name   configuration file\n"
    "-L or -LOCAL         local mode: no drop file, no serial port\n"
    "-B or -BPS rate      connection rate\n"
    "-P or -PORT n        serial port (COM1, or 0 for the first)\n"
    "-N or -NODE n        node number\n"
    "-D or -DROPFILE path where the drop file is\n"
    "-MAXTIME minutes     longest session\n"
    "-TIMELEFT minutes    the caller's time\n"
    "-SECURITY level      the caller's security level\n"
    "-USERNAME name       the caller's name\n"
    "-LOCATION place      the caller's location\n"
    "-BBSNAME name        the BBS's name\n"
    "-G or -GRAPHICS [0]  ANSI graphics on, or off with 0\n"
    "-SILENT              nothing on the local screen\n"
    "-STDIO               the caller on standard input and output\n"
    "-SOCKET n            the caller's socket is descriptor n\n"
    "-CONNECT host:port   connect to the host for the caller's line\n"
    "-SERIAL device       the caller on a serial device\n"
    "-NOTELNET            no telnet on the caller's line\n"
    "-OUTPUTTIMEOUT s     the line may take no output this long\n"
    "-CHARSET name        the caller's charset: CP437, UTF8 or AUTO\n"
    "-NOFOSSIL, -NOFIFO, -ADDRESS hex, -IRQ n, -HANDLE n, -PERSONALITY\n"
    "-? or -H or -HELP    this list\n"
    "-VERSION             the program's version\n";

// N is deduced from the array, so the limit follows each field's own size and a plain pointer does
// not compile. Text that is too long is cut without notice: in a char[4], "ABCDE" becomes "ABC"
// and the terminator.
template <std::size_t N>
void copy_field(char (&field)[N], const std::string& value) {
  const std::size_t length = value.copy(field, N - 1);
  // std::string::copy adds no terminator. Its result is at most N - 1, so this index stays inside
  // the field, and an empty value gives an empty field.
  field[length] = '\0';
}

// An option that was not given leaves its field as the door or an earlier step set it. The
// exceptions are ansi, time_left_minutes and the name buffer, which are written on every call.
void apply(const text::CommandLine& options, DoorControl& control) {
  // ANSI and the time left hold their defaults unless an option changed them;
  // a drop file replaces both later.
  control.ansi = options.ansi;
  control.time_left_minutes = options.time_left;
  // The text is copied because config_file_name is a bare pointer and needs storage that outlives
  // the parsed options. Without -C the buffer becomes empty, while config_file_name keeps whatever
  // it pointed at.
  copy_field(g_config_name, options.config_name.value_or(""));
  if (options.config_name) control.config_file_name = g_config_name;
  if (options.local_mode) control.local_mode = true;
  // The separate flag records that the rate was given, which the number alone cannot show when it
  // equals a default. The port below works the same way.
  if (options.bps) {
    control.bps = *options.bps;
    control.bps_given = true;
  }
  if (options.port) {
    control.port = *options.port;
    control.port_given = true;
  }
  if (options.node) control.node = *options.node;
  if (options.max_time) control.max_door_time = *options.max_time;
  if (options.uart_address) control.uart_address = *options.uart_address;
  if (options.uart_irq) control.uart_irq = *options.uart_irq;
  if (options.no_fossil) control.no_fossil = true;
  if (options.no_fifo) control.no_fifo = true;
  if (options.drop_file) copy_field(control.drop_file_path, *options.drop_file);
  if (options.user_name) copy_field(control.user_name, *options.user_name);
  if (options.security) control.security_level = *options.security;
  if (options.location) copy_field(control.location, *options.location);
  if (options.bbs_name) copy_field(control.system_name, *options.bbs_name);
  if (options.handle) control.handle = *options.handle;
  if (options.silent) control.silent = true;
  if (options.no_telnet) control.telnet = false;
  if (options.charset) control.charset = *options.charset;
  // The range is that of a positive signed 16-bit number, the same one the configuration file's
  // value must meet: 0 or 40000 leaves the present timeout alone, 300 replaces it.
  if (options.output_timeout && *options.output_timeout >= 1 && *options.output_timeout <= 32767) {
    control.output_timeout_seconds = *options.output_timeout;
  }
}

}  // namespace

const text::CommandLine& kit_command_line() { return g_command_line; }

const char* kit_command_line_config_name() { return g_config_name; }

void door_parse_command_line(int argc, char** argv) {
  std::vector<std::string> args;
  // Starts at 1 to leave out the program's name. A null argv gives an empty list, and a null entry
  // ends the list even when argc promises more.
  for (int i = 1; argv != nullptr && i < argc && argv[i] != nullptr; ++i) {
    args.emplace_back(argv[i]);
  }
  g_command_line = text::parse_command_line(args);
  DoorControl& control = door_control();
  // The options are applied before the outcome is looked at, so the control record is filled in
  // for the help, version and missing-parameter endings too.
  apply(g_command_line, control);

  switch (g_command_line.outcome) {
    case text::CommandLineOutcome::Ok:
      return;
    case text::CommandLineOutcome::Help:
      std::fputs(k_help_heading, stdout);
      std::fputs(control.help_text != nullptr ? control.help_text : k_kit_help_text, stdout);
      std::fflush(stdout);
      // There is no break here or after the other endings: each relies on kit_terminate not
      // returning, or control would run on into the next case.
      kit_terminate(1);
    case text::CommandLineOutcome::Version:
      // A question answered, not a session refused: the end is a success.
      if (control.version_text != nullptr) {
        std::fputs(control.version_text, stdout);
      } else {
        std::printf("%s\n", control.program_name);
      }
      // Flushed here so that the text is out however kit_terminate ends the process.
      std::fflush(stdout);
      kit_terminate(0);
    case text::CommandLineOutcome::MissingParameter:
      std::printf("Missing parameter for option: %s\n", g_command_line.missing_option.c_str());
      std::fflush(stdout);
      kit_terminate(1);
  }
}

}  // namespace plebix::kit
