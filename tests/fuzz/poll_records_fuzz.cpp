// The poll files as another node, a crash or a damaged disk may leave them: the
// input is both the question file and the user file. Every record must decode
// to something safe to use, and the door's own steps over the files (the
// question list, finding the caller, storing a vote) must stay inside them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "door/kit/clock.h"
#include "door/polls/operations.h"
#include "door/polls/poll_store.h"
#include "door/polls/question_list.h"
#include "door/polls/record_io.h"
#include "door/polls/records.h"
#include "door/polls/shared_file.h"
#include "door/polls/user_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace plebix;

// A clock that never waits: nothing else holds the files here.
class NoWaitClock final : public kit::Clock {
 public:
  kit::TimePoint now() const override { return {}; }
  void sleep_for(kit::Ms) override {}
};

template <std::size_t N>
bool terminated(const std::array<char, N>& field) {
  return std::memchr(field.data(), '\0', N) != nullptr;
}

void check_question(const QuestionRecord& q) {
  PLEBIX_FUZZ_CHECK(q.safe_answer_count() >= 0 && q.safe_answer_count() <= MAX_ANSWERS);
  PLEBIX_FUZZ_CHECK(terminated(q.question) && terminated(q.author) && terminated(q.real_author));
  for (const auto& a : q.answers) PLEBIX_FUZZ_CHECK(terminated(a));
  PLEBIX_FUZZ_CHECK(decode(encode(q)) == q);
  for (int i = 0; i < q.safe_answer_count(); ++i) {
    (void)vote_percent(q.votes[static_cast<std::size_t>(i)], q.total_votes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::work_in_private_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Record by record, the last one padded with zeros.
  for (std::size_t at = 0; at < size; at += QuestionRecord::k_size) {
    QuestionBytes bytes{};
    std::memcpy(bytes.data(), data + at, std::min(bytes.size(), size - at));
    check_question(decode(bytes));
  }
  UserRecord voter{};
  for (std::size_t at = 0; at < size; at += UserRecord::k_size) {
    UserBytes bytes{};
    std::memcpy(bytes.data(), data + at, std::min(bytes.size(), size - at));
    const UserRecord u = decode(bytes);
    PLEBIX_FUZZ_CHECK(terminated(u.name));
    PLEBIX_FUZZ_CHECK(decode(encode(u)) == u);
    if (at == 0) voter = u;
  }

  // The same bytes as both poll files, through the door's own steps.
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  if (!fuzz::write_whole_file("PLB31.QST", image) || !fuzz::write_whole_file("PLB31.USR", image)) {
    return 0;
  }
  NoWaitClock clock;
  {
    auto questions = open_shared_file_with("PLB31.QST", "r+b", {}, clock);
    PLEBIX_FUZZ_CHECK(questions);
    const std::size_t count = question_record_count(*questions);
    for (const int mode : {LIST_VOTED, LIST_UNVOTED, LIST_ALL}) {
      for (const bool sysop : {false, true}) {
        const auto list = build_question_list(*questions, mode, voter, sysop);
        PLEBIX_FUZZ_CHECK(list.size() <= count && list.size() <= static_cast<std::size_t>(MAX_QUESTIONS));
        for (const auto& entry : list) {
          PLEBIX_FUZZ_CHECK(entry.record_number >= 0 &&
                            static_cast<std::size_t>(entry.record_number) < count);
          PLEBIX_FUZZ_CHECK(terminated(entry.question) && terminated(entry.author));
        }
      }
    }
    const int choice = size > 0 ? data[0] % 17 - 1 : 0;
    const StoreResult r = store_vote_in(*questions, 0, choice, size > 1 && data[1] & 1 ? "mine" : "");
    if (r.status == StoreStatus::Stored) check_question(r.record);
  }
  {
    auto users = open_shared_file_with("PLB31.USR", "a+b", {}, clock);
    PLEBIX_FUZZ_CHECK(users);
    const UserSlot slot = find_or_append_user(*users, "Fuzz Caller");
    if (slot.ok()) PLEBIX_FUZZ_CHECK(slot.index >= 0 && slot.index < MAX_USERS);
  }
  {
    // The caller's vote over both files: user record 0, whatever name it holds.
    auto questions = open_shared_file_with("PLB31.QST", "r+b", {}, clock);
    auto users = open_shared_file_with("PLB31.USR", "r+b", {}, clock);
    PLEBIX_FUZZ_CHECK(questions && users);
    UserRecord caller = voter;
    const int number = size > 2 ? data[2] % 4 : 0;
    const StoreResult r = store_caller_vote_in(*questions, *users, 0, caller, number, 0, "");
    if (r.status == StoreStatus::Stored) {
      PLEBIX_FUZZ_CHECK(caller.has_voted(number));
      check_question(r.record);
    }
  }
  return 0;
}
