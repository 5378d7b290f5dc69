// A message from the network as plbnet reads it: whatever another board, a
// tosser or a person puts into the echo. The first byte picks how the rest
// arrives (a message's text with kludges in it, or a JAM base's text with its
// kludges in subfields, or a stored *.msg file); every state read must be fit
// for a record and a screen, and it must survive the merge into a question and
// the record that shows it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/polls/records.h"
#include "net/jam_base.h"
#include "net/merge.h"
#include "net/poll_message.h"
#include "net/stored_message.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace plebix;
using namespace plebix::net;

bool clean(std::string_view text, std::size_t width) {
  if (text.size() > width) return false;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

void check_state(const ReadResult& r) {
  if (r.kind != ReadResult::Kind::State) {
    if (r.kind == ReadResult::Kind::Malformed) PLEBIX_FUZZ_CHECK(!r.error.empty());
    return;
  }
  const BoardState& s = r.state;
  PLEBIX_FUZZ_CHECK(clean(s.question, k_question_text_length));
  PLEBIX_FUZZ_CHECK(clean(s.author, k_name_length));
  PLEBIX_FUZZ_CHECK(s.answers.size() <= k_max_message_answers);
  PLEBIX_FUZZ_CHECK(s.withdrawn || !s.answers.empty());
  PLEBIX_FUZZ_CHECK(parse_msgid(s.question_id).has_value());
  PLEBIX_FUZZ_CHECK(parse_address(s.board).has_value());
  for (const auto& a : s.answers) {
    PLEBIX_FUZZ_CHECK(!a.text.empty() && clean(a.text, k_answer_text_length));
    PLEBIX_FUZZ_CHECK(a.votes <= k_max_answer_votes);
  }
  // Into a question and the record that shows it, twice (the second changes nothing).
  NetQuestion q = question_from(s);
  (void)accept_state(q, s);
  const QuestionRecord fresh = new_record(q);
  PLEBIX_FUZZ_CHECK(fresh.safe_answer_count() == fresh.answer_count);
  const Plan plan = plan_record(q, new_link(q, 0, fresh), fresh, true);
  PLEBIX_FUZZ_CHECK(plan.record.answer_count >= 0 && plan.record.answer_count <= MAX_ANSWERS);
  PLEBIX_FUZZ_CHECK(decode(encode(plan.record)) == plan.record);
  (void)accept_state(q, s);
  PLEBIX_FUZZ_CHECK(!plan_record(q, plan.link, plan.record, true).changed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      check_state(read_message(input));
      break;
    case 1: {
      // JAM: the first line holds the subfields, as a base's header keeps them.
      const std::size_t split = input.find('\n');
      std::vector<std::string> kludges;
      if (split != std::string_view::npos) {
        if (const auto subfields = decode_jam_subfields(input.substr(0, split))) {
          for (const auto& f : *subfields) kludges.push_back(f.data);
        }
      }
      check_state(read_message(split == std::string_view::npos ? input : input.substr(split + 1), kludges));
      break;
    }
    default:
      if (const auto m = decode_stored_message(input)) check_state(read_message(m->text));
      break;
  }
  return 0;
}
