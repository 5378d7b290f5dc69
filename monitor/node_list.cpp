#include "monitor/node_list.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "monitor/watched_session.h"

namespace plebix::monitor {

namespace {

constexpr std::uint8_t k_plain = 0x07;     // grey on black
constexpr std::uint8_t k_name = 0x0F;      // bright white
constexpr std::uint8_t k_quiet = 0x08;     // dark grey: a note, nothing known
constexpr std::uint8_t k_chosen = 0x70;    // black on grey: the selected line
constexpr std::uint8_t k_page = 0x4E;      // yellow on red: an unanswered page
constexpr std::uint8_t k_title = 0x1F;     // bright white on blue
constexpr std::uint8_t k_heads = 0x17;     // grey on blue
constexpr std::uint8_t k_key = 0x1E;       // yellow on blue
constexpr std::uint8_t k_word = 0x0E;      // yellow: the last word

// The columns (0-based) and widths of a line.
constexpr int k_node_width = 5;
constexpr int k_mark_col = 5;
constexpr int k_caller_col = 7;
constexpr int k_caller_width = 18;
constexpr int k_location_col = 26;
constexpr int k_location_width = 15;
constexpr int k_place_col = 42;
constexpr int k_place_width = 8;
constexpr int k_left_col = 51;   // right-aligned in 5
constexpr int k_idle_col = 57;   // right-aligned in 5
constexpr int k_page_col = 64;
constexpr int k_cols = static_cast<int>(kit::LocalScreen::k_cols);

class Line {
 public:
  explicit Line(std::uint8_t attr) { m_row.fill(kit::Cell{' ', attr}); }
  // `text` from column `col`, at most `width` cells (to the end: -1); CP437 bytes.
  Line& put(int col, std::string_view text, std::uint8_t attr, int width = -1) {
    const int end = width < 0 ? k_cols : std::min(k_cols, col + width);
    for (char c : text) {
      if (col >= end) break;
      if (col >= 0) m_row[static_cast<std::size_t>(col)] = kit::Cell{static_cast<std::uint8_t>(c), attr};
      ++col;
    }
    m_end = col;
    return *this;
  }
  Line& right(int col, int width, std::string_view text, std::uint8_t attr) {
    const int start = col + std::max(0, width - static_cast<int>(text.size()));
    return put(start, text, attr, width);
  }
  // Where the last text ended.
  int end() const { return m_end; }
  const kit::StatusRow& row() const { return m_row; }

 private:
  kit::StatusRow m_row{};
  int m_end = 0;
};

// A door's text shown as it is, its control bytes (which a terminal would take
// for codes) as "?"; CP437 letters stay, the painter draws them.
std::string shown(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    const auto b = static_cast<unsigned char>(c);
    out += (b < 0x20 || b == 0x7F) ? '?' : c;
  }
  return out;
}

std::string mark_of(const kit::console::Summary& s) {
  if (s.watched) return "*";
  if (s.viewers > 0) return "+";
  return " ";
}

}  // namespace

std::string time_left_text(std::int64_t ends_at, std::int64_t now) {
  if (ends_at == 0) return "-";
  const std::int64_t minutes = std::max<std::int64_t>(0, ends_at - now) / 60;
  return std::to_string(minutes) + "m";
}

std::string idle_text(std::int64_t last_key_at, std::int64_t now) {
  if (last_key_at == 0) return "-";
  const std::int64_t seconds = std::max<std::int64_t>(0, now - last_key_at);
  if (seconds >= 100 * 60) return ">99m";
  char text[16];
  std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
  return text;
}

kit::StatusRow list_line(const ListedNode& entry, std::int64_t now, bool selected) {
  const std::uint8_t base = selected ? k_chosen : k_plain;
  Line line(base);
  line.right(0, k_node_width, std::to_string(entry.node), selected ? k_chosen : k_name);
  switch (entry.state) {
    case ListedNode::State::Connecting:
      line.put(k_caller_col, "(asking the door)", selected ? k_chosen : k_quiet);
      return line.row();
    case ListedNode::State::Note:
      line.put(k_caller_col, printable(entry.note), selected ? k_chosen : k_quiet);
      return line.row();
    case ListedNode::State::Live:
      break;
  }
  const kit::console::Summary& s = entry.summary;
  line.put(k_mark_col, mark_of(s), base);
  if (s.silent) {
    line.put(k_caller_col, "(a silent session)", selected ? k_chosen : k_quiet);
  } else {
    line.put(k_caller_col, shown(s.caller), selected ? k_chosen : k_name, k_caller_width);
    line.put(k_location_col, shown(s.location), base, k_location_width);
    line.put(k_place_col, shown(s.place), base, k_place_width);
  }
  line.right(k_left_col, 5, time_left_text(s.ends_at, now), base);
  line.right(k_idle_col, 5, idle_text(s.last_key_at, now), base);
  if (s.wants_chat) {
    std::string page = "Page";
    if (!s.page_reason.empty()) page += ": " + shown(s.page_reason);
    line.put(k_page_col, page, k_page);
  }
  return line.row();
}

const ListedNode* NodeList::find(int node) const {
  for (const ListedNode& entry : nodes) {
    if (entry.node == node) return &entry;
  }
  return nullptr;
}

void NodeList::keep_selection() {
  if (nodes.empty()) {
    selected.reset();
    return;
  }
  if (selected && find(*selected) != nullptr) return;
  // The nearest node after the one that went, else the last.
  const int gone = selected.value_or(0);
  auto next = std::find_if(nodes.begin(), nodes.end(), [gone](const ListedNode& e) { return e.node > gone; });
  selected = next != nodes.end() ? next->node : nodes.back().node;
}

void NodeList::move(int by) {
  typed.clear();
  keep_selection();
  if (!selected) return;
  auto at = std::find_if(nodes.begin(), nodes.end(), [this](const ListedNode& e) { return e.node == *selected; });
  const long index = std::clamp<long>((at - nodes.begin()) + by, 0, static_cast<long>(nodes.size()) - 1);
  selected = nodes[static_cast<std::size_t>(index)].node;
}

void NodeList::type_digit(char digit) {
  if (digit < '0' || digit > '9' || typed.size() >= 5 || (typed.empty() && digit == '0')) return;
  typed += digit;
  const int node = std::stoi(typed);
  if (find(node) != nullptr) selected = node;
}

void NodeList::erase_digit() {
  if (typed.empty()) return;
  typed.pop_back();
  if (!typed.empty() && find(std::stoi(typed)) != nullptr) selected = std::stoi(typed);
}

std::vector<kit::StatusRow> list_screen(const NodeList& list, std::int64_t now, int rows) {
  rows = std::max(rows, 6);
  std::vector<kit::StatusRow> screen;
  screen.push_back(Line(k_title).put(1, "plbmon: the sessions in " + printable(list.dir), k_title).row());
  Line heads(k_heads);
  heads.put(0, " Node", k_heads)
      .put(k_caller_col, "Caller", k_heads)
      .put(k_location_col, "Location", k_heads)
      .put(k_place_col, "Where", k_heads)
      .right(k_left_col, 5, "Left", k_heads)
      .right(k_idle_col, 5, "Idle", k_heads)
      .put(k_page_col, "Page", k_heads);
  screen.push_back(heads.row());
  // The lines between the heads and the last two rows.
  const int room = rows - 4;
  std::vector<kit::StatusRow> lines;
  if (!list.trouble.empty()) lines.push_back(Line(k_word).put(2, printable(list.trouble), k_word).row());
  if (list.nodes.empty()) {
    lines.push_back(Line(k_plain).put(2, "No session runs here; waiting for one.", k_plain).row());
  }
  std::size_t first = 0;
  if (list.selected) {
    for (std::size_t i = 0; i < list.nodes.size(); ++i) {
      if (list.nodes[i].node == *list.selected) {
        const int before = static_cast<int>(lines.size());
        if (static_cast<int>(i) + before >= room) first = i + 1 + static_cast<std::size_t>(before) - room;
        break;
      }
    }
  }
  for (std::size_t i = first; i < list.nodes.size(); ++i) {
    const ListedNode& entry = list.nodes[i];
    lines.push_back(list_line(entry, now, list.selected && entry.node == *list.selected));
  }
  if (list.stale > 0) {
    const std::string stale = std::to_string(list.stale) +
                              (list.stale == 1 ? " socket is" : " sockets are") +
                              " left by sessions that have ended (nobody listens on them).";
    lines.push_back(Line(k_quiet).put(2, stale, k_quiet).row());
  }
  for (int i = 0; i < room; ++i) {
    screen.push_back(i < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(i)] : Line(k_plain).row());
  }
  // The last word: the node number being typed, else what the sysop was told,
  // else the selected node's page.
  std::string word = list.typed.empty() ? list.message : "Node " + list.typed + "  (Enter watches it)";
  if (word.empty() && list.selected) {
    const ListedNode* entry = list.find(*list.selected);
    if (entry != nullptr && entry->state == ListedNode::State::Live && entry->summary.wants_chat) {
      word = "Node " + std::to_string(entry->node) + " pages the sysop";
      if (!entry->summary.page_reason.empty()) word += ": " + shown(entry->summary.page_reason);
    }
  }
  screen.push_back(Line(k_plain).put(1, word, k_word).row());
  Line keys(k_heads);
  keys.put(1, "Up/Down", k_key).put(keys.end(), " or a node's number choose  ", k_heads);
  keys.put(keys.end(), "Enter", k_key).put(keys.end(), " watches  ", k_heads);
  keys.put(keys.end(), "v", k_key).put(keys.end(), " view only  ", k_heads);
  keys.put(keys.end(), "q", k_key).put(keys.end(), "/", k_heads).put(keys.end(), "Esc", k_key);
  keys.put(keys.end(), " leave", k_heads);
  screen.push_back(keys.row());
  return screen;
}

}  // namespace plebix::monitor
