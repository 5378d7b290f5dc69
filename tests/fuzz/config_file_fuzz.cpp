// The configuration file as an editor or a damaged disk may leave it, and the
// custom drop file it may name: the same bytes are both, so that the line kinds
// of CustomFileLine see the fuzzer's bytes too. A PageCommand value, and the
// bytes as one value, are taken apart into the page program's words.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "door/text/characters.h"
#include "door/text/command_words.h"
#include "door/text/config_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

void check_line(const std::string& keyword, const std::string& value) {
  PLEBIX_FUZZ_CHECK(!keyword.empty() && keyword.size() <= plebix::text::k_config_keyword_max);
  for (char c : keyword) {
    PLEBIX_FUZZ_CHECK(c != ' ' && c != '\t' && !(c >= 'a' && c <= 'z'));
  }
  for (char c : keyword + value) {
    PLEBIX_FUZZ_CHECK(c != ';' && c != '\r' && c != '\n' && c != '\0');
  }
  PLEBIX_FUZZ_CHECK(value.empty() || (value.front() != ' ' && value.front() != '\t' &&
                                      value.back() != ' ' && value.back() != '\t'));
}

// The words of a command: refused exactly when a double quote is left open; else
// no word holds a quote, and the words are the value's bytes less its quotes and
// the blanks between words.
void check_command_words(std::string_view value) {
  const auto words = plebix::text::split_command_words(value);
  const auto quotes = static_cast<std::size_t>(std::count(value.begin(), value.end(), '"'));
  PLEBIX_FUZZ_CHECK(words.has_value() == (quotes % 2 == 0));
  if (!words) return;
  std::size_t bytes = 0;
  for (const std::string& word : *words) {
    PLEBIX_FUZZ_CHECK(word.find('"') == std::string::npos);
    bytes += word.size();
  }
  PLEBIX_FUZZ_CHECK(bytes + quotes <= value.size());
}

void check_settings(const plebix::text::ConfigSettings& s) {
  if (s.page_command) check_command_words(*s.page_command);
  if (s.bbs_dir) PLEBIX_FUZZ_CHECK(s.bbs_dir->size() <= 59);
  if (s.door_dir) PLEBIX_FUZZ_CHECK(s.door_dir->size() <= 79);
  if (s.log_file_name) PLEBIX_FUZZ_CHECK(!s.log_file_name->empty() && s.log_file_name->size() <= 79);
  if (s.sysop_name) PLEBIX_FUZZ_CHECK(s.sysop_name->size() <= 39);
  if (s.system_name) PLEBIX_FUZZ_CHECK(s.system_name->size() <= 39);
  if (s.fifo_trigger_level) {
    const auto level = *s.fifo_trigger_level;
    PLEBIX_FUZZ_CHECK(level == 1 || level == 4 || level == 8 || level == 14);
  }
  if (s.custom.used) {
    PLEBIX_FUZZ_CHECK(s.custom.user_name.size() <= 35);
    PLEBIX_FUZZ_CHECK(s.custom.location.size() <= 25);
    if (s.custom.alias) PLEBIX_FUZZ_CHECK(s.custom.alias->size() <= 35);
    if (s.custom.sysop_name) PLEBIX_FUZZ_CHECK(s.custom.sysop_name->size() <= 39);
    if (s.custom.system_name) PLEBIX_FUZZ_CHECK(s.custom.system_name->size() <= 39);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  plebix::fuzz::work_in_private_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plebix::text;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!plebix::fuzz::write_whole_file("CUSTOM.DAT", bytes)) return 0;
  ConfigReadOptions options;
  options.weekday = static_cast<int>(size % 7);
  options.drop_path = ".";

  Lines from_memory;
  const ConfigSettings in_memory =
      read_config_text(bytes, options, [&](const std::string& k, const std::string& v) {
        check_line(k, v);
        from_memory.emplace_back(k, v);
      });
  check_settings(in_memory);
  check_command_words(bytes);

  // Read from the file, the same lines in the same order.
  Lines from_file;
  const ConfigReadResult on_disk = read_config_file(
      "CUSTOM.DAT", options,
      [&](const std::string& k, const std::string& v) { from_file.emplace_back(k, v); });
  PLEBIX_FUZZ_CHECK(on_disk.ok());
  PLEBIX_FUZZ_CHECK(from_file == from_memory);

  // A Windows editor's byte-order mark before the first line changes no line.
  if (!starts_with_byte_order_mark(bytes)) {
    Lines after_mark;
    (void)read_config_text(std::string(k_byte_order_mark) + std::string(bytes), options,
                           [&](const std::string& k, const std::string& v) { after_mark.emplace_back(k, v); });
    PLEBIX_FUZZ_CHECK(after_mark == from_memory);
  }
  return 0;
}
