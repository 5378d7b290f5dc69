// What plbmon knows of the session it watches, made from the door's messages
// alone: the caller's screen, the status rows, the goodbye, the shell asked for.
// Pure (no terminal, no socket), so that whatever a door sends can be tested and
// fuzzed here, apart from the monitor's loop.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/kit/console/protocol.h"
#include "door/kit/screen/screen_painter.h"
#include "door/kit/screen/sysop_view.h"

namespace plebix::monitor {

// Shown in the middle of a silent session's blank screen.
inline constexpr std::string_view k_silent_notice =
    "A silent session: the caller's screen is not shown here.";

struct WatchedSession {
  int node = 0;
  bool silent = false;
  kit::ScreenFrame frame;
  std::vector<kit::StatusRow> status;
  std::optional<kit::console::Bye> bye;
  bool shell_asked = false;
};

// What the monitor has to do for a message beyond changing the session's state.
enum class DoorEffect { None, Bell };

// Applies one message of a door that has greeted: a picture or changes to the
// screen, the status rows, a shell asked for, the goodbye. A greeting and the
// monitor's own messages change nothing here.
DoorEffect apply_door_message(WatchedSession& session, const kit::console::Message& message);

// The screen as the monitor shows it: a silent session's blank screen says why.
kit::ScreenFrame shown_frame(const WatchedSession& session);

// A text from the door, fit to be shown on the sysop's terminal: printable ASCII
// (no control, no byte that a terminal could take for an 8-bit control).
std::string printable(std::string_view text);

}  // namespace plebix::monitor
