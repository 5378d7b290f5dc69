// A poll file's journal as a crash, a damaged disk or another program may leave
// it, and the file it is judged against. The entry's reader must stay inside the
// bytes and read back only what encodes to them; the repair must write nothing
// but a torn write's new bytes at its place, and only then.
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/kit/clock.h"
#include "door/polls/shared_file.h"
#include "door/polls/write_journal.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace plebix;

class NoWaitClock final : public kit::Clock {
 public:
  kit::TimePoint now() const override { return {}; }
  void sleep_for(kit::Ms) override {}
};

std::string read_whole(const char* name) {
  std::string out;
  if (FILE* f = std::fopen(name, "rb")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::work_in_private_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);

  // The journal's bytes as they are: an entry read from them encodes to them.
  if (const auto entry = decode_journal(input)) {
    const auto again = encode_journal(*entry);
    PLEBIX_FUZZ_CHECK(again.size() <= size && std::equal(again.begin(), again.end(), data));
    PLEBIX_FUZZ_CHECK(entry->before.size() <= entry->after.size());
    PLEBIX_FUZZ_CHECK(entry->after.size() <= k_journal_max_write);
  }

  // An entry made from the input and the file's own identity, over a file whose
  // bytes are the input too: the repair's judgement on real files.
  if (size < 4) return 0;
  const std::size_t offset = (data[0] | (data[1] << 8)) % 3000;
  const std::size_t after_size = 1 + data[2] % k_journal_max_write;
  const std::size_t before_size = data[3] % (after_size + 1);
  const auto rest = input.subspan(4);
  const std::string_view file_bytes(reinterpret_cast<const char*>(rest.data()), rest.size() / 2);
  const auto images = rest.subspan(rest.size() / 2);
  JournalEntry entry;
  entry.offset = offset;
  for (std::size_t i = 0; i < before_size; ++i) {
    entry.before.push_back(images.empty() ? 0 : images[i % images.size()]);
  }
  for (std::size_t i = 0; i < after_size; ++i) {
    entry.after.push_back(images.empty() ? 1 : static_cast<std::uint8_t>(images[(i * 7) % images.size()] ^ (i & 1)));
  }
  (void)write_spans_blocks(entry.offset, entry.before, entry.after);
  if (!fuzz::write_whole_file("PLB31.QST", file_bytes)) return 0;
  struct stat st {};
  if (::stat("PLB31.QST", &st) != 0) return 0;
  entry.device = static_cast<std::uint64_t>(st.st_dev);
  entry.inode = static_cast<std::uint64_t>(st.st_ino);
  const auto journal = encode_journal(entry);
  if (!fuzz::write_whole_file("PLB31.QST.JNL",
                              std::string_view(reinterpret_cast<const char*>(journal.data()), journal.size()))) {
    return 0;
  }
  std::vector<std::uint8_t> present;
  for (std::size_t i = offset; i < file_bytes.size() && i < offset + after_size; ++i) {
    present.push_back(static_cast<std::uint8_t>(file_bytes[i]));
  }
  const JournalVerdict verdict = judge_journal(entry, present);
  NoWaitClock clock;
  const RepairResult result = repair_torn_write_of("PLB31.QST", {}, clock);
  const std::string after = read_whole("PLB31.QST");
  if (verdict == JournalVerdict::Torn) {
    PLEBIX_FUZZ_CHECK(result == RepairResult::Completed);
    PLEBIX_FUZZ_CHECK(after.size() == std::max(file_bytes.size(), offset + after_size));
    PLEBIX_FUZZ_CHECK(std::equal(entry.after.begin(), entry.after.end(),
                                 reinterpret_cast<const std::uint8_t*>(after.data()) + offset));
    PLEBIX_FUZZ_CHECK(after.compare(0, std::min(offset, file_bytes.size()), file_bytes, 0,
                                    std::min(offset, file_bytes.size())) == 0);
    const std::size_t end = offset + after_size;
    if (file_bytes.size() > end) {
      PLEBIX_FUZZ_CHECK(after.compare(end, std::string::npos, file_bytes, end) == 0);
    }
  } else {
    PLEBIX_FUZZ_CHECK(result == RepairResult::Nothing);
    PLEBIX_FUZZ_CHECK(after == file_bytes);
  }
  return 0;
}
