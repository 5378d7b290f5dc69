// The bytes of the door's screens beside their floor.
//
// The door runs in-process on a manual clock with a scripted caller: the main
// menu (for an ANSI caller, an AVATAR caller whose terminal takes the ANSI art,
// and a UTF-8 caller, who gets the same bytes through the kit's encoder), the
// information screens behind K (each with its marquee's first step and prompt),
// and the split-screen chat: its frame, its start, one word wrap (for ANSI and
// AVATAR callers) and its end, which draws the screen from before the chat again.
// What the caller received is fed to a local screen (door/kit/screen); for each
// screen the bytes it took are set beside the floor (tests/support/screen_floor.h):
// the shortest stream found that draws the same picture, reading order and
// colour passes row by row, from any screen for a screen of its own (its clear
// counted) and from the picture before for the rest.
//
// Goal: each screen of its own (the menu, the information screens, the chat's
// start) at most 1.1 x its floor; the rest are shown for what they are.
//
// Exits 1 when a screen could not be captured or a floor does not draw its
// screen (then the figure would be false).
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "door/kit/session.h"
#include "door/session/art.h"
#include "door/session/chat.h"
#include "door/session/main_menu.h"
#include "door/session/shared/effects.h"
#include "door/session/shared/settings.h"
#include "door/text/charset.h"
#include "tests/support/fake_console.h"
#include "tests/support/screen_floor.h"
#include "tests/support/session_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace plebix::bench;
using plebix::test::FloorCodes;
using plebix::test::Picture;
using plebix::test::SessionFixture;
using Ms = std::chrono::milliseconds;
using Mode = SessionFixture::Mode;

constexpr double k_goal = 1.1;
constexpr FloorCodes k_ansi{};
constexpr FloorCodes k_avatar{FloorCodes::Language::Avatar, false};
constexpr FloorCodes k_utf8{FloorCodes::Language::Ansi, true};

bool g_broken = false;

// The bytes of one moment of the session and the pictures around them.
struct Moment {
  std::string bytes;
  Picture before;
  Picture after;
};

plebix::kit::LocalScreen screen_for(FloorCodes codes) {
  plebix::kit::LocalScreen screen;
  if (codes.language == FloorCodes::Language::Avatar) screen.set_emulation(plebix::kit::LocalScreen::Emulation::Avatar);
  return screen;
}

// Groups what the caller received by the clock's moment, and renders it in
// order: each moment's bytes with the picture before and after them.
std::vector<Moment> moments_of(const plebix::test::ScriptedConnection& line, FloorCodes codes) {
  std::vector<Moment> moments;
  plebix::kit::LocalScreen screen = screen_for(codes);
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

const char* clear_of(FloorCodes codes) { return codes.language == FloorCodes::Language::Avatar ? "\x0c" : "\x1b[2J"; }

std::vector<const Moment*> cleared_moments(const std::vector<Moment>& moments, FloorCodes codes) {
  std::vector<const Moment*> out;
  for (const Moment& m : moments) {
    if (m.bytes.find(clear_of(codes)) != std::string::npos) out.push_back(&m);
  }
  return out;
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

// One figure: `ours` against the floor that turns `before` into `after` (a
// full screen when `from_any`: the floor's own clear, from whatever was there).
// `goal` <= 0: shown for what it is, less being better.
void screen_figure(const std::string& name, double goal, const Moment* moment, FloorCodes codes, bool from_any) {
  const std::string goal_text = goal > 0 ? format("<= %.2g x floor", goal) : "less is better";
  if (moment == nullptr) {
    unmeasured(name, goal_text, "not captured");
    g_broken = true;
    return;
  }
  // A screen of its own is counted from the door's clear on.
  std::string sent = moment->bytes;
  if (from_any) sent = sent.substr(sent.find(clear_of(codes)));
  const std::size_t ours = plebix::test::wire_size(sent, codes);
  Picture before = moment->before;
  if (from_any) before.row = before.col = before.attr = -1;  // the floor must not depend on them
  const auto floor = from_any ? plebix::test::shortest_screen(moment->after, codes)
                              : plebix::test::shortest_change(moment->before, moment->after, codes);
  if (!floor || !plebix::test::draws(before, *floor, moment->after, codes)) {
    unmeasured(name, goal_text, "no floor draws it");
    g_broken = true;
    return;
  }
  const std::size_t least = plebix::test::wire_size(*floor, codes);
  std::printf("%-44s %5zu bytes (%4zu of them SGR); floor %5zu bytes (%4zu SGR)\n", name.c_str(), ours,
              sgr_bytes(sent), least, sgr_bytes(*floor));
  if (goal > 0) {
    ratio_figure(name, goal, static_cast<double>(least), static_cast<double>(ours), "%.0f B");
  } else {
    figure(name, goal_text, format("%.0f B", static_cast<double>(least)), format("%.0f B", static_cast<double>(ours)),
           static_cast<double>(ours) / static_cast<double>(least), Verdict::Info);
  }
}

// The menu and the information screens, as a caller who presses K sees them.
void menu_and_information_screens(Mode mode, FloorCodes codes) {
  plebix::test::TempDir dir;
  SessionFixture s(mode);
  if (mode == Mode::Avatar) s.kit().control.ansi = true;  // his terminal takes the ANSI art
  plebix::reset_session_settings();
  // K at 1 s; a key each second after: the second marquee, the pause, the second
  // screen's pause; then the menu again, and Q.
  s.line().type("K", 1s);
  for (int i = 0; i < 4; ++i) s.line().type("\r", 1s);
  s.line().type("Q", 1s);
  s.line().type("\r", 1s);
  s.run([] { plebix::run_main_menu(); });

  const std::vector<Moment> moments = moments_of(s.line(), codes);
  const std::vector<const Moment*> cleared = cleared_moments(moments, codes);
  // In order: the menu, the first information screen, the second, the menu again,
  // the closing screen.
  auto nth = [&](std::size_t i) { return i < cleared.size() ? cleared[i] : nullptr; };
  if (mode == Mode::Avatar) {
    screen_figure("bytes of the main menu, an AVATAR caller", 0, nth(0), codes, true);
    return;
  }
  if (codes.utf8) {
    screen_figure("bytes of the main menu, a UTF-8 caller", 0, nth(0), codes, true);
    return;
  }
  screen_figure("bytes of the main menu", k_goal, nth(0), codes, true);
  screen_figure("bytes of information screen 1", k_goal, nth(1), codes, true);
  screen_figure("bytes of information screen 2", k_goal, nth(2), codes, true);
}

// The chat's frame as its start draws it: over the chat's screen, cleared in
// dark green, from row 1, column 1.
void chat_frame() {
  SessionFixture s(Mode::Ansi);
  plebix::kit::door_set_attrib(0x02);
  plebix::kit::door_clear_screen();
  plebix::kit::door_set_cursor(1, 1);
  plebix::kit::kit_flush_output();  // the door's output waits for its next wait
  Moment m;
  m.before = Picture::of(s.screen());
  const std::size_t sent = s.line().output().size();
  plebix::show_screen_variant(nullptr, plebix::art::chat_frame(), nullptr, nullptr);
  plebix::kit::kit_flush_output();
  m.bytes = s.line().output().substr(sent);
  m.after = Picture::of(s.screen());
  screen_figure("bytes of the chat's frame", 0, &m, k_ansi, false);
}

// The split-screen chat: the sysop starts it at 1 s, the caller types a line whose
// last word crosses the right edge, one key a second, and the sysop ends it.
void chat(Mode mode, FloorCodes codes) {
  const bool ansi = mode == Mode::Ansi;
  plebix::test::TempDir dir;
  SessionFixture s(mode);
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

  const std::vector<Moment> moments = moments_of(s.line(), codes);
  const std::vector<const Moment*> cleared = cleared_moments(moments, codes);
  const Moment* start = cleared.empty() ? nullptr : cleared.front();
  // The wrap: the longest moment between the start and the end; the end: the
  // last moment that sent anything.
  const Moment* end = nullptr;
  for (const Moment& m : moments) {
    if (!m.bytes.empty() && &m != start) end = &m;
  }
  const Moment* wrap = nullptr;
  for (const Moment& m : moments) {
    if (&m == start || &m == end || (start != nullptr && &m < start)) continue;
    if (wrap == nullptr || m.bytes.size() > wrap->bytes.size()) wrap = &m;
  }
  // The chat's start is the menu's colours encoded as changes, as every art screen
  // is; its bytes are a figure to watch, not a goal of their own.
  if (ansi) screen_figure("bytes of the chat's start", 0, start, codes, true);
  screen_figure(ansi ? "bytes of one chat word wrap" : "bytes of one chat word wrap, an AVATAR caller", 0, wrap, codes,
                false);
  if (ansi) screen_figure("bytes of the chat's end (the screen before it again)", 0, end, codes, false);
}

}  // namespace

int main() {
  menu_and_information_screens(Mode::Ansi, k_ansi);
  menu_and_information_screens(Mode::Ansi, k_utf8);
  menu_and_information_screens(Mode::Avatar, k_avatar);
  chat_frame();
  chat(Mode::Ansi, k_ansi);
  chat(Mode::Avatar, k_avatar);
  return g_broken ? 1 : 0;
}
