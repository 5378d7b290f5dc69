/*
 * Writes one board's state of a question as an echomail message and reads such a message back.
 * compose_message puts control lines first, then the table for people, the block for plbnet, and
 * the closing tear and Origin lines. read_message collects the MSGID and charset from the whole
 * text before it reads the block, then checks the finished state as a whole. Texts are held in
 * CP437 and converted only as the message is put together or taken apart; nothing is kept between
 * calls.
 */
#include "net/poll_message.h"

#include <cstdio>

#include "door/polls/records.h"
#include "door/text/characters.h"
#include "net/clean_text.h"

namespace plebix::net {

namespace {

constexpr std::string_view k_block_start = "#plbnet";
constexpr std::string_view k_block_version = "1";
constexpr std::string_view k_block_end = "#end";
constexpr std::size_t k_max_from = 35;
constexpr std::size_t k_max_subject = 71;
constexpr std::size_t k_max_origin_line = 79;
// 64 answers and 32 other lines, 96 in all. block_lines writes 7 others between the start line and
// #end, which leaves room for lines a later version adds.
constexpr std::size_t k_max_block_lines = k_max_message_answers + 32;
constexpr char k_soh = '\x01';
constexpr char k_cr = '\r';

std::string hex8(std::uint32_t value) {
  char buffer[9];
  std::snprintf(buffer, sizeof buffer, "%08x", static_cast<unsigned>(value));
  return buffer;
}

std::string pad_to(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// Gives hours and minutes, with a sign only for the west: 60 gives "0100", -210 gives "-0330". The
// sign is taken off first because / and % would carry it into both parts.
std::string tzutc(int minutes) {
  const bool west = minutes < 0;
  const int m = west ? -minutes : minutes;
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%s%02d%02d", west ? "-" : "", (m / 60) % 100, m % 60);
  return buffer;
}

// The human part of the message, CP437.
std::vector<std::string> body_lines(const BoardState& s, const ComposeContext& c) {
  std::vector<std::string> lines;
  const std::string board = c.board_name + " (" + key_of(c.address) + ")";
  if (s.withdrawn) {
    lines.push_back("The poll below was withdrawn by the board that asked it.");
    lines.push_back("");
    lines.push_back("  " + s.question);
    lines.push_back("");
    return lines;
  }
  lines.push_back("A poll shared over this echo; the votes of " + board + ".");
  lines.push_back("");
  lines.push_back("  " + s.question);
  lines.push_back("  asked by " + s.author + (s.allow_add ? "; voters may add answers" : ""));
  lines.push_back("");
  const std::string rule(62, '-');
  lines.push_back("  " + pad_to("Answer", 50) + "   Votes");
  lines.push_back("  " + rule);
  std::uint64_t total = 0;
  int n = 0;
  for (const auto& a : s.answers) {
    char number[16];
    std::snprintf(number, sizeof number, "%2d. ", ++n);
    char votes[16];
    std::snprintf(votes, sizeof votes, "%8u", static_cast<unsigned>(a.votes));
    // Two blanks, a 4-character number, 46 of text and 8 of votes make 60 columns, the same as the
    // heading (2 + 50 + 8) and the total line (2 + 44 + 6 + 8); change the widths together.
    lines.push_back("  " + std::string(number) + pad_to(a.text, 46) + votes);
    total += a.votes;
  }
  lines.push_back("  " + rule);
  char total_text[24];
  std::snprintf(total_text, sizeof total_text, "%8llu", static_cast<unsigned long long>(total));
  lines.push_back("  " + pad_to("", 44) + "Total " + total_text);
  lines.push_back("");
  lines.push_back("Every board of the echo shows its own votes and the sum of the");
  lines.push_back("others'. plbnet reads the lines below; please leave them as they are.");
  return lines;
}

// These are the lines read_message takes apart again; a key renamed here must be renamed there as
// well.
std::vector<std::string> block_lines(const BoardState& s) {
  std::vector<std::string> lines;
  lines.push_back(std::string(k_block_start) + " " + std::string(k_block_version));
  lines.push_back("question " + s.question_id);
  lines.push_back("board " + s.board);
  lines.push_back("sequence " + std::to_string(s.sequence));
  lines.push_back(std::string("state ") + (s.withdrawn ? "withdrawn" : "open"));
  lines.push_back("text " + s.question);
  lines.push_back("author " + s.author);
  std::string options = "options";
  if (s.allow_add) options += " add";
  if (s.anonymous) options += " anonymous";
  lines.push_back(options);
  // The count stands before the text, because the reader splits at the first blank and an answer
  // may hold blanks itself: "answer 4 GNU Emacs" gives 4 and "GNU Emacs".
  for (const auto& a : s.answers) lines.push_back("answer " + std::to_string(a.votes) + " " + a.text);
  lines.push_back(std::string(k_block_end));
  return lines;
}

std::string in_charset(const std::string& cp437, Charset charset) {
  return charset == Charset::Utf8 ? cp437_as_utf8(cp437) : cp437;
}

// Converts before it cuts: a CP437 character above 127 takes two or three bytes in UTF-8, so a
// text cut first could outgrow the width again.
std::string cut_in_charset(const std::string& cp437, std::size_t width, Charset charset) {
  return charset == Charset::Utf8 ? cut_utf8(cp437_as_utf8(cp437), width) : text::cut(cp437, width);
}

// ---- reading ----

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
      // Empty lines are dropped, so CR LF counts as one line end: "a\r\nb" gives a and b.
      // read_message relies on this, as its front() needs a line that is not empty. The step at i
      // == size() adds a last line that has no line end. The views point into text and live no
      // longer than it does.
      if (i > start) lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

// "KEY rest": the key and the rest after one blank.
std::pair<std::string_view, std::string_view> split_key(std::string_view line) {
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return {line, {}};
  return {line.substr(0, blank), line.substr(blank + 1)};
}

// The digit limit stands in for an overflow check: the callers allow 15 or 10 digits, and up to 19
// always fit 64 bits.
std::optional<std::uint64_t> read_decimal(std::string_view text, std::size_t max_digits) {
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!text::is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

ReadResult malformed(std::string error, std::string msgid) {
  ReadResult r;
  r.kind = ReadResult::Kind::Malformed;
  r.error = std::move(error);
  r.msgid = clean_cp437(msgid, 40);
  return r;
}

}  // namespace

std::string format_msgid(const Address& address, std::uint32_t serial) {
  return key_of(address) + " " + hex8(serial);
}

// Exactly 8 digits are needed, and 8 times 4 bits just fill n. A trailing blank would make the
// serial 9 characters long and fail, so callers trim first.
std::optional<std::pair<Address, std::uint32_t>> parse_msgid(std::string_view value) {
  const std::size_t blank = value.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const auto address = parse_address(value.substr(0, blank));
  const std::string_view serial = value.substr(blank + 1);
  if (!address || serial.size() != 8) return std::nullopt;
  std::uint32_t n = 0;
  for (const char c : serial) {
    const int v = text::hex_value(c);
    if (v < 0) return std::nullopt;
    n = n * 16 + static_cast<std::uint32_t>(v);
  }
  return std::make_pair(*address, n);
}

Outgoing compose_message(const BoardState& s, const ComposeContext& c) {
  Outgoing out;
  out.msgid = format_msgid(c.address, c.serial);
  out.from = cut_in_charset(c.board_name.empty() ? std::string("plbnet") : c.board_name, k_max_from, c.charset);
  out.to = "All";
  out.subject = cut_in_charset((s.withdrawn ? "Withdrawn poll: " : "Poll: ") + s.question, k_max_subject, c.charset);

  std::string text;
  const auto line = [&](const std::string& cp437) {
    text += in_charset(cp437, c.charset);
    text += k_cr;
  };
  const auto kludge = [&](const std::string& value) {
    text += k_soh;
    text += value;
    text += k_cr;
  };
  kludge("MSGID: " + out.msgid);
  // A question's id is the MSGID of its first message, so that message gets no REPLY; later ones
  // point back to it.
  if (s.question_id != out.msgid) kludge("REPLY: " + s.question_id);
  kludge("PID: plbnet 1");
  kludge(c.charset == Charset::Utf8 ? "CHRS: UTF-8 4" : "CHRS: CP437 2");
  kludge("TZUTC: " + tzutc(c.utc_offset_minutes));
  for (const auto& l : body_lines(s, c)) line(l);
  for (const auto& l : block_lines(s)) line(l);
  line("");
  line("---");
  // " * Origin: " + name + " (" + address + ")", at most 79 characters.
  const std::string address = " (" + full_form(c.address) + ")";
  const std::string lead = " * Origin: ";
  // Only the name gives way, so the address stays whole. With " (2:999/1)" the name gets 79 - 11 -
  // 10 = 58. The test keeps the unsigned subtraction from wrapping to a huge width when nothing is
  // left.
  const std::size_t room =
      k_max_origin_line > lead.size() + address.size() ? k_max_origin_line - lead.size() - address.size() : 0;
  const std::string name = c.board_name.empty() ? std::string("plbnet") : c.board_name;
  text += c.charset == Charset::Utf8 ? lead + cut_utf8(cp437_as_utf8(name), room) + address
                                     : lead + text::cut(name, room) + address;
  text += k_cr;
  out.text = std::move(text);
  return out;
}

ReadResult read_message(std::string_view text, std::span<const std::string> kludges) {
  if (text.size() > k_max_message_bytes) return malformed("the message is larger than 64 KiB", "");
  std::string msgid;
  Charset charset = Charset::Cp437;
  const auto take_kludge = [&](std::string_view k) {
    const auto [key, value] = split_key(k);
    // A later MSGID replaces an earlier one, so one in the text wins over one in kludges. The
    // charset only ever changes to UTF-8; no CHRS line sets it back.
    if (key == "MSGID:") msgid = std::string(text::trim(value.substr(0, 100)));
    if (key == "CHRS:" || key == "CHARSET:") {
      const std::string_view id = split_key(text::trim(value)).first;
      if (text::equal_ignoring_case(id, "UTF-8") || text::equal_ignoring_case(id, "UTF8")) charset = Charset::Utf8;
    }
  };
  for (const auto& k : kludges) take_kludge(k);
  const auto lines = split_lines(text);
  // This pass must end before the block is read: the charset decides how its texts are cleaned,
  // and a control line counts wherever it stands.
  for (const auto l : lines) {
    if (l.front() == k_soh) take_kludge(l.substr(1));
  }

  // The block: from "#plbnet <version>" to "#end", at the start of lines.
  std::size_t at = 0;
  // Stops at the first start line; "#plbnetwork" or a quoted "> #plbnet 1" does not match.
  for (; at < lines.size(); ++at) {
    const std::string_view l = text::trim_trailing_blanks(lines[at]);
    if (l == k_block_start || l.starts_with(std::string(k_block_start) + " ")) break;
  }
  if (at == lines.size()) return ReadResult{};
  const std::string_view version = text::trim(lines[at].substr(k_block_start.size()));
  if (version != k_block_version) {
    return malformed("a block of version '" + clean_cp437(version, 16) + "', which this plbnet does not read", msgid);
  }
  const auto clean = [&](std::string_view value, std::size_t width) {
    return charset == Charset::Utf8 ? clean_utf8(value.substr(0, k_max_block_line), width)
                                    : clean_cp437(value.substr(0, k_max_block_line), width);
  };

  BoardState s;
  bool ended = false, have_sequence = false, have_state = false;
  std::size_t count = 0;
  for (++at; at < lines.size(); ++at) {
    const std::string_view l = lines[at];
    // Tested before the count, so #end may follow a full 96 lines.
    if (text::trim_trailing_blanks(l) == k_block_end) {
      ended = true;
      break;
    }
    if (++count > k_max_block_lines) return malformed("the block has more than " + std::to_string(k_max_block_lines) + " lines", msgid);
    if (l.size() > k_max_block_line) return malformed("a line of the block is longer than " + std::to_string(k_max_block_line) + " bytes", msgid);
    const auto [key, value] = split_key(l);
    if (key == "question") {
      const auto id = parse_msgid(text::trim(value));
      if (!id) return malformed("the question line names no question", msgid);
      // Written anew from its parsed parts, so that ids and board keys can be compared as plain
      // strings further down.
      s.question_id = format_msgid(id->first, id->second);
    } else if (key == "board") {
      const auto board = parse_address(text::trim(value));
      if (!board) return malformed("the board line holds no address", msgid);
      s.board = key_of(*board);
    } else if (key == "sequence") {
      const auto n = read_decimal(text::trim(value), 15);
      if (!n || *n == 0) return malformed("the sequence is no number from 1 to 15 digits", msgid);
      s.sequence = *n;
      have_sequence = true;
    } else if (key == "state") {
      const std::string_view v = text::trim(value);
      if (v != "open" && v != "withdrawn") return malformed("the state is neither open nor withdrawn", msgid);
      s.withdrawn = v == "withdrawn";
      have_state = true;
    } else if (key == "text") {
      s.question = clean(value, k_question_text_length);
    } else if (key == "author") {
      s.author = clean(value, k_name_length);
    } else if (key == "options") {
      std::string_view rest = value;
      // Each turn removes a word and one blank, so the loop ends. Doubled blanks give empty words,
      // which match nothing, as do unknown words.
      while (!rest.empty()) {
        auto [word, more] = split_key(rest);
        if (word == "add") s.allow_add = true;
        if (word == "anonymous") s.anonymous = true;
        rest = more;
      }
    } else if (key == "answer") {
      const auto [number, answer_text] = split_key(value);
      const auto votes = read_decimal(number, 10);
      if (!votes) return malformed("an answer line has no vote count", msgid);
      std::string t = clean(answer_text, k_answer_text_length);
      if (t.empty()) return malformed("an answer line has no text", msgid);
      // Clamped while still 64 bits wide: ten digits can pass 32 bits, and 4294967297 cast first
      // would become 1 instead of 65535.
      const auto v = static_cast<std::uint32_t>(std::min<std::uint64_t>(*votes, k_max_answer_votes));
      bool merged = false;
      // Texts are compared after cleaning and cutting, so lines that become equal add up in one
      // answer, again held at the limit: 40000 and 30000 give 65535.
      for (auto& a : s.answers) {
        if (a.text == t) {
          a.votes = std::min(a.votes + v, k_max_answer_votes);
          merged = true;
        }
      }
      if (!merged) {
        if (s.answers.size() >= k_max_message_answers) return malformed("the block has more than " + std::to_string(k_max_message_answers) + " answers", msgid);
        s.answers.push_back({std::move(t), v});
      }
    }
    // Any other line is left for a later version.
  }
  // Without #end the tail may have been cut off, and answers would be missing unnoticed.
  if (!ended) return malformed("the block has no #end line", msgid);
  if (s.question_id.empty()) return malformed("the block names no question", msgid);
  if (s.board.empty()) return malformed("the block names no board", msgid);
  if (!have_sequence) return malformed("the block has no sequence", msgid);
  if (!have_state) return malformed("the block has no state", msgid);
  if (!s.withdrawn && (s.question.empty() || s.answers.empty())) return malformed("the block has no question text or no answer", msgid);
  // Replaces whatever name the sender put into an anonymous block.
  if (s.anonymous) s.author = "Anonymous";
  if (s.author.empty()) s.author = "Unknown";
  // The MSGID is the sending board's: a block that claims another board is refused.
  const auto id = parse_msgid(msgid);
  if (!id) return malformed("the message has no MSGID", msgid);
  if (key_of(id->first) != s.board) return malformed("the MSGID is not the board's (" + clean_cp437(msgid, 40) + ")", msgid);
  // The part of the id before the blank is the asking board's key. s.board was just matched
  // against the MSGID, so for a withdrawal the origin, the block and the message must all name the
  // same board.
  if (s.withdrawn && s.question_id.substr(0, s.question_id.find(' ')) != s.board) {
    return malformed("a withdrawal from a board that did not ask the question", msgid);
  }
  ReadResult r;
  r.kind = ReadResult::Kind::State;
  r.state = std::move(s);
  r.msgid = format_msgid(id->first, id->second);
  return r;
}

}  // namespace plebix::net
