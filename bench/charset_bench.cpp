// Figures for the charset translation of UTF-8 callers (door/text/charset.*): the
// bytes of the door's full-screen art for a CP437 and a UTF-8 caller, and how fast
// the encoder and the decoder run on art, on text and on AVATAR output. Then the
// built door on a pseudo-terminal: the bytes the caller's line carries up to the
// main menu's marquee for a CP437 and a UTF-8 caller, and what the start-up
// probe costs with a terminal that answers (libvterm, served by this program)
// and with one that never does. Figures for the table, shown for what they are:
// a UTF-8 caller's bytes to the menu beside a CP437 caller's, and the start-up
// with the probe answered beside the start-up with the charset set.
//
// Runs in the current directory (bench/run.sh gives it a fresh one): writes a
// DOOR.SYS and plb1.cfg there.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "door/kit/line/charset_probe.h"
#include "door/session/art.h"
#include "door/text/charset.h"
#include "tests/support/pty_child.h"
#include "tests/support/terminal_models.h"

namespace {

using namespace plebix;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void bench_encoder(const char* name, const std::string& stream, bool avatar) {
  text::Utf8Encoder encoder(avatar);
  const std::string once = encoder.encode(stream);
  constexpr int k_rounds = 2000;
  std::size_t out = 0;
  const auto start = Clock::now();
  for (int i = 0; i < k_rounds; ++i) out += encoder.encode(stream).size();
  const double took = seconds_since(start);
  std::printf("%-28s %6zu bytes CP437, %6zu bytes UTF-8 (%+5.1f%%); encoder %7.1f MB/s of CP437\n", name,
              stream.size(), once.size(), 100.0 * (static_cast<double>(once.size()) / static_cast<double>(stream.size()) - 1),
              static_cast<double>(stream.size()) * k_rounds / took / 1e6);
  (void)out;
}

void bench_decoder(const char* name, const std::string& utf8) {
  constexpr int k_rounds = 2000;
  std::size_t out = 0;
  const auto start = Clock::now();
  for (int i = 0; i < k_rounds; ++i) {
    text::Utf8Decoder decoder;
    std::string bytes;
    (void)decoder.decode(std::span(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()), bytes);
    out += bytes.size();
  }
  const double took = seconds_since(start);
  std::printf("%-28s decoder %7.1f MB/s of UTF-8 (%zu bytes in, %zu out)\n", name,
              static_cast<double>(utf8.size()) * k_rounds / took / 1e6, utf8.size(),
              out / static_cast<std::size_t>(k_rounds));
}

// ---- the built door ----

const std::string k_menu_ready = "\x1b[22;32H\x1b[22;32H";  // the marquee's first window
const std::string k_question(plebix::kit::k_probe_question);

struct Run {
  std::size_t menu_bytes = 0;     // everything up to the marquee's first window
  double probe_ms = -1;           // from the question to the door's next step
  double start_ms = 0;            // from the start to the marquee's first window
};

// One session on a pty to the menu, answered by libvterm when `answer`, then
// hung up.
Run one_session(const std::vector<std::string>& args, bool answer) {
  std::vector<std::string> argv{PLEBIX_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto start = Clock::now();
  plebix::test::PtyChild door(argv);
  plebix::test::Utf8Terminal terminal;
  std::size_t fed = 0;
  std::optional<Clock::time_point> asked;
  Run run;
  while (Clock::now() - start < std::chrono::seconds(20)) {
    door.read_until("\x01\x02never", std::chrono::milliseconds(1));
    const std::string& out = door.output();
    if (fed < out.size()) {
      const std::string replies = terminal.receive(std::string_view(out).substr(fed));
      if (answer && !replies.empty()) door.send(replies);
      fed = out.size();
    }
    const std::size_t at = out.find(k_question);
    if (!asked && at != std::string::npos) asked = Clock::now();
    // The probe is over once the door writes past its last answer's erase.
    if (asked && run.probe_ms < 0) {
      const std::size_t erase = out.find("\x1b[K", at);
      if (erase != std::string::npos && out.size() > erase + 3) {
        run.probe_ms = std::chrono::duration<double, std::milli>(Clock::now() - *asked).count();
      }
    }
    const std::size_t ready = out.find(k_menu_ready);
    if (ready != std::string::npos) {
      run.menu_bytes = ready + k_menu_ready.size();
      run.start_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
  }
  door.hang_up();
  (void)door.wait_exit(std::chrono::seconds(5));
  return run;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void bench_door() {
  {
    std::ifstream in(std::string(PLEBIX_SOURCE_DIR) + "/tests/data/dropfiles/door-sys-remote/DOOR.SYS",
                     std::ios::binary);
    std::ofstream("DOOR.SYS", std::ios::binary) << in.rdbuf();
    std::ofstream("plb1.cfg", std::ios::binary) << "Node 1\r\n";
  }
  const Run cp437 = one_session({"plb1.cfg", "-CHARSET", "CP437"}, false);
  const Run utf8 = one_session({"plb1.cfg", "-CHARSET", "UTF8"}, false);
  std::printf("bytes to the main menu        %6zu for a CP437 caller, %6zu for a UTF-8 caller (%+5.1f%%)\n",
              cp437.menu_bytes, utf8.menu_bytes,
              100.0 * (static_cast<double>(utf8.menu_bytes) / static_cast<double>(cp437.menu_bytes) - 1));
  bench::figure("bytes to the menu for a UTF-8 caller", "-",
                bench::format("%.0f B", static_cast<double>(cp437.menu_bytes)),
                bench::format("%.0f B", static_cast<double>(utf8.menu_bytes)),
                static_cast<double>(utf8.menu_bytes) / static_cast<double>(cp437.menu_bytes), bench::Verdict::Info);
  constexpr int k_runs = 5;
  std::vector<double> starts;
  struct Kind {
    const char* name;
    std::vector<std::string> args;
    bool answer;
  };
  const Kind kinds[] = {
      {"set, no probe", {"plb1.cfg", "-CHARSET", "CP437"}, false},
      {"probe, libvterm answers", {"plb1.cfg"}, true},
      {"probe, no answer", {"plb1.cfg"}, false},
  };
  for (const Kind& kind : kinds) {
    std::vector<double> probe;
    std::vector<double> start;
    for (int i = 0; i < k_runs; ++i) {
      const Run r = one_session(kind.args, kind.answer);
      if (r.probe_ms >= 0) probe.push_back(r.probe_ms);
      start.push_back(r.start_ms);
    }
    starts.push_back(median(start));
    if (probe.empty()) {
      std::printf("%-29s start to menu %7.1f ms (median of %d)\n", kind.name, median(start), k_runs);
    } else {
      std::printf("%-29s start to menu %7.1f ms, the probe %7.1f ms (medians of %d; the wait is at most %lld ms)\n",
                  kind.name, median(start), median(probe), k_runs,
                  static_cast<long long>(plebix::kit::k_probe_wait.count()));
    }
  }
  bench::figure("start-up with the charset probe answered", "-", bench::format("%.1f ms", starts[0]),
                bench::format("%.1f ms", starts[1]), starts[1] / starts[0], bench::Verdict::Info);
}

}  // namespace

int main() {
  const std::string menu = art::menu_screen();
  bench_encoder("main menu art", menu, false);
  bench_encoder("information screens", std::string(art::info_screen_first()) + art::info_screen_second(), false);
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Which caf\x82 has the best cr\x8ame br\x81l\x82" "e in town?\r\n";
  bench_encoder("text with accented letters", text, false);
  std::string avatar;
  for (int i = 0; i < 40; ++i) avatar += "\x16\x01\x0f\x19\xc4\x4e\x16\x08\x05\x0a\x16\x01\x07" "Caf\x82\r\n";
  bench_encoder("AVATAR commands and repeats", avatar, true);
  bench_decoder("typed text", text::Utf8Encoder().encode(text));
  bench_decoder("main menu art", text::Utf8Encoder().encode(menu));
  bench_door();
  return 0;
}
