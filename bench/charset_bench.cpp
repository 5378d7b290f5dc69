// Figures for the charset translation of UTF-8 callers (door/text/charset.*): the
// bytes of the door's full-screen art for a CP437 and a UTF-8 caller, and how fast
// the encoder and the decoder run on art, on text and on AVATAR output.
#include <chrono>
#include <cstdio>
#include <string>

#include "door/session/art.h"
#include "door/text/charset.h"

namespace {

using namespace plebix;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void bench_encoder(const char* name, const std::string& stream, bool avatar) {
  text::Utf8Encoder encoder(avatar);
  const std::string once = encoder.encode(stream);
  constexpr int k_rounds = 2000;
  std::size_t out = 0;
  const auto start = Clock::now();
  for (int i = 0; i < k_rounds; ++i) out += encoder.encode(stream).size();
  const double took = seconds_since(start);
  std::printf("%-28s %6zu bytes CP437, %6zu bytes UTF-8 (%+5.1f%%); encoder %7.1f MB/s of CP437\n", name,
              stream.size(), once.size(), 100.0 * (static_cast<double>(once.size()) / static_cast<double>(stream.size()) - 1),
              static_cast<double>(stream.size()) * k_rounds / took / 1e6);
  (void)out;
}

void bench_decoder(const char* name, const std::string& utf8) {
  constexpr int k_rounds = 2000;
  std::size_t out = 0;
  const auto start = Clock::now();
  for (int i = 0; i < k_rounds; ++i) {
    text::Utf8Decoder decoder;
    std::string bytes;
    (void)decoder.decode(std::span(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()), bytes);
    out += bytes.size();
  }
  const double took = seconds_since(start);
  std::printf("%-28s decoder %7.1f MB/s of UTF-8 (%zu bytes in, %zu out)\n", name,
              static_cast<double>(utf8.size()) * k_rounds / took / 1e6, utf8.size(),
              out / static_cast<std::size_t>(k_rounds));
}

}  // namespace

int main() {
  const std::string menu = art::menu_screen();
  bench_encoder("main menu art", menu, false);
  bench_encoder("information screens", std::string(art::info_screen_first()) + art::info_screen_second(), false);
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Which caf\x82 has the best cr\x8ame br\x81l\x82" "e in town?\r\n";
  bench_encoder("text with accented letters", text, false);
  std::string avatar;
  for (int i = 0; i < 40; ++i) avatar += "\x16\x01\x0f\x19\xc4\x4e\x16\x08\x05\x0a\x16\x01\x07" "Caf\x82\r\n";
  bench_encoder("AVATAR commands and repeats", avatar, true);
  bench_decoder("typed text", text::Utf8Encoder().encode(text));
  bench_decoder("main menu art", text::Utf8Encoder().encode(menu));
  return 0;
}
