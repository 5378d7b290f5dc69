/*
 * Checks the path of a drop file from the search to the exit update. Candidates come from an
 * ordered list of places, named ones first, then the current directory, then the environment's,
 * and within a directory they are ranked by format. load_drop_file parses the candidates of the
 * first place that has some and keeps the original bytes, and apply_drop_file copies the parsed
 * values into the control record. At the end update_drop_file compares the file with those
 * original bytes before it writes a changed time. The samples come from a support header, and the
 * search tests pass their own current directory, so the process never has to change its own.
 */
#include "door/kit/drop_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/drop_file_samples.h"
#include "tests/support/session_fixture.h"

namespace plebix::kit {

namespace {

namespace fs = std::filesystem;
using Format = DropFileFormat;
using namespace plebix::test;  // the samples, read_file and write_file

// One named place (as BBSDir) and environment directories.
DropFilePlaces places(std::string_view configured, const std::vector<std::string>& env = {}) {
  DropFilePlaces out;
  // An empty string means no named place at all, which leaves the current directory as the first
  // one searched.
  if (!configured.empty()) out.named.push_back({std::string(configured), "BBSDir"});
  for (const auto& dir : env) out.environment.push_back({dir, "BBS"});
  return out;
}

// ---- the search ----

class DropFileSearch : public ::testing::Test {
 protected:
  // Makes a drop file; `age` moves its time back.
  fs::path make(const fs::path& dir, const std::string& name, const std::string& bytes = "x\r\n",
                std::chrono::seconds age = std::chrono::seconds(0)) {
    // Creates the directory as well, so a test that makes no file in a place leaves it absent,
    // which is a case the search has to cope with.
    fs::create_directories(dir);
    fs::path path = dir / name;
    write_file(path, bytes);
    // Files without an age keep the time they were written. The search compares times, so files
    // made in one test count as belonging to one session unless an age sets them apart.
    if (age.count() > 0) fs::last_write_time(path, fs::file_time_type::clock::now() - age);
    return path;
  }

  // Lists the candidates in the order they would be tried. The files are not parsed for this, so
  // the meaningless default content of make is enough.
  std::vector<std::string> names(std::string_view configured, int node,
                                 const std::vector<std::string>& env = {}) {
    std::vector<std::string> out;
    for (const auto& c : find_drop_file_candidates(places(configured, env), node, m_cwd)) {
      out.push_back(c.path.filename().string());
    }
    return out;
  }

  // Must stay before the two paths below, whose initialisers use it.
  test::TempDir m_tmp;
  fs::path m_cwd = m_tmp.path() / "cwd";
  fs::path m_bbs = m_tmp.path() / "bbs";
};

TEST_F(DropFileSearch, NamesMatchInAnyCaseAndInReadingOrder) {
  fs::create_directories(m_cwd);
  const std::vector<std::string> on_disk{
      "sfsysop.dat",  "SFMess.dat",   "SFFILE.DAT", "sfmain.dat",   "callinfo.bbs",
      "Door.Sys",     "SFDOORS.DAT",  "chain.txt",  "dorinfo2.def", "DORINFO1.DEF",
      "DorInfo3.Def", "exitinfo.bbs", "door32.sys", "readme.txt",   "DORINFO.DEF"};
  for (const auto& n : on_disk) make(m_bbs, n);
  // For node 3 its own DorInfo3.Def leads the DORINFO group, then number 1, then the rest. The SF
  // files other than SFDOORS.DAT come last. "readme.txt" is no drop file, and "DORINFO.DEF" lacks
  // the character before the dot, so both are left out.
  EXPECT_EQ(names(m_bbs.string(), 3),
            (std::vector<std::string>{"door32.sys", "exitinfo.bbs", "DorInfo3.Def", "DORINFO1.DEF",
                                      "dorinfo2.def", "chain.txt", "SFDOORS.DAT", "Door.Sys",
                                      "callinfo.bbs", "sfmain.dat", "SFFILE.DAT", "SFMess.dat",
                                      "sfsysop.dat"}));
  // The single-result search returns the head of that list together with the format its name
  // implies.
  auto first = find_drop_file(places(m_bbs.string()), 3, m_cwd);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->path, m_bbs / "door32.sys");
  EXPECT_EQ(first->format, Format::Door32Sys);
}

TEST_F(DropFileSearch, FormatsFollowTheNames) {
  const std::pair<const char*, Format> cases[] = {
      {"DOOR32.SYS", Format::Door32Sys},     {"exitinfo.bbs", Format::ExitInfoBbs},
      {"dorinfo7.def", Format::DorInfoDef},  {"Chain.Txt", Format::ChainTxt},
      {"SFDOORS.DAT", Format::SfDoorsDat},   {"sfmain.dat", Format::SfDoorsDat},
      {"SFFILE.DAT", Format::SfDoorsDat},    {"SFMESS.DAT", Format::SfDoorsDat},
      {"sfsysop.dat", Format::SfDoorsDat},   {"door.sys", Format::DoorSys},
      {"CALLINFO.BBS", Format::CallInfoBbs},
  };
  for (const auto& [name, format] : cases) {
    // A directory for each name, so that there is a single candidate and no ranking is involved.
    fs::path dir = m_tmp.path() / (std::string("f-") + name);
    make(dir, name);
    auto found = find_drop_file(places(dir.string()), 1, m_cwd);
    ASSERT_TRUE(found.has_value()) << name;
    EXPECT_EQ(found->format, format) << name;
  }
}

TEST_F(DropFileSearch, TheNodesDorInfoComesFirst) {
  struct Case {
    int node;
    std::vector<std::string> files;
    std::string first;
  };
  // The node's own file comes first, then DORINFO1.DEF, then whichever exists. Node 12 is written
  // as the hex digit c, and node 5 without a file of its own falls back to number 1.
  const Case cases[] = {
      {1, {"DORINFO2.DEF", "DORINFO1.DEF"}, "DORINFO1.DEF"},
      {2, {"DORINFO1.DEF", "DORINFO2.DEF"}, "DORINFO2.DEF"},
      {12, {"DORINFO1.DEF", "dorinfoc.def"}, "dorinfoc.def"},  // hex for 10-15
      {5, {"DORINFO1.DEF", "DORINFO2.DEF"}, "DORINFO1.DEF"},
      {5, {"DORINFO2.DEF"}, "DORINFO2.DEF"},  // any DORINFOx.DEF when it is the only one
      {40, {"DORINFOZ.DEF"}, "DORINFOZ.DEF"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Numbered by case and not by node, since two cases share node 5 and must not see each other's
    // files.
    fs::path dir = m_tmp.path() / ("node" + std::to_string(n++));
    for (const auto& f : c.files) make(dir, f);
    auto found = find_drop_file(places(dir.string()), c.node, m_cwd);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path.filename(), c.first) << "node " << c.node;
  }
}

TEST_F(DropFileSearch, DirectoriesAreSearchedInOrder) {
  fs::path ra = m_tmp.path() / "ra", quick = m_tmp.path() / "quick", pcb = m_tmp.path() / "pcb",
           bbs = m_tmp.path() / "bbsenv";
  std::vector<std::string> env{ra.string(), quick.string(), pcb.string(), bbs.string()};
  // Each directory holds a file of a format that would come first within one
  // directory, so only the directory order can explain the result.
  std::vector<fs::path> in_order{make(m_bbs, "CALLINFO.BBS"), make(m_cwd, "CHAIN.TXT"),
                                 make(ra, "DORINFO1.DEF"),    make(quick, "EXITINFO.BBS"),
                                 make(pcb, "door.sys"),       make(bbs, "DOOR32.SYS")};
  // Removing the file just found lets the next place have its turn, so one loop checks the
  // complete order.
  for (const auto& expected : in_order) {
    auto found = find_drop_file(places(m_bbs.string(), env), 1, m_cwd);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path, expected);
    fs::remove(expected);
  }
  // Existing directories without a drop file give an empty result, not an error.
  EXPECT_FALSE(find_drop_file(places(m_bbs.string(), env), 1, m_cwd).has_value());
}

// Hosts that keep each node's drop file in a place of their own pass it with -D,
// and plbcfg always writes a BBSDir: -D's place comes first, then BBSDir's, then
// the current directory and the environment's.
TEST_F(DropFileSearch, TheHostsPlaceComesBeforeBBSDir) {
  fs::path host = m_tmp.path() / "host" / "node1";
  fs::path ra = m_tmp.path() / "ra";
  DoorControl control;
  std::snprintf(control.drop_file_path, sizeof control.drop_file_path, "%s", host.c_str());
  // BBSDir may name a file instead of a directory. The file on disk is spelled door.sys and still
  // has to match.
  std::snprintf(control.bbs_dir, sizeof control.bbs_dir, "%s", (m_bbs / "DOOR.SYS").c_str());
  ::setenv("RA", ra.c_str(), 1);
  // RA is read during this call, so the variable can be removed right after it.
  DropFilePlaces session = session_drop_file_places(control);
  ::unsetenv("RA");
  // The third member marks the host's place as authoritative; BBSDir's place keeps the default of
  // false.
  ASSERT_EQ(session.named, (std::vector<DropFilePlace>{{host.string(), "-D", true},
                                                        {(m_bbs / "DOOR.SYS").string(), "BBSDir"}}));
  ASSERT_EQ(session.environment, (std::vector<DropFilePlace>{{ra.string(), "RA"}}));
  // Each place holds a file that would come first within one directory, so only
  // the order of the places can explain the result.
  std::vector<fs::path> in_order{make(host, "CALLINFO.BBS"), make(m_bbs, "door.sys"),
                                 make(m_cwd, "CHAIN.TXT"), make(ra, "DOOR32.SYS")};
  make(m_bbs, "DOOR32.SYS");  // BBSDir names DOOR.SYS: this one is not offered
  for (const auto& expected : in_order) {
    auto found = find_drop_file(session, 1, m_cwd);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path, expected);
    fs::remove(expected);
  }
  EXPECT_FALSE(find_drop_file(session, 1, m_cwd).has_value());
  // A place that names a file counts with the directory the file is in, so BBSDir appears here as
  // m_bbs.
  EXPECT_EQ(drop_file_directories(session, m_cwd),
            (std::vector<fs::path>{host, m_bbs, m_cwd, ra}));
}

TEST_F(DropFileSearch, AMissingConfiguredDirectoryIsSkipped) {
  make(m_cwd, "door.sys");
  // The configured directory was never created; the search moves on to the current one without
  // failing.
  auto found = find_drop_file(places((m_tmp.path() / "no-such-dir").string()), 1, m_cwd);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->path, m_cwd / "door.sys");
  // A drive-letter DOS path is a directory that cannot be entered.
  found = find_drop_file(places("C:\\BBS\\NODE1\\"), 1, m_cwd);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->path, m_cwd / "door.sys");
}

TEST_F(DropFileSearch, AConfiguredFilePathOffersOnlyThatFileInAnyCase) {
  make(m_bbs, "door.sys");
  make(m_bbs, "DOOR32.SYS");
  make(m_bbs, "chain.txt");
  // DOOR32.SYS would rank first in this directory, but naming a file leaves out its neighbours.
  EXPECT_EQ(names((m_bbs / "DOOR.SYS").string(), 1), std::vector<std::string>{"door.sys"});
  EXPECT_EQ(names((m_bbs / "Chain.TXT").string(), 1), std::vector<std::string>{"chain.txt"});
  // Named but absent: the search goes on in the other directories.
  make(m_cwd, "DORINFO1.DEF");
  EXPECT_EQ(names((m_bbs / "CALLINFO.BBS").string(), 1), std::vector<std::string>{"DORINFO1.DEF"});
  // A file whose name is not a drop file's says nothing about its layout.
  make(m_bbs, "drop.txt");
  EXPECT_EQ(names((m_bbs / "drop.txt").string(), 1), std::vector<std::string>{"DORINFO1.DEF"});
}

TEST_F(DropFileSearch, BackslashesAndRelativePathsAreTakenAsDirectories) {
  make(m_cwd / "nodes" / "n2", "DOOR.SYS");
  // Backslashes are taken as separators, a trailing one is allowed, and a relative path starts at
  // the current directory that was passed in.
  EXPECT_EQ(names("nodes\\n2\\", 2), std::vector<std::string>{"DOOR.SYS"});
  EXPECT_EQ(names("nodes\\n2\\door.sys", 2), std::vector<std::string>{"DOOR.SYS"});
  // The empty environment entry adds no directory.
  auto dirs = drop_file_directories(places("nodes\\n2", {"/x", ""}), m_cwd);
  EXPECT_EQ(dirs, (std::vector<fs::path>{m_cwd / "nodes/n2", m_cwd, "/x"}));
}

TEST_F(DropFileSearch, LeftoversOfAnEarlierDoorAreIgnored) {
  // Age is measured against the newest file of the directory. Three hours behind DOOR.SYS is a
  // leftover, while 90 seconds is not, so EXITINFO.BBS keeps its place before DOOR.SYS.
  make(m_bbs, "DOOR32.SYS", "x\r\n", std::chrono::hours(3));
  make(m_bbs, "EXITINFO.BBS", "x", std::chrono::seconds(90));  // same session, written earlier
  make(m_bbs, "DOOR.SYS");
  EXPECT_EQ(names(m_bbs.string(), 1), (std::vector<std::string>{"EXITINFO.BBS", "DOOR.SYS"}));
}

TEST_F(DropFileSearch, OfTwoSpellingsOfOneNameTheNewerComesFirst) {
  // Times decide between names of equal rank. Neither DORINFO file belongs to node 1, so the one
  // aged 10 seconds precedes the one aged 20, and the fresh door.sys precedes the older DOOR.SYS.
  make(m_bbs, "DOOR.SYS", "x\r\n", std::chrono::seconds(30));
  make(m_bbs, "door.sys");
  make(m_bbs, "dorinfo2.def", "x\r\n", std::chrono::seconds(20));
  make(m_bbs, "DORINFO3.DEF", "x\r\n", std::chrono::seconds(10));
  EXPECT_EQ(names(m_bbs.string(), 1),
            (std::vector<std::string>{"DORINFO3.DEF", "dorinfo2.def", "door.sys", "DOOR.SYS"}));
  // A lookup by name uses the same rule: it matches both spellings and returns the newer.
  EXPECT_EQ(find_in_directory(m_bbs, "Door.Sys"), m_bbs / "door.sys");
}

TEST_F(DropFileSearch, OnlyRegularFilesCount) {
  // A directory with the best-ranked name. It must neither be offered nor be read as a file.
  fs::create_directories(m_bbs / "DOOR32.SYS");
  make(m_bbs, "DOOR.SYS");
  EXPECT_EQ(names(m_bbs.string(), 1), std::vector<std::string>{"DOOR.SYS"});
  EXPECT_FALSE(read_drop_file_bytes(m_bbs / "DOOR32.SYS").has_value());
}

TEST_F(DropFileSearch, FindInDirectoryIgnoresCase) {
  make(m_bbs, "Custom.Drp");
  EXPECT_EQ(find_in_directory(m_bbs, "CUSTOM.DRP"), m_bbs / "Custom.Drp");
  // The whole name has to match; a mere beginning of it does not.
  EXPECT_FALSE(find_in_directory(m_bbs, "CUSTOM.DR").has_value());
  // A directory that does not exist gives no result instead of an exception.
  EXPECT_FALSE(find_in_directory(m_tmp.path() / "none", "CUSTOM.DRP").has_value());
}

TEST(DropFileEnvironment, DirectoriesComeInTheirOrder) {
  const char* names[] = {"RA", "QUICK", "PCB", "BBS"};
  // Parallel to names, with an empty optional for a variable that was unset.
  std::vector<std::optional<std::string>> saved;
  for (const char* n : names) {
    const char* v = std::getenv(n);
    saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
  }
  ::setenv("BBS", "/bbs", 1);
  ::setenv("RA", "/ra", 1);
  ::setenv("QUICK", "", 1);
  ::unsetenv("PCB");
  // RA comes before BBS although BBS was set first. The empty QUICK and the unset PCB are skipped.
  EXPECT_EQ(drop_file_environment_dirs(),
            (std::vector<DropFilePlace>{{"/ra", "RA"}, {"/bbs", "BBS"}}));
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i]) {
      ::setenv(names[i], saved[i]->c_str(), 1);
    } else {
      ::unsetenv(names[i]);
    }
  }
}

// ---- loading ----

TEST_F(DropFileSearch, ExitInfoTakesTheNamesAndTimeOfTheDorInfoBesideIt) {
  make(m_bbs, "EXITINFO.BBS", exitinfo());
  make(m_bbs, "dorinfo1.def", with_line(dorinfo(), 12, "40"));
  auto loaded = load_drop_file(places(m_bbs.string()), 1, m_cwd);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->location.format, Format::ExitInfoBbs);
  // The unmodified bytes are kept because the exit update needs them to tell whether the file has
  // changed since.
  EXPECT_EQ(loaded->original, exitinfo());
  EXPECT_EQ(loaded->companion, m_bbs / "dorinfo1.def");
  // Everything else must still be EXITINFO.BBS's own data; three fields come from the companion.
  EXPECT_EQ(loaded->info, with(exitinfo_info(), [](auto& i) {
              i.system_name = "THE LIGHTHOUSE BBS";
              i.sysop_name = "DANA WHITFIELD";
              i.time_left_minutes = 40;
            }));
  // Named on its own, it still finds its DORINFO.
  loaded = load_drop_file(places((m_bbs / "exitinfo.bbs").string()), 1, m_cwd);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->info.system_name, "THE LIGHTHOUSE BBS");
}

TEST_F(DropFileSearch, AnUnusableFileGivesWayToTheNextInItsDirectoryOnly) {
  make(m_bbs, "DOOR32.SYS", "2\r\n6\r\n38400\r\nX\r\n1\r\n\r\n\r\n");  // no name at all
  // 300 bytes fit none of the known layouts, so the record is refused as a whole and not read in
  // part.
  make(m_bbs, "EXITINFO.BBS", exitinfo().substr(0, 300));              // truncated
  make(m_bbs, "DOOR.SYS", door_sys());
  make(m_cwd, "CHAIN.TXT", chain_txt());
  auto loaded = load_drop_file(places(m_bbs.string()), 2, m_cwd);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->location.path, m_bbs / "DOOR.SYS");
  EXPECT_EQ(loaded->info, door_sys_info());
  // With nothing usable in the host's directory, another directory's file (which
  // may be another caller's) is not taken.
  fs::remove(m_bbs / "DOOR.SYS");
  // The two remaining files are candidates that cannot be used, and this ends the search although
  // CHAIN.TXT in the current directory is fine.
  EXPECT_FALSE(load_drop_file(places(m_bbs.string()), 2, m_cwd).has_value());
  // The same CHAIN.TXT is accepted once the current directory is the first place, so the refusal
  // above was due to the place and not to the file.
  EXPECT_TRUE(load_drop_file(places(""), 2, m_cwd).has_value());
}

// In the host's -D place every drop file's name counts: one that is no file
// gives way to a usable file beside it (and is reported as passed over), and
// without one the search ends there. Other places still count regular files
// alone, as before.
TEST_F(DropFileSearch, InTheHostsPlaceEveryDropFileNameCounts) {
  fs::path host = m_tmp.path() / "host";
  fs::create_directories(host);
  // Opening a FIFO for reading normally blocks until a writer appears, so the type has to be found
  // out without such an open or this test would hang.
  ASSERT_EQ(::mkfifo((host / "door32.sys").c_str(), 0600), 0);
  // The link's target is never created. The report names the target too, which shows where the
  // link leads.
  fs::create_symlink(host / "gone", host / "EXITINFO.BBS");
  make(host, "DOOR.SYS", door_sys());
  make(m_bbs, "DORINFO1.DEF", dorinfo());
  DropFilePlaces session{{{host.string(), "-D", true}, {m_bbs.string(), "BBSDir"}}, {}};
  DropFileSearchReport report;
  auto loaded = load_drop_file(session, 1, m_cwd, &report);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->location.path, host / "DOOR.SYS");
  EXPECT_EQ(report.passed_over,
            (std::vector<std::string>{(host / "door32.sys").string() + ": a FIFO, not a regular file",
                                      (host / "EXITINFO.BBS").string() + ": a link to nothing (" +
                                          (host / "gone").string() + ")"}));
  fs::remove(host / "DOOR.SYS");
  // DORINFO1.DEF in the BBSDir place is usable and still not taken, because two drop file names
  // remain in the host's place.
  EXPECT_FALSE(load_drop_file(session, 1, m_cwd, &report).has_value());
  // The report object has been used before, and the text must describe this search alone. Files of
  // one place are joined by commas.
  EXPECT_EQ(describe_search(report), "-D " + host.string() + ": door32.sys: a FIFO, not a regular file, " +
                                         "EXITINFO.BBS: a link to nothing (" + (host / "gone").string() + ")");
  // The same names in a place of the sysop's own are passed over, as ever.
  session.named.front().authoritative = false;
  // With the flag off, the FIFO and the dead link do not count as candidates, so the place is
  // empty and the search goes on to BBSDir.
  loaded = load_drop_file(session, 1, m_cwd, &report);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->location.path, m_bbs / "DORINFO1.DEF");
}

// For the sysop: every place looked at, and why nothing there was used.
TEST_F(DropFileSearch, AFailedSearchReportsEveryPlace) {
  fs::path host = m_tmp.path() / "host";
  fs::path ra = m_tmp.path() / "ra";
  fs::create_directories(m_cwd);
  // Three files, each refused for a different reason: a wrong size, no caller's name, and an age
  // far behind the others.
  make(ra, "EXITINFO.BBS", exitinfo().substr(0, 1000));
  make(ra, "door32.sys", "2\r\n6\r\n38400\r\nX\r\n1\r\n\r\n\r\n");
  make(ra, "DOOR.SYS", door_sys(), std::chrono::hours(3));
  write_file(m_tmp.path() / "a-file", "x");
  fs::create_directories(m_bbs);
  // The named places fail in four ways: no directory, a directory without the named file, a file
  // path whose directory is absent, and a file whose name is no drop file's.
  DropFilePlaces session{{{host.string(), "-D"},
                          {(m_bbs / "DOOR.SYS").string(), "BBSDir"},
                          {(m_tmp.path() / "none" / "DOOR.SYS").string(), "BBSDir"},
                          {(m_tmp.path() / "a-file").string(), "BBSDir"}},
                         {{ra.string(), "RA"}, {(m_tmp.path() / "pcb").string(), "PCB"}}};
  DropFileSearchReport report;
  EXPECT_FALSE(load_drop_file(session, 1, m_cwd, &report).has_value());
  // Places are separated by semicolons and keep the search order. The directory for PCB does not
  // exist and is left out of the text, while a missing named place is mentioned.
  EXPECT_EQ(describe_search(report),
            "-D " + host.string() + ": no such directory; BBSDir " + (m_bbs / "DOOR.SYS").string() +
                ": no such file; BBSDir " + (m_tmp.path() / "none" / "DOOR.SYS").string() +
                ": no such directory; BBSDir " + (m_tmp.path() / "a-file").string() +
                ": neither a directory nor a drop file; current directory " + m_cwd.string() +
                ": no drop file; RA " + ra.string() +
                ": door32.sys: no caller's name in it, EXITINFO.BBS: 1000 bytes, which fits no "
                "EXITINFO.BBS layout (RemoteAccess 2363 bytes, QuickBBS 644, 702 or 903), "
                "DOOR.SYS: older than the newest there, left over from an earlier door");
  // Passed-over files are listed when another file was used in their stead, and here none was.
  EXPECT_TRUE(report.passed_over.empty());
}

// A file refused in the place that is used is reported as passed over.
TEST_F(DropFileSearch, AFoundFileReportsTheFilesPassedOver) {
  make(m_bbs, "EXITINFO.BBS", exitinfo().substr(0, 500));
  make(m_bbs, "DORINFO1.DEF", dorinfo());
  DropFileSearchReport report;
  auto loaded = load_drop_file(places(m_bbs.string()), 1, m_cwd, &report);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->location.path, m_bbs / "DORINFO1.DEF");
  // After a success the list of places stays empty; what the sysop may need to know is in
  // passed_over.
  EXPECT_TRUE(report.places.empty());
  EXPECT_EQ(report.passed_over,
            std::vector<std::string>{(m_bbs / "EXITINFO.BBS").string() +
                                     ": 500 bytes, which fits no EXITINFO.BBS layout (RemoteAccess "
                                     "2363 bytes, QuickBBS 644, 702 or 903)"});
}

TEST_F(DropFileSearch, OversizedFilesAreNotRead) {
  // The start is a complete, valid DOOR.SYS, so the size is the one reason to refuse it: the 300
  // KiB of spaces alone exceed the limit of 256 KiB.
  std::string big = door_sys() + std::string(300 * 1024, ' ');
  make(m_bbs, "DOOR.SYS", big);
  EXPECT_FALSE(read_drop_file_bytes(m_bbs / "DOOR.SYS").has_value());
  DropFileSearchReport report;
  EXPECT_FALSE(load_drop_file(places(m_bbs.string()), 1, m_cwd, &report).has_value());
  EXPECT_EQ(describe_search(report), "BBSDir " + m_bbs.string() + ": DOOR.SYS: larger than 256 KiB");
}

// ---- the exit update ----

class DropFileExitUpdate : public ::testing::Test {
 protected:
  // The mode is set after writing, because the umask could remove bits from a mode given at
  // creation.
  fs::path put(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
    fs::create_directories(m_dir);
    fs::path path = m_dir / name;
    write_file(path, bytes);
    ::chmod(path.c_str(), mode);
    return path;
  }
  std::vector<std::string> listing() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_dir))
      names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir m_tmp;
  fs::path m_dir = m_tmp.path() / "node1";
  // 5400 seconds are 90 minutes. time_changed is what asks for a write; the seconds alone do not.
  DropFileUpdate m_sysop_added_time{.time_left_seconds = 5400, .time_changed = true};
};

TEST_F(DropFileExitUpdate, DoorSysIsReplacedUnderItsOwnNameAndMode) {
  // Uses bare line feeds, so the comparison below also shows that the update keeps the file's own
  // line endings.
  const std::string original = lf_only(door_sys());
  fs::path path = put("door.sys", original, 0640);
  ASSERT_EQ(update_drop_file(path, Format::DoorSys, original, m_sysop_added_time),
            DropFileUpdateStatus::Written);
  std::string expected = original;
  // The time stands on two lines, in seconds and in minutes, and both must change together: 4380 /
  // 60 = 73 becomes 5400 / 60 = 90. The 9 is the length of the text searched for.
  expected.replace(expected.find("\n4380\n73\n"), 9, "\n5400\n90\n");
  EXPECT_EQ(read_file(path), expected);
  EXPECT_EQ(listing(), std::vector<std::string>{"door.sys"});  // no temporary file left
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // 0640 differs from the 0644 that put uses by default, so the mode must have been carried over
  // from the old file.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  auto reread = parse_drop_file(Format::DoorSys, read_file(path));
  ASSERT_TRUE(reread.has_value());
  EXPECT_EQ(reread->time_left_minutes, 90);
}

TEST_F(DropFileExitUpdate, ExitInfoIsRewrittenInPlace) {
  const std::string original = exitinfo();
  fs::path path = put("EXITINFO.BBS", original);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_EQ(update_drop_file(path, Format::ExitInfoBbs, original, m_sysop_added_time),
            DropFileUpdateStatus::Written);
  std::string now = read_file(path);
  ASSERT_EQ(now.size(), original.size());
  // Both 73 and 90 fit in one byte, so exactly one offset may differ; a second one would mean that
  // other data of the record was disturbed.
  EXPECT_EQ(differing_offsets(original, now), (std::vector<std::size_t>{1293}));  // 73 -> 90
  EXPECT_EQ(static_cast<unsigned char>(now[1293]), 90);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // The same inode shows that the existing file was written to and not replaced by a new one.
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(DropFileExitUpdate, FilesThatNeedNoChangeAreNotTouched) {
  struct Case {
    const char* name;
    Format format;
    std::string bytes;
    DropFileUpdate update;
  };
  // The time left differs from the one in the files, but without time_changed that is no reason to
  // write.
  DropFileUpdate clock_only{.time_left_seconds = 60, .time_changed = false};
  // DOOR.SYS and EXITINFO.BBS stay untouched because no change is flagged. The other formats stay
  // untouched even with a flagged change.
  const Case cases[] = {
      {"DOOR.SYS", Format::DoorSys, door_sys(), clock_only},
      {"EXITINFO.BBS", Format::ExitInfoBbs, exitinfo(), clock_only},
      {"DOOR32.SYS", Format::Door32Sys, door32_sys(), m_sysop_added_time},
      {"DORINFO1.DEF", Format::DorInfoDef, dorinfo(), m_sysop_added_time},
      {"CHAIN.TXT", Format::ChainTxt, chain_txt(), m_sysop_added_time},
      {"CALLINFO.BBS", Format::CallInfoBbs, callinfo(), m_sysop_added_time},
      {"SFDOORS.DAT", Format::SfDoorsDat, sfdoors(), m_sysop_added_time},
  };
  for (const auto& c : cases) {
    fs::path path = put(c.name, c.bytes);
    // An hour back, so that even a rewrite with identical bytes would be noticed by its new time.
    auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(path, old_time);
    EXPECT_EQ(update_drop_file(path, c.format, c.bytes, c.update), DropFileUpdateStatus::Untouched)
        << c.name;
    EXPECT_EQ(read_file(path), c.bytes) << c.name;
    EXPECT_EQ(fs::last_write_time(path), old_time) << c.name;
  }
}

TEST_F(DropFileExitUpdate, AFileChangedSinceTheStartIsLeftAsItIs) {
  const std::string original = door_sys();
  const std::string rewritten = with_line(original, 10, "Somebody Else");
  for (Format format : {Format::DoorSys, Format::ExitInfoBbs}) {
    // start is what the door read at its beginning and now is what lies on disk. For EXITINFO.BBS
    // the difference is a cut to 2000 bytes, which must not be filled up again.
    std::string start = format == Format::DoorSys ? original : exitinfo();
    std::string now = format == Format::DoorSys ? rewritten : exitinfo().substr(0, 2000);
    fs::path path = put(format == Format::DoorSys ? "DOOR.SYS" : "EXITINFO.BBS", now);
    EXPECT_EQ(update_drop_file(path, format, start, m_sysop_added_time),
              DropFileUpdateStatus::Changed);
    EXPECT_EQ(read_file(path), now);
  }
}

TEST_F(DropFileExitUpdate, AVanishedFileIsNotCreated) {
  fs::create_directories(m_dir);
  for (Format format : {Format::DoorSys, Format::ExitInfoBbs}) {
    std::string start = format == Format::DoorSys ? door_sys() : exitinfo();
    // Nothing is ever written under this name, so the update finds no file to compare with.
    fs::path path = m_dir / "gone";
    EXPECT_EQ(update_drop_file(path, format, start, m_sysop_added_time),
              DropFileUpdateStatus::Failed);
    EXPECT_FALSE(fs::exists(path));
  }
  // No temporary file may stay behind after the failure either.
  EXPECT_TRUE(listing().empty());
}

// ---- into the control record ----

TEST(ApplyDropFile, FillsTheControlRecord) {
  DoorControl control;
  control.ansi = true;  // the command line's default
  // The sample has a location and a system name of its own, and both must replace these command
  // line values.
  std::snprintf(control.location, sizeof control.location, "%s", "From -LOCATION");
  std::snprintf(control.system_name, sizeof control.system_name, "%s", "From -BBSNAME");
  apply_drop_file(*parse_drop_file(Format::DorInfoDef, dorinfo()), control);
  EXPECT_STREQ(control.user_name, "DANA WHITFIELD");
  EXPECT_STREQ(control.location, "DULUTH, MN");
  EXPECT_STREQ(control.sysop_name, "DANA WHITFIELD");
  EXPECT_STREQ(control.system_name, "THE LIGHTHOUSE BBS");
  EXPECT_EQ(control.security_level, 255);
  EXPECT_EQ(control.time_left_minutes, 120);
  // A local caller has no line: the speed is 0 and the port is -1.
  EXPECT_TRUE(control.local_mode);
  EXPECT_EQ(control.bps, 0);
  EXPECT_EQ(control.port, -1);

  DoorControl remote;
  remote.ansi = true;
  remote.port = 3;
  remote.port_given = true;  // -P wins over the drop file
  std::snprintf(remote.system_name, sizeof remote.system_name, "%s", "From -BBSNAME");
  apply_drop_file(*parse_drop_file(Format::Door32Sys, with_line(door32_sys(), 10, "0")), remote);
  EXPECT_STREQ(remote.user_name, "Walter Hensley");
  EXPECT_STREQ(remote.sysop_name, "Sysop");           // the file names none
  EXPECT_STREQ(remote.system_name, "From -BBSNAME");  // nor a BBS
  EXPECT_FALSE(remote.ansi);
  EXPECT_FALSE(remote.local_mode);
  EXPECT_EQ(remote.port, 3);
  EXPECT_EQ(remote.bps, 38400);
  EXPECT_EQ(remote.node, 0);  // the node stays as the kit resolved it

  DoorControl full_names;
  // These are the longest values the fields have to hold without cutting: 35 characters for the
  // name, 25 for the location and 39 for each of the other two.
  DropFileInfo longest{.user_name = std::string(35, 'U'),
                       .location = std::string(25, 'L'),
                       .sysop_name = std::string(39, 'S'),
                       .system_name = std::string(39, 'B')};
  apply_drop_file(longest, full_names);
  EXPECT_EQ(std::string(full_names.user_name), longest.user_name);
  EXPECT_EQ(std::string(full_names.location), longest.location);
  EXPECT_EQ(std::string(full_names.sysop_name), longest.sysop_name);
  EXPECT_EQ(std::string(full_names.system_name), longest.system_name);
}

// UseAliases: the caller's name comes from the alias field of each format that
// has one (DOOR.SYS line 36, DOOR32.SYS line 7, CHAIN.TXT line 2, EXITINFO.BBS's
// handle); a format without one, or an empty alias, gives the real name.
TEST(ApplyDropFile, UseAliasesTakesTheAliasFieldWhereThereIsOne) {
  struct Case {
    const char* what;
    Format format;
    std::string bytes;
    const char* alias;  // the name with UseAliases
    const char* name;   // the name without
  };
  const Case cases[] = {
      {"DOOR.SYS", Format::DoorSys, door_sys(), "Kestrel", "Walter Hensley"},
      {"DOOR.SYS, blank alias", Format::DoorSys, with_line(door_sys(), 36, "  "), "Walter Hensley",
       "Walter Hensley"},
      {"DOOR.SYS, short form", Format::DoorSys, first_lines(door_sys(), 31), "Walter Hensley",
       "Walter Hensley"},
      {"DOOR32.SYS", Format::Door32Sys, door32_sys(), "Kestrel", "Walter Hensley"},
      {"CHAIN.TXT", Format::ChainTxt, chain_txt(), "NIGHTOWL", "Teresa Malloy"},
      {"EXITINFO.BBS", Format::ExitInfoBbs, exitinfo(), "Kestrel", "Walter Hensley"},
      {"EXITINFO.BBS, QuickBBS layout", Format::ExitInfoBbs, qbbs_record(), "Teresa Malloy",
       "Teresa Malloy"},
      {"DORINFO1.DEF", Format::DorInfoDef, dorinfo(), "DANA WHITFIELD", "DANA WHITFIELD"},
      {"CALLINFO.BBS", Format::CallInfoBbs, callinfo(), "Teresa Malloy", "Teresa Malloy"},
      {"SFDOORS.DAT", Format::SfDoorsDat, sfdoors(), "Dana Whitfield", "Dana Whitfield"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto info = parse_drop_file(c.format, c.bytes);
    ASSERT_TRUE(info.has_value());
    // One parsed result goes into two fresh records, so the flag is the single difference between
    // them and the parser has to deliver both names.
    DoorControl by_default;
    apply_drop_file(*info, by_default);
    EXPECT_STREQ(by_default.user_name, c.name);
    DoorControl aliased;
    aliased.use_aliases = true;
    apply_drop_file(*info, aliased);
    EXPECT_STREQ(aliased.user_name, c.alias);
  }
  // The longest alias fills the name field whole.
  DoorControl longest;
  longest.use_aliases = true;
  apply_drop_file(DropFileInfo{.user_name = "Real Name", .alias = std::string(35, 'A')}, longest);
  EXPECT_EQ(std::string(longest.user_name), std::string(35, 'A'));
}

}  // namespace
}  // namespace plebix::kit
