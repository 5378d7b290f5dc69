// Fuzz target of plbmon against a hostile door: any bytes on the console socket,
// in pieces of any size, through the monitor's own handling. As plbmon's greeting
// does, a door must greet first in the monitor's version; after that every
// picture, change, status row, bell, shell start and goodbye is applied to the
// watched session, and each view that results is painted as plbmon paints it on
// the sysop's terminal (of any height, in any style).
//
// A summary, as the list of sessions gets it, is drawn as the list draws it.
//
// Whatever the door sends, the session's cursor stays on the screen, no more
// status rows are kept than a view shows, a goodbye's text is shown as printable
// ASCII only, and the sysop's terminal gets nothing but UTF-8 text without
// controls and the painter's own cursor, colour and erase sequences: a door must
// not be able to send the sysop's terminal a sequence of its own (a title, a
// clipboard write, a key remapping).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/kit/console/protocol.h"
#include "door/kit/screen/screen_painter.h"
#include "door/kit/screen/sysop_view.h"
#include "monitor/node_list.h"
#include "monitor/watched_session.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace plebix;
using namespace plebix::kit;
using namespace plebix::kit::console;

// One escape sequence of the painter's at the start of `bytes`: CSI, then
// parameters (digits, ';', a leading '?'), then one of the finals the painter
// uses (H, m, K, J, h, l). Its length, or 0 when it is none.
std::size_t painter_sequence(std::string_view bytes) {
  if (bytes.size() < 3 || bytes[0] != '\x1b' || bytes[1] != '[') return 0;
  std::size_t i = 2;
  if (bytes[i] == '?') ++i;
  while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) ++i;
  if (i >= bytes.size()) return 0;
  const char final = bytes[i];
  const bool known = final == 'H' || final == 'm' || final == 'K' || final == 'J' ||
                     ((final == 'h' || final == 'l') && bytes[2] == '?');
  return known ? i + 1 : 0;
}

// The length of the UTF-8 character at the start of `bytes` that is neither a
// control (C0, DEL, C1) nor malformed; 0 otherwise.
std::size_t text_character(std::string_view bytes) {
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  if (b0 >= 0x20 && b0 < 0x7F) return 1;
  std::size_t length = 0;
  std::uint32_t code = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2;
    code = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    code = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4;
    code = b0 & 0x07;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if ((b & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b & 0x3F);
  }
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  if (code >= 0x80 && code <= 0x9F) return 0;
  return length;
}

void check_painted(std::string_view painted) {
  while (!painted.empty()) {
    std::size_t step = painter_sequence(painted);
    if (step == 0) step = text_character(painted);
    PLEBIX_FUZZ_CHECK(step != 0);
    painted.remove_prefix(step);
  }
}

PaintStyle style_of(std::uint8_t choice) {
  PaintStyle style;
  switch (choice & 3) {
    case 0:
      break;
    case 1:
      style.depth = ColourDepth::Palette256;
      break;
    case 2:
      style.depth = ColourDepth::TrueColour;
      style.ice = true;
      break;
    default:
      style.utf8 = false;
      break;
  }
  return style;
}

struct Monitor {
  monitor::WatchedSession session;
  bool greeted = false;
  bool over = false;  // refused, or the door said goodbye
  int rows = 25;
  PaintStyle style;
  std::optional<SysopView> shown;

  void paint() {
    const SysopView view{monitor::shown_frame(session), session.status, rows};
    check_painted(paint_view(shown ? &*shown : nullptr, view, style));
    shown = view;
  }

  void take(const Message& message) {
    if (!greeted) {
      // The greeting: the door's Hello in this version, or nothing is watched.
      const auto* hello = std::get_if<Hello>(&message);
      if (hello == nullptr || hello->version != k_version) {
        over = true;
        return;
      }
      greeted = true;
      session.node = hello->node;
      session.silent = hello->silent;
      return;
    }
    if (const auto* summary = std::get_if<Summary>(&message)) {
      // A list of sessions shows it as one line, whatever its texts and times.
      monitor::NodeList list;
      list.nodes.push_back({summary->node, monitor::ListedNode::State::Live, *summary, {}});
      list.selected = summary->node;
      const auto rows = monitor::list_screen(list, 1'800'000'000, this->rows);
      std::vector<const ScreenCells::Row*> pointers;
      for (const auto& row : rows) pointers.push_back(&row);
      const RowStack stack{pointers, 0, 0, false, false};
      Pen pen;
      check_painted(paint_rows(nullptr, stack, style, pen));
      return;
    }
    (void)monitor::apply_door_message(session, message);
    const ScreenFrame& frame = session.frame;
    PLEBIX_FUZZ_CHECK(frame.cursor_row >= 0 && frame.cursor_row < LocalScreen::k_rows);
    PLEBIX_FUZZ_CHECK(frame.cursor_col >= 0 && frame.cursor_col < LocalScreen::k_cols);
    PLEBIX_FUZZ_CHECK(session.status.size() <= k_max_status_rows);
    paint();
    if (session.bye) {
      const std::string text = monitor::printable(session.bye->text);
      PLEBIX_FUZZ_CHECK(text.size() == session.bye->text.size());
      for (const char c : text) PLEBIX_FUZZ_CHECK(c >= 0x20 && c < 0x7F);
      over = true;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte chooses the size of the pieces read, the second the sysop's
  // terminal: its height (0 counts as 25) and the paint style.
  const std::size_t piece = 1 + (data[0] % 128) * 64;
  Monitor monitor;
  monitor.rows = data[1] % 64;
  monitor.style = style_of(static_cast<std::uint8_t>(data[1] >> 6));
  std::span<const std::uint8_t> bytes(data + 2, size - 2);
  Decoder decoder(From::Door);
  while (!bytes.empty() && !decoder.failed() && !monitor.over) {
    auto part = bytes.first(std::min(piece, bytes.size()));
    while (!part.empty() && !decoder.failed() && !monitor.over) {
      const std::size_t used = decoder.feed(part);
      part = part.subspan(used);
      bytes = bytes.subspan(used);
      auto message = decoder.take();
      if (message) monitor.take(*message);
      if (used == 0 && !message) break;  // nothing taken: never spin
    }
    if (!part.empty() && !decoder.failed() && !monitor.over) break;
  }
  return 0;
}
