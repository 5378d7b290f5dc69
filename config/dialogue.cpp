/*
 * Leads the sysop through the questions and gathers the configuration text in one string, which
 * goes to the output file only after the last answer. run() asks for the names and the node first,
 * derives the file name from the node and, when that name is taken, asks before going on. It then
 * creates the output file, calls the section methods in order and commits. The sections that ask
 * questions read lines or single keys from the Console and append comments and keywords to m_text,
 * so the order of the calls is also the order of the settings in the file.
 */
#include "config/dialogue.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

#include "config/lettering.h"
#include "door/kit/os/output_file.h"

namespace plebix::config {

namespace {

using namespace std::chrono_literals;

// "[=", 76 "-", "=]": exactly one screen line, so no line break follows it.
const std::string k_separator = "[=" + std::string(76, '-') + "=]";

// UTF-8 marks the bytes after a character's first with the top bits 10: 0xA9 & 0xC0 is 0x80, while
// a lead byte such as 0xC3 gives 0xC0.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Tests from the highest range down, since a lead of 0xF0 also passes the lower limits. ASCII
// counts as a sequence of one.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// `lower_letter` must be 'a' to 'z', as the capital is computed by offset. The end of input
// matches no letter, so a caller that treats it specially has to test for it separately.
bool key_is(std::optional<char> key, char lower_letter) {
  if (!key) return false;
  const char upper_letter = static_cast<char>(lower_letter - 'a' + 'A');
  return *key == lower_letter || *key == upper_letter;
}

// Bytes from 0x80 up fail whether char is signed or not, so the parts of a multi-byte character
// are not echoed one by one.
bool is_printable(char c) { return c >= 0x20 && c < 0x7F; }

bool name_is_taken(const std::string& name) {
  // Anything at the name counts, readable or not, so that the sysop is always
  // asked before a file is replaced.
  std::error_code ec;
  // symlink_status looks at the name itself and not at a link's target, so a link that points
  // nowhere counts as taken too.
  const auto status = std::filesystem::symlink_status(name, ec);
  return !ec && status.type() != std::filesystem::file_type::not_found;
}

class Dialogue {
 public:
  explicit Dialogue(Console& console) : m_console(console) {}
  int run();

 private:
  // Lettering starts afresh with each call and remembers no open parenthesis from the last one, so
  // a hint in parentheses must be passed whole. Use put() where the text needs one colour of its
  // own.
  void say(std::string_view text) { print_lettered(m_console, text); }
  void put(std::string_view text, Colour colour) { m_console.print(text, colour); }
  std::string ask(std::string_view prompt, std::size_t width = k_answer_width);
  std::optional<char> ask_key(std::string_view prompt);
  void write(std::string_view piece) { m_text.append(piece); }
  int quit(int code);
  int report_failure(std::string_view what, std::string_view reason);

  void start_screen();
  void wait_for_enter();
  void drop_file_and_door();
  void local_log_and_node(const std::string& node);
  void paging_and_beeps();
  void time_limits_and_names(const std::string& sysop, const std::string& bbs);
  void colour_screen();
  void colours();
  void swapping_and_serial_port();
  void fossil_and_port();
  void fifo();

  Console& m_console;
  // The file's text so far, with bare "\n" line ends that become CR LF once, at the commit. Pieces
  // usually leave their last line open, and a following piece that starts with "\n" closes it;
  // keep this in mind when adding or moving a section.
  std::string m_text;
};

// The end of input gives the same empty string as a blank line. The value in a prompt's
// parentheses is only shown, never filled in, so a blank answer leaves its keyword in the file
// without a value.
std::string Dialogue::ask(std::string_view prompt, std::size_t width) {
  say(prompt);
  const std::optional<std::string> line = m_console.read_line();
  return line ? cut_answer(*line, width) : std::string();
}

std::optional<char> Dialogue::ask_key(std::string_view prompt) {
  say(prompt);
  return m_console.read_key();
}

// Hands `code` back unchanged so that run() can return the call directly. The pause leaves the
// message readable before the screen is cleared.
int Dialogue::quit(int code) {
  say("Quitting...");
  say("\n");
  m_console.sleep(1s);
  m_console.clear(k_light_grey);
  return code;
}

// Unlike quit(), this neither pauses nor clears the screen, so the reason stays in view after the
// program ends.
int Dialogue::report_failure(std::string_view what, std::string_view reason) {
  say("\n\n");
  say("Unable to ");
  say(what);
  say(": ");
  say(reason);
  say("\n");
  return k_exit_unwritable;
}

void Dialogue::start_screen() {
  m_console.clear(k_normal_colour);
  for (const char* line : {"\nPLeBiX 3.1 Release 1", "\nSecond public release...",
                           "\n\n\nPlBcFg v1.1", "\nPLeBiX 3.1 Config Program",
                           "\n\n\nP.S. Stuff in parenthesis (like this) is NOT the default",
                           "\nchoices.  If you leave things blank, they WILL stay blank"}) {
    put(line, k_normal_colour);
  }
  // 41 blanks and 38 characters of text make 79 columns, which sets the line at the right of an
  // 80-column screen without wrapping.
  put("\n" + std::string(41, ' ') + "Linux edition by the plebix developers", k_normal_colour);
  put("\n\n\n\nPress [ENTER] to start...", k_normal_colour);
}

// The end of input counts as Enter; otherwise a script that ran out would keep this loop going
// forever.
void Dialogue::wait_for_enter() {
  for (;;) {
    const std::optional<char> key = m_console.read_key();
    if (!key || *key == '\r' || *key == '\n') return;
    // The key shows for a moment and is wiped again. Control keys are not
    // echoed at all: sent as they are, they would act on the sysop's terminal.
    if (!is_printable(*key)) continue;
    // For "x" the bytes are x, back, x, back, blank, back: the letter is drawn twice, then
    // overwritten, and the cursor ends where it began.
    std::string wipe(1, *key);
    wipe += '\b';
    wipe += *key;
    wipe += "\b \b";
    put(wipe, k_normal_colour);
  }
}

void Dialogue::drop_file_and_door() {
  say("\n");
  const std::string directory = ask("Drop file location (C:\\BBS\\Door ) : ");
  say("\n");
  const std::string name = ask("Drop file name (door.sys, chain.txt, etc..) : ");
  write("\n; Location of drop file (including filename)\n");
  // Both answers may be 49 bytes long, so the joined path is cut once more; a directory that fills
  // the width leaves no room for the name.
  write("BBSDir          " + drop_file_path(directory, name));

  say("\n");
  const std::string door_dir = ask("Door directory (C:\\BBS\\Door\\PLeBiX) : ");
  write("\n;\n;\n; Location of door's filez\n");
  write("DoorDir         " + door_dir);
}

void Dialogue::local_log_and_node(const std::string& node) {
  say("\n");
  if (key_is(ask_key("Is this config for local node ONLY? (y/N)? "), 'y')) {
    write("\n;\n;\n; Local Mode\n");
    write("LocalMode");
  }

  // A key is not echoed and brings no line break of its own, so two are printed to leave a blank
  // line. After a typed line one is enough, as the sysop's Enter has already moved the cursor
  // down.
  say("\n\n");
  write("\n;\n;\n; Log file name\n");
  const std::string log = ask("Log file name (plb30.log) : ");
  write("LogFileName           " + log);

  say("\n");
  // Only "d" or "D" writes the keyword. Enter, other keys and the end of input leave it out.
  if (key_is(ask_key("Enable or Disable logging? (E/d)? "), 'd')) {
    write("\n;\n;\n; Disabled Logging\n");
    write("DisableLogging");
  }

  say("\n\n");
  write("\n;\n;\n; Node Number\n");
  write("Node     " + node);
}

void Dialogue::paging_and_beeps() {
  if (!key_is(ask_key("Do you want to specfy special SysOp paging times? (Y/n)? "), 'y')) {
    say("\n\n");
    const std::string beeps = ask("Number of beeps (5) ? ");
    write(";\n;\n; Number of beeps\n");
    write("PageDuration     " + beeps);
    return;
  }

  m_console.clear(k_green);
  say("\n");
  say("Sysop Paging Hours");
  say("\n");
  say(k_separator);
  say("Format: (Start Time: 9:00) (End Time: 22:00) ");
  say("\n\n");

  struct Day {
    const char* start_prompt;
    const char* end_prompt;
    const char* keyword;  // padded so that the times start in column 28
  };
  // The row order sets both the order of the questions and the order of the lines in the file.
  // Keywords are padded to 27 characters: "SundayPagingHours" has 17 and gets 10 blanks,
  // "WednesdayPagingHours" has 20 and gets 7.
  static constexpr std::array<Day, 7> k_days{{
      {"Sunday Start Time   : ", "Sunday End Time     : ", "SundayPagingHours          "},
      {"Monday Start Time   : ", "Monday End Time     : ", "MondayPagingHours          "},
      {"Tuesday Start Time  : ", "Tuesday End Time    : ", "TuesdayPagingHours         "},
      {"Wednesday Start Time: ", "Wednesday End Time  : ", "WednesdayPagingHours       "},
      {"Thursday Start Time : ", "Thursday End Time   : ", "ThursdayPagingHours        "},
      {"Friday Start Time   : ", "Friday End Time     : ", "FridayPagingHours          "},
      {"Saturday Start Time : ", "Saturday End Time   : ", "SaturdayPagingHours        "},
  }};
  std::array<std::string, 7> lines;
  for (std::size_t day = 0; day < k_days.size(); ++day) {
    const std::string start = ask(k_days[day].start_prompt);
    const std::string end = ask(k_days[day].end_prompt);
    // Times are taken as typed, without a check of their format. Each day ends its own line here,
    // unlike the single settings elsewhere.
    lines[day] = k_days[day].keyword + start + "          " + end + "\n";
  }
  write("\n;\n;\n; Sysop Paging Hours\n");
  for (const std::string& line : lines) write(line);

  say("\n");
  const std::string beeps = ask("Number of beeps (5) ? ");
  // The last day's line is already ended, so this piece opens with ";" and not with a line break.
  write(";\n;\n; Number of beeps\n");
  write("PageDuration     " + beeps);
  m_console.clear(k_green);
}

// The two names were asked at the very start, before the file existed, and are passed in so that
// they land in this place in the file.
void Dialogue::time_limits_and_names(const std::string& sysop, const std::string& bbs) {
  say("\n");
  const std::string door_time = ask("Maximum Door Time (25) : ");
  write("\n;\n;\n; Maximum Time permitted to access the door\n");
  write("MaximumDoorTime     " + door_time);

  say("\n");
  const std::string timeout = ask("Inactivity Timeout (200) : ");
  write("\n;\n;\n; Inactivity Timeout\n");
  write("InactivityTimeout     " + timeout);

  write("\n;\n;\n; Sysop Name\n");
  write("SysopName     " + sysop);
  write("\n;\n;\n; BBS name\n");
  write("SystemName    " + bbs);
}

void Dialogue::colour_screen() {
  m_console.clear(k_green);
  say("Door Color Configz");
  say("\n");
  say(k_separator);
  say("Format: ");
  put("{", k_dark_grey);
  put("Bright", k_light_green);
  put("} {", k_dark_grey);
  put("Flashing", k_flashing_light_green);
  put("} {", k_dark_grey);
  put("Foreground color", k_light_green);
  put("}", k_dark_grey);
  put(" on", k_light_green);
  put(" {", k_dark_grey);
  put("Background Color", k_light_green);
  put("}", k_dark_grey);
  say("\n\n");

  say("Colors are");
  // Black is shown in dark grey because attribute 0 would be black on black and could not be seen.
  put(": Black", k_dark_grey);
  struct Entry {
    const char* name;
    Colour colour;
  };
  static constexpr std::array<Entry, 7> k_list{{{"Blue", k_blue},
                                                {"Green", k_green},
                                                {"Cyan", k_cyan},
                                                {"Red", k_red},
                                                {"Magenta", k_magenta},
                                                {"Yellow / Brown", k_brown},
                                                {"White / Grey ", k_light_grey}}};
  // 12 blanks match the width of "Colors are" (10) plus ": " (2), so the names line up under
  // "Black".
  const std::string indent = "\n" + std::string(12, ' ');
  for (const Entry& entry : k_list) {
    put(indent, k_dark_grey);
    put(entry.name, entry.colour);
  }
  say("\n\n\n");
}

// The answers are not compared with the list that colour_screen() has just shown; they go into the
// file as typed.
void Dialogue::colours() {
  const std::string user = ask("Chat User Color (Bright white on black)   : ");
  say("\n");
  const std::string sysop = ask("Chat SysOp Color (Magenta on black)       : ");
  say("\n");
  const std::string prompt = ask("Page Prompt Color (Bright white on black) : ");
  write("\n;\n;\n; Door color options\n");
  write("ChatUserColour     " + user + "\n");
  write("ChatSysopColour    " + sysop + "\n");
  write("PagePromptColour   " + prompt);
}

void Dialogue::swapping_and_serial_port() {
  m_console.clear(k_green);
  say("\n");
  if (key_is(ask_key("Do you want to enable memory swapping? (Y/n)? "), 'n')) {
    write("\n;\n;\n; Memory Swapping Stuff\n");
    write("SwappingNoEMS\n");
    write("SwappingDisable");
  }

  say("\n\n");
  if (key_is(ask_key("Modem speed locked? (Y/n)? "), 'y')) {
    say("\n\n");
    const std::string speed = ask("Locked Modem Speed (38400) : ");
    say("\n");
    const std::string port = ask("Serial Port (0-3) : ");
    // Both branches write their own heading and SerialPort line, so a change to one usually
    // belongs in the other; LockedBPS appears only in this one.
    write("\n;\n;\n; Serial Port options\n");
    write("LockedBPS     " + speed + "\n");
    write("SerialPort    " + port);
  } else {
    say("\n\n");
    const std::string port = ask("Serial Port (0-3) : ");
    write("\n;\n;\n; Serial Port options\n");
    write("SerialPort     " + port);
  }
}

void Dialogue::fossil_and_port() {
  say("\n");
  if (key_is(ask_key("Do you have a FOSSIL driver loaded? (Y/n)? "), 'n')) {
    write("\n;\n;\n; Fossil driver stuff\n");
    write("NoFossil");
  }

  say("\n\n");
  const std::string address = ask("Enter Port Address (2E8, 3F8, etc...) : ");
  write("\n;\n;\n; Port address\n");
  write("PortAddress     " + address);

  say("\n");
  const std::string irq = ask("Enter Port IRQ (2, 3, 4, etc...) : ");
  write("\n;\n;\n; Port IRQ\n");
  write("PortIRQ     " + irq);

  say("\n");
  const std::string receive = ask("Receive Buffer (4096) : ");
  say("\n");
  const std::string transmit = ask("Transmit Buffer (2048) : ");
  write("\n;\n;\n; Serial I/O buffer sizes\n");
  write("ReceiveBuffer     " + receive + "\n");
  write("TransmitBuffer    " + transmit);
}

void Dialogue::fifo() {
  say("\n");
  // The file gets either NoFIFO or FIFOTriggerSize, never both: "n" returns before the trigger
  // size is asked.
  if (key_is(ask_key("Do you have FIFO buffers? (Y/n)? "), 'n')) {
    write("\n;\n;\n; FIFO Stuff\n");
    write("NoFIFO");
    return;
  }
  say("\n\n");
  const std::string trigger = ask("What is your FIFO triggersize (4, 8, etc...)? ");
  write("\n;\n;\n; FIFO Stuff\n");
  write("FIFOTriggerSize     " + trigger);
}

int Dialogue::run() {
  start_screen();
  wait_for_enter();
  m_console.clear(k_light_green);

  say("\n");
  const std::string sysop = ask("Sysop name: ");
  say("\n");
  const std::string bbs = ask("BBS name  : ");
  say("\n");
  const std::string node = ask("Node #    : ", k_node_width);

  const std::string file_name = config_file_name(node);
  if (name_is_taken(file_name)) {
    say("\n\n");
    say("The config for this node ALREADY exists!");
    say("\n");
    // Input that ended before an answer keeps the old file: a script that ran dry
    // must not replace a node's configuration with blanks.
    const std::optional<char> answer = ask_key("Continue (y/N)? ");
    if (!answer || key_is(answer, 'n')) {
      say("\n\n");
      return quit(k_exit_kept);
    }
    m_console.clear(k_green);
  }

  kit::OutputFile file;
  // Creating the file ahead of the remaining questions reports an unusable name before the sysop
  // has typed all the answers.
  if (const kit::OutputStatus made = file.create(file_name); !made.ok()) {
    return report_failure("create " + file_name, made.reason);
  }
  write("; PLeBiX v3.1 for Linux\n;\n;\n;");

  drop_file_and_door();
  local_log_and_node(node);
  paging_and_beeps();
  time_limits_and_names(sysop, bbs);
  colour_screen();
  colours();
  swapping_and_serial_port();
  fossil_and_port();
  fifo();

  write("\n;\n;-------------------------------------");
  write("-------------------------------------------");
  // The only place where the gathered text is handed to the file. A return before this point
  // writes none of the answers.
  if (const kit::OutputStatus written = file.commit(dos_line_ends(m_text)); !written.ok()) {
    return report_failure("write " + file_name, written.reason);
  }

  say("\n\n\n");
  return quit(k_exit_written);
}

}  // namespace

// With width 4, "abcé" is five bytes and the cut falls before 0xA9. The byte ahead of it, 0xC3,
// starts a sequence of 2 of which only 1 would be kept, so `keep` drops to 3 and the result is
// "abc".
std::string cut_answer(std::string_view typed, std::size_t width) {
  typed = typed.substr(0, typed.find('\0'));
  if (typed.size() <= width) return std::string(typed);
  std::size_t keep = width;
  if (is_continuation(static_cast<unsigned char>(typed[keep]))) {
    // The cut falls inside a character: drop its first bytes as well.
    std::size_t start = keep;
    // Steps back over at most three continuation bytes, the most a UTF-8 character has, so
    // malformed input cannot pull the cut back further.
    while (start > 0 && keep - start < 3 && is_continuation(static_cast<unsigned char>(typed[start - 1]))) {
      --start;
    }
    if (start > 0) {
      const auto lead = static_cast<unsigned char>(typed[start - 1]);
      // Bytes are dropped only when the sequence is really incomplete. Stray continuation bytes
      // after a whole character leave the cut at `width`.
      if (sequence_length(lead) > keep - start + 1) keep = start - 1;
    }
  }
  return std::string(typed.substr(0, keep));
}

// Node "1" gives "plb1.cfg", "a/b" gives "plba_b.cfg" and a blank node gives "plb.cfg".
std::string config_file_name(std::string_view node) {
  std::string name = "plb";
  for (const char c : node) name += c == '/' ? '_' : c;
  name += ".cfg";
  return name;
}

std::string drop_file_path(std::string_view directory, std::string_view name) {
  std::string path(directory);
  path += '/';
  path.append(name);
  return cut_answer(path, k_answer_width);
}

// The input must have bare "\n" line ends: an existing CR LF would come out as CR CR LF. The extra
// sixteenth reserved is only an estimate, and the string grows if there are more lines.
std::string dos_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

int run_dialogue(Console& console) {
  // A new Dialogue for each run, because run() appends to m_text without emptying it first.
  Dialogue dialogue(console);
  return dialogue.run();
}

}  // namespace plebix::config
