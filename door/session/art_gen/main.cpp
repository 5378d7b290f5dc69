// Writes the bytes of the door's art screens as C++ constants, for the build:
//
//   plebix_art_gen OUTPUT
//
// The painter's search for the fewest bytes takes a good part of a millisecond
// a screen; run here once, it costs a session's start nothing.
#include <cstdio>
#include <string>

#include "door/session/art.h"

namespace {

bool write_constant(std::FILE* out, const char* name, const std::string& bytes) {
  if (std::fprintf(out, "inline constexpr char %s[] = {", name) < 0) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0 && std::fputs("\n   ", out) < 0) return false;
    if (std::fprintf(out, " '\\x%02x',", static_cast<unsigned char>(bytes[i])) < 0) return false;
  }
  return std::fputs(" '\\0'};\n", out) >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: plebix_art_gen OUTPUT\n", stderr);
    return 1;
  }
  const std::string path = argv[1];
  const std::string temporary = path + ".new";
  std::FILE* out = std::fopen(temporary.c_str(), "w");
  if (out == nullptr) {
    std::perror(temporary.c_str());
    return 1;
  }
  bool ok = std::fputs("// Made by plebix_art_gen from door/session/art.cpp: do not edit.\n#pragma once\n", out) >= 0;
  ok = ok && write_constant(out, "k_menu_screen", plebix::art::paint_menu_screen());
  ok = ok && write_constant(out, "k_info_screen_first", plebix::art::paint_info_screen_first());
  ok = ok && write_constant(out, "k_info_screen_second", plebix::art::paint_info_screen_second());
  ok = ok && write_constant(out, "k_chat_frame", plebix::art::paint_chat_frame());
  ok = (std::fclose(out) == 0) && ok;
  if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::perror(path.c_str());
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
