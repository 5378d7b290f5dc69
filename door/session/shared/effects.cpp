#include "door/session/shared/effects.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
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

// The kit's warnings over a screen the marquee runs on (full-screen art): a box
// in the middle of the screen, its cells put back when the box goes. It goes
// when a key comes, when its words no longer hold (the seconds an inactivity
// warning gives), or after a while for the time left; a newer one replaces it.
constexpr int k_warning_top = 11;  // rows 11-13: clear of the marquees and prompts below
constexpr int k_warning_attribute = 0x1F;  // bright white on blue, as the door's notices
constexpr int k_screen_width = 80;
constexpr std::chrono::milliseconds k_time_warning_shown{10000};

int steps_for(std::chrono::milliseconds shown) {
  return static_cast<int>((shown + k_marquee_step - std::chrono::milliseconds(1)) / k_marquee_step);
}

class WarningBox {
 public:
  // A plain caller's screen has no cursor moves to break: the kit's warnings go
  // out as they do everywhere else.
  WarningBox() {
    if (door_control().ansi || door_control().avatar) m_hold.emplace();
  }

  // Once per marquee step: the warnings that fell due, and the box's time.
  void step() {
    while (auto warning = kit::door_take_warning()) show(*warning);
    if (m_window != nullptr && --m_steps_left <= 0) remove();
  }

  void remove() {
    if (m_window == nullptr) return;
    kit::door_window_remove(m_window);
    m_window = nullptr;
  }

 private:
  void show(const kit::DoorWarning& warning) {
    remove();
    const std::string text = warning.text.substr(0, k_screen_width - 4);
    const int width = static_cast<int>(text.size()) + 4;  // the frame and a blank on either side
    const int left = (k_screen_width - width) / 2 + 1;
    kit::door_send("\a", 1, true);
    m_window = kit::door_window_create(left, k_warning_top, left + width - 1, k_warning_top + 2, nullptr,
                                       k_warning_attribute, k_warning_attribute, k_warning_attribute, 0);
    if (m_window == nullptr) {
      const std::string line = "\n\r" + text + "\n\r";  // no box to be had: as the kit shows it
      kit::door_send(line.data(), line.size(), true);
      return;
    }
    kit::door_set_cursor(k_warning_top + 1, left + 2);
    kit::door_set_attrib(k_warning_attribute);
    kit::door_send(text.data(), text.size(), true);
    m_steps_left = steps_for(warning.kind == kit::DoorWarning::Kind::Inactivity
                                 ? std::chrono::milliseconds(std::chrono::seconds(warning.amount))
                                 : k_time_warning_shown);
  }

  std::optional<kit::WarningHold> m_hold;
  void* m_window = nullptr;
  int m_steps_left = 0;
};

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
  // The screen behind the pause is where the caller goes on from.
  const kit::DoorPlace behind = kit::door_set_place(kit::DoorPlace::Pause);
  for (const auto& group : k_pause_groups) {
    for (const char* p = group.text; *p != '\0'; ++p) {
      kit::door_sleep(k_type_delay);
      if (p == group.text) kit::door_set_colour(group.colour, 0);
      kit::door_printf("%c", *p);
    }
  }
  kit::door_get_answer("\n\r");
  kit::door_set_place(behind);
  kit::door_printf("%s", "\b ");
  kit::door_sleep(k_type_delay);
  for (int i = 0; i < k_pause_length; ++i) {
    kit::door_printf("%s", "\b\b ");
    kit::door_sleep(k_type_delay);
  }
}

unsigned char marquee_prompt(int row, int column, int width, const char* text) {
  const std::string tape = build_tape(width, text);
  WarningBox warnings;
  std::size_t offset = 0;
  for (;;) {
    unsigned char key = kit::door_get_key(false);
    if (key != 0) {
      warnings.remove();
      return text::upper(key);
    }
    warnings.step();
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
