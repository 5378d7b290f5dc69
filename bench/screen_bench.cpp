// Figures for the local screen, which reads every byte the caller is sent: the
// time per byte for ANSI-BBS art (colour changes, cursor moves, CP437 blocks,
// scrolling), for text with few codes, and for AVATAR art with repeats, each fed
// in whole writes and one byte at a time. A check compares the cells of both ways
// of feeding, so a figure never comes from a screen that went wrong. Each figure
// is the best of five rounds, beside the floor of a bare pass that copies every
// byte into a cell (no parsing), shown for what it is.
//
// Usage: screen_bench [megabytes per stream, default 8]. Exits 1 when a check fails.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "door/kit/screen/local_screen.h"

namespace {

using plebix::kit::LocalScreen;
using Clock = std::chrono::steady_clock;

// One screenful of ANSI art: rows of shaded blocks in changing colours, each row
// placed with a cursor move, a status line cleared to its end, and a scroll.
std::string ansi_art() {
  std::string out = "\x1b[2J\x1b[H";
  for (int row = 1; row <= 24; ++row) {
    out += "\x1b[" + std::to_string(row) + ";1H";
    for (int col = 0; col < 78; col += 6) {
      out += "\x1b[0;" + std::to_string(30 + (row + col) % 8) + ";" + std::to_string(40 + col % 8) + "m";
      out += (row + col) % 3 == 0 ? "\x1b[1m\xdb\xdb\xb2\xb1\xb0 " : "\xb0\xb1\xb2\xdb\xdb ";
    }
  }
  out += "\x1b[25;1H\x1b[0;1;37;44m Status \x1b[K\x1b[0m\r\nscrolled line\r\n";
  return out;
}

// Menu and list text: mostly characters, a colour change now and then.
std::string plain_text() {
  std::string out;
  for (int line = 0; line < 25; ++line) {
    out += "\x1b[0;1;37m[" + std::to_string(line % 10) + "]\x1b[0;37m ";
    out += "What is the best text editor for writing messages on this BBS?\r\n";
  }
  return out;
}

// AVATAR art: attribute changes, cursor placement, runs by ^Y and ^V^Y, clears.
std::string avatar_art() {
  std::string out = "\x0c";
  for (int row = 1; row <= 24; ++row) {
    out += std::string("\x16\x08") + static_cast<char>(row) + '\x01';
    for (int col = 0; col < 78; col += 13) {
      out += std::string("\x16\x01") + static_cast<char>(0x10 + (row + col) % 0x60);
      out += std::string("\x19\xdb") + '\x05';
      out += std::string("\x16\x19\x02\xb1\xb0") + '\x03';
      out += " x";
    }
    out += "\x16\x07";
  }
  return out;
}

struct Figure {
  double ns_per_byte;
  LocalScreen screen;
};

// The best of five rounds of `total` / 5 bytes each: the least disturbed by
// other work on the machine.
Figure run(const std::string& stream, std::size_t total, bool avatar, bool bytewise) {
  constexpr int k_rounds = 5;
  Figure f{0.0, LocalScreen{}};
  f.screen.set_emulation(avatar ? LocalScreen::Emulation::Avatar : LocalScreen::Emulation::Ansi);
  for (int round = 0; round < k_rounds; ++round) {
    std::size_t fed = 0;
    auto start = Clock::now();
    while (fed < total / k_rounds) {
      if (bytewise) {
        for (char c : stream) f.screen.feed(std::string(1, c));
      } else {
        f.screen.feed(stream);
      }
      fed += stream.size();
    }
    auto ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    double per_byte = ns / static_cast<double>(fed);
    if (round == 0 || per_byte < f.ns_per_byte) f.ns_per_byte = per_byte;
  }
  return f;
}

// The floor: every byte stored in a cell in turn, the least a screen must do.
double bare_copy_ns_per_byte(const std::string& stream, std::size_t total) {
  std::vector<plebix::kit::Cell> cells(LocalScreen::k_rows * LocalScreen::k_cols);
  double best = 0;
  for (int round = 0; round < 5; ++round) {
    std::size_t fed = 0;
    std::size_t at = 0;
    const auto start = Clock::now();
    while (fed < total / 5) {
      for (char c : stream) {
        cells[at] = {static_cast<std::uint8_t>(c), 0x07};
        at = at + 1 == cells.size() ? 0 : at + 1;
      }
      fed += stream.size();
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(fed);
    if (round == 0 || ns < best) best = ns;
  }
  volatile std::uint8_t sink = cells[0].ch;
  (void)sink;
  return best;
}

bool measure(const char* name, const std::string& stream, std::size_t total, bool avatar) {
  Figure whole = run(stream, total, avatar, false);
  // Byte by byte costs a call per byte; a smaller share keeps the run short.
  Figure bytewise = run(stream, total / 8, avatar, true);
  bool same = whole.screen.cells() == bytewise.screen.cells() &&
              whole.screen.cursor_row() == bytewise.screen.cursor_row() &&
              whole.screen.cursor_col() == bytewise.screen.cursor_col();
  std::printf("%-22s %7.2f ns/byte (%6.1f MB/s) whole, %7.2f ns/byte one byte at a time  %s\n", name,
              whole.ns_per_byte, 1e3 / whole.ns_per_byte, bytewise.ns_per_byte,
              same ? "PASS" : "FAIL: the two screens differ");
  const double floor = bare_copy_ns_per_byte(stream, total);
  plebix::bench::figure(std::string("local screen, ") + name, "-", plebix::bench::format("%.2f ns/B", floor),
                        plebix::bench::format("%.2f ns/B", whole.ns_per_byte), whole.ns_per_byte / floor,
                        same ? plebix::bench::Verdict::Info : plebix::bench::Verdict::Fail);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  long megabytes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 8;
  if (megabytes <= 0) megabytes = 8;
  const std::size_t total = static_cast<std::size_t>(megabytes) << 20;
  bool ok = measure("ANSI art", ansi_art(), total, false);
  ok = measure("text, few codes", plain_text(), total, false) && ok;
  ok = measure("AVATAR art", avatar_art(), total, true) && ok;
  return ok ? 0 : 1;
}
