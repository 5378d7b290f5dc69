// The door's command line as a host or a sysop's batch file may give it: the
// arguments are the input split at NUL bytes. Both the pure parser and the kit's
// door_parse_command_line, which copies the values into the control record's
// fixed fields, are run.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "door/text/command_line.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Ended {
  int code;
};

template <std::size_t N>
bool terminated(const char (&field)[N]) {
  return std::memchr(field, '\0', N) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // -HELP and a missing argument print to standard output: not to the fuzzer's.
  const int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) ::dup2(null, STDOUT_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plebix;
  std::vector<std::string> args;
  std::string current;
  for (std::size_t i = 0; i < size && args.size() < 64; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (args.size() < 64) args.push_back(current);

  const text::CommandLine parsed = text::parse_command_line(args);
  if (parsed.config_name) PLEBIX_FUZZ_CHECK(parsed.config_name->size() <= text::k_option_config_name_width);
  if (parsed.drop_file) PLEBIX_FUZZ_CHECK(parsed.drop_file->size() <= text::k_option_drop_file_width);
  if (parsed.user_name) PLEBIX_FUZZ_CHECK(parsed.user_name->size() <= text::k_option_user_name_width);
  if (parsed.location) PLEBIX_FUZZ_CHECK(parsed.location->size() <= text::k_option_location_width);
  if (parsed.bbs_name) PLEBIX_FUZZ_CHECK(parsed.bbs_name->size() <= text::k_option_bbs_name_width);

  // The kit's own reading, in a fresh kit whose end throws instead of exiting.
  kit::ScopedKit scoped;
  scoped->terminate = [](int code) { throw Ended{code}; };
  std::vector<char*> argv{const_cast<char*>("plebix")};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  try {
    kit::door_parse_command_line(static_cast<int>(argv.size()) - 1, argv.data());
  } catch (const Ended& e) {
    PLEBIX_FUZZ_CHECK(e.code == 1);
    PLEBIX_FUZZ_CHECK(parsed.outcome != text::CommandLineOutcome::Ok);
    return 0;
  }
  PLEBIX_FUZZ_CHECK(parsed.outcome == text::CommandLineOutcome::Ok);
  const kit::DoorControl& c = scoped->control;
  PLEBIX_FUZZ_CHECK(terminated(c.user_name));
  PLEBIX_FUZZ_CHECK(terminated(c.drop_file_path));
  PLEBIX_FUZZ_CHECK(terminated(c.location));
  PLEBIX_FUZZ_CHECK(terminated(c.system_name));
  return 0;
}
