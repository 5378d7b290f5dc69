/*
 * Checks how the export's command line is read, by passing argument lists through parse() and
 * comparing the result field by field. A good line gives a set of options with defaults for what
 * was left out; a wrong one gives no options and a message that names the mistake.
 */
#include "export/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plebix::exporter {
namespace {

// Puts a program name in front, as main() would receive it. Unlike a real argv, the array has no
// null pointer after its last entry, so the parser has to go by the count.
ParsedOptions parse(std::vector<const char*> args) {
  args.insert(args.begin(), "plbexp");
  return parse_options(static_cast<int>(args.size()), args.data());
}

TEST(ExportOptions, FormatOutputAndOptionsAnywhere) {
  struct Case {
    std::vector<const char*> args;
    Format format;
    std::string output;
    std::string questions;
    bool utf8;
    int wait;
  };
  // Names match in any case and with one or two dashes, before or after the format. A lone "-" is
  // an output name and not an option, and an output left out stays empty. Waits of 0 and 3600 are
  // the two ends of the range.
  for (const Case& c : {
           Case{{"json"}, Format::Json, "", "PLB31.QST", false, 20},
           Case{{"ANSI", "/bbs/bull/polls.ans"}, Format::Ansi, "/bbs/bull/polls.ans", "PLB31.QST", false, 20},
           Case{{"-utf8", "text", "-"}, Format::Text, "-", "PLB31.QST", true, 20},
           Case{{"Html", "/var/www/html/polls.html"}, Format::Html, "/var/www/html/polls.html", "PLB31.QST", false, 20},
           Case{{"csv", "out.csv", "--questions", "/bbs/doors/plebix/PLB31.QST", "-WAIT", "0"}, Format::Csv,
                "out.csv", "/bbs/doors/plebix/PLB31.QST", false, 0},
           Case{{"-Questions", "q.qst", "text", "-wait", "3600", "--UTF8"}, Format::Text, "", "q.qst", true, 3600},
       }) {
    const ParsedOptions p = parse(c.args);
    // Stops here on a refused line, since the checks below reach into the optional.
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_FALSE(p.options->help);
    EXPECT_FALSE(p.options->version);
    EXPECT_EQ(p.options->format, c.format);
    EXPECT_EQ(p.options->output, c.output);
    EXPECT_EQ(p.options->question_file, c.questions);
    EXPECT_EQ(p.options->utf8, c.utf8);
    EXPECT_EQ(p.options->wait_seconds, c.wait);
  }
}

TEST(ExportOptions, HelpAndVersionNeedNoFormat) {
  for (const char* arg : {"-help", "--help", "-H", "-?"}) {
    const ParsedOptions p = parse({arg});
    ASSERT_TRUE(p.options) << arg;
    EXPECT_TRUE(p.options->help) << arg;
  }
  for (const char* arg : {"-version", "--version", "-VERSION"}) {
    const ParsedOptions p = parse({arg});
    ASSERT_TRUE(p.options) << arg;
    EXPECT_TRUE(p.options->version) << arg;
  }
}

TEST(ExportOptions, AWrongLineSaysWhatIsWrong) {
  struct Case {
    std::vector<const char*> args;
    const char* error;
  };
  // The waits lie just outside the range, have a letter after the number, or exceed a 32-bit int.
  // "-1" after -wait is taken as its value and not reported as an unknown option. An empty file
  // name counts as a missing one.
  for (const Case& c : {
           Case{{}, "no format given (text, ansi, csv, json or html)"},
           Case{{"pdf"}, "unknown format pdf (text, ansi, csv, json or html)"},
           Case{{"json", "a.json", "b.json"}, "more than a format and one output file given"},
           Case{{"json", "-x"}, "unknown option -x"},
           Case{{"json", "-questions"}, "-questions needs the question file's name"},
           Case{{"json", "-questions", ""}, "-questions needs the question file's name"},
           Case{{"json", "-wait"}, "-wait needs a number of seconds from 0 to 3600"},
           Case{{"json", "-wait", "3601"}, "-wait needs a number of seconds from 0 to 3600"},
           Case{{"json", "-wait", "-1"}, "-wait needs a number of seconds from 0 to 3600"},
           Case{{"json", "-wait", "5s"}, "-wait needs a number of seconds from 0 to 3600"},
           Case{{"json", "-wait", "99999999999"}, "-wait needs a number of seconds from 0 to 3600"},
       }) {
    const ParsedOptions p = parse(c.args);
    EXPECT_FALSE(p.options);
    EXPECT_EQ(p.error, c.error);
  }
}

}  // namespace
}  // namespace plebix::exporter
