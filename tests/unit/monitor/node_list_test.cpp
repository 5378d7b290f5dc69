// The list of sessions as plbmon draws it: each node's line cell by cell (its
// columns, the marks, a page highlighted, notes), the times it shows, the
// selection moved by cursor keys and chosen by number, and a list longer than
// the terminal kept with the selection in sight.
#include "monitor/node_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plebix::monitor {
namespace {

namespace console = kit::console;

constexpr std::int64_t k_now = 1'800'000'000;

std::string text_of(const kit::StatusRow& row) {
  std::string s;
  for (const kit::Cell& c : row) s += static_cast<char>(c.ch);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

ListedNode live(int node, std::string caller, std::string place) {
  ListedNode e;
  e.node = node;
  e.state = ListedNode::State::Live;
  e.summary.node = node;
  e.summary.caller = std::move(caller);
  e.summary.location = "Duluth, MN";
  e.summary.place = std::move(place);
  e.summary.ends_at = k_now + 72 * 60 + 30;
  e.summary.last_key_at = k_now - 65;
  return e;
}

TEST(NodeList, EachNodesLineHasItsColumns) {
  ListedNode paging = live(12, "Jane Caller", "paging");
  paging.summary.wants_chat = true;
  paging.summary.page_reason = "Need help with a question about the polls";
  ListedNode watched = live(3, "A caller whose name is far too long", "results");
  watched.summary.watched = true;
  watched.summary.location = "A place with a long name";
  ListedNode viewed = live(4, "Bob", "chat");
  viewed.summary.viewers = 2;
  viewed.summary.caller = std::string("Bj\x94rn\x07", 6);  // CP437 stays, a control does not
  ListedNode silent = live(5, "Hidden", "menu");
  silent.summary.silent = true;
  silent.summary.caller.clear();
  ListedNode note;
  note.node = 6;
  note.state = ListedNode::State::Note;
  note.note = "plebix-node6.sock is another user's, nobody (uid 65534): not asked";
  ListedNode asking;
  asking.node = 65535;
  ListedNode unknown = live(7, "Ann", "start");
  unknown.summary.ends_at = 0;
  unknown.summary.last_key_at = k_now - 7000;
  const std::vector<std::pair<ListedNode, std::string>> cases = {
      {live(1, "Walter Hensley", "menu"),
       "    1  Walter Hensley     Duluth, MN      menu       72m  1:05"},
      {paging, "   12  Jane Caller        Duluth, MN      paging     72m  1:05  Page: Need help"},
      {watched, "    3* A caller whose nam A place with a  results    72m  1:05"},
      {viewed, std::string("    4+ Bj\x94rn?             Duluth, MN      chat       72m  1:05")},
      {silent, "    5  (a silent session)                            72m  1:05"},
      {note, "    6  plebix-node6.sock is another user's, nobody (uid 65534): not asked"},
      {asking, "65535  (asking the door)"},
      {unknown, "    7  Ann                Duluth, MN      start        -  >99m"},
  };
  for (const auto& [entry, want] : cases) {
    EXPECT_EQ(text_of(list_line(entry, k_now, false)), want) << entry.node;
  }
  // The page is highlighted, whether the line is selected or not; the selected
  // line is drawn reversed.
  for (bool selected : {false, true}) {
    const kit::StatusRow row = list_line(paging, k_now, selected);
    EXPECT_EQ(row[64].attr, 0x4E) << selected;
    EXPECT_EQ(row[79].attr, 0x4E) << selected;
    EXPECT_EQ(row[10].attr, selected ? 0x70 : 0x0F) << selected;
  }
  EXPECT_EQ(list_line(live(1, "W", "menu"), k_now, false)[64].attr, 0x07);
}

TEST(NodeList, TimesAreShownAsTheSysopReadsThem) {
  const std::vector<std::tuple<std::int64_t, std::string, std::string>> cases = {
      {0, "0m", "0:00"},
      {59, "0m", "0:59"},
      {61, "1m", "1:01"},
      {24 * 3600, "1440m", ">99m"},
      {99 * 60 + 59, "99m", "99:59"},
      {-30, "0m", "0:00"},  // a clock a moment apart: never negative
  };
  for (const auto& [seconds, left, idle] : cases) {
    EXPECT_EQ(time_left_text(k_now + seconds, k_now), left) << seconds;
    EXPECT_EQ(idle_text(k_now - seconds, k_now), idle) << seconds;
  }
  EXPECT_EQ(time_left_text(0, k_now), "-");
  EXPECT_EQ(idle_text(0, k_now), "-");
}

TEST(NodeList, TheSelectionFollowsKeysNumbersAndSessionsThatEnd) {
  NodeList list;
  for (int node : {1, 3, 12, 13}) list.nodes.push_back(live(node, "C", "menu"));
  list.keep_selection();
  EXPECT_EQ(list.selected, 1);
  list.move(1);
  EXPECT_EQ(list.selected, 3);
  list.move(10);
  EXPECT_EQ(list.selected, 13);
  list.move(-1);
  EXPECT_EQ(list.selected, 12);
  // A number typed selects its node as far as it is listed.
  list.type_digit('1');
  EXPECT_EQ(list.selected, 1);
  list.type_digit('3');
  EXPECT_EQ(list.selected, 13);
  EXPECT_EQ(list.typed, "13");
  list.erase_digit();
  EXPECT_EQ(list.selected, 1);
  list.type_digit('9');  // 19 is not listed: the selection stays
  EXPECT_EQ(list.selected, 1);
  EXPECT_EQ(list.typed, "19");
  list.move(1);
  EXPECT_EQ(list.typed, "");
  EXPECT_EQ(list.selected, 3);
  // The selected session ends: the next one is selected, else the last.
  list.nodes.erase(list.nodes.begin() + 1);
  list.keep_selection();
  EXPECT_EQ(list.selected, 12);
  list.nodes.pop_back();
  list.nodes.pop_back();
  list.selected = 12;
  list.keep_selection();
  EXPECT_EQ(list.selected, 1);
  list.nodes.clear();
  list.keep_selection();
  EXPECT_FALSE(list.selected);
}

TEST(NodeList, TheScreenKeepsTheSelectionInSightAndSaysWhatIsGoingOn) {
  NodeList list;
  list.dir = "/bbs/doors/plebix";
  {
    const auto screen = list_screen(list, k_now, 10);
    ASSERT_EQ(screen.size(), 10u);
    EXPECT_EQ(text_of(screen[0]), " plbmon: the sessions in /bbs/doors/plebix");
    EXPECT_EQ(text_of(screen[1]), " Node  Caller             Location        Where     Left  Idle  Page");
    EXPECT_EQ(text_of(screen[2]), "  No session runs here; waiting for one.");
    EXPECT_EQ(text_of(screen[9]).substr(0, 20), " Up/Down or a node's");
  }
  for (int node = 1; node <= 20; ++node) list.nodes.push_back(live(node, "Caller " + std::to_string(node), "menu"));
  list.nodes[16].summary.wants_chat = true;
  list.nodes[16].summary.page_reason = "Need help with a question about the polls";
  list.stale = 100;
  list.selected = 17;
  const auto screen = list_screen(list, k_now, 10);
  ASSERT_EQ(screen.size(), 10u);
  // Six rows for lines: the selected one is the last of them.
  EXPECT_EQ(text_of(screen[2]).substr(0, 5), "   12");
  EXPECT_EQ(text_of(screen[7]).substr(0, 5), "   17");
  EXPECT_EQ(screen[7][10].attr, 0x70);
  EXPECT_EQ(text_of(screen[8]), " Node 17 pages the sysop: Need help with a question about the polls");
  list.selected = 1;
  list.message = "detached from node 1; the session goes on";
  const auto top = list_screen(list, k_now, 30);
  EXPECT_EQ(text_of(top[2]).substr(0, 5), "    1");
  EXPECT_EQ(text_of(top[22]), "  100 sockets are left by sessions that have ended (nobody listens on them).");
  EXPECT_EQ(text_of(top[28]), " detached from node 1; the session goes on");
  list.typed = "4";
  EXPECT_EQ(text_of(list_screen(list, k_now, 30)[28]), " Node 4  (Enter watches it)");
}

}  // namespace
}  // namespace plebix::monitor
