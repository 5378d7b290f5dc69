// plbexp's web page in real programs: HTML Tidy finds nothing to report in it,
// headless Chromium draws each bar as wide as the share beside it in the light
// and the dark scheme, w3m shows the tables as text, and a browser reads texts
// full of markup back as text. Each test skips, saying why, where its program is
// not installed (scripts/install-deps.sh installs them all).
#include <fcntl.h>
#include <poll.h>
#include <png.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "door/polls/records.h"
#include "tests/support/session_fixture.h"
#include "tests/unit/polls/poll_session.h"

namespace plebix::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string k_plbexp = PLBEXP_BINARY;
const fs::path k_fixture = fs::path(PLEBIX_SOURCE_DIR) / "tests/data/export";

// A slow start of a browser on a busy machine is no failure; a hung one is.
constexpr auto k_program_limit = 180s;

struct Ran {
  int code = -1;
  bool timed_out = false;
  std::string out;
  std::string err;
};

std::string read_all(int fd) {
  std::string bytes;
  ::lseek(fd, 0, SEEK_SET);
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  return bytes;
}

// Runs `args` in a process group of its own, its output into memory files, and
// waits for its end (a pidfd becoming readable). Past `limit` the whole group
// is killed: a browser's helpers go with it.
Ran run(const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
        std::chrono::milliseconds limit = k_program_limit) {
  const int out = ::memfd_create("out", MFD_CLOEXEC);
  const int err = ::memfd_create("err", MFD_CLOEXEC);
  std::vector<std::string> all = args;
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    for (const std::string& e : environment) ::putenv(const_cast<char*>(e.c_str()));
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  Ran r;
  ::setpgid(pid, pid);  // also here, so that a kill never misses the group
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&p, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {
    }
    if (ready == 0) {
      r.timed_out = true;
      ::kill(-pid, SIGKILL);
    }
    ::close(pidfd);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = read_all(out);
  r.err = read_all(err);
  ::close(out);
  ::close(err);
  return r;
}

// The program's full path on PATH, or nullopt.
std::optional<std::string> on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= dirs.size();) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const fs::path candidate = fs::path(dirs.substr(at, end - at)) / name;
    if (!candidate.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    at = end + 1;
  }
  return std::nullopt;
}

// Chromium as PLEBIX_CHROMIUM names it, else Debian's chromium on PATH.
std::optional<std::string> chromium() {
  if (const char* set = std::getenv("PLEBIX_CHROMIUM"); set != nullptr && *set != '\0') return std::string(set);
  return on_path("chromium");
}

// plbexp html of the question file `questions`, as `page` in the current directory.
void export_page(const fs::path& questions, const std::string& page) {
  const Ran r = run({k_plbexp, "html", page, "-questions", questions.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(r.err, "");
}

// Chromium headless on `page`: the arguments every run shares, a fresh profile
// in the test's directory, no sandbox only for root (it refuses to start
// otherwise). Its home is the test's directory too.
Ran chromium_on(const std::string& browser, const std::string& page, std::vector<std::string> extra) {
  static int runs = 0;
  const fs::path profile = fs::current_path() / ("chromium-profile-" + std::to_string(++runs));
  std::vector<std::string> args = {browser,
                                   "--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile.string()};
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("file://" + fs::absolute(page).string());
  const std::string home = fs::current_path().string();
  return run(args, {"HOME=" + home, "XDG_CONFIG_HOME=" + home, "XDG_CACHE_HOME=" + home});
}

// ---- what the page should show, from the fixed JSON export ----

struct Answer {
  std::string text;
  unsigned votes = 0;
  unsigned percent = 0;
};

struct ShownQuestion {
  std::string question;
  std::string author;
  unsigned total = 0;
  std::vector<Answer> answers;
};

// A string of the fixed JSON export: it escapes only quotes and backslashes.
std::string json_string_at(const std::string& json, std::size_t& at) {
  std::string out;
  at = json.find('"', at) + 1;
  while (json[at] != '"') {
    if (json[at] == '\\') ++at;
    out += json[at++];
  }
  ++at;
  return out;
}

unsigned json_number_after(const std::string& json, const std::string& key, std::size_t& at) {
  at = json.find(key, at) + key.size();
  return static_cast<unsigned>(std::strtoul(json.c_str() + at, nullptr, 10));
}

// The questions of tests/data/export/results.json, which the byte-for-byte test
// of the exports holds to the records.
std::vector<ShownQuestion> fixture_questions() {
  const std::string json = read_file(k_fixture / "results.json");
  std::vector<ShownQuestion> out;
  std::size_t at = 0;
  while ((at = json.find("\"question\": ", at)) != std::string::npos) {
    ShownQuestion q;
    at += 11;
    q.question = json_string_at(json, at);
    at = json.find("\"author\": ", at) + 9;
    q.author = json_string_at(json, at);
    q.total = json_number_after(json, "\"total_votes\": ", at);
    const std::size_t end = json.find("]", at);
    for (std::size_t a = json.find("{\"answer\"", at); a < end; a = json.find("{\"answer\"", a)) {
      Answer answer;
      a = json.find("\"text\": ", a) + 7;
      answer.text = json_string_at(json, a);
      answer.votes = json_number_after(json, "\"votes\": ", a);
      answer.percent = json_number_after(json, "\"percent\": ", a);
      q.answers.push_back(answer);
    }
    at = end;
    out.push_back(q);
  }
  return out;
}

// ---- the picture ----

struct Rgb {
  unsigned char r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return os << text;
}

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  Rgb at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// The whole PNG, or nullopt when it is not one (or not complete).
std::optional<Picture> read_png(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  Picture p;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  return p;
}

// A colour of the scheme as the page's style sheet sets it: "--bar:#58a6ff".
std::optional<Rgb> sheet_colour(const std::string& sheet, const std::string& name) {
  const std::size_t at = sheet.find("--" + name + ":#");
  if (at == std::string::npos || at + name.size() + 10 > sheet.size()) return std::nullopt;
  unsigned r, g, b;
  if (std::sscanf(sheet.c_str() + at + name.size() + 4, "%2x%2x%2x", &r, &g, &b) != 3) return std::nullopt;
  return Rgb{static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b)};
}

struct Scheme {
  Rgb back, bar, track;
};

// The light colours (the sheet's first) and the dark ones (after the media query).
std::optional<std::pair<Scheme, Scheme>> schemes_of(const std::string& page) {
  const std::size_t dark = page.find("@media (prefers-color-scheme:dark)");
  if (dark == std::string::npos) return std::nullopt;
  const std::string light_sheet = page.substr(0, dark);
  const std::string dark_sheet = page.substr(dark);
  Scheme light, night;
  for (auto [scheme, sheet] : {std::pair{&light, &light_sheet}, std::pair{&night, &dark_sheet}}) {
    const auto back = sheet_colour(*sheet, "back");
    const auto bar = sheet_colour(*sheet, "bar");
    const auto track = sheet_colour(*sheet, "track");
    if (!back || !bar || !track) return std::nullopt;
    *scheme = {*back, *bar, *track};
  }
  return std::pair{light, night};
}

// A bar as drawn: its track's left column, width and height in pixels, and how
// many of its columns from the left are the bar's colour (the rest the track's).
struct DrawnBar {
  int top = 0, left = 0, width = 0, height = 0, filled = 0;
};

// Every bar of the picture, top to bottom: runs of the bar's and the track's
// colour, the bar's first, rows of the same run taken together.
std::vector<DrawnBar> bars_in(const Picture& p, const Scheme& s, std::string& odd) {
  std::vector<DrawnBar> bars;
  constexpr int k_least_width = 40;  // narrower runs are text that shares a colour
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width;) {
      const Rgb c = p.at(x, y);
      if (!(c == s.bar) && !(c == s.track)) {
        ++x;
        continue;
      }
      const int left = x;
      while (x < p.width && p.at(x, y) == s.bar) ++x;
      const int filled = x - left;
      while (x < p.width && p.at(x, y) == s.track) ++x;
      const int width = x - left;
      if (x < p.width && p.at(x, y) == s.bar && width >= k_least_width) {
        odd = "bar colour after the track at row " + std::to_string(y);
      }
      if (width < k_least_width) continue;
      const auto same = std::find_if(bars.begin(), bars.end(), [&](const DrawnBar& b) {
        return b.left == left && b.width == width && b.filled == filled && b.top + b.height == y;
      });
      if (same != bars.end()) {
        ++same->height;
      } else {
        bars.push_back({y, left, width, 1, filled});
      }
    }
  }
  return bars;
}

// The bars of the fixed page against the shares of its answers, in order.
void expect_bars_as_the_shares(const Picture& p, const Scheme& s, const std::vector<ShownQuestion>& questions) {
  std::string odd;
  const std::vector<DrawnBar> bars = bars_in(p, s, odd);
  EXPECT_EQ(odd, "");
  std::vector<unsigned> shares;
  for (const ShownQuestion& q : questions) {
    for (const Answer& a : q.answers) shares.push_back(a.percent);
  }
  ASSERT_EQ(bars.size(), shares.size()) << "one bar per answer";
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const DrawnBar& b = bars[i];
    SCOPED_TRACE("bar " + std::to_string(i) + " at row " + std::to_string(b.top) + ", " +
                 std::to_string(shares[i]) + "%");
    // One column for all bars, each as tall as the rows' text and apart from the next.
    EXPECT_EQ(b.left, bars.front().left);
    EXPECT_EQ(b.width, bars.front().width);
    EXPECT_GE(b.height, 8);
    if (i > 0) {
      EXPECT_GT(b.top, bars[i - 1].top + bars[i - 1].height);
    }
    // The bar's share of the track's columns, within the column a rounding may give.
    const double expected = shares[i] * b.width / 100.0;
    EXPECT_NEAR(b.filled, expected, 1.0);
  }
  EXPECT_GE(bars.front().width, 100) << "bars too narrow to tell one per cent";
}

class ExportHtml : public ::testing::Test {
 protected:
  void SetUp() override {
    export_page(k_fixture / "PLB31.QST", "polls.html");
    page = read_file(dir / "polls.html");
    ASSERT_FALSE(page.empty());
  }
  TempDir dir;
  std::string page;
};

TEST_F(ExportHtml, TidyFindsNothingToReport) {
  const auto tidy = on_path("tidy");
  if (!tidy) GTEST_SKIP() << "HTML Tidy is not installed (Debian's tidy): the page is not checked";
  // The fixed question file; an empty one; texts full of markup; a full file of
  // fifteen answers each.
  write_file(dir / "EMPTY.QST", "");
  export_page(dir / "EMPTY.QST", "empty.html");
  QuestionRecord hostile = make_question("</h2><script>alert('x')</script> \"q\" & \xc9\xcd\xbb",
                                         {"<td>", "&amp; &#39; &", "`bright red`<b>", "Esc\x1b[2J\x07"}, {3, 2, 1, 0},
                                         "<i>Mallory</i>");
  write_file(dir / "HOSTILE.QST", image_of({hostile, make_anonymous("'Who?'", "<Hidden & Caller>")}));
  export_page(dir / "HOSTILE.QST", "hostile.html");
  std::vector<QuestionRecord> full;
  for (int n = 0; n < MAX_QUESTIONS; ++n) {
    QuestionRecord q = make_question("Question " + std::to_string(n) + " <&>", {}, {}, "Author");
    for (std::size_t i = 0; i < MAX_ANSWERS; ++i) {
      set_text(q.answers[i], "Answer " + std::to_string(i + 1) + " \"" + std::string(30, '\xb1') + "\"");
      q.votes[i] = static_cast<std::uint16_t>(i + static_cast<std::size_t>(n));
      q.total_votes = static_cast<std::uint16_t>(q.total_votes + q.votes[i]);
    }
    q.answer_count = MAX_ANSWERS;
    full.push_back(q);
  }
  write_file(dir / "FULL.QST", image_of(full));
  export_page(dir / "FULL.QST", "full.html");
  for (const char* name : {"polls.html", "empty.html", "hostile.html", "full.html"}) {
    SCOPED_TRACE(name);
    const Ran r = run({*tidy, "-e", "-q", name});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ((r.out + r.err).substr(0, 2000), "");
  }
  // A fault of the kind the export must never make is one Tidy reports.
  std::string broken_page = read_file(dir / "hostile.html");
  broken_page.insert(broken_page.find("<h2"), "<b>");
  write_file(dir / "broken.html", broken_page);
  const Ran broken = run({*tidy, "-e", "-q", "broken.html"});
  EXPECT_NE(broken.code, 0) << "Tidy passed a page with an element left open";
}

TEST_F(ExportHtml, ChromiumDrawsTheBarsWhereTheNumbersSayInBothSchemes) {
  const auto browser = chromium();
  if (!browser) GTEST_SKIP() << "Chromium is not installed (Debian's chromium, or PLEBIX_CHROMIUM): no rendering";
  const auto schemes = schemes_of(page);
  ASSERT_TRUE(schemes) << "no light and dark colours found in the page's style sheet";
  const auto [light, dark] = *schemes;
  ASSERT_FALSE(light.back == dark.back);
  ASSERT_FALSE(light.bar == dark.bar);
  const std::vector<ShownQuestion> questions = fixture_questions();
  ASSERT_EQ(questions.size(), 7u);

  struct Run {
    const char* name;
    std::vector<std::string> flags;
    Scheme scheme;
    Scheme other;
  };
  const std::vector<std::string> common = {"--window-size=1000,3600", "--force-device-scale-factor=1",
                                           "--hide-scrollbars", "--force-color-profile=srgb"};
  for (const Run& r : {Run{"light", {}, light, dark}, Run{"dark", {"--force-dark-mode"}, dark, light}}) {
    SCOPED_TRACE(r.name);
    const std::string png = std::string(r.name) + ".png";
    std::vector<std::string> flags = common;
    flags.insert(flags.end(), r.flags.begin(), r.flags.end());
    flags.push_back("--screenshot=" + (dir / png).string());
    const Ran ran = chromium_on(*browser, "polls.html", flags);
    ASSERT_FALSE(ran.timed_out) << "Chromium did not end within the limit";
    ASSERT_EQ(ran.code, 0) << ran.err;
    // Chromium has ended: the file is complete, or it is no PNG.
    const auto picture = read_png(dir / png);
    ASSERT_TRUE(picture) << png << " is not a whole PNG: " << ran.out << ran.err;
    ASSERT_EQ(picture->width, 1000);
    // The scheme's page colour from corner to corner, so the page ended above the bottom.
    EXPECT_EQ(picture->at(0, 0), r.scheme.back);
    for (int x = 0; x < picture->width; ++x) {
      ASSERT_EQ(picture->at(x, picture->height - 1), r.scheme.back) << "the page is taller than the window";
    }
    expect_bars_as_the_shares(*picture, r.scheme, questions);
    std::string odd;
    EXPECT_TRUE(bars_in(*picture, r.other, odd).empty()) << "bars in the other scheme's colours";
  }
}

TEST_F(ExportHtml, ATextBrowserShowsTheTables) {
  const auto w3m = on_path("w3m");
  if (!w3m) GTEST_SKIP() << "w3m is not installed (Debian's w3m): no text browser view";
  const Ran r = run({*w3m, "-dump", "-T", "text/html", "-I", "UTF-8", "-O", "UTF-8", "-cols", "160", "polls.html"},
                    {"HOME=" + dir.path().string()});
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.code, 0) << r.err;
  // The lines, each with its runs of blanks made one.
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < r.out.size();) {
    std::size_t end = r.out.find('\n', at);
    if (end == std::string::npos) end = r.out.size();
    std::string line;
    for (const char c : r.out.substr(at, end - at)) {
      if (c != ' ' || (!line.empty() && line.back() != ' ')) line += c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  // Every question, author, answer row and total, in order.
  std::vector<std::string> expected;
  for (const ShownQuestion& q : fixture_questions()) {
    expected.push_back(q.question);
    expected.push_back("Question created by " + q.author);
    expected.push_back("No. Response Votes Percent Graph");
    for (std::size_t i = 0; i < q.answers.size(); ++i) {
      const Answer& a = q.answers[i];
      expected.push_back(std::to_string(i + 1) + ". " + a.text + " " + std::to_string(a.votes) + " " +
                         std::to_string(a.percent) + "%");
    }
    expected.push_back("Total votes " + std::to_string(q.total));
  }
  auto at = lines.begin();
  for (const std::string& want : expected) {
    at = std::find(at, lines.end(), want);
    ASSERT_NE(at, lines.end()) << "w3m does not show \"" << want << "\" there:\n" << r.out;
  }
  EXPECT_EQ(r.out.find("Bob Secret"), std::string::npos);
}

TEST_F(ExportHtml, ABrowserReadsTextsFullOfMarkupAsText) {
  const auto browser = chromium();
  if (!browser) GTEST_SKIP() << "Chromium is not installed (Debian's chromium, or PLEBIX_CHROMIUM): no browser";
  const QuestionRecord hostile =
      make_question("</h2><script>alert('x')</script> \"q\" & \xc9\xcd\xbb",
                    {"<img src=x onerror=alert(1)>", "&amp; &#39;", "`bright red`Red", "Esc\x1b[2J"}, {3, 2, 1, 0},
                    "<i>Mallory</i>");
  write_file(dir / "HOSTILE.QST", image_of({hostile, make_anonymous("Who?", "Hidden Caller")}));
  export_page(dir / "HOSTILE.QST", "hostile.html");
  const Ran r = chromium_on(*browser, "hostile.html", {"--dump-dom"});
  ASSERT_FALSE(r.timed_out) << "Chromium did not end within the limit";
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string& dom = r.out;
  ASSERT_NE(dom.find("</html>"), std::string::npos) << dom << r.err;
  // What the browser built: two questions, their texts as text (serialised with
  // the references a DOM writes: &lt; &gt; &amp;), no element from a text.
  EXPECT_NE(dom.find("<h2 id=\"q0\">&lt;/h2&gt;&lt;script&gt;alert('x')&lt;/script&gt; \"q\" &amp; \u2554\u2550\u2557</h2>"),
            std::string::npos)
      << dom;
  EXPECT_NE(dom.find("<b>&lt;i&gt;Mallory&lt;/i&gt;</b>"), std::string::npos);
  EXPECT_NE(dom.find("<th scope=\"row\">&lt;img src=x onerror=alert(1)&gt;</th>"), std::string::npos);
  EXPECT_NE(dom.find("<th scope=\"row\">&amp;amp; &amp;#39;</th>"), std::string::npos);
  EXPECT_NE(dom.find("<th scope=\"row\">Red</th>"), std::string::npos);
  EXPECT_NE(dom.find("<th scope=\"row\">Esc?[2J</th>"), std::string::npos);
  for (const char* element : {"<script", "<img", "<i>"}) EXPECT_EQ(dom.find(element), std::string::npos) << element;
  std::size_t sections = 0;
  for (std::size_t at = dom.find("<section>"); at != std::string::npos; at = dom.find("<section>", at + 1)) {
    ++sections;
  }
  EXPECT_EQ(sections, 2u);
  EXPECT_NE(dom.find("Question created by <b>Anonymous</b>"), std::string::npos);
  EXPECT_EQ(dom.find("Hidden Caller"), std::string::npos);
}

}  // namespace
}  // namespace plebix::test
