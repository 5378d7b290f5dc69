#include "door/session/shared/effects.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "door/kit/door.h"
#include "door/text/characters.h"

namespace plebix {

using kit::door_control;

namespace {

constexpr std::chrono::milliseconds k_type_delay{35};
constexpr std::chrono::milliseconds k_marquee_step{120};
constexpr std::size_t k_max_tape = 999;
constexpr int k_tape_lead = 30;

struct PauseGroup {
  const char* text;
  int colour;
};

// "Press [ENTER] to continue" in its colour groups.
constexpr std::array<PauseGroup, 10> k_pause_groups{{
    {"P", 15},
    {"re", 7},
    {"ss [", 8},
    {"ENTER", 15},
    {"]", 8},
    {" t", 15},
    {"o", 7},
    {" c", 15},
    {"on", 7},
    {"tinue", 8},
}};
constexpr int k_pause_length = 25;

// The colour of position j in a marquee window of n characters: bright black at
// both edges, grey next to them, bright white in the middle.
int marquee_colour(int j, int n) {
  if (j <= 2 || j >= n - 3) return 8;
  if (j <= 5 || (j >= n - 6 && j <= n - 4)) return 7;
  return 15;
}

std::string build_tape(int width, const char* text) {
  std::string tape(static_cast<std::size_t>(std::max(k_tape_lead - width, 0)), ' ');
  tape += text != nullptr ? text : "";
  tape += ' ';
  if (tape.size() > k_max_tape) tape.resize(k_max_tape);
  return tape;
}

}  // namespace

bool show_screen_variant(const char* plain, const char* ansi, const char* avatar, const char* rip) {
  const auto& control = door_control();
  if (rip != nullptr && control.rip) {
    kit::door_send(rip, std::strlen(rip), false);
    const char* local = avatar != nullptr ? avatar : ansi != nullptr ? ansi : plain;
    if (local != nullptr) kit::door_display_emulated(local, false);
    return true;
  }
  const char* pick = nullptr;
  if (avatar != nullptr && control.avatar) {
    pick = avatar;
  } else if (ansi != nullptr && control.ansi) {
    pick = ansi;
  } else if (plain != nullptr) {
    pick = plain;
  }
  if (pick != nullptr) kit::door_display_emulated(pick, true);
  return true;
}

void press_enter_pause() {
  for (const auto& group : k_pause_groups) {
    for (const char* p = group.text; *p != '\0'; ++p) {
      kit::door_sleep(k_type_delay);
      if (p == group.text) kit::door_set_colour(group.colour, 0);
      kit::door_printf("%c", *p);
    }
  }
  kit::door_get_answer("\n\r");
  kit::door_printf("%s", "\b ");
  kit::door_sleep(k_type_delay);
  for (int i = 0; i < k_pause_length; ++i) {
    kit::door_printf("%s", "\b\b ");
    kit::door_sleep(k_type_delay);
  }
}

unsigned char marquee_prompt(int row, int column, int width, const char* text) {
  const std::string tape = build_tape(width, text);
  std::size_t offset = 0;
  for (;;) {
    unsigned char key = kit::door_get_key(false);
    if (key != 0) {
      return text::upper(key);
    }
    kit::door_set_cursor(row, column);
    const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(width, 0)),
                                                         tape.size() - offset));
    for (int j = 0; j < n; ++j) {
      kit::door_set_colour(marquee_colour(j, n), 0);
      kit::door_printf("%c", tape[offset + static_cast<std::size_t>(j)]);
    }
    kit::door_sleep(k_marquee_step);
    offset = offset + 1 < tape.size() ? offset + 1 : 0;
  }
}

}  // namespace plebix
