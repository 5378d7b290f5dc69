// plbcfg as built: driven by a script on a pipe and by keys on a pseudo-terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "plebix_version.h"
#include "tests/e2e/plbcfg_pty.h"
#include "tests/support/device_node.h"
#include "tests/support/fifo_reader.h"
#include "tests/support/session_fixture.h"

namespace plebix::test::plbcfg_e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An upper bound for one wait, not a delay: read_until and wait_exit return as soon as their
// condition holds, so a passing run rarely comes near it.
const Ms k_timeout = 10s;
// The path comes from the build and is run with execv, which does no PATH search. The tests start
// the program from temporary directories, once from a deleted one, so a relative path would not
// lead to the binary.
const std::string k_binary = PLBCFG_BINARY;

// Sorted because directory iteration has no defined order. Files, links and directories are all
// listed, hidden names too, so comparing the whole list also shows that no temporary file was left
// behind.
std::vector<std::string> entries() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Keys are single bytes, lines end with LF (a CR before it is dropped).
const char k_script[] =
    "\r"
    "Pipe Sysop\n"
    "Pipe BBS\n"
    "3\n"
    "/srv/bbs\n"
    "DOOR32.SYS\n"
    "/srv/doors/plebix\n"
    "N"
    "plebix3.log\n"
    "E"
    "Y"
    "10:00\n14:00\n"
    "8:00\n22:00\n"
    "8:00\n22:00\n"
    "8:00\n22:00\n"
    "8:00\n22:00\n"
    "8:00\n23:30\n"
    "\n\n"
    "10\n"
    "45\n"
    "120\n"
    "bright white on black\n"
    "bright magenta on black\n"
    "bright yellow on blue\n"
    "n"
    "n"
    "1\n"
    "y"
    "2F8\n"
    "3\n"
    "4096\n"
    "2048\n"
    "Y"
    "14\r\n";

// What k_script must produce, byte for byte. "/srv/bbs" and "DOOR32.SYS" are joined into one
// BBSDir path, the "N" for a local node leaves out the LocalMode section, and the two blank lines
// for Saturday leave its hours empty. The closing dashes have no line end after them.
const char k_script_file[] =
    "; PLeBiX v3.1 for Linux\r\n"
    ";\r\n"
    ";\r\n"
    ";\r\n"
    "; Location of drop file (including filename)\r\n"
    "BBSDir          /srv/bbs/DOOR32.SYS\r\n"
    ";\r\n"
    ";\r\n"
    "; Location of door's filez\r\n"
    "DoorDir         /srv/doors/plebix\r\n"
    ";\r\n"
    ";\r\n"
    "; Log file name\r\n"
    "LogFileName           plebix3.log\r\n"
    ";\r\n"
    ";\r\n"
    "; Node Number\r\n"
    "Node     3\r\n"
    ";\r\n"
    ";\r\n"
    "; Sysop Paging Hours\r\n"
    "SundayPagingHours          10:00          14:00\r\n"
    "MondayPagingHours          8:00          22:00\r\n"
    "TuesdayPagingHours         8:00          22:00\r\n"
    "WednesdayPagingHours       8:00          22:00\r\n"
    "ThursdayPagingHours        8:00          22:00\r\n"
    "FridayPagingHours          8:00          23:30\r\n"
    "SaturdayPagingHours                  \r\n"
    ";\r\n"
    ";\r\n"
    "; Number of beeps\r\n"
    "PageDuration     10\r\n"
    ";\r\n"
    ";\r\n"
    "; Maximum Time permitted to access the door\r\n"
    "MaximumDoorTime     45\r\n"
    ";\r\n"
    ";\r\n"
    "; Inactivity Timeout\r\n"
    "InactivityTimeout     120\r\n"
    ";\r\n"
    ";\r\n"
    "; Sysop Name\r\n"
    "SysopName     Pipe Sysop\r\n"
    ";\r\n"
    ";\r\n"
    "; BBS name\r\n"
    "SystemName    Pipe BBS\r\n"
    ";\r\n"
    ";\r\n"
    "; Door color options\r\n"
    "ChatUserColour     bright white on black\r\n"
    "ChatSysopColour    bright magenta on black\r\n"
    "PagePromptColour   bright yellow on blue\r\n"
    ";\r\n"
    ";\r\n"
    "; Memory Swapping Stuff\r\n"
    "SwappingNoEMS\r\n"
    "SwappingDisable\r\n"
    ";\r\n"
    ";\r\n"
    "; Serial Port options\r\n"
    "SerialPort     1\r\n"
    ";\r\n"
    ";\r\n"
    "; Port address\r\n"
    "PortAddress     2F8\r\n"
    ";\r\n"
    ";\r\n"
    "; Port IRQ\r\n"
    "PortIRQ     3\r\n"
    ";\r\n"
    ";\r\n"
    "; Serial I/O buffer sizes\r\n"
    "ReceiveBuffer     4096\r\n"
    "TransmitBuffer    2048\r\n"
    ";\r\n"
    ";\r\n"
    "; FIFO Stuff\r\n"
    "FIFOTriggerSize     14\r\n"
    ";\r\n"
    ";----------------------------------------"
    "----------------------------------------";

TEST(Plbcfg, AScriptOnAPipeWritesTheFile) {
  TempDir dir;
  PipeProgram program({k_binary});
  // The whole script is written before any output is read. It is far smaller than a pipe's buffer,
  // so send returns even if the program has not started reading.
  ASSERT_TRUE(program.send(k_script));
  // Gives the program end of input after the script. A program that asked one question too many
  // would then not sit waiting for an answer until the timeout.
  program.close_input();
  EXPECT_EQ(program.wait_exit(k_timeout), 0);
  EXPECT_EQ(read_file("plb3.cfg"), k_script_file);
  EXPECT_EQ(entries(), std::vector<std::string>{"plb3.cfg"});
  const std::string seen = visible_text(program.output());
  EXPECT_NE(seen.find("Press [ENTER] to start..."), std::string::npos);
  // Line breaks are bare LF here because no terminal stands between; on the pseudo-terminal the
  // same breaks arrive as CR LF.
  EXPECT_NE(seen.find("\n\n\nQuitting...\n"), std::string::npos);
  // Searched in the raw output, since visible_text would remove these sequences: bright green on
  // black, clear the screen, cursor to the top left.
  EXPECT_NE(program.output().find("\x1b[0;92;40m\x1b[2J\x1b[H"), std::string::npos);
}

// Help and version answer; any other argument is refused with the usage on
// standard error. None of them asks a question or writes a file.
TEST(Plbcfg, OptionsAnswerAndOtherArgumentsAreRefused) {
  // An empty `output` or `errors` means that the stream must stay empty, not that anything may
  // stand there.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string output;  // the start of standard output
    std::string errors;  // the start of standard error
  };
  const std::string usage = "Usage: plbcfg [-help | -version]\n";
  const std::string version = std::string("plbcfg ") + PLEBIX_VERSION + "\n";
  // Case and one or two dashes make no difference, and of several good options the first one
  // answers. A bad argument refuses the whole call wherever it stands: "-help -node" must give
  // code 1 and no usage on standard output.
  const Case cases[] = {
      {{"-help"}, 0, usage, ""},
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"-HELP", "-version"}, 0, usage, ""},
      {{"-version"}, 0, version, ""},
      {{"--VERSION", "--help"}, 0, version, ""},
      {{"plb1.cfg"}, 1, "", "plbcfg: unknown argument: plb1.cfg\n" + usage},
      {{"-x"}, 1, "", "plbcfg: unknown argument: -x\n" + usage},
      {{"-help", "-node"}, 1, "", "plbcfg: unknown argument: -node\n" + usage},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> argv{k_binary};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Placed beside the temporary directory, not in it, for example /tmp/x/../x.err, so that the
    // check for an empty directory at the end of the round does not find it.
    const fs::path errors = dir.path() / ".." / (dir.path().filename().string() + ".err");
    PipeProgram program(argv, errors.string());
    // The input is left open without sending anything. If the program asked a question it would
    // wait for the answer, and wait_exit would return nullopt, which equals no code.
    EXPECT_EQ(program.wait_exit(k_timeout), c.code) << c.args.back();
    EXPECT_EQ(program.output().substr(0, c.output.size()), c.output) << c.args.back();
    // The comparison of starts above proves nothing for an empty text, since substr(0, 0) is ""
    // for every output; emptiness needs its own check.
    if (c.output.empty()) {
      EXPECT_EQ(program.output(), "") << c.args.back();
    }
    const std::string err = read_file(errors);
    EXPECT_EQ(err.substr(0, c.errors.size()), c.errors) << c.args.back();
    if (c.errors.empty()) {
      EXPECT_EQ(err, "") << c.args.back();
    }
    fs::remove(errors);
    EXPECT_TRUE(entries().empty()) << c.args.back();
  }
}

TEST(Plbcfg, AnExistingFileIsKeptOnN) {
  TempDir dir;
  write_file("plb3.cfg", "old file\r\n");
  PipeProgram program({k_binary});
  // The "n" is taken as a single key without a line end. What follows it must neither be used as
  // an answer nor change the file.
  ASSERT_TRUE(program.send("\rJoe\nBBS\n3\nn/ignored\n"));
  program.close_input();
  EXPECT_EQ(program.wait_exit(k_timeout), 4);
  EXPECT_EQ(read_file("plb3.cfg"), "old file\r\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"plb3.cfg"});
  // On a pipe nothing echoes the key, so the line breaks follow the question directly.
  EXPECT_NE(visible_text(program.output()).find("ALREADY exists!\nContinue (y/N)? \n\nQuitting...\n"),
            std::string::npos);
}

TEST(Plbcfg, EmptyInputFinishesWithABlankFile) {
  TempDir dir;
  PipeProgram program({k_binary});
  // Closed before anything is sent, so every question meets end of input. Without a node number
  // the file name has no digits: plb.cfg.
  program.close_input();
  EXPECT_EQ(program.wait_exit(k_timeout), 0);
  const std::string file = read_file("plb.cfg");
  // The separator between drop file directory and name is written even when both are empty.
  EXPECT_NE(file.find("\r\nBBSDir          /\r\n"), std::string::npos);
  // Without paging hours the ";" follows the node number on the same line. Here the number is
  // empty too; the terminal test below gets "Node     5;" the same way.
  EXPECT_NE(file.find("\r\nNode     ;\r\n"), std::string::npos);
}

TEST(Plbcfg, AFileThatCannotBeCreatedEndsWithCode2) {
  TempDir dir;
  fs::create_directory("gone");
  fs::current_path("gone");
  // Removed by its absolute path, as the current directory is now the one being deleted. Creating
  // a file there fails with "No such file or directory" whatever rights the user running the test
  // has.
  fs::remove(dir.path() / "gone");
  PipeProgram program({k_binary});
  // The child took over the deleted directory when the constructor forked, so the test can move
  // back at once. Doing this before the constructor would give the program a directory it can
  // write to.
  fs::current_path(dir.path());
  ASSERT_TRUE(program.send("\rJoe\nBBS\n1\n"));
  program.close_input();
  EXPECT_EQ(program.wait_exit(k_timeout), 2);
  EXPECT_NE(visible_text(program.output()).find("Unable to create plb1.cfg: No such file or directory"),
            std::string::npos);
}

TEST(Plbcfg, SigtermLeavesNoTemporaryFileAndTheOldFile) {
  TempDir dir;
  write_file("plb7.cfg", "old\r\n");
  PipeProgram program({k_binary});
  ASSERT_TRUE(program.send("\rJoe\nBBS\n7\ny"));
  // This question comes after the "y", when the temporary file should exist. A signal sent without
  // waiting could arrive before there was anything to clean up. The input stays open so that the
  // program remains at the question.
  ASSERT_TRUE(program.read_until_visible("Drop file location", 0, k_timeout)) << program.output();
  EXPECT_EQ(entries().size(), 2u) << "the temporary file should be there by now";
  program.signal(SIGTERM);
  // wait_exit reports 143 (128 + 15) both for a death by the signal and for a normal exit with
  // that code, so either way of ending passes.
  EXPECT_EQ(program.wait_exit(k_timeout), 128 + SIGTERM);
  EXPECT_EQ(entries(), std::vector<std::string>{"plb7.cfg"});
  EXPECT_EQ(read_file("plb7.cfg"), "old\r\n");
}

// ---- a node's file that is not a regular file ----

// The script for a node whose file exists: "y" at "Continue (y/N)?" first.
std::string script_over_an_existing_file() {
  std::string script = k_script;
  const std::string node = "Pipe BBS\n3\n";
  // The key goes right after the node's line, where the question about the existing file comes.
  // The answers then run "3\n", "y", "/srv/bbs\n", with the rest of k_script unchanged.
  script.insert(script.find(node) + node.size(), "y");
  return script;
}

// Runs plbcfg on the script; its exit code and what it showed.
std::pair<int, std::string> configure(const std::string& script) {
  PipeProgram program({k_binary});
  // -1 stands for a failed send and, below, for a timeout. No exit code or signal gives a negative
  // number, so it cannot be mistaken for a result of the program.
  if (!program.send(script)) return {-1, ""};
  program.close_input();
  const int code = program.wait_exit(k_timeout).value_or(-1);
  return {code, visible_text(program.output())};
}

// lstat does not follow links, so a link put in place of a FIFO or device would show as a link. 0
// means that nothing could be found at the path.
mode_t type_at(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

TEST(Plbcfg, AFifoGetsTheWholeFileAndStaysAFifo) {
  TempDir dir;
  ASSERT_EQ(::mkfifo("plb3.cfg", 0644), 0);
  // Set up before the program runs, because opening a FIFO for writing normally blocks until
  // somebody has it open for reading.
  FifoReader reader("plb3.cfg");
  const auto [code, shown] = configure(script_over_an_existing_file());
  EXPECT_EQ(code, 0) << shown;
  EXPECT_EQ(reader.take(), k_script_file);
  EXPECT_EQ(type_at("plb3.cfg"), S_IFIFO);
  EXPECT_EQ(entries(), std::vector<std::string>{"plb3.cfg"});
}

TEST(Plbcfg, ADeviceIsWrittenInPlaceAndStaysADevice) {
  TempDir dir;
  std::string why_not;
  // The checks report through the returned string, where empty means that all of them held. A
  // result without a value means that the device could not be provided, and the test is skipped
  // with the reason in why_not. What a null device was sent cannot be read back, so only exit
  // code, type and directory are checked.
  const auto result = with_device_like(
      "/dev/null", dir / "plb3.cfg",
      []() -> std::string {
        const auto [code, shown] = configure(script_over_an_existing_file());
        if (code != 0) return "plbcfg ended with " + std::to_string(code) + ":\n" + shown;
        if (type_at("plb3.cfg") != S_IFCHR) return "the device was replaced";
        if (entries() != std::vector<std::string>{"plb3.cfg"}) return "a file was left";
        return "";
      },
      why_not);
  if (!result) GTEST_SKIP() << why_not;
  EXPECT_EQ(*result, "");
}

TEST(Plbcfg, ALinkIsFollowedToItsFileAndStaysALink) {
  TempDir dir;
  fs::create_directory("nodes");
  write_file("nodes/node3.cfg", "old\r\n");
  ::chmod("nodes/node3.cfg", 0600);
  fs::create_symlink("nodes/node3.cfg", "plb3.cfg");
  const auto [code, shown] = configure(script_over_an_existing_file());
  EXPECT_EQ(code, 0) << shown;
  EXPECT_EQ(read_file("nodes/node3.cfg"), k_script_file);
  // The narrow mode set above must survive the new contents; a file newly made with default rights
  // would usually be readable by others.
  EXPECT_EQ(fs::status("nodes/node3.cfg").permissions(), static_cast<fs::perms>(0600));
  // The link must still hold the same relative text, not merely lead to a file with the right
  // contents.
  EXPECT_EQ(fs::read_symlink("plb3.cfg"), "nodes/node3.cfg");
  EXPECT_EQ(entries(), (std::vector<std::string>{"nodes", "plb3.cfg"}));
}

TEST(Plbcfg, ALinkToNowhereAndADirectoryAreRefusedBeforeTheQuestions) {
  TempDir dir;
  fs::create_directory("nodes");
  struct Case {
    const char* what;
    const char* message;
  };
  for (const Case& c : {Case{"link", "Unable to create plb3.cfg: it is a link to nodes/node3.cfg, which does not exist\n"},
                        Case{"directory", "Unable to create plb3.cfg: it is a directory\n"}}) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case left under the name. In the first round there is nothing to
    // remove, which is not an error, and for a link only the link itself goes.
    fs::remove("plb3.cfg");
    if (std::string(c.what) == "link") {
      fs::create_symlink("nodes/node3.cfg", "plb3.cfg");
    } else {
      fs::create_directory("plb3.cfg");
    }
    const auto [code, shown] = configure(script_over_an_existing_file());
    EXPECT_EQ(code, 2);
    // The message must follow the confirmation directly: the "y" is accepted first, then the
    // refusal comes in place of the next question.
    EXPECT_NE(shown.find("Continue (y/N)? \n\n" + std::string(c.message)), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Drop file location"), std::string::npos) << "asked on after the refusal";
    // Writing through the dangling link would have created nodes/node3.cfg here.
    EXPECT_TRUE(fs::is_empty("nodes"));
    EXPECT_EQ(entries(), (std::vector<std::string>{"nodes", "plb3.cfg"}));
  }
  EXPECT_TRUE(fs::is_directory("plb3.cfg"));
}

// Drives the program on a pseudo-terminal prompt by prompt.
class PlbcfgOnATerminal : public ::testing::Test {
 protected:
  // Waits for `prompt` (after the previous one) and for the terminal mode the
  // answer is read in, then types `keys`.
  void answer(const std::string& prompt, bool line, const std::string& keys) {
    // A failed ASSERT leaves only this function; the test body goes on with its next line.
    ASSERT_TRUE(program.read_until_visible(prompt, m_seen, k_timeout))
        << "no \"" << prompt << "\" in:\n" << visible_text(program.output());
    // Moving past the match keeps a text that occurs again, such as "(Y/n)? ", from being found
    // twice. A prompt of 12 characters found at 100 sets m_seen to 112, where the next search
    // begins.
    m_seen = visible_text(program.output()).find(prompt, m_seen) + prompt.size();
    // The prompt can arrive before the program has switched modes. Keys typed too early would be
    // echoed, or held back until a line end, by the terminal.
    ASSERT_TRUE(program.wait_for_canonical(line, k_timeout)) << "wrong terminal mode at " << prompt;
    // Taken after the waits, which still collect output, and before the send, so that everything
    // the keys cause lies behind the mark.
    m_mark = program.output().size();
    ASSERT_TRUE(program.send(keys));
  }
  // Raw output since the last answer was typed.
  std::string since_answer() const { return program.output().substr(m_mark); }

  // Must be declared before `program`: members are built in order, so the child starts inside this
  // directory, and destroyed in reverse, so the child is stopped before the directory goes.
  TempDir dir;
  PtyProgram program{{k_binary}};
  // Counts in the visible text, while m_mark counts in the raw output with its escape sequences;
  // the two must not be mixed.
  std::size_t m_seen = 0;
  std::size_t m_mark = 0;
};

TEST_F(PlbcfgOnATerminal, KeysAreNotEchoedAndLinesAreEditedByTheTerminal) {
  answer("Press [ENTER] to start...", false, "x");
  // The program's answer to a wrong key is six bytes: x, backspace, x, backspace, space,
  // backspace. An echo by the terminal would put another x in front and fail the comparison below.
  ASSERT_TRUE(program.read_until([&](const std::string& out) { return out.size() >= m_mark + 6; }, k_timeout));
  EXPECT_EQ(since_answer(), "x\bx\b \b") << "the key was echoed by the terminal";
  // The program's own erasing serves as the prompt here. visible_text keeps backspaces, so it can
  // be matched, and m_seen moves past it.
  answer("x\bx\b \b", false, "\r");
  // \x7f is the terminal's erase key: it takes back the x, and the file gets "Joe Sysop". A hex
  // escape runs on through every hex digit, so it ends here only because "y" is not one.
  answer("Sysop name: ", true, "Joe Sx\x7fysop\r");
  answer("BBS name  : ", true, "PTY BBS\r");
  // In line mode the terminal echoes, and shows the erase key as backspace, space, backspace.
  EXPECT_NE(visible_text(program.output()).find("Joe Sx\b \bysop"), std::string::npos) << "no line echo";
  answer("Node #    : ", true, "5\r");
  answer("Drop file location (C:\\BBS\\Door ) : ", true, "/bbs\r");
  answer("Drop file name (door.sys, chain.txt, etc..) : ", true, "door.sys\r");
  answer("Door directory (C:\\BBS\\Door\\PLeBiX) : ", true, "/door\r");
  answer("Is this config for local node ONLY? (y/N)? ", false, "y");
  // An empty line does not write the default shown in the prompt: the file below has LogFileName,
  // and likewise PageDuration, with nothing after it.
  answer("Log file name (plb30.log) : ", true, "\r");
  {
    // Between the key and the next prompt the program printed only line breaks.
    const std::string after_key = visible_text(program.output());
    const std::size_t local = after_key.rfind("(y/N)? ");
    const std::size_t log = after_key.rfind("Log file name");
    ASSERT_NE(local, std::string::npos);
    ASSERT_NE(log, std::string::npos);
    // 7 is the length of "(y/N)? ". With the question at 500 and the next prompt at 511, the four
    // characters from 507 are compared; an echoed key would make them five.
    EXPECT_EQ(after_key.substr(local + 7, log - local - 7), "\r\n\r\n");
  }
  answer("Enable or Disable logging? (E/d)? ", false, "e");
  answer("paging times? (Y/n)? ", false, "n");
  answer("Number of beeps (5) ? ", true, "\r");
  answer("Maximum Door Time (25) : ", true, "30\r");
  answer("Inactivity Timeout (200) : ", true, "\r");
  answer("Chat User Color (Bright white on black)   : ", true, "\r");
  answer("Chat SysOp Color (Magenta on black)       : ", true, "\r");
  answer("Page Prompt Color (Bright white on black) : ", true, "\r");
  answer("Do you want to enable memory swapping? (Y/n)? ", false, "\r");
  answer("Modem speed locked? (Y/n)? ", false, "\r");
  answer("Serial Port (0-3) : ", true, "\r");
  answer("Do you have a FOSSIL driver loaded? (Y/n)? ", false, "\r");
  answer("Enter Port Address (2E8, 3F8, etc...) : ", true, "\r");
  answer("Enter Port IRQ (2, 3, 4, etc...) : ", true, "\r");
  answer("Receive Buffer (4096) : ", true, "\r");
  answer("Transmit Buffer (2048) : ", true, "\r");
  answer("Do you have FIFO buffers? (Y/n)? ", false, "n");
  EXPECT_EQ(program.wait_exit(k_timeout), 0);
  EXPECT_EQ(read_file("plb5.cfg"),
            "; PLeBiX v3.1 for Linux\r\n"
            ";\r\n"
            ";\r\n"
            ";\r\n"
            "; Location of drop file (including filename)\r\n"
            "BBSDir          /bbs/door.sys\r\n"
            ";\r\n"
            ";\r\n"
            "; Location of door's filez\r\n"
            "DoorDir         /door\r\n"
            ";\r\n"
            ";\r\n"
            "; Local Mode\r\n"
            "LocalMode\r\n"
            ";\r\n"
            ";\r\n"
            "; Log file name\r\n"
            "LogFileName           \r\n"
            ";\r\n"
            ";\r\n"
            "; Node Number\r\n"
            "Node     5;\r\n"
            ";\r\n"
            "; Number of beeps\r\n"
            "PageDuration     \r\n"
            ";\r\n"
            ";\r\n"
            "; Maximum Time permitted to access the door\r\n"
            "MaximumDoorTime     30\r\n"
            ";\r\n"
            ";\r\n"
            "; Inactivity Timeout\r\n"
            "InactivityTimeout     \r\n"
            ";\r\n"
            ";\r\n"
            "; Sysop Name\r\n"
            "SysopName     Joe Sysop\r\n"
            ";\r\n"
            ";\r\n"
            "; BBS name\r\n"
            "SystemName    PTY BBS\r\n"
            ";\r\n"
            ";\r\n"
            "; Door color options\r\n"
            "ChatUserColour     \r\n"
            "ChatSysopColour    \r\n"
            "PagePromptColour   \r\n"
            ";\r\n"
            ";\r\n"
            "; Serial Port options\r\n"
            "SerialPort     \r\n"
            ";\r\n"
            ";\r\n"
            "; Port address\r\n"
            "PortAddress     \r\n"
            ";\r\n"
            ";\r\n"
            "; Port IRQ\r\n"
            "PortIRQ     \r\n"
            ";\r\n"
            ";\r\n"
            "; Serial I/O buffer sizes\r\n"
            "ReceiveBuffer     \r\n"
            "TransmitBuffer    \r\n"
            ";\r\n"
            ";\r\n"
            "; FIFO Stuff\r\n"
            "NoFIFO\r\n"
            ";\r\n"
            ";----------------------------------------"
            "----------------------------------------");
  // Read after the program has ended. The terminal keeps its settings as long as the master side
  // is open, so this is what the sysop's shell would get back; the last question was read in key
  // mode, so they had to be restored.
  const termios after = program.settings();
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
}

TEST_F(PlbcfgOnATerminal, CtrlCRestoresTheTerminalAndKeepsTheOldFile) {
  write_file("plb6.cfg", "old\r\n");
  answer("Press [ENTER] to start...", false, "\r");
  answer("Sysop name: ", true, "Joe\r");
  answer("BBS name  : ", true, "BBS\r");
  answer("Node #    : ", true, "6\r");
  answer("Continue (y/N)? ", false, "y");
  answer("Drop file location (C:\\BBS\\Door ) : ", true, "/bbs\r");
  answer("Drop file name (door.sys, chain.txt, etc..) : ", true, "door.sys\r");
  answer("Door directory (C:\\BBS\\Door\\PLeBiX) : ", true, "/door\r");
  // Typed at a single-key question on purpose: line mode and echo are off at that moment, so the
  // checks below fail unless the program restores them on its way out.
  answer("Is this config for local node ONLY? (y/N)? ", false, "\x03");
  EXPECT_EQ(program.wait_exit(k_timeout), 128 + SIGINT);
  const termios after = program.settings();
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
  // The expected ending is six bytes, four for the colour reset and two for the line break, and is
  // compared raw because visible_text would drop the reset.
  EXPECT_EQ(program.output().substr(program.output().size() - 6), "\x1b[0m\r\n") << "colours not reset";
  EXPECT_EQ(entries(), std::vector<std::string>{"plb6.cfg"});
  EXPECT_EQ(read_file("plb6.cfg"), "old\r\n");
}

}  // namespace
}  // namespace plebix::test::plbcfg_e2e
