/*
 * Writes network state and link state to text, reads them back and expects equality, then hands
 * the decoders damaged text and expects a refusal with a reason. The samples are filled with
 * awkward values on purpose, such as blanks at the ends, empty texts, zero votes and the highest
 * serial, since those are the ones a line format loses first.
 */
#include "net/state_file.h"

#include <gtest/gtest.h>

namespace plebix::net {
namespace {

NetState sample_state() {
  NetState s;
  s.next_serial = 0x6b351a2f;
  s.area = "/var/spool/ftn/areas/polls";
  s.area_mark = 1234;
  s.share_from = 7;
  NetQuestion q;
  q.id = "2:999/1 00000010";
  q.origin = "2:999/1";
  q.question = "Caf\x82 or tea?";
  q.author = "Anonymous";
  q.anonymous = true;
  q.allow_add = true;
  q.arrivals = {"Caf\x82", " tea with blanks ", "x"};
  // The three votes match the three arrivals by position. The second board has none, so a shorter
  // list is valid, but a longer one is refused.
  q.boards["2:999/2"] = {7, 0x7b000003, {1, 0, 65535}};
  q.boards["2:999/3"] = {1, 0, {}};
  q.own_sequence = 3;
  q.own_sent = {{"Caf\x82", 2}, {"", 0}};
  q.own_confirmed = false;
  q.own_withdrawal_sent = true;
  s.questions[q.id] = q;
  NetQuestion w;
  w.id = "2:999/4 ffffffff";
  w.origin = "2:999/4";
  w.withdrawn = true;
  s.questions[w.id] = w;
  return s;
}

TEST(StateFile, StateReadsBackAsWritten) {
  const NetState s = sample_state();
  std::string error;
  const auto back = decode_state(encode_state(s), error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(*back, s);
  const auto empty = decode_state(encode_state(NetState{}), error);
  ASSERT_TRUE(empty) << error;
  EXPECT_EQ(*empty, NetState{});
}

TEST(StateFile, LinksAndTheJournalReadBackAsWritten) {
  LinkState l;
  l.links.push_back({3, "2:999/1 00000010", "Best?", {"Yes", " No ", ""}, {4, 0, 1}});
  // This is a copy, so changing it leaves the stored link as the journal's earlier side.
  Link after = l.links[0];
  after.added = {5, 1, 1};
  l.pending.push_back({3, false, l.links[0], {3, 9, {5, 2, 2}}, after, {3, 11, {6, 3, 2}}});
  l.pending.push_back({4, true, {}, {}, after, {-2, 0, {}}});
  l.pending.back().after.record = 4;
  std::string error;
  const auto back = decode_links(encode_links(l), error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(*back, l);
}

TEST(StateFile, ACutOrForeignFileIsRefused) {
  const std::string bytes = encode_state(sample_state());
  std::string error;
  // The cuts leave nothing, part of the first line, half the file, and everything but the last
  // four bytes, the length of "end" and its newline.
  for (std::size_t cut : {std::size_t{0}, std::size_t{10}, bytes.size() / 2, bytes.size() - 4}) {
    EXPECT_FALSE(decode_state(bytes.substr(0, cut), error)) << cut;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(decode_state("plbnet state 2\nend\n", error));
  EXPECT_FALSE(decode_links(encode_state(sample_state()), error));
  // A board line with more votes than the question has answers.
  std::string bad = bytes;
  // The 34 is the length of the text searched for, and the added 9 is a fourth vote for three
  // answers. Changing this board in sample_state makes find fail, and replace then throws.
  bad.replace(bad.find("board 2:999/2 7 7b000003 1 0 65535"), 34, "board 2:999/2 7 7b000003 1 0 65535 9");
  EXPECT_FALSE(decode_state(bad, error));
  EXPECT_FALSE(decode_links("plbnet links 1\nslot 1 x\nend\n", error));
  EXPECT_FALSE(decode_links("plbnet links 1\nlink 700 2:999/1 00000001\nend\n", error));
}

}  // namespace
}  // namespace plebix::net
