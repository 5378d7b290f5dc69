// Small pieces the fuzz targets share: a check that stops the run as a finding,
// and a private working directory for targets that read or write files.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace plebix::fuzz {

// A property of the parser that does not hold: libFuzzer records the input.
#define PLEBIX_FUZZ_CHECK(condition)                                                  \
  do {                                                                                \
    if (!(condition)) {                                                               \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

// Makes a fresh temporary directory the current one for the life of the process
// and removes it at a normal exit. Called once, from LLVMFuzzerInitialize.
inline void work_in_private_directory() {
  std::string templ = (std::filesystem::temp_directory_path() / "plebix-fuzz-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr || ::chdir(templ.c_str()) != 0) {
    std::perror("plebix fuzz: temporary directory");
    std::abort();
  }
  static std::string dir = templ;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
}

// Writes `bytes` as the whole file `name` in the current directory.
inline bool write_whole_file(const char* name, std::string_view bytes) {
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace plebix::fuzz
