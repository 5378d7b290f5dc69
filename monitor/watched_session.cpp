/*
 * Folds a door's messages into a WatchedSession and derives what is drawn from it.
 * apply_door_message changes the session and hands back the one effect left to the caller;
 * shown_frame and printable only read and return copies.
 */
#include "monitor/watched_session.h"

#include <type_traits>
#include <variant>

namespace plebix::monitor {

namespace console = kit::console;

DoorEffect apply_door_message(WatchedSession& session, const console::Message& message) {
  return std::visit(
      [&session](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, console::Picture> || std::is_same_v<M, console::Changes>) {
          console::apply(session.frame, m);
        } else if constexpr (std::is_same_v<M, console::Status>) {
          session.status = m.rows;
        } else if constexpr (std::is_same_v<M, console::Bell>) {
          return DoorEffect::Bell;
        } else if constexpr (std::is_same_v<M, console::ShellStart>) {
          session.shell_asked = true;
        } else if constexpr (std::is_same_v<M, console::Bye>) {
          session.bye = m;
        }
        return DoorEffect::None;
      },
      message);
}

kit::ScreenFrame shown_frame(const WatchedSession& session) {
  if (!session.silent) return session.frame;
  kit::ScreenFrame frame = session.frame;
  // Centres the notice: its 56 characters on a row of 80 would start at column 12, counted from 0.
  // The subtraction is unsigned, so a notice longer than the row would wrap round.
  const std::size_t left = (kit::LocalScreen::k_cols - k_silent_notice.size()) / 2;
  for (std::size_t i = 0; i < k_silent_notice.size(); ++i) {
    frame.cells[12][left + i] = kit::Cell{static_cast<std::uint8_t>(k_silent_notice[i]), 0x07};
  }
  frame.cursor_visible = false;
  return frame;
}

std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // One '?' stands for each byte replaced, so the length stays: a two-byte UTF-8 character shows
    // as two.
    out += (b < 0x20 || b >= 0x7F) ? '?' : c;
  }
  return out;
}

}  // namespace plebix::monitor
