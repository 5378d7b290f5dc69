// The list of sessions (plbmon -l) as the sysop sees it: one line per node of
// the door directory, the selection, what was typed, the last word. Pure: the
// lines are rows of 80 CP437 cells, made from the doors' summaries and the
// time, and painted like the sysop's view (kit/screen).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "door/kit/console/protocol.h"
#include "door/kit/screen/sysop_view.h"

namespace plebix::monitor {

struct ListedNode {
  int node = 0;
  // Connecting: a door listens, its summary has not come yet. Note: the node's
  // socket is there but not listed, and `note` says why (another user's socket,
  // another version of the protocol, a door that took no more lists).
  enum class State { Connecting, Live, Note } state = State::Connecting;
  kit::console::Summary summary;  // Live
  std::string note;
};

struct NodeList {
  std::string dir;                 // the door directory, for the title
  std::vector<ListedNode> nodes;   // by node number
  std::optional<int> selected;     // a node number
  std::string typed;               // digits of a node number typed so far
  std::string message;             // the last word for the sysop (a watch's end, ...)
  int stale = 0;                   // sockets nobody listens on
  std::string trouble;             // the directory could not be read: why

  // The entry of `node`, or null.
  const ListedNode* find(int node) const;
  // Keeps the selection on a listed node: the one chosen while it is there,
  // else the nearest, else none.
  void keep_selection();
  // Moves the selection `by` lines (negative: up), within the list.
  void move(int by);
  // A digit of a node number: the node typed so far is selected when listed.
  void type_digit(char digit);
  // Takes back the last digit typed.
  void erase_digit();
};

// The line of one node as of `now` (Unix seconds): the node (and "*" when a
// monitor with keys watches, "+" when only view-only ones do), the caller, his
// location, where he is in the door, the time he has left, how long the keyboard
// has been idle, and an unanswered page with its reason.
kit::StatusRow list_line(const ListedNode& entry, std::int64_t now, bool selected);

// The whole list for a terminal of `rows` rows (at least 6 are drawn): the
// title, the column heads, the lines from the one that keeps the selection in
// sight, the last word (the number typed, else the message, else the selected
// node's page reason, whole, when he pages) and the keys.
std::vector<kit::StatusRow> list_screen(const NodeList& list, std::int64_t now, int rows);

// "12m" for time left (nothing known: "-"), "3:05" for idle time (past 99
// minutes: ">99m").
std::string time_left_text(std::int64_t ends_at, std::int64_t now);
std::string idle_text(std::int64_t last_key_at, std::int64_t now);

}  // namespace plebix::monitor
