/*
 * Feeds poll messages through compose_message and read_message and checks what comes out on the
 * other side. Input arrives in two ways: sample_state and board_b are composed into text by the
 * code under test, while good_lines and block build the text by hand so that single lines can be
 * spoiled. The reader's verdict is its kind, and the tests assert State before they look at the
 * state, because the remaining fields mean little after a refusal. Malformed has to bring an error
 * text, while NotOurs stands for messages that carry no block at all.
 */
#include "net/poll_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plebix::net {
namespace {

// The question id starts with 2:999/1 while the board is 2:999/2, so this is one board's report on
// another board's question. The votes add up to 4 + 2 + 0 = 6, which the table's total line is
// checked against; nano's zero must survive the trip too.
BoardState sample_state() {
  BoardState s;
  s.question_id = "2:999/1 65a1b2c3";
  s.board = "2:999/2";
  s.sequence = 7;
  s.question = "Which editor do you prefer?";
  s.author = "Dana Whitfield";
  s.allow_add = true;
  s.answers = {{"Emacs", 4}, {"vi", 2}, {"nano", 0}};
  return s;
}

// The address has to agree with the board in sample_state. It also forms the MSGID together with
// the serial: 2:999/2 and 0x7b000003 give "2:999/2 7b000003". The parse result is dereferenced
// unchecked, so the literal must stay a valid address.
ComposeContext board_b(Charset charset = Charset::Cp437) {
  ComposeContext c;
  c.address = *parse_address("2:999/2@testnet");
  c.board_name = "Board B";
  c.serial = 0x7b000003;
  c.charset = charset;
  return c;
}

// The text as a message base stores it: the Outgoing text itself.
ReadResult round_trip(const BoardState& s, const ComposeContext& c) {
  return read_message(compose_message(s, c).text);
}

TEST(PollMessage, ComposedMessageReadsBackAsTheSameState) {
  for (const Charset charset : {Charset::Cp437, Charset::Utf8}) {
    BoardState s = sample_state();
    // State text is CP437 in both passes. In the Utf8 pass it therefore has to be converted on the
    // way out and back again on the way in for the comparison with s to hold.
    s.question = "Caf\x82 or th\x82?";  // CP437 é
    s.answers[2].text = "na\x8bve";          // CP437 ï
    const auto r = round_trip(s, board_b(charset));
    ASSERT_EQ(r.kind, ReadResult::Kind::State) << r.error;
    EXPECT_EQ(r.state, s);
    EXPECT_EQ(r.msgid, "2:999/2 7b000003");
  }
}

TEST(PollMessage, MessageHasKludgesSubjectTableAndOrigin) {
  const Outgoing out = compose_message(sample_state(), board_b(Charset::Utf8));
  EXPECT_EQ(out.subject, "Poll: Which editor do you prefer?");
  EXPECT_EQ(out.from, "Board B");
  EXPECT_EQ(out.to, "All");
  EXPECT_EQ(out.msgid, "2:999/2 7b000003");
  const std::string& t = out.text;
  // Position 0 matters here: the MSGID kludge must open the text, not just occur in it.
  EXPECT_EQ(t.find("\x01MSGID: 2:999/2 7b000003\r"), 0u);
  EXPECT_NE(t.find("\x01REPLY: 2:999/1 65a1b2c3\r"), std::string::npos);
  // The literal is split because C is a hex digit: written in one piece, the \x01 escape would
  // swallow it.
  EXPECT_NE(t.find("\x01" "CHRS: UTF-8 4\r"), std::string::npos);
  EXPECT_NE(t.find("   1. Emacs"), std::string::npos);
  EXPECT_NE(t.find("Total        6\r"), std::string::npos);
  EXPECT_NE(t.find("\r---\r * Origin: Board B (2:999/2@testnet)\r"), std::string::npos);
  EXPECT_EQ(t.find('\n'), std::string::npos) << "CR line ends only";
  EXPECT_EQ(t.find("AREA:"), std::string::npos);
  // The question's own first message carries no REPLY.
  BoardState first = sample_state();
  // This is the very MSGID that board_b produces, address and serial alike, so the message would
  // otherwise be a reply to itself.
  first.question_id = "2:999/2 7b000003";
  EXPECT_EQ(compose_message(first, board_b()).text.find("REPLY"), std::string::npos);
}

TEST(PollMessage, LongNamesAreCutToWhatATosserTakes) {
  BoardState s = sample_state();
  // With "Poll: " in front, 70 characters make a subject of 76, five more than the 71 allowed, so
  // it has to be cut.
  s.question = std::string(70, 'Q');
  ComposeContext c = board_b(Charset::Utf8);
  c.board_name = std::string(60, '\x82');  // two UTF-8 bytes each
  const Outgoing out = compose_message(s, c);
  EXPECT_LE(out.from.size(), 35u);
  // Seventeen two-byte characters take 34 bytes. A cut made by bytes alone would stop at 35 and
  // leave half a character.
  EXPECT_EQ(out.from.size() % 2, 0u) << "no character cut in two";
  EXPECT_LE(out.subject.size(), 71u);
  const auto origin = out.text.find(" * Origin: ");
  const auto end = out.text.find('\r', origin);
  ASSERT_NE(origin, std::string::npos);
  EXPECT_LE(end - origin, 79u + 30u) << "79 characters (some of two bytes)";
  // The address must come through whole, so the room has to be taken from the board name.
  EXPECT_NE(out.text.find("(2:999/2@testnet)\r", origin), std::string::npos);
}

// A block that a person or another program could have sent.
std::string block(const std::vector<std::string>& lines, std::string msgid = "2:999/2 00000001",
                  std::string chrs = "CP437 2") {
  // The MSGID line comes first, which lets a test drop it by cutting at the first CR. Ordinary
  // text stands before the block, so the reader has to find the block further down. The default
  // msgid names the same board as good_lines, since a mismatch is refused.
  std::string t = "\x01MSGID: " + msgid + "\r\x01" "CHRS: " + chrs + "\rSome text\r";
  for (const auto& l : lines) t += l + "\r";
  t += "---\r * Origin: x (2:999/2)\r";
  return t;
}

// Tests replace lines by index, so the order is fixed: 1 question, 2 board, 3 sequence, 4 state, 5
// text, 6 author, 7 options, 8 and 9 answers, 10 the end mark.
std::vector<std::string> good_lines() {
  return {"#plbnet 1",  "question 2:999/1 65a1b2c3", "board 2:999/2", "sequence 3", "state open",
          "text Best?", "author Ann",                "options add",   "answer 3 Yes", "answer 1 No",
          "#end"};
}

TEST(PollMessage, TextsAreCleanedOfControlsAndEscapesAndCut) {
  auto lines = good_lines();
  // Both escape sequences go completely, parameters included, and so do the single control bytes.
  // What remains is "Red question ", 13 characters, followed by 57 of the x to reach the limit of
  // 70.
  lines[5] = "text \x1b[2J\x1b[31mRed\x07 question\x16\x01 " + std::string(100, 'x');
  // ESC c is an escape of two characters, so the c disappears with it and the s stays. "Ys" plus
  // 43 of the y makes the limit of 45.
  lines[8] = "answer 3 Y\x1b" "cs\x7f\x1b[1;1H" + std::string(60, 'y');
  const auto r = read_message(block(lines));
  ASSERT_EQ(r.kind, ReadResult::Kind::State) << r.error;
  EXPECT_EQ(r.state.question.substr(0, 13), "Red question ");
  EXPECT_EQ(r.state.question.size(), 70u);
  EXPECT_EQ(r.state.answers[0].text, "Ys" + std::string(43, 'y'));
  // Without the cast, bytes above 0x7f would compare as negative wherever char is signed.
  for (const char c : r.state.question + r.state.answers[0].text) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
}

TEST(PollMessage, Utf8BodiesAreReadAsCp437) {
  auto lines = good_lines();
  // The é becomes \x82, while the € and the C1 control each become a question mark, leaving "31m"
  // as harmless letters. The stray byte and the blank before it leave nothing at the end.
  lines[5] = "text Caf\xc3\xa9 \xe2\x82\xac \xc2\x9b" "31m \xff";  // é, €, a C1 CSI, a stray byte
  const auto r = read_message(block(lines, "2:999/2 00000001", "UTF-8 4"));
  ASSERT_EQ(r.kind, ReadResult::Kind::State) << r.error;
  EXPECT_EQ(r.state.question, "Caf\x82 ? ?31m");
}

TEST(PollMessage, JamKludgesCountAsTheMessagesOwn) {
  std::string t;
  for (const auto& l : good_lines()) t += l + "\r";
  // Here the kludges come apart from the text and without their \x01 byte; the text itself starts
  // directly with the block.
  const std::vector<std::string> kludges = {"MSGID: 2:999/2 0000000a", "CHRS: UTF-8 4"};
  const auto r = read_message(t, kludges);
  ASSERT_EQ(r.kind, ReadResult::Kind::State) << r.error;
  EXPECT_EQ(r.msgid, "2:999/2 0000000a");
}

TEST(PollMessage, OtherMessagesAndQuotedBlocksAreNotOurs) {
  EXPECT_EQ(read_message("\x01MSGID: 2:999/2 00000001\rHello all\r").kind, ReadResult::Kind::NotOurs);
  std::string quoted = "\x01MSGID: 2:999/3 00000001\r";
  // The quote prefix means that no line begins with #plbnet any more, so the result is NotOurs and
  // not Malformed.
  for (const auto& l : good_lines()) quoted += " AB> " + l + "\r";
  EXPECT_EQ(read_message(quoted).kind, ReadResult::Kind::NotOurs);
}

TEST(PollMessage, MalformedBlocksAreRefusedWithAReason) {
  struct Case {
    const char* what;
    std::size_t line;  // index into good_lines(), replaced (or removed when text is empty)
    std::string text;
    std::string msgid = "2:999/2 00000001";
  };
  // The two MSGID cases put back an unchanged board line, as their fault lies in msgid. The
  // withdrawal is refused because the question belongs to 2:999/1 but the message comes from
  // 2:999/2.
  const std::vector<Case> cases = {
      {"no end", 10, ""},
      {"another version", 0, "#plbnet 2"},
      {"bad question id", 1, "question 2:999/1 xyz"},
      {"no question id", 1, ""},
      {"bad board", 2, "board nowhere"},
      {"zero sequence", 3, "sequence 0"},
      {"huge sequence", 3, "sequence 12345678901234567890"},
      {"no state", 4, ""},
      {"odd state", 4, "state gone"},
      {"answer without count", 8, "answer Yes"},
      {"answer without text", 8, "answer 3 \x1b[1m"},
      {"MSGID of another board", 2, "board 2:999/2", "2:999/5 00000001"},
      {"no MSGID", 2, "board 2:999/2", ""},
      {"withdrawal from another board", 4, "state withdrawn"},
  };
  for (const auto& c : cases) {
    auto lines = good_lines();
    if (c.text.empty()) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(c.line));
    } else {
      lines[c.line] = c.text;
    }
    std::string t = block(lines, c.msgid);
    if (c.msgid.empty()) t = t.substr(t.find('\r') + 1);
    const auto r = read_message(t);
    EXPECT_EQ(r.kind, ReadResult::Kind::Malformed) << c.what;
    EXPECT_FALSE(r.error.empty()) << c.what;
  }
  // Too many answers, too many lines, a line too long, a message too large.
  auto many = good_lines();
  // The numbered texts all differ, so joining equal answers cannot bring the count down: 70 new
  // ones and the 2 existing make 72.
  for (int i = 0; i < 70; ++i) many.insert(many.begin() + 9, "answer 1 A" + std::to_string(i));
  EXPECT_EQ(read_message(block(many)).kind, ReadResult::Kind::Malformed);
  auto long_line = good_lines();
  long_line[5] = "text " + std::string(400, 'x');
  EXPECT_EQ(read_message(block(long_line)).kind, ReadResult::Kind::Malformed);
  // There is no block in this text, yet the answer is Malformed, so size is judged ahead of
  // whether the message is ours.
  EXPECT_EQ(read_message(std::string(k_max_message_bytes + 1, 'x')).kind, ReadResult::Kind::Malformed);
}

TEST(PollMessage, AnswerCountsAreBoundedAndSameTextsJoined) {
  auto lines = good_lines();
  // Both lines name Yes, so one answer remains. Its votes must end at the limit, not at the sum of
  // 100000004.
  lines[8] = "answer 99999999 Yes";
  lines[9] = "answer 5 Yes";
  const auto r = read_message(block(lines));
  ASSERT_EQ(r.kind, ReadResult::Kind::State) << r.error;
  ASSERT_EQ(r.state.answers.size(), 1u);
  EXPECT_EQ(r.state.answers[0].votes, k_max_answer_votes);
}

TEST(PollMessage, AnonymousAuthorNeverTravelsByName) {
  auto lines = good_lines();
  lines[7] = "options anonymous";
  // The block still gives a real name; reading it has to put "Anonymous" in its place because of
  // the options line.
  lines[6] = "author Real Name";
  const auto r = read_message(block(lines));
  ASSERT_EQ(r.kind, ReadResult::Kind::State) << r.error;
  EXPECT_EQ(r.state.author, "Anonymous");
}

}  // namespace
}  // namespace plebix::net
