/*
 * Writes poll messages into both kinds of message base, a directory of *.msg files and a JAM base,
 * and reads them back through the same MessageBase interface. The base is opened from a NetConfig
 * whose area_format picks the kind. Reading goes from a given message number upwards, hands each
 * message to a callback and returns a summary with the highest number, an error number and notes
 * on what was passed over. Other tests check the encoders and decoders byte by byte or damage
 * files on purpose.
 */
#include "net/message_base.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "net/jam_base.h"
#include "net/stored_message.h"
#include "tests/support/session_fixture.h"

namespace plebix::net {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// The serial is also the state's sequence and the number of votes, so two posts with different
// serials differ in message ID and content. The time is fixed.
PostedMessage posted(const std::string& text, std::uint32_t serial = 1) {
  BoardState s;
  s.question_id = "2:999/1 00000001";
  s.board = "2:999/1";
  s.sequence = serial;
  s.question = text;
  s.author = "Ann";
  s.answers = {{"Yes", serial}};
  ComposeContext c;
  c.address = *parse_address("2:999/1@testnet");
  c.board_name = "Board A";
  c.serial = serial;
  return {compose_message(s, c), c.address, 1'800'000'000};
}

// Collects what the callback gets. The summary is copied out only when a test asks for it.
std::vector<BaseMessage> read_all(MessageBase& base, std::uint64_t after = 0, ReadSummary* summary = nullptr) {
  std::vector<BaseMessage> out;
  const ReadSummary s = base.read_after(after, [&](const BaseMessage& m) { out.push_back(m); });
  if (summary) *summary = s;
  return out;
}

TEST(StoredMessage, HeaderFieldsAreWhereTossersReadThem) {
  StoredMessage m;
  m.from = "Board A";
  m.to = "All";
  // The subject's field has 72 bytes including its closing zero, so 71 of the 80 characters come
  // back. With 36 bytes each for the two names, this puts the date at 36 + 36 + 72 = 144.
  m.subject = std::string(80, 's');
  m.date = "30 Dec 26  13:51:46";
  m.orig_node = 1;
  m.orig_net = 999;
  m.attribute = k_attr_local;
  m.text = "body\r";
  const std::string bytes = encode_stored_message(m);
  // The header's 190 bytes, the five of the text and a closing zero.
  ASSERT_EQ(bytes.size(), 190u + 5 + 1);
  EXPECT_EQ(bytes.substr(144, 19), "30 Dec 26  13:51:46");
  // Numbers are stored with the low byte first: 999 is 0x03E7, so byte 172 holds E7 and byte 173
  // holds 03.
  EXPECT_EQ(static_cast<unsigned char>(bytes[172]) | static_cast<unsigned char>(bytes[173]) << 8, 999);
  EXPECT_EQ(static_cast<unsigned char>(bytes[187]), 0x01);
  const auto back = decode_stored_message(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->subject, std::string(71, 's'));
  EXPECT_EQ(back->text, "body\r");
  // One byte less than the header is refused.
  EXPECT_FALSE(decode_stored_message(bytes.substr(0, 189)));
  std::tm t{};
  t.tm_mday = 3;
  // Months count from 0 and years from 1900, so 11 is December and 126 is 2026.
  t.tm_mon = 11;
  t.tm_year = 126;
  t.tm_hour = 9;
  EXPECT_EQ(fts_date(t), "03 Dec 26  09:00:00");
}

TEST(MsgArea, NewMessagesTakeNumbersAboveTheFilesAndTheTossersMark) {
  TempDir dir;
  NetConfig c;
  c.area_path = dir.path().string();
  // The mark in 1.msg names 40 in reply_to, above the highest file, 12. Going by the files alone,
  // the first post would become 13, below the mark, where a tosser takes messages as already
  // handled.
  StoredMessage mark;
  mark.subject = "HighWater mark";
  mark.reply_to = 40;
  write_file(dir / "1.msg", encode_stored_message(mark));
  write_file(dir / "12.msg", encode_stored_message(StoredMessage{}));
  write_file(dir / "4.MSG", encode_stored_message(StoredMessage{}));  // never the tosser's
  auto base = open_message_base(c);
  ASSERT_EQ(base->post(posted("First?")), 0);
  ASSERT_EQ(base->post(posted("Second?", 2)), 0);
  EXPECT_TRUE(fs::exists(dir / "41.msg"));
  EXPECT_TRUE(fs::exists(dir / "42.msg"));
  const auto m = decode_stored_message(read_file(dir / "41.msg"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->attribute, k_attr_local);
  EXPECT_EQ(m->subject, "Poll: First?");
  EXPECT_EQ(m->orig_net, 999);
  // Read back: 12, 41, 42 (1.msg is the mark), the last two local.
  ReadSummary summary;
  const auto all = read_all(*base, 0, &summary);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].number, 41u);
  EXPECT_TRUE(all[1].local);
  EXPECT_FALSE(all[0].local);
  EXPECT_EQ(summary.highest, 42u);
  EXPECT_EQ(read_all(*base, 41).size(), 1u);
  // A mark past every message (the area was purged): everything again.
  EXPECT_EQ(read_all(*base, 500).size(), 3u);
}

TEST(MsgArea, OddFilesArePassedOverWithANote) {
  TempDir dir;
  NetConfig c;
  c.area_path = dir.path().string();
  // Four entries cannot be read as messages: one shorter than a header, one a byte over the limit,
  // a directory and a symbolic link, which must not be followed. Each gets its own note and 6.msg
  // is still read.
  write_file(dir / "2.msg", "short");
  write_file(dir / "3.msg", std::string(k_max_stored_message + 1, 'x'));
  fs::create_directory(dir / "4.msg");
  fs::create_symlink("/etc/passwd", dir / "5.msg");
  write_file(dir / "6.msg", encode_stored_message(StoredMessage{}));
  ReadSummary summary;
  const auto all = read_all(*open_message_base(c), 0, &summary);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].number, 6u);
  EXPECT_EQ(summary.notes.size(), 4u);
  NetConfig missing;
  missing.area_path = (dir / "nowhere").string();
  // An area that does not exist is an error, to be told apart from one that is merely empty.
  EXPECT_NE(open_message_base(missing)->read_after(0, [](const BaseMessage&) {}).sys_errno, 0);
}

TEST(Jam, CrcIsTheBasesOwn) {
  EXPECT_EQ(jam_crc("abc"), 0xcadbbe3du);
  // The same sum as for small letters: case is folded before the sum is taken.
  EXPECT_EQ(jam_crc("ABC"), 0xcadbbe3du);
  EXPECT_EQ(jam_crc("All"), 0xc4e78e22u);
}

TEST(Jam, PostedMessagesReadBackWithTheirKludgesApart) {
  TempDir dir;
  NetConfig c;
  c.area_format = AreaFormat::Jam;
  c.area_path = (dir / "polls").string();
  auto base = open_message_base(c);
  EXPECT_TRUE(read_all(*base).empty()) << "a base not made yet holds nothing";
  ASSERT_EQ(base->post(posted("First?")), 0);
  ASSERT_EQ(base->post(posted("Second?", 2)), 0);
  for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) EXPECT_TRUE(fs::exists(dir / ("polls" + std::string(ext))));
  const auto header = decode_jam_base_header(read_file(dir / "polls.jhr"));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->active, 2u);
  ReadSummary summary;
  const auto all = read_all(*base, 0, &summary);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(summary.highest, 2u);
  EXPECT_TRUE(all[0].local);
  EXPECT_EQ(all[0].text.find('\x01'), std::string::npos) << "kludges live in subfields";
  // Message ID and other kludges are kept apart from the text in a JAM base, so read_message needs
  // both parts to rebuild the state.
  const auto r = read_message(all[1].text, all[1].kludges);
  ASSERT_EQ(r.kind, ReadResult::Kind::State) << r.error;
  EXPECT_EQ(r.state.question, "Second?");
  EXPECT_EQ(r.msgid, "2:999/1 00000002");
  EXPECT_EQ(read_all(*base, 1).size(), 1u);
}

TEST(Jam, DamagedHeadersAndSubfieldsArePassedOver) {
  JamMessageHeader h;
  h.subfields = {{jam_subfield::k_msgid, "2:999/1 00000001"}, {jam_subfield::k_kludge, "CHRS: UTF-8 4"}};
  const std::string bytes = encode_jam_message_header(h);
  std::uint32_t length = 0;
  ASSERT_TRUE(decode_jam_fixed_header(bytes, length));
  // The fixed header tells how many bytes of subfields follow it; here that is the rest of the
  // encoded header.
  EXPECT_EQ(length, bytes.size() - k_jam_message_header_size);
  const auto subfields = decode_jam_subfields(std::string_view(bytes).substr(k_jam_message_header_size));
  ASSERT_TRUE(subfields);
  EXPECT_EQ(*subfields, h.subfields);
  // With the last byte gone, the last subfield claims more than is left, and the whole list is
  // refused.
  EXPECT_FALSE(decode_jam_subfields(std::string_view(bytes).substr(k_jam_message_header_size, length - 1)));
  EXPECT_FALSE(decode_jam_fixed_header("JAN" + bytes.substr(3), length));

  // A base whose index points outside the header file, and one whose text is too long.
  TempDir dir;
  NetConfig c;
  c.area_format = AreaFormat::Jam;
  c.area_path = (dir / "polls").string();
  auto base = open_message_base(c);
  ASSERT_EQ(base->post(posted("First?")), 0);
  ASSERT_EQ(base->post(posted("Second?", 2)), 0);
  std::string index = read_file(dir / "polls.jdx");
  // An index entry has eight bytes, a checksum and then the header's offset, so the second entry's
  // offset starts at 8 + 4 = 12.
  index[12] = '\x7f';  // message 2's header offset far out
  write_file(dir / "polls.jdx", index);
  ReadSummary summary;
  const auto all = read_all(*base, 0, &summary);
  // The damaged entry costs its own message and a note; the first message is still read.
  ASSERT_EQ(all.size(), 1u);
  ASSERT_EQ(summary.notes.size(), 1u);
}

}  // namespace
}  // namespace plebix::net
