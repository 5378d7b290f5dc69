// What plbmon makes of the door's messages: the watched session's screen, status
// rows, shell request and goodbye, the bell the terminal is to ring, the screen a
// silent session shows, and the door's texts made safe for the sysop's terminal.
#include "monitor/watched_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plebix::monitor {
namespace {

namespace console = kit::console;
using kit::Cell;
using kit::ScreenFrame;
using kit::StatusRow;

// Fills a whole row with one character in one attribute, so rows made from different characters
// compare unequal and a test can tell which status row stands where.
StatusRow status_row(char c) {
  StatusRow row;
  row.fill(Cell{static_cast<std::uint8_t>(c), 0x70});
  return row;
}

TEST(WatchedSession, EachMessageOfTheDoorDoesItsPart) {
  WatchedSession s;
  ScreenFrame picture;
  picture.cells[3][4] = Cell{'P', 0x1E};
  picture.cursor_row = 3;
  picture.cursor_col = 5;
  EXPECT_EQ(apply_door_message(s, console::Picture{picture}), DoorEffect::None);
  EXPECT_EQ(s.frame, picture);

  // Two cells from column 78 end in column 79, the last cell of the last row. The P from the
  // picture must survive, since a change touches nothing outside its runs.
  console::Changes changes;
  changes.cursor_row = 24;
  changes.cursor_col = 79;
  changes.cursor_visible = false;
  changes.runs.push_back({24, 78, {Cell{'a', 0x07}, Cell{'b', 0x07}}});
  EXPECT_EQ(apply_door_message(s, changes), DoorEffect::None);
  EXPECT_EQ(s.frame.cells[24][79], (Cell{'b', 0x07}));
  EXPECT_EQ(s.frame.cells[3][4], (Cell{'P', 0x1E}));
  EXPECT_EQ(s.frame.cursor_row, 24);
  EXPECT_FALSE(s.frame.cursor_visible);

  EXPECT_EQ(apply_door_message(s, console::Status{{status_row('x'), status_row('y')}}), DoorEffect::None);
  EXPECT_EQ(s.status, (std::vector<StatusRow>{status_row('x'), status_row('y')}));
  // A Status message replaces the rows it finds: an empty one takes the two rows away.
  EXPECT_EQ(apply_door_message(s, console::Status{}), DoorEffect::None);
  EXPECT_TRUE(s.status.empty());

  // The snapshot comes after the picture, the change and the status rows, so the comparison would
  // notice if a later message reset any of them.
  const WatchedSession before = s;
  auto unchanged = [&before](const WatchedSession& now) {
    return now.frame == before.frame && now.status == before.status && now.bye == before.bye &&
           now.shell_asked == before.shell_asked && now.node == before.node && now.silent == before.silent;
  };
  EXPECT_EQ(apply_door_message(s, console::Bell{}), DoorEffect::Bell);
  EXPECT_TRUE(unchanged(s));
  // A second greeting, and what only a monitor sends, change nothing.
  for (const console::Message& m : std::vector<console::Message>{
           console::Hello{console::k_version, 9, true}, console::Keys{{'k'}}, console::ShellDone{}}) {
    EXPECT_EQ(apply_door_message(s, m), DoorEffect::None);
    EXPECT_TRUE(unchanged(s));
  }

  // The effect is None here although the session changed; whoever applies the message has to look
  // at shell_asked, and for a goodbye at bye.
  EXPECT_EQ(apply_door_message(s, console::ShellStart{}), DoorEffect::None);
  EXPECT_TRUE(s.shell_asked);
  const console::Bye bye{console::ByeReason::SessionEnded, 3, "Time expired"};
  EXPECT_EQ(apply_door_message(s, bye), DoorEffect::None);
  EXPECT_EQ(s.bye, bye);
}

TEST(WatchedSession, ASilentSessionShowsWhyItsScreenIsBlank) {
  WatchedSession s;
  s.frame.cells[12][0] = Cell{'z', 0x4F};
  EXPECT_EQ(shown_frame(s), s.frame);
  s.silent = true;
  const ScreenFrame shown = shown_frame(s);
  EXPECT_FALSE(shown.cursor_visible);
  std::string row;
  for (const Cell& c : shown.cells[12]) row += static_cast<char>(c.ch);
  // Integer division centres the notice. One of 33 characters would start at column 47 / 2 = 23
  // and leave 24 blanks on its right.
  const std::size_t left = (80 - k_silent_notice.size()) / 2;
  EXPECT_EQ(row.substr(left, k_silent_notice.size()), k_silent_notice);
  EXPECT_EQ(shown.cells[12][left].attr, 0x07);
}

TEST(WatchedSession, ADoorsTextReachesTheTerminalAsPrintableAscii) {
  EXPECT_EQ(printable("The caller quit."), "The caller quit.");
  // Each byte that is not printable ASCII becomes one question mark, so 0x7f and the two bytes of
  // a UTF-8 letter give three. The literal is split before 2J because the hex escape would
  // otherwise take in the 2.
  EXPECT_EQ(printable("\x1b]0;title\x07 \x9b" "2J \x7f\xc3\xa9"), "?]0;title? ?2J ???");
  // The length is given because a string made from a bare pointer would end at the zero byte.
  EXPECT_EQ(printable(std::string("a\0b", 3)), "a?b");
}

}  // namespace
}  // namespace plebix::monitor
