// Figures for the bytes the door's art costs on the line: the main menu (ANSI, an
// AVATAR caller whose terminal takes the ANSI art, a UTF-8 caller), the two
// information screens, the chat's frame and one word wrap of the chat (ANSI, and
// AVATAR, which has no frame). Each is held against its floor: the screen the
// bytes leave on the kit's local screen, written with the fewest bytes the model
// of tests/support/art_floor.h finds. The menu's goal is 1.10 x its floor.
//
// One line per figure: "<figure> goal=<ratio or -> floor=<bytes> ours=<bytes>
// ratio=<ours / floor>". Captured in-process on a manual clock.
//
// Usage: art_bench. Exits 1 when the menu misses its goal.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "door/session/art.h"
#include "door/session/chat.h"
#include "door/session/shared/effects.h"
#include "door/text/charset.h"
#include "tests/support/art_floor.h"
#include "tests/support/fake_console.h"
#include "tests/support/session_fixture.h"

namespace {

using namespace std::chrono_literals;
using plebix::test::FloorCodes;
using plebix::test::ScreenState;
using plebix::test::SessionFixture;
using Ms = std::chrono::milliseconds;

constexpr double k_menu_goal = 1.10;
bool g_failed = false;

void figure(const char* name, double goal, std::size_t floor, std::size_t ours) {
  const double ratio = floor == 0 ? 0.0 : static_cast<double>(ours) / static_cast<double>(floor);
  char goal_text[16] = "-";
  if (goal > 0) {
    std::snprintf(goal_text, sizeof goal_text, "%.2f", goal);
    if (ratio > goal) g_failed = true;
  }
  std::printf("%s goal=%s floor=%zu ours=%zu ratio=%.2f\n", name, goal_text, floor, ours, ratio);
}

// One screen of the door as a round draws it: the clear, then the art, from the
// colour a pause leaves (bright black). The bytes sent and the screen they leave.
struct Round {
  std::string bytes;
  ScreenState screen;
};

Round draw(SessionFixture::Mode mode, bool ansi_too, const char* art) {
  SessionFixture s(mode);
  if (ansi_too) s.kit().control.ansi = true;
  plebix::kit::door_set_colour(8, 0);
  const std::size_t before = s.line().output().size();
  plebix::kit::door_clear_screen();
  plebix::kit::door_set_statusline(8);
  plebix::show_screen_variant(nullptr, art, nullptr, nullptr);
  return {s.line().output().substr(before), plebix::test::state_of(s.screen())};
}

void screens() {
  const Round menu = draw(SessionFixture::Mode::Ansi, false, plebix::art::menu_screen());
  figure("menu_bytes", k_menu_goal, plebix::test::screen_floor(menu.screen), menu.bytes.size());

  // An AVATAR caller with the ANSI flag: the kit's clear is ^L, the art the ANSI one.
  const Round avatar = draw(SessionFixture::Mode::Avatar, true, plebix::art::menu_screen());
  figure("menu_bytes_avatar", -1, plebix::test::screen_floor(avatar.screen), avatar.bytes.size());

  // A UTF-8 caller is sent the same bytes through the kit's encoder.
  plebix::text::Utf8Encoder encoder;
  const std::size_t utf8 = encoder.encode(menu.bytes).size();
  figure("menu_bytes_utf8", -1, plebix::test::screen_floor(menu.screen, FloorCodes{.utf8 = true}), utf8);

  const Round first = draw(SessionFixture::Mode::Ansi, false, plebix::art::info_screen_first());
  figure("info_first_bytes", -1, plebix::test::screen_floor(first.screen), first.bytes.size());
  const Round second = draw(SessionFixture::Mode::Ansi, false, plebix::art::info_screen_second());
  figure("info_second_bytes", -1, plebix::test::screen_floor(second.screen), second.bytes.size());
}

// The chat's frame as the chat's start draws it: over a screen cleared in dark
// green, from row 1, column 1.
void chat_frame() {
  SessionFixture s(SessionFixture::Mode::Ansi);
  plebix::kit::door_set_attrib(0x02);
  plebix::kit::door_clear_screen();
  plebix::kit::door_set_cursor(1, 1);
  const ScreenState before = plebix::test::state_of(s.screen());
  const std::size_t sent = s.line().output().size();
  plebix::show_screen_variant(nullptr, plebix::art::chat_frame(), nullptr, nullptr);
  figure("chat_frame_bytes", -1, plebix::test::change_floor(before, plebix::test::state_of(s.screen())),
         s.line().output().size() - sent);
}

// One chat: the sysop starts it at 1 s, the caller types a line whose last word
// crosses the right edge at 2 s + one second per key, the sysop ends it after.
// What went out at the wrap's moment, and the screens just before and after it.
void chat_wrap(SessionFixture::Mode mode, const char* name, FloorCodes codes) {
  using plebix::test::FakeConsole;
  SessionFixture s(mode);
  auto console = std::make_unique<FakeConsole>(s.clock());
  FakeConsole* con = console.get();
  s.kit().console = std::move(console);
  s.kit().control.before_chat_hook = plebix::split_screen_chat;
  s.kit().control.chat_ended_text = "\b";
  std::map<long, ScreenState> screens;  // the last picture of each second
  const auto origin = s.clock().now();
  con->on_refresh = [&](const plebix::kit::LocalScreen& screen) {
    screens[static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(s.clock().now() - origin).count())] =
        plebix::test::state_of(screen);
  };

  con->type("\x1b" "c", 1s);
  // 70 letters and a blank fill columns 2 to 72; the next word fills columns 73
  // to 78, and its seventh letter wraps.
  const std::string keys = std::string(70, 'a') + " bbbbbbb";
  s.line().type(std::string(1, keys[0]), 2s);
  for (std::size_t i = 1; i < keys.size(); ++i) s.line().type(std::string(1, keys[i]), 1s);
  con->type("\x1b", 1s + Ms(1000 * static_cast<long>(keys.size())));
  s.run([] { plebix::kit::door_sleep(std::chrono::seconds(200)); });

  const long wrap = 2 + static_cast<long>(keys.size()) - 1;  // the last 'b'
  std::size_t sent = 0;
  for (const auto& chunk : s.line().chunks()) {
    if (std::chrono::duration_cast<std::chrono::seconds>(chunk.at - origin).count() == wrap) sent += chunk.bytes.size();
  }
  figure(name, -1, plebix::test::change_floor(screens[wrap - 1], screens[wrap], codes), sent);
}

}  // namespace

int main() {
  screens();
  chat_frame();
  chat_wrap(SessionFixture::Mode::Ansi, "chat_wrap_bytes", {});
  chat_wrap(SessionFixture::Mode::Avatar, "chat_wrap_bytes_avatar", FloorCodes{.language = FloorCodes::Language::Avatar});
  return g_failed ? 1 : 0;
}
