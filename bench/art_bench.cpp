// The bytes of the door's art screens beside their floor.
//
// The door runs in-process on a manual clock with a scripted ANSI caller: the main
// menu, the information screens behind K (each with its marquee's first step and
// prompt), the menu again, and the split-screen chat (its start, and one word
// wrap, which draws the frame again). What the caller received is fed to a local
// screen (door/kit/screen); for each screen the bytes it took are set beside the
// floor: the shortest stream that draws the same picture (bench/screen_floor.h),
// from a cleared screen for a full screen (the clear and home counted), and from
// the picture before for the wrap. Goal: each full screen at most 1.1 x its
// floor; the wrap is shown for what it is.
//
// Exits 1 when a screen could not be captured or a floor does not draw its
// screen (then the figure would be false).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "bench/screen_floor.h"
#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "door/session/chat.h"
#include "door/session/main_menu.h"
#include "door/session/shared/settings.h"
#include "tests/support/fake_console.h"
#include "tests/support/session_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace plebix::bench;
using plebix::test::SessionFixture;
using Ms = std::chrono::milliseconds;

constexpr double k_goal = 1.1;
const std::string k_clear = "\x1b[2J";

bool g_broken = false;

// The bytes of one moment of the session and the pictures around them.
struct Moment {
  std::string bytes;
  Picture before;
  Picture after;
};

// Groups what the caller received by the clock's moment, and renders it in
// order: each moment's bytes with the picture before and after them.
std::vector<Moment> moments_of(const plebix::test::ScriptedConnection& line) {
  std::vector<Moment> moments;
  plebix::kit::LocalScreen screen;
  std::optional<plebix::kit::TimePoint> at;
  for (const auto& chunk : line.chunks()) {
    if (!at || chunk.at != *at) {
      if (!moments.empty()) moments.back().after = Picture::of(screen);
      moments.push_back({"", Picture::of(screen), {}});
      at = chunk.at;
    }
    moments.back().bytes += chunk.bytes;
    screen.feed(chunk.bytes);
  }
  if (!moments.empty()) moments.back().after = Picture::of(screen);
  return moments;
}

std::size_t sgr_bytes(const std::string& stream) {
  std::size_t n = 0;
  for (std::size_t at = stream.find("\x1b["); at != std::string::npos; at = stream.find("\x1b[", at + 2)) {
    std::size_t end = at + 2;
    while (end < stream.size() && !(stream[end] >= 0x40 && stream[end] <= 0x7E)) ++end;
    if (end < stream.size() && stream[end] == 'm') n += end + 1 - at;
  }
  return n;
}

// A full screen: the bytes of its moment from the door's clear on, against the
// floor from a cleared screen.
void full_screen(const char* name, const Moment* moment) {
  const std::string figure_name = std::string("bytes of ") + name;
  const std::string goal = format("<= %.2g x floor", k_goal);
  if (moment == nullptr) {
    unmeasured(figure_name, goal, "not captured");
    g_broken = true;
    return;
  }
  const std::string ours = moment->bytes.substr(moment->bytes.find(k_clear));
  // The door clears with ESC[2J ESC[H (xterm-like terminals do not home on
  // ESC[2J alone): the floor's clear is the same.
  auto delta = shortest_delta(Picture::cleared(), moment->after);
  const std::string floor = delta ? "\x1b[2J\x1b[H" + *delta : "";
  if (!delta || !draws(Picture::cleared(), floor, moment->after)) {
    unmeasured(figure_name, goal, "no floor draws it");
    g_broken = true;
    return;
  }
  std::printf("%-26s %5zu bytes (%4zu of them SGR); floor %5zu bytes (%4zu SGR)\n", name, ours.size(),
              sgr_bytes(ours), floor.size(), sgr_bytes(floor));
  ratio_figure(figure_name, k_goal, static_cast<double>(floor.size()), static_cast<double>(ours.size()),
               "%.0f B");
}

// The menu and the information screens, as a caller who presses K sees them.
void menu_and_information_screens() {
  plebix::test::TempDir dir;
  SessionFixture s(SessionFixture::Mode::Ansi);
  plebix::reset_session_settings();
  // K at 1 s; a key each second after: the second marquee, the pause, the second
  // screen's pause; then the menu again, and Q.
  s.line().type("K", 1s);
  for (int i = 0; i < 4; ++i) s.line().type("\r", 1s);
  s.line().type("Q", 1s);
  s.line().type("\r", 1s);
  s.run([] { plebix::run_main_menu(); });

  std::vector<const Moment*> cleared;
  const std::vector<Moment> moments = moments_of(s.line());
  for (const Moment& m : moments) {
    if (m.bytes.find(k_clear) != std::string::npos) cleared.push_back(&m);
  }
  // In order: the menu, the first information screen, the second, the menu again,
  // the closing screen.
  auto nth = [&](std::size_t i) { return i < cleared.size() ? cleared[i] : nullptr; };
  full_screen("the main menu", nth(0));
  full_screen("information screen 1", nth(1));
  full_screen("information screen 2", nth(2));
}

// The split-screen chat: the sysop starts it at 1 s, the caller types a line whose
// last word crosses the right edge, one key a second.
void chat() {
  plebix::test::TempDir dir;
  SessionFixture s(SessionFixture::Mode::Ansi);
  auto console = std::make_unique<plebix::test::FakeConsole>(s.clock());
  plebix::test::FakeConsole* con = console.get();
  s.kit().console = std::move(console);
  s.kit().control.before_chat_hook = plebix::split_screen_chat;
  s.kit().control.chat_ended_text = "\b";
  plebix::kit::door_printf("%s", "The screen before the chat");
  con->type("\x1b" "c", 1s);
  // 70 letters and a blank fill columns 2 to 72; the next word fills columns 73
  // to 78, and its seventh letter wraps.
  const std::string keys = std::string(70, 'a') + " bbbbbbb";
  s.line().type(std::string(1, keys[0]), 2s);
  for (std::size_t i = 1; i < keys.size(); ++i) s.line().type(std::string(1, keys[i]), 1s);
  con->type("\x1b", 1s + Ms(1000 * static_cast<long>(keys.size())));
  s.run([] { plebix::kit::door_sleep(std::chrono::seconds(200)); });

  const std::vector<Moment> moments = moments_of(s.line());
  const Moment* start = nullptr;
  for (const Moment& m : moments) {
    if (m.bytes.find(k_clear) != std::string::npos) {
      start = &m;
      break;
    }
  }
  full_screen("the chat's start", start);
  // The wrap: the moment of the last key typed, the longest after the start.
  const Moment* wrap = nullptr;
  for (const Moment& m : moments) {
    if (&m != start && m.bytes.find(k_clear) == std::string::npos && (!wrap || m.bytes.size() > wrap->bytes.size())) {
      wrap = &m;
    }
  }
  if (wrap == nullptr || start == nullptr) {
    unmeasured("bytes of one chat word wrap", "less is better", "not captured");
    g_broken = true;
    return;
  }
  const auto floor = shortest_delta(wrap->before, wrap->after);
  if (!floor || !draws(wrap->before, *floor, wrap->after)) {
    unmeasured("bytes of one chat word wrap", "less is better", "no floor draws it");
    g_broken = true;
    return;
  }
  std::printf("%-26s %5zu bytes (%4zu of them SGR); floor %5zu bytes (%4zu SGR)\n", "one chat word wrap",
              wrap->bytes.size(), sgr_bytes(wrap->bytes), floor->size(), sgr_bytes(*floor));
  figure("bytes of one chat word wrap", "less is better", format("%.0f B", static_cast<double>(floor->size())),
         format("%.0f B", static_cast<double>(wrap->bytes.size())),
         static_cast<double>(wrap->bytes.size()) / static_cast<double>(floor->size()), Verdict::Info);
}

}  // namespace

int main() {
  menu_and_information_screens();
  chat();
  return g_broken ? 1 : 0;
}
