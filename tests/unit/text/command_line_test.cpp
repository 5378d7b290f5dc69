/*
 * Checks how the arguments become a CommandLine, and the ways a parse can end: normally, at a
 * request for help or the version, or at an option whose parameter is missing. A case holds the
 * arguments and a function that turns a default CommandLine into the expected one, and the two are
 * compared as a whole. PrintTo makes a failure readable; it stands outside the unnamed namespace,
 * in that of the struct, because GoogleTest finds it by the type of its argument. The last test
 * covers the number reader and its range.
 */
#include "door/text/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace plebix::text {

namespace {

template <typename T>
void print_optional(std::ostream& os, const char* name, const std::optional<T>& value) {
  // An option that was not given leaves no trace, while one given with an empty text still prints,
  // as a pair of quotes.
  if (!value) return;
  os << ' ' << name << '=';
  if constexpr (std::is_same_v<T, std::string>) {
    os << '"' << *value << '"';
  } else {
    // By way of long long, a value kept in a one-byte type prints as a number and not as a
    // character.
    os << static_cast<long long>(*value);
  }
}

}  // namespace

// Shows only what differs from the defaults, so that a failing case is readable.
void PrintTo(const CommandLine& c, std::ostream* os) {
  *os << "{outcome=" << static_cast<int>(c.outcome);
  if (!c.missing_option.empty()) *os << " missing=\"" << c.missing_option << '"';
  print_optional(*os, "config", c.config_name);
  if (c.local_mode) *os << " local";
  print_optional(*os, "bps", c.bps);
  print_optional(*os, "port", c.port);
  print_optional(*os, "node", c.node);
  print_optional(*os, "maxtime", c.max_time);
  print_optional(*os, "address", c.uart_address);
  print_optional(*os, "irq", c.uart_irq);
  if (c.no_fossil) *os << " nofossil";
  if (c.no_fifo) *os << " nofifo";
  print_optional(*os, "drop", c.drop_file);
  print_optional(*os, "user", c.user_name);
  *os << " timeleft=" << c.time_left << (c.time_left_given ? "(given)" : "");
  print_optional(*os, "security", c.security);
  print_optional(*os, "location", c.location);
  *os << " ansi=" << c.ansi << (c.ansi_given ? "(given)" : "");
  print_optional(*os, "bbs", c.bbs_name);
  print_optional(*os, "handle", c.handle);
  if (c.silent) *os << " silent";
  if (c.line) {
    *os << " line=" << static_cast<int>(c.line->kind) << '/' << c.line->handle << "/\""
        << c.line->address << '"';
  }
  if (c.no_telnet) *os << " notelnet";
  print_optional(*os, "outputtimeout", c.output_timeout);
  *os << '}';
}

namespace {

struct Case {
  std::vector<std::string> args;
  std::function<void(CommandLine&)> expect;  // changes the defaults into the expected result
};

// The brackets show where each argument begins and ends: one argument "a b" prints as [a b], two
// as [a] [b], and an empty one as [].
std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += (out.empty() ? "" : " ") + ("[" + a + "]");
  return out;
}

void check_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // Starts from the struct's own defaults, so a case names only what its options change.
    CommandLine expected;
    c.expect(expected);
    EXPECT_EQ(parse_command_line(c.args), expected) << joined(c.args);
  }
}

TEST(ParseCommandLine, DefaultsBeforeAnyArgument) {
  const CommandLine none = parse_command_line({});
  EXPECT_EQ(none.outcome, CommandLineOutcome::Ok);
  // ANSI and the time left have working defaults, on and 60, so each needs a flag that tells a
  // given value from the default. Node, port and bps are optionals and simply stay empty.
  EXPECT_TRUE(none.ansi);
  EXPECT_EQ(none.time_left, 60);
  EXPECT_FALSE(none.ansi_given);
  EXPECT_FALSE(none.time_left_given);
  EXPECT_FALSE(none.node.has_value());
  EXPECT_FALSE(none.port.has_value());
  EXPECT_FALSE(none.bps.has_value());
}

TEST(ParseCommandLine, NamesPrefixesAndCase) {
  // Either - or / begins an option and the case of its letters does not matter. The short form L
  // is a name of its own, not a shortening: -LOC is unknown.
  check_cases({
      {{"plb1.cfg", "-local"}, [](CommandLine& e) { e.local_mode = true; }},
      {{"/LOCAL"}, [](CommandLine& e) { e.local_mode = true; }},
      {{"-Local"}, [](CommandLine& e) { e.local_mode = true; }},
      {{"/l"}, [](CommandLine& e) { e.local_mode = true; }},
      // Whole words only, and unknown options are skipped.
      {{"-LOCALX", "-LOC", "-FOO", "-", "/", "-RESET"}, [](CommandLine&) {}},
      {{"-reset", "-local"}, [](CommandLine& e) { e.local_mode = true; }},
      // Plain arguments are skipped, wherever they stand.
      {{"plb1.cfg", "junk", "/L", "more"}, [](CommandLine& e) { e.local_mode = true; }},
  });
}

TEST(ParseCommandLine, EveryOptionSetsItsValue) {
  // This name and the path below are longer than their fields, which hold 79 and 59 characters, so
  // the expected values are cut.
  const std::string long_name(100, 'c');
  const std::string long_path(80, 'd');
  // A port is a number from 0 or a name from COM1, so "1" and "COM2" both give 1. An address is
  // read as hexadecimal, with or without the h. -IRQ 260 gives 4, as the value wraps at 256,
  // whereas a bps value beyond 32 bits is held at the largest one. A text without a number, such
  // as "fast", gives 0 and not an absent value.
  check_cases({
      {{"-C", "a.cfg"}, [](CommandLine& e) { e.config_name = "a.cfg"; }},
      {{"-CONFIG", "b.cfg"}, [](CommandLine& e) { e.config_name = "b.cfg"; }},
      {{"-configfile", "c.cfg"}, [](CommandLine& e) { e.config_name = "c.cfg"; }},
      {{"/CfgFile", "d.cfg"}, [](CommandLine& e) { e.config_name = "d.cfg"; }},
      {{"-cfg", "e.cfg"}, [](CommandLine& e) { e.config_name = "e.cfg"; }},
      {{"-C", long_name}, [&](CommandLine& e) { e.config_name = long_name.substr(0, 79); }},
      // A later option wins.
      {{"-C", "a.cfg", "-C", "b.cfg"}, [](CommandLine& e) { e.config_name = "b.cfg"; }},
      {{"-B", "38400"}, [](CommandLine& e) { e.bps = 38400; }},
      {{"-BPS", "19200x"}, [](CommandLine& e) { e.bps = 19200; }},
      {{"/baud", "fast"}, [](CommandLine& e) { e.bps = 0; }},
      {{"-B", "115200", "-B", "-5"}, [](CommandLine& e) { e.bps = -5; }},
      {{"-B", "99999999999"},
       [](CommandLine& e) { e.bps = std::numeric_limits<std::int32_t>::max(); }},
      {{"-P", "COM2"}, [](CommandLine& e) { e.port = 1; }},
      {{"-P", "1"}, [](CommandLine& e) { e.port = 1; }},
      {{"-port", "com2"}, [](CommandLine& e) { e.port = 1; }},
      {{"/PORT", "Com1"}, [](CommandLine& e) { e.port = 0; }},
      {{"-P", "0"}, [](CommandLine& e) { e.port = 0; }},
      {{"-N", "3"}, [](CommandLine& e) { e.node = 3; }},
      {{"-node", "12"}, [](CommandLine& e) { e.node = 12; }},
      {{"-N", "0"}, [](CommandLine& e) { e.node = 0; }},
      {{"-MAXTIME", "30"}, [](CommandLine& e) { e.max_time = 30; }},
      {{"-ADDRESS", "2F8"}, [](CommandLine& e) { e.uart_address = 0x2F8; }},
      {{"-address", "3e8h"}, [](CommandLine& e) { e.uart_address = 0x3E8; }},
      {{"-ADDRESS", "xyz"}, [](CommandLine& e) { e.uart_address = 0; }},
      {{"-ADDRESS", "FFFFFFFFFFFF"}, [](CommandLine& e) { e.uart_address = 0xFFFFFFFFu; }},
      {{"-IRQ", "4"}, [](CommandLine& e) { e.uart_irq = 4; }},
      {{"-IRQ", "260"}, [](CommandLine& e) { e.uart_irq = 4; }},
      {{"-NOFOSSIL"}, [](CommandLine& e) { e.no_fossil = true; }},
      {{"/nofifo"}, [](CommandLine& e) { e.no_fifo = true; }},
      {{"-D", "/bbs/node1"}, [](CommandLine& e) { e.drop_file = "/bbs/node1"; }},
      {{"-DROPFILE", long_path}, [&](CommandLine& e) { e.drop_file = long_path.substr(0, 59); }},
      {{"-TIMELEFT", "45"},
       [](CommandLine& e) {
         // Both fields change together; without the flag a typed 60 would look like the default.
         e.time_left = 45;
         e.time_left_given = true;
       }},
      {{"-SECURITY", "100"}, [](CommandLine& e) { e.security = 100; }},
      {{"-HANDLE", "7"}, [](CommandLine& e) { e.handle = 7; }},
      {{"-SILENT"}, [](CommandLine& e) { e.silent = true; }},
      // PERSONALITY takes nothing: what follows is read on its own.
      {{"-PERSONALITY", "-LOCAL"}, [](CommandLine& e) { e.local_mode = true; }},
      {{"-PERSONALITY"}, [](CommandLine&) {}},
  });
}

TEST(ParseCommandLine, TheCallersLineAndItsSettings) {
  using Kind = LineOptionKind;
  // A LineOption left at its defaults is the one for -STDIO. -SOCKET fills the handle, while
  // -CONNECT and -SERIAL fill the address and leave the handle at -1. Each choice replaces the
  // whole option, so after -SOCKET 5 -STDIO nothing is left of the 5. In the row with -CHARSET
  // -LOCAL the second word is used up as the charset's name, which is why local mode is not
  // expected.
  check_cases({
      {{"-STDIO"}, [](CommandLine& e) { e.line = LineOption{}; }},
      {{"-socket", "7"}, [](CommandLine& e) { e.line = LineOption{Kind::Socket, 7, {}}; }},
      {{"/SOCKET", "x"}, [](CommandLine& e) { e.line = LineOption{Kind::Socket, 0, {}}; }},
      {{"-CONNECT", "127.0.0.1:2323"},
       [](CommandLine& e) { e.line = LineOption{Kind::Connect, -1, "127.0.0.1:2323"}; }},
      {{"-SERIAL", "/dev/ttyS0"},
       [](CommandLine& e) { e.line = LineOption{Kind::Serial, -1, "/dev/ttyS0"}; }},
      // The last choice counts.
      {{"-SOCKET", "5", "-STDIO"}, [](CommandLine& e) { e.line = LineOption{}; }},
      {{"-STDIO", "-CONNECT", "2323"},
       [](CommandLine& e) { e.line = LineOption{Kind::Connect, -1, "2323"}; }},
      {{"-NOTELNET"}, [](CommandLine& e) { e.no_telnet = true; }},
      {{"-OUTPUTTIMEOUT", "90"}, [](CommandLine& e) { e.output_timeout = 90; }},
      // The caller's charset, by any of its names; a name it does not know, or
      // the next option in its place, changes nothing; the last one counts.
      {{"-CHARSET", "UTF8"}, [](CommandLine& e) { e.charset = CharsetSetting::Utf8; }},
      {{"/charset", "utf-8"}, [](CommandLine& e) { e.charset = CharsetSetting::Utf8; }},
      {{"-CHARSET", "cp437"}, [](CommandLine& e) { e.charset = CharsetSetting::Cp437; }},
      {{"-CHARSET", "Auto"}, [](CommandLine& e) { e.charset = CharsetSetting::Auto; }},
      {{"-CHARSET", "latin1"}, [](CommandLine&) {}},
      {{"-CHARSET", "-LOCAL"}, [](CommandLine&) {}},
      {{"-CHARSET", "UTF8", "-CHARSET", "CP437"}, [](CommandLine& e) { e.charset = CharsetSetting::Cp437; }},
      {{"-CHARSET", "UTF8", "-CHARSET", "EBCDIC"}, [](CommandLine& e) { e.charset = CharsetSetting::Utf8; }},
      // -HANDLE stays what it was: kept, and no line.
      {{"-HANDLE", "7"}, [](CommandLine& e) { e.handle = 7; }},
  });
}

TEST(ParseCommandLine, ArgumentsAreTakenEvenWhenTheyLookLikeOptions) {
  // The value is taken without a look at its prefix, so "-LOCAL" becomes the drop file and local
  // mode stays off. The same rule lets -3 through as a node, and "-help" is read as a number,
  // which gives 0 instead of ending the parse.
  check_cases({
      {{"-D", "-LOCAL"}, [](CommandLine& e) { e.drop_file = "-LOCAL"; }},
      {{"-C", "/help"}, [](CommandLine& e) { e.config_name = "/help"; }},
      {{"-N", "-help"}, [](CommandLine& e) { e.node = 0; }},
      {{"-N", "-3"}, [](CommandLine& e) { e.node = -3; }},
  });
}

TEST(ParseCommandLine, WordsJoinUpToTheNextOptionAndFitTheirField) {
  // Here, unlike with -D, a following option is not taken as the value: -USERNAME -LOCAL gives an
  // empty name and local mode. The words are joined by single spaces until the field is full, at
  // 35 characters for the user name, 25 for the location and 39 for the BBS name.
  check_cases({
      {{"-USERNAME", "Jane", "Caller", "-LOCAL"},
       [](CommandLine& e) {
         e.user_name = "Jane Caller";
         e.local_mode = true;
       }},
      {{"-USERNAME", "-LOCAL"},
       [](CommandLine& e) {
         e.user_name = "";
         e.local_mode = true;
       }},
      {{"-USERNAME", "Jane", "/L"},
       [](CommandLine& e) {
         e.user_name = "Jane";
         e.local_mode = true;
       }},
      // Cut inside a word; the word after a full field is dropped.
      {{"-USERNAME", "Aaaaaaaaaa", "Bbbbbbbbbb", "Cccccccccc", "Dddddddddd", "Eeee", "-SILENT"},
       [](CommandLine& e) {
         // Three words of ten and the space behind each make 33, which leaves room for two letters
         // of the fourth word and none for "Eeee".
         e.user_name = "Aaaaaaaaaa Bbbbbbbbbb Cccccccccc Dd";  // 35
         e.silent = true;
       }},
      {{"-LOCATION", "Springfield,", "IL"}, [](CommandLine& e) { e.location = "Springfield, IL"; }},
      {{"-LOCATION", "A very long place name indeed"},
       [](CommandLine& e) { e.location = std::string("A very long place name indeed").substr(0, 25); }},
      {{"-BBSNAME", "The", "Best", "BBS", "-N", "2"},
       [](CommandLine& e) {
         e.bbs_name = "The Best BBS";
         e.node = 2;
       }},
      {{"-BBSNAME", std::string(50, 'b')}, [](CommandLine& e) { e.bbs_name = std::string(39, 'b'); }},
      // A second use starts the field afresh.
      {{"-USERNAME", "Old", "Name", "-USERNAME", "New"}, [](CommandLine& e) { e.user_name = "New"; }},
  });
}

TEST(ParseCommandLine, GraphicsForms) {
  auto ansi = [](bool on, bool local = false) {
    // Captures by value, since the function is called only after ansi() has returned and its
    // parameters are gone.
    return [=](CommandLine& e) {
      e.ansi = on;
      e.ansi_given = true;
      e.local_mode = local;
    };
  };
  // -G alone, as the last argument, turns ANSI on. Otherwise the next argument is its value: N,
  // off and 00 turn it off just as 0 does, while 1 and 2 turn it on. In "-G -LOCAL" the second
  // word is used up, so ANSI and local mode are both off; in "-GRAPHICS 0 -LOCAL" the 0 is the
  // value and -LOCAL counts.
  check_cases({
      {{"-G"}, ansi(true)},
      {{"-G", "0"}, ansi(false)},
      {{"-GRAPHICS", "N"}, ansi(false)},
      {{"-g", "off"}, ansi(false)},
      {{"-G", "00"}, ansi(false)},
      {{"-G", "1"}, ansi(true)},
      {{"-G", "2", "-LOCAL"}, ansi(true, true)},
      // The option right after -G is used up as the "off" value.
      {{"-G", "-LOCAL"}, ansi(false, false)},
      {{"-GRAPHICS", "0", "-LOCAL"}, ansi(false, true)},
      {{"-G", "0", "-G"}, ansi(true)},
  });
}

TEST(ParseCommandLine, MissingParameterNamesTheOptionAsTyped) {
  struct Missing {
    std::vector<std::string> args;
    const char* option;
  };
  // The option stands last in every row, as only there can a parameter be missing. Further forward
  // an option with one value takes whatever follows, and a text of several words may stay empty.
  const Missing cases[] = {
      {{"-N"}, "-N"},
      {{"plb1.cfg", "-local", "-N"}, "-N"},
      {{"/node"}, "/node"},
      {{"-C"}, "-C"},
      {{"-B"}, "-B"},
      {{"-P"}, "-P"},
      {{"-MAXTIME"}, "-MAXTIME"},
      {{"-Address"}, "-Address"},
      {{"-IRQ"}, "-IRQ"},
      {{"-D"}, "-D"},
      {{"-USERNAME"}, "-USERNAME"},
      {{"-TIMELEFT"}, "-TIMELEFT"},
      {{"-SECURITY"}, "-SECURITY"},
      {{"-LOCATION"}, "-LOCATION"},
      {{"-BBSNAME"}, "-BBSNAME"},
      {{"-HANDLE"}, "-HANDLE"},
      {{"-SOCKET"}, "-SOCKET"},
      {{"-CONNECT"}, "-CONNECT"},
      {{"-SERIAL"}, "-SERIAL"},
      {{"-OUTPUTTIMEOUT"}, "-OUTPUTTIMEOUT"},
      {{"-CHARSET"}, "-CHARSET"},
  };
  for (const auto& c : cases) {
    const CommandLine result = parse_command_line(c.args);
    // The outcome and the name are checked apart, as the name has to keep the prefix and case it
    // was typed with.
    EXPECT_EQ(result.outcome, CommandLineOutcome::MissingParameter) << joined(c.args);
    EXPECT_EQ(result.missing_option, c.option) << joined(c.args);
  }
  // Options before the missing one are still recorded.
  EXPECT_TRUE(parse_command_line(std::vector<std::string>{"-local", "-N"}).local_mode);
  // Options without an argument, or with an optional one, may come last.
  for (const char* last :
       {"-G", "-L", "-PERSONALITY", "-NOFOSSIL", "-NOFIFO", "-SILENT", "-STDIO", "-NOTELNET"}) {
    EXPECT_EQ(parse_command_line(std::vector<std::string>{last}).outcome, CommandLineOutcome::Ok)
        << last;
  }
}

TEST(ParseCommandLine, HelpEndsTheParseWhereverItStands) {
  const std::vector<std::vector<std::string>> cases = {
      {"-help"},       {"plb1.cfg", "-local", "-HELP"}, {"/?"}, {"-h"}, {"-H", "-N"},
      {"-reset", "/Help"}, {"-help", "-N"}, {"--help"}, {"plb1.cfg", "--HELP"},
  };
  // In the rows with -N behind the help option, the -N lacks its parameter, yet the outcome is
  // Help, because the parse ends before it gets there.
  for (const auto& args : cases) {
    EXPECT_EQ(parse_command_line(args).outcome, CommandLineOutcome::Help) << joined(args);
  }
  // Nothing after it is looked at.
  const CommandLine stopped = parse_command_line(std::vector<std::string>{"-N", "2", "-?", "-N", "5"});
  // The first -N was read before the parse ended and stays recorded; had the second been read, the
  // node would be 5.
  EXPECT_EQ(stopped.node, 2);
}

TEST(ParseCommandLine, VersionEndsTheParseLikeHelp) {
  const std::vector<std::vector<std::string>> version = {
      {"-version"}, {"plb1.cfg", "-local", "-VERSION"}, {"/Version"}, {"--version"},
      {"-reset", "--VERSION"}, {"-version", "-help"}, {"-version", "-N"},
  };
  // One or two dashes or a slash are accepted, but not three, as the unknown names further down
  // show. A help option or an incomplete -N behind the version option does not change the outcome.
  for (const auto& args : version) {
    EXPECT_EQ(parse_command_line(args).outcome, CommandLineOutcome::Version) << joined(args);
  }
  // The first of the two ends the parse.
  EXPECT_EQ(parse_command_line(std::vector<std::string>{"-help", "-version"}).outcome,
            CommandLineOutcome::Help);
  const CommandLine stopped =
      parse_command_line(std::vector<std::string>{"-N", "2", "--version", "-N", "5"});
  // As with help, what stood before the option is kept and what follows is not read.
  EXPECT_EQ(stopped.node, 2);
  // An option that takes the next argument takes it whatever it is, and names
  // that are not the option's stay unknown.
  check_cases({
      {{"-N", "-version"}, [](CommandLine& c) { c.node = 0; }},
      {{"-D", "--version"}, [](CommandLine& c) { c.drop_file = "--version"; }},
      {{"-versions", "---version", "-v", "version", "---help", "--h"}, [](CommandLine&) {}},
  });
}

TEST(ParseOptionNumber, LeadingDecimalNumberHeldInRange) {
  struct Number {
    const char* text;
    std::int32_t value;
  };
  // One sign and the digits behind it are read, then the value is held between -10 and 255, so
  // 1000 gives 255 and -1000 gives -10. Text without a number gives 0. Blanks in front are not
  // skipped, unlike in leading_number(), so " 5" gives 0 too.
  const Number cases[] = {
      {"123", 123}, {"+7", 7},      {"-7", -7},   {"12ab", 12},           {"ab", 0},
      {"", 0},      {"-", 0},       {"+-3", 0},   {" 5", 0},              {"007", 7},
      {"1000", 255}, {"-1000", -10}, {"99999999999999999999999", 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_option_number(c.text, -10, 255), c.value) << '"' << c.text << '"';
  }
  // The lowest 32-bit value has no positive counterpart in 32 bits. Building 2147483648 in that
  // type first and then changing its sign would overflow, so this value must arrive unchanged.
  EXPECT_EQ(parse_option_number("-2147483648", std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int32_t>::max()),
            std::numeric_limits<std::int32_t>::min());
}

}  // namespace
}  // namespace plebix::text
