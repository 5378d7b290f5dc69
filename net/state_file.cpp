/*
 * Turns the network state, and the record links with their journal, into lines of text and back,
 * with an encoder and a matching decoder for each. A decoder checks the first and last lines, then
 * splits each line between them into a keyword and its value. Nothing marks nesting: a line such
 * as "question" or "change" sets a pointer to the current object and the lines after it fill that
 * object, so the order in which the encoders write is part of the format. The first line that
 * cannot be read ends decoding with its number in `error` and no partial result.
 */
#include "net/state_file.h"

#include <cstdio>

#include "door/text/characters.h"

namespace plebix::net {

namespace {

constexpr std::string_view k_state_header = "plbnet state 1";
constexpr std::string_view k_links_header = "plbnet links 1";

std::string hex8(std::uint32_t value) {
  // Eight digits and the NUL.
  char buffer[9];
  std::snprintf(buffer, sizeof buffer, "%08x", static_cast<unsigned>(value));
  return buffer;
}

// Lines split at LF; the last one must be "end".
std::vector<std::string_view> lines_of(std::string_view bytes) {
  // A final LF adds no empty line: "a\nend\n" gives "a" and "end", and so does the same text
  // without its last LF. The views point into `bytes`, which must outlive them.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    lines.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::pair<std::string_view, std::string_view> split_word(std::string_view line) {
  // Only the first blank splits, so a value keeps its own blanks: "text Tea or coffee" gives
  // "text" and "Tea or coffee". A line without a blank is all keyword with an empty value.
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return {line, {}};
  return {line.substr(0, blank), line.substr(blank + 1)};
}

// Whole words of decimal (or hex) numbers.
template <typename T>
bool read_number(std::string_view& rest, T& out, int base = 10) {
  auto [word, more] = split_word(rest);
  // An empty word means a missing number or two blanks in a row. Twenty characters is the length
  // of the largest 64-bit number in decimal.
  if (word.empty() || word.size() > 20) return false;
  std::uint64_t v = 0;
  for (const char c : word) {
    const int d = base == 16 ? text::hex_value(c) : (text::is_digit(c) ? c - '0' : -1);
    if (d < 0) return false;
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  out = static_cast<T>(v);
  // `rest` moves on only after a success, so calls joined by || take one word after another: "7 1
  // 0" gives 7, then 1, then 0.
  rest = more;
  return true;
}

void put_link(std::string& out, std::string_view keyword, const Link& link) {
  out += std::string(keyword) + " " + std::to_string(link.record) + " " + link.id + "\n";
  out += "question " + link.question + "\n";
  for (std::size_t i = 0; i < link.slots.size(); ++i) {
    // The added count goes before the text because the text may hold blanks and runs to the end of
    // the line. Slots beyond the end of `added` are written with 0, so both lists have the same
    // length when read back.
    out += "slot " + std::to_string(i < link.added.size() ? link.added[i] : 0) + " " + link.slots[i] + "\n";
  }
}

void put_image(std::string& out, std::string_view keyword, const RecordImage& image) {
  out += std::string(keyword) + " " + std::to_string(image.answer_count) + " " + std::to_string(image.total_votes);
  for (const auto v : image.votes) out += " " + std::to_string(v);
  out += "\n";
}

bool read_image(std::string_view rest, RecordImage& image) {
  long count = 0;
  std::uint32_t total = 0;
  // The count is stored as the record holds it, which may be negative on a damaged file.
  bool negative = rest.starts_with("-");
  // read_number takes digits only, so the sign comes off first and is put back below: "-3 10 4 6"
  // gives count -3, total 10 and votes 4 and 6.
  if (negative) rest.remove_prefix(1);
  if (!read_number(rest, count) || !read_number(rest, total) || total > 0xFFFF || count > 0x7FFF) return false;
  image.answer_count = static_cast<std::int16_t>(negative ? -count : count);
  image.total_votes = static_cast<std::uint16_t>(total);
  image.votes.clear();
  // The votes have no count of their own and run to the end of the line; `answer_count` is not
  // compared with how many there are.
  while (!rest.empty()) {
    std::uint32_t v = 0;
    if (!read_number(rest, v) || v > 0xFFFF || image.votes.size() >= MAX_ANSWERS) return false;
    image.votes.push_back(static_cast<std::uint16_t>(v));
  }
  return true;
}

bool read_link_head(std::string_view rest, Link& link) {
  // Starting from an empty link keeps the slots of an earlier line of the same kind from being
  // carried over, as when "before" comes twice in one change.
  link = Link{};
  int record = 0;
  if (!read_number(rest, record) || record < 0 || record >= MAX_QUESTIONS) return false;
  link.record = record;
  link.id = std::string(rest);
  return !link.id.empty();
}

}  // namespace

// Values go out as they are, one to a line, so they must hold no LF, and a board's name must be a
// single word because numbers follow it.
std::string encode_state(const NetState& s) {
  std::string out;
  out.reserve(64 + s.questions.size() * 256);
  out += std::string(k_state_header) + "\n";
  out += "serial " + hex8(s.next_serial) + "\n";
  out += "mark " + std::to_string(s.area_mark) + " " + s.area + "\n";
  // No line at all stands for an unset value, which keeps it apart from a share-from of 0.
  if (s.share_from) out += "share-from " + std::to_string(*s.share_from) + "\n";
  // The map is walked in the order of its ids, so equal states give equal bytes.
  for (const auto& [id, q] : s.questions) {
    out += "question " + id + "\n";
    out += "origin " + q.origin + "\n";
    out += "text " + q.question + "\n";
    out += "author " + q.author + "\n";
    out += "flags";
    if (q.allow_add) out += " add";
    if (q.anonymous) out += " anonymous";
    if (q.withdrawn) out += " withdrawn";
    out += "\n";
    for (const auto& a : q.arrivals) out += "arrival " + a + "\n";
    out += "own " + std::to_string(q.own_sequence) + " " + (q.own_confirmed ? "1" : "0") + " " +
           (q.own_withdrawal_sent ? "1" : "0") + "\n";
    for (const auto& a : q.own_sent) out += "sent " + std::to_string(a.votes) + " " + a.text + "\n";
    for (const auto& [board, latest] : q.boards) {
      out += "board " + board + " " + std::to_string(latest.sequence) + " " + hex8(latest.serial);
      for (const auto v : latest.votes) {
        out += " ";
        out += std::to_string(v);
      }
      out += "\n";
    }
  }
  out += "end\n";
  return out;
}

std::optional<NetState> decode_state(std::string_view bytes, std::string& error) {
  const auto lines = lines_of(bytes);
  if (lines.empty() || lines.front() != k_state_header) {
    error = "it does not begin with \"" + std::string(k_state_header) + "\"";
    return std::nullopt;
  }
  if (lines.back() != "end") {
    error = "it does not end with an end line (cut short?)";
    return std::nullopt;
  }
  NetState s;
  NetQuestion* q = nullptr;
  for (std::size_t n = 1; n + 1 < lines.size(); ++n) {
    auto [key, rest] = split_word(lines[n]);
    const auto bad = [&] {
      error = "line " + std::to_string(n + 1) + " cannot be read";
      return std::nullopt;
    };
    if (key == "serial") {
      if (!read_number(rest, s.next_serial, 16)) return bad();
    } else if (key == "mark") {
      if (!read_number(rest, s.area_mark)) return bad();
      s.area = std::string(rest);
    } else if (key == "share-from") {
      std::uint32_t from = 0;
      if (!read_number(rest, from)) return bad();
      s.share_from = from;
    } else if (key == "question") {
      if (rest.empty()) return bad();
      // A map's elements stay where they are when others are added, so `q` remains valid. An id
      // that comes twice continues the same question, and its lists grow.
      q = &s.questions[std::string(rest)];
      q->id = std::string(rest);
    } else if (q == nullptr) {
      return bad();
    } else if (key == "origin") {
      q->origin = std::string(rest);
    } else if (key == "text") {
      q->question = std::string(rest);
    } else if (key == "author") {
      q->author = std::string(rest);
    } else if (key == "flags") {
      // Takes one word at a time; words it does not know are passed over without an error.
      while (!rest.empty()) {
        auto [word, more] = split_word(rest);
        if (word == "add") q->allow_add = true;
        if (word == "anonymous") q->anonymous = true;
        if (word == "withdrawn") q->withdrawn = true;
        rest = more;
      }
    } else if (key == "arrival") {
      q->arrivals.emplace_back(rest);
    } else if (key == "own") {
      int confirmed = 0, withdrawal = 0;
      if (!read_number(rest, q->own_sequence) || !read_number(rest, confirmed) || !read_number(rest, withdrawal)) {
        return bad();
      }
      q->own_confirmed = confirmed != 0;
      q->own_withdrawal_sent = withdrawal != 0;
    } else if (key == "sent") {
      AnswerCount a;
      if (!read_number(rest, a.votes)) return bad();
      a.text = std::string(rest);
      q->own_sent.push_back(std::move(a));
    } else if (key == "board") {
      auto [board, more] = split_word(rest);
      BoardLatest latest;
      if (board.empty() || !read_number(more, latest.sequence) || !read_number(more, latest.serial, 16)) return bad();
      while (!more.empty()) {
        std::uint32_t v = 0;
        // A board may not have more votes than the question has arrivals so far, so the "arrival"
        // lines must come before the "board" lines, as encode_state writes them.
        if (!read_number(more, v) || latest.votes.size() >= q->arrivals.size()) return bad();
        latest.votes.push_back(v);
      }
      // A second line for the same board replaces the first.
      q->boards[std::string(board)] = std::move(latest);
    } else {
      return bad();
    }
  }
  return s;
}

std::string encode_links(const LinkState& l) {
  std::string out;
  out += std::string(k_links_header) + "\n";
  for (const auto& link : l.links) put_link(out, "link", link);
  for (const auto& c : l.pending) {
    out += "change " + std::to_string(c.record) + " " + (c.appended ? "1" : "0") + "\n";
    put_image(out, "before-image", c.before_image);
    put_image(out, "after-image", c.after_image);
    // An appended change is written without its "before" link, which then keeps its default value
    // when read. Both images are written either way.
    if (!c.appended) put_link(out, "before", c.before);
    put_link(out, "after", c.after);
  }
  out += "end\n";
  return out;
}

std::optional<LinkState> decode_links(std::string_view bytes, std::string& error) {
  const auto lines = lines_of(bytes);
  if (lines.empty() || lines.front() != k_links_header) {
    error = "it does not begin with \"" + std::string(k_links_header) + "\"";
    return std::nullopt;
  }
  if (lines.back() != "end") {
    error = "it does not end with an end line (cut short?)";
    return std::nullopt;
  }
  LinkState l;
  Link* link = nullptr;
  PendingChange* change = nullptr;
  for (std::size_t n = 1; n + 1 < lines.size(); ++n) {
    auto [key, rest] = split_word(lines[n]);
    const auto bad = [&] {
      error = "line " + std::to_string(n + 1) + " cannot be read";
      return std::nullopt;
    };
    if (key == "link") {
      // `change` is never cleared once set, so a link line after the first change is refused.
      if (change) return bad();  // links come before the journal
      l.links.emplace_back();
      // Adding to the vector may move its elements, so the pointer is taken anew for each link.
      link = &l.links.back();
      if (!read_link_head(rest, *link)) return bad();
    } else if (key == "change") {
      l.pending.emplace_back();
      change = &l.pending.back();
      int appended = 0;
      if (!read_number(rest, change->record) || !read_number(rest, appended)) return bad();
      change->appended = appended != 0;
      // `link` may point into an earlier change that has just been moved. Clearing it also makes a
      // "slot" line fail until a "before" or "after" line names its link.
      link = nullptr;
    } else if (key == "before-image" || key == "after-image") {
      if (!change || !read_image(rest, key == "before-image" ? change->before_image : change->after_image)) return bad();
    } else if (key == "before" || key == "after") {
      if (!change) return bad();
      // The "question" and "slot" lines that follow now fill this side of the change, by the same
      // code that fills an ordinary link.
      link = key == "before" ? &change->before : &change->after;
      if (!read_link_head(rest, *link)) return bad();
    } else if (key == "question") {
      if (!link) return bad();
      link->question = std::string(rest);
    } else if (key == "slot") {
      std::uint32_t added = 0;
      if (!link || !read_number(rest, added) || link->slots.size() >= MAX_ANSWERS) return bad();
      link->added.push_back(added);
      link->slots.emplace_back(rest);
    } else {
      return bad();
    }
  }
  return l;
}

}  // namespace plebix::net
