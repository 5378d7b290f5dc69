/*
 * Checks how question and user records are turned into fixed-size byte images and back, and the
 * small rules that work on decoded records: adding answers and votes, percentages, voted flags and
 * name lookup. Hand-built images fix the byte layout; round trips then cover full, damaged and
 * pseudo-random records. Stored counts and flags must survive unchanged even when they make no
 * sense, while code that indexes by them uses a bounded value. Bytes without a meaning, such as
 * those after a text's NUL or in unused slots, are dropped on reading and written as zeros.
 */
#include "door/polls/records.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string>

namespace plebix {
namespace {

// Golden images are laid out here with literal offsets from the file format, not
// with the codec's own offset table, so that a wrong constant shared by encoder and
// decoder cannot hide.
template <std::size_t N>
void put(std::array<std::uint8_t, N>& image, std::size_t at, const std::string& bytes) {
  // A failed ASSERT leaves only this helper, so nothing is copied but the calling test goes on. No
  // NUL is written after the text: a zeroed image already supplies it, and a filled one needs it
  // in `bytes`.
  ASSERT_LE(at + bytes.size(), N);
  std::memcpy(image.data() + at, bytes.data(), bytes.size());
}

// The two bytes are given separately, low byte first, so the expected image does not depend on the
// byte order of the machine. The caller must keep at + 1 inside the image, as nothing is checked
// here.
template <std::size_t N>
void put16(std::array<std::uint8_t, N>& image, std::size_t at, std::uint8_t low,
           std::uint8_t high) {
  image[at] = low;
  image[at + 1] = high;
}

QuestionRecord sample_question() {
  QuestionRecord r;
  set_text(r.question, "Which editor do you use?");
  set_text(r.answers[0], "vi");
  set_text(r.answers[1], "emacs");
  set_text(r.answers[2], "nano");
  r.answer_count = 3;
  // The two bytes differ, so swapping them would show: 0x0102 is 258, reversed it would be 513.
  r.votes[0] = 0x0102;
  r.votes[1] = 300;
  r.votes[2] = 7;
  r.total_votes = 0x0235;  // 258 + 300 + 7
  r.allow_add = 1;
  r.deleted = 0;
  r.anonymous = 1;
  set_text(r.author, "Anonymous");
  set_text(r.real_author, "Jane Doe");
  return r;
}

// This must describe the same record as sample_question(), so a change to one needs the same
// change in the other. Answers take 46 bytes each from 71, which puts the third at 71 + 92 = 163;
// votes take two bytes each from 763.
QuestionBytes sample_question_image() {
  QuestionBytes image{};
  put(image, 0, "Which editor do you use?");
  put(image, 71, "vi");
  put(image, 71 + 46, "emacs");
  put(image, 71 + 92, "nano");
  put16(image, 761, 3, 0);
  put16(image, 763, 0x02, 0x01);
  put16(image, 765, 0x2C, 0x01);  // 300
  put16(image, 767, 7, 0);
  put16(image, 793, 0x35, 0x02);
  image[795] = 1;
  image[796] = 0;
  image[797] = 1;
  put(image, 798, "Anonymous");
  put(image, 834, "Jane Doe");
  return image;
}

TEST(QuestionRecord, EncodesToTheGoldenImage) {
  const QuestionBytes encoded = encode(sample_question());
  const QuestionBytes golden = sample_question_image();
  for (std::size_t i = 0; i < golden.size(); ++i) {
    // Comparing byte by byte makes a failure name the offset, which points straight to the wrong
    // field.
    ASSERT_EQ(encoded[i], golden[i]) << "byte " << i;
  }
}

TEST(QuestionRecord, DecodesTheGoldenImage) {
  const QuestionRecord r = decode(sample_question_image());
  EXPECT_EQ(r, sample_question());
  EXPECT_STREQ(r.question.data(), "Which editor do you use?");
  EXPECT_STREQ(r.answers[1].data(), "emacs");
  EXPECT_EQ(r.votes[0], 0x0102);
  EXPECT_EQ(r.votes[1], 300);
  EXPECT_EQ(r.total_votes, 565);
  EXPECT_STREQ(r.real_author.data(), "Jane Doe");
}

// Each text has its greatest length and each vote differs, so a slot written to the wrong place is
// noticed. The votes add up to far more than 65535, which does not matter: the total is stored as
// given, not worked out from them.
TEST(QuestionRecord, FullRecordRoundTrips) {
  QuestionRecord r;
  set_text(r.question, std::string(70, 'Q'));
  for (int i = 0; i < MAX_ANSWERS; ++i) {
    set_text(r.answers[static_cast<std::size_t>(i)], std::string(45, static_cast<char>('a' + i)));
    r.votes[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(65535 - i);
  }
  r.answer_count = 15;
  r.total_votes = 65535;
  r.allow_add = 0;
  r.deleted = 1;
  r.anonymous = 1;
  set_text(r.author, std::string(35, 'A'));
  set_text(r.real_author, std::string(35, 'R'));
  // Texts of every byte value from 32 to 255 are stored unchanged.
  std::string high;
  // Values 200 to 244 make exactly 45 bytes, a full answer. They are negative where char is
  // signed, so a sign-sensitive copy or comparison would show here.
  for (int c = 200; c < 245; ++c) high += static_cast<char>(c);
  set_text(r.answers[14], high);

  const QuestionBytes bytes = encode(r);
  EXPECT_EQ(decode(bytes), r);
  EXPECT_EQ(bytes[761], 15);
  EXPECT_EQ(bytes[762], 0);
  EXPECT_EQ(bytes[763 + 28], 0xF1);  // the last vote, 65535 - 14 = 0xFFF1
  EXPECT_EQ(bytes[763 + 29], 0xFF);
  EXPECT_EQ(bytes[70], 0);  // question text NUL
  EXPECT_EQ(bytes[69], 'Q');
  EXPECT_EQ(bytes[869], 0);  // real_author NUL
  EXPECT_EQ(bytes[868], 'R');
}

TEST(QuestionRecord, EncodeZeroFillsWhatTheFormatLeavesUndefined) {
  QuestionRecord r = sample_question();
  r.anonymous = 0;
  set_text(r.author, "Jane Doe");
  // Junk that may sit in memory: after a text's NUL, in unused answer and vote
  // slots, and in real_author of a named question.
  std::memset(r.question.data() + 30, 'x', 40);
  // The sample has three answers, so slots 5 and 14 are out of use and must be written as zeros
  // whatever they hold.
  std::memset(r.answers[5].data(), 'y', 45);
  r.votes[5] = 99;
  r.votes[14] = 0xFFFF;
  const QuestionBytes bytes = encode(r);

  QuestionBytes golden = sample_question_image();
  golden[797] = 0;
  // 72 bytes cover both name fields, 36 each. Only author is put back: real_author still holds a
  // name in the record, but it is not written when anonymous is 0.
  std::memset(golden.data() + 798, 0, 72);
  put(golden, 798, "Jane Doe");
  for (std::size_t i = 0; i < golden.size(); ++i) {
    ASSERT_EQ(bytes[i], golden[i]) << "byte " << i;
  }
}

TEST(QuestionRecord, EncodeCutsATextThatFillsItsArray) {
  QuestionRecord r = sample_question();
  // The array has 71 bytes. The encoder must keep 70 of them and force the last to NUL, or the
  // text would run on into the first answer at offset 71.
  r.question.fill('Z');  // no NUL at all
  r.author.fill('N');
  const QuestionBytes bytes = encode(r);
  for (std::size_t i = 0; i < 70; ++i) ASSERT_EQ(bytes[i], 'Z') << i;
  EXPECT_EQ(bytes[70], 0);
  EXPECT_EQ(bytes[71], 'v');  // the first answer is untouched
  EXPECT_EQ(bytes[798 + 34], 'N');
  EXPECT_EQ(bytes[798 + 35], 0);
  EXPECT_EQ(bytes[834], 'J');
}

// One stored count in three readings: the signed value as decoded, the bound for indexing (held
// between 0 and 15), and whether another answer is refused. For example 0x58 0x02 is 0x0258 = 600,
// which bounds to 15 and counts as full.
struct CountCase {
  std::uint8_t low, high;  // answer_count as stored
  std::int16_t stored;
  int safe;
  bool full;
};

TEST(QuestionRecord, AnyStoredAnswerCountGivesASafeBound) {
  const CountCase cases[] = {
      {0x00, 0x00, 0, 0, false},         {0x01, 0x00, 1, 1, false},
      {0x0E, 0x00, 14, 14, false},       {0x0F, 0x00, 15, 15, true},
      {0x10, 0x00, 16, 15, true},        {0xFF, 0xFF, -1, 0, false},
      {0x58, 0x02, 600, 15, true},       {0x00, 0x80, INT16_MIN, 0, false},
      {0xFF, 0x7F, INT16_MAX, 15, true},
  };
  for (const auto& c : cases) {
    QuestionBytes image = sample_question_image();
    put16(image, 761, c.low, c.high);
    const QuestionRecord r = decode(image);
    EXPECT_EQ(r.answer_count, c.stored) << c.stored;
    EXPECT_EQ(r.safe_answer_count(), c.safe) << c.stored;
    EXPECT_EQ(r.answers_full(), c.full) << c.stored;
    // Every slot the bound allows can be read and holds a terminated text.
    for (int i = 0; i < r.safe_answer_count(); ++i) {
      EXPECT_LE(std::strlen(r.answers[static_cast<std::size_t>(i)].data()), 45u);
    }
    // The stored count is written back as it was read.
    const QuestionBytes again = encode(r);
    // Only the bound is corrected, never the field: a count of 16 is used as 15 but goes back to
    // the file as 16.
    EXPECT_EQ(again[761], c.low);
    EXPECT_EQ(again[762], c.high);
  }
}

TEST(QuestionRecord, TextsWithoutNulAreCutInsideTheirArrays) {
  for (const std::uint8_t fill : {std::uint8_t{'A'}, std::uint8_t{0xFF}}) {
    QuestionBytes image;
    image.fill(fill);
    // A count of 15 brings all answer slots into use. With the fill left in place, 0xFF would give
    // -1 and no answer would be read.
    put16(image, 761, 15, 0);
    const QuestionRecord r = decode(image);
    EXPECT_EQ(text_of(r.question).size(), 70u);
    EXPECT_EQ(std::strlen(r.question.data()), 70u);
    for (const auto& answer : r.answers) EXPECT_EQ(std::strlen(answer.data()), 45u);
    EXPECT_EQ(std::strlen(r.author.data()), 35u);
    // real_author is read here because the fill also makes the anonymous byte non-zero.
    EXPECT_EQ(std::strlen(r.real_author.data()), 35u);
    // The cast is needed where char is signed: 0xFF would otherwise compare as -1 with 255.
    EXPECT_EQ(static_cast<std::uint8_t>(r.question[0]), fill);
  }
  QuestionBytes ff;
  ff.fill(0xFF);
  const QuestionRecord r = decode(ff);
  EXPECT_EQ(r.answer_count, -1);
  EXPECT_EQ(r.safe_answer_count(), 0);
  EXPECT_EQ(text_of(r.answers[0]), "");
  EXPECT_EQ(r.total_votes, 65535);
  EXPECT_EQ(r.votes[0], 0);  // no slot is in use, none is read
  // A flag is kept as the byte that was read, not reduced to 0 or 1.
  EXPECT_EQ(r.deleted, 0xFF);
}

TEST(QuestionRecord, DecodeIgnoresWhatTheFormatLeavesUndefined) {
  QuestionBytes image = sample_question_image();
  image[797] = 0;  // a named question: real_author is not defined
  put(image, 71 + 5 * 46, "left over");
  put16(image, 763 + 2 * 5, 9, 9);
  // The question has 24 characters, so its NUL at offset 24 stays and the junk starts right behind
  // it.
  put(image, 0 + 25, "junk after the NUL");
  const QuestionRecord r = decode(image);
  EXPECT_EQ(text_of(r.real_author), "");
  EXPECT_EQ(text_of(r.answers[5]), "");
  EXPECT_EQ(r.votes[5], 0);
  EXPECT_EQ(text_of(r.question), "Which editor do you use?");
  // The tail has to be cleared, not just ignored, because records are compared as whole arrays.
  for (std::size_t i = 24; i < r.question.size(); ++i) EXPECT_EQ(r.question[i], '\0') << i;
}

TEST(QuestionRecord, AnyImageDecodesToARecordThatEncodesBackToItself) {
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    // Unsigned arithmetic wraps by definition, so the fixed seed gives the same images on every
    // machine and a failing round can be repeated. The top byte is taken because the low bits of
    // such a generator repeat after short periods.
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(seed >> 24);
  };
  for (int round = 0; round < 200; ++round) {
    QuestionBytes image;
    for (auto& b : image) b = next();
    // Some rounds with a count in range, so that the answer slots are exercised.
    if (round % 2 == 0) put16(image, 761, static_cast<std::uint8_t>(round % 17), 0);
    const QuestionRecord r = decode(image);
    ASSERT_LE(text_of(r.question).size(), 70u);
    for (const auto& answer : r.answers) ASSERT_LE(text_of(answer).size(), 45u);
    ASSERT_LE(text_of(r.author).size(), 35u);
    ASSERT_LE(text_of(r.real_author).size(), 35u);
    // The comparison is between records, not images: junk in the random image is dropped by the
    // first decode and cannot come back.
    ASSERT_EQ(decode(encode(r)), r) << "round " << round;
    // Counts, votes and flags come back byte for byte.
    const QuestionBytes again = encode(r);
    // These are the bytes of the answer count, the total and the three flags. The single vote
    // slots are left out, since those beyond the count are read as 0.
    for (const std::size_t at : {761u, 762u, 793u, 794u, 795u, 796u, 797u}) {
      ASSERT_EQ(again[at], image[at]) << "round " << round << " byte " << at;
    }
  }
}

// The new answer goes to the slot given by the bounded count, and the count becomes that slot plus
// one: 3 gives slot 3 and count 4, while -1 gives slot 0 and count 1. From 15 upwards the record
// must stay exactly as it was.
TEST(QuestionRecord, OwnAnswersAreAppendedOnlyBelowTheLimit) {
  struct Case {
    std::int16_t stored;
    std::optional<int> index;  // where the new answer lands
    std::int16_t after;
  };
  const Case cases[] = {
      {0, 0, 1},    {-1, 0, 1},   {3, 3, 4},      {14, 14, 15},
      {15, {}, 15}, {16, {}, 16}, {600, {}, 600}, {INT16_MIN, 0, 1},
  };
  for (const auto& c : cases) {
    QuestionRecord r = sample_question();
    r.answer_count = c.stored;
    if (c.index) r.votes[static_cast<std::size_t>(*c.index)] = 77;  // stale slot
    const QuestionRecord before = r;
    EXPECT_EQ(append_answer(r, std::string(60, 'o')), c.index) << c.stored;
    EXPECT_EQ(r.answer_count, c.after) << c.stored;
    if (c.index) {
      const auto slot = static_cast<std::size_t>(*c.index);
      EXPECT_EQ(text_of(r.answers[slot]), std::string(45, 'o'));
      // The stale 77 must not be credited to the new answer. Appending counts no vote either, so
      // the total stays the same until add_vote is called.
      EXPECT_EQ(r.votes[slot], 0);
      EXPECT_EQ(r.total_votes, before.total_votes);
    } else {
      EXPECT_EQ(r, before);
    }
  }
}

TEST(QuestionRecord, VotesAreAddedOnlyToAnswersInUse) {
  QuestionRecord r = sample_question();  // 3 answers
  ASSERT_TRUE(add_vote(r, 2));
  EXPECT_EQ(r.votes[2], 8);
  EXPECT_EQ(r.total_votes, 566);
  const QuestionRecord before = r;
  for (const int answer : {-1, 3, 14, 15, 1000}) EXPECT_FALSE(add_vote(r, answer)) << answer;
  r.answer_count = -1;
  EXPECT_FALSE(add_vote(r, 0));
  // With 600 stored, slot 14 is the last that exists, so it takes a vote and 15 is refused.
  r.answer_count = 600;
  EXPECT_TRUE(add_vote(r, 14));
  EXPECT_FALSE(add_vote(r, 15));
  EXPECT_EQ(r.votes[14], 1);
  // Undoing the one vote that was accepted and comparing the whole record shows that the refused
  // calls changed nothing and that the accepted one touched only its slot and the total.
  r.answer_count = before.answer_count;
  r.votes[14] = 0;
  r.total_votes = before.total_votes;
  EXPECT_EQ(r, before);
}

TEST(QuestionRecord, VotesThatDisagreeWithTheTotalAreKeptAsRead) {
  QuestionBytes image = sample_question_image();
  put16(image, 763, 0xF4, 0x01);  // 500 votes
  put16(image, 793, 3, 0);        // but a total of 3
  QuestionRecord r = decode(image);
  EXPECT_EQ(r.votes[0], 500);
  EXPECT_EQ(r.total_votes, 3);
  // 500 * 100 / 3 is 16666.67, cut to 16666. The raw figure is not limited to 100.
  EXPECT_EQ(vote_percent(r.votes[0], r.total_votes), 16666u);

  put16(image, 793, 0, 0);  // votes with a total of 0
  r = decode(image);
  EXPECT_EQ(r.total_votes, 0);
  // A total of 0 gives 0 percent instead of a division by zero.
  EXPECT_EQ(vote_percent(r.votes[0], r.total_votes), 0u);
}

TEST(VotePercent, TruncatesWithoutOverflow) {
  struct Case {
    std::uint16_t votes, total;
    unsigned percent;
  };
  // 65535 * 100 = 6553500 does not fit in 16 bits, so the product needs a wider type. The cut
  // shows at the bottom of the range: 655 * 100 = 65500 is below 65535 and gives 0, while 656 *
  // 100 = 65600 gives 1.
  const Case cases[] = {
      {1, 3, 33},    {2, 3, 66},      {3, 3, 100},         {700, 1000, 70},
      {0, 5, 0},     {5, 0, 0},       {65535, 65535, 100}, {65535, 1, 6553500},
      {1, 65535, 0}, {655, 65535, 0}, {656, 65535, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vote_percent(c.votes, c.total), c.percent) << c.votes << "/" << c.total;
    // As shown: the same, but never more than 100.
    EXPECT_EQ(shown_percent(c.votes, c.total), c.percent > 100 ? 100u : c.percent)
        << c.votes << "/" << c.total;
  }
}

// One flag byte per question follows the 36-byte name, so question q is at 36 + q. The flags
// chosen are the first, one in the middle and the last, at 36 + 699 = 735.
UserBytes sample_user_image() {
  UserBytes image{};
  put(image, 0, "Sam Smith");
  image[36 + 0] = 1;
  image[36 + 350] = 1;
  image[36 + 699] = 1;
  return image;
}

TEST(UserRecord, EncodesToAndDecodesFromTheGoldenImage) {
  UserRecord r;
  set_text(r.name, "Sam Smith");
  ASSERT_TRUE(r.set_voted(0));
  ASSERT_TRUE(r.set_voted(350));
  ASSERT_TRUE(r.set_voted(699));
  const UserBytes golden = sample_user_image();
  const UserBytes encoded = encode(r);
  for (std::size_t i = 0; i < golden.size(); ++i) {
    ASSERT_EQ(encoded[i], golden[i]) << "byte " << i;
  }
  EXPECT_EQ(decode(golden), r);
}

TEST(UserRecord, RoundTripsAndKeepsNonZeroFlagsAsRead) {
  UserBytes image = sample_user_image();
  image[36 + 10] = 7;                       // not written by the system, but still "voted"
  // The name ends with its NUL at offset 9, and the junk fills 10 to 35, the rest of the field. A
  // reader that missed the first NUL would run on towards the flags.
  std::memset(image.data() + 10, 'j', 26);  // junk after the name's NUL, no second NUL
  const UserRecord r = decode(image);
  EXPECT_EQ(text_of(r.name), "Sam Smith");
  EXPECT_TRUE(r.has_voted(10));
  EXPECT_EQ(r.voted[10], 7);
  EXPECT_EQ(decode(encode(r)), r);
  // The junk after the NUL is not written back.
  const UserBytes again = encode(r);
  for (std::size_t i = 9; i < 36; ++i) EXPECT_EQ(again[i], 0) << i;
}

TEST(UserRecord, NameWithoutNulIsCut) {
  UserBytes image{};
  // All 36 bytes of the field are used, so the last one is given up for the NUL.
  std::memset(image.data(), 'N', 36);
  const UserRecord r = decode(image);
  EXPECT_EQ(std::strlen(r.name.data()), 35u);
}

// The question number is a long and is checked before it is used as an index, so even LONG_MIN is
// refused. The comparison with a new record shows that no refused call wrote anything.
TEST(UserRecord, VotedFlagsOutsideTheFileLimitAreNeverTouched) {
  UserRecord r;
  for (const long q : {-1L, 700L, 701L, 100000L, LONG_MIN}) {
    EXPECT_FALSE(r.has_voted(q)) << q;
    EXPECT_FALSE(r.set_voted(q)) << q;
  }
  EXPECT_EQ(r, UserRecord{});
  EXPECT_FALSE(r.has_voted(699));
  EXPECT_TRUE(r.set_voted(699));
  EXPECT_TRUE(r.has_voted(699));
  // Setting 699 must leave its neighbour alone.
  EXPECT_FALSE(r.has_voted(698));
}

TEST(FixedText, SetTextCutsAndTerminates) {
  NameText name;
  // The filler makes any byte that set_text leaves uncleared visible; clearing the tail is what
  // lets equal texts compare equal as arrays.
  name.fill('#');
  set_text(name, "Bob");
  EXPECT_EQ(text_of(name), "Bob");
  for (std::size_t i = 3; i < name.size(); ++i) EXPECT_EQ(name[i], '\0') << i;
  set_text(name, std::string(50, 'L'));
  EXPECT_EQ(text_of(name).size(), 35u);
  EXPECT_EQ(name[35], '\0');
  set_text(name, "");
  EXPECT_EQ(text_of(name), "");
}

// A scan compares names in the images as read: as decode reads the field (up to
// its NUL, at most 35 bytes), never further.
TEST(UserRecord, ANameIsFoundInTheImageAsDecodeReadsIt) {
  struct Field {
    const char* what;
    std::string bytes;  // the name field's first bytes; the rest of the image is 'z'
  };
  // The lengths are given explicitly because a string built from a plain literal would stop at the
  // first NUL.
  const Field fields[] = {
      {"Bob", std::string("Bob\0", 4)},
      {"Bob and more after its NUL", std::string("Bob\0Smith", 9)},
      {"empty", std::string("\0", 1)},
      {"35 bytes and a NUL", std::string(35, 'L') + std::string("\0", 1)},
      {"no NUL in the field", std::string(36, 'L')},
      {"Bobby", std::string("Bobby\0", 6)},
  };
  // The last name carries a NUL inside its length and so matches no field, as decoded text never
  // contains one. The name of 35 letters matches both the field with a NUL and the one without,
  // which is cut to 35.
  const std::string names[] = {"Bob", "", "Bobby", "Bo", std::string(35, 'L'), std::string(34, 'L'),
                               std::string("Bob\0", 4)};
  for (const Field& f : fields) {
    UserBytes image{};
    image.fill('z');
    put(image, 0, f.bytes);
    for (const std::string& name : names) {
      EXPECT_EQ(holds_user_name(image, name), text_of(decode(image).name) == name)
          << f.what << " / \"" << name << "\"";
      EXPECT_EQ(user_name_in(image), text_of(decode(image).name)) << f.what;
    }
  }
  // The loop takes its expected values from decode; these fixed answers do not. A shorter or
  // longer name that shares its beginning with the field must not match.
  UserBytes bob{};
  put(bob, 0, std::string("Bob\0", 4));
  EXPECT_TRUE(holds_user_name(bob, "Bob"));
  EXPECT_FALSE(holds_user_name(bob, "Bo"));
  EXPECT_FALSE(holds_user_name(bob, "Bobb"));
}

}  // namespace
}  // namespace plebix
