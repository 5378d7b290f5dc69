/*
 * Parses FTN addresses from left to right and writes them back. The take helpers consume what they
 * match from the front of one view, so parse_address succeeds only when nothing of it is left at
 * the end.
 */
#include "net/address.h"

#include "door/text/characters.h"

namespace plebix::net {

namespace {

// A decimal number of 1 to 5 digits up to 65535 at the start of `text`, consumed.
std::optional<std::uint16_t> take_number(std::string_view& text) {
  std::size_t n = 0;
  std::uint32_t value = 0;
  // Six digits at most are read, so value cannot overflow, and a sixth is enough to refuse the
  // number: 123456 fails by its length, 65536 by its value.
  while (n < text.size() && n < 6 && text::is_digit(text[n])) {
    value = value * 10 + static_cast<std::uint32_t>(text[n] - '0');
    ++n;
  }
  if (n == 0 || n > 5 || value > 0xFFFF) return std::nullopt;
  text.remove_prefix(n);
  return static_cast<std::uint16_t>(value);
}

bool take(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

bool is_domain_char(char c) { return text::is_alnum(c) || c == '-' || c == '_' || c == '.'; }

}  // namespace

std::optional<Address> parse_address(std::string_view text) {
  Address a;
  const auto zone = take_number(text);
  if (!zone || !take(text, ':')) return std::nullopt;
  const auto net = take_number(text);
  if (!net || !take(text, '/')) return std::nullopt;
  const auto node = take_number(text);
  if (!node) return std::nullopt;
  a.zone = *zone;
  a.net = *net;
  a.node = *node;
  if (take(text, '.')) {
    const auto point = take_number(text);
    if (!point) return std::nullopt;
    a.point = *point;
  }
  if (take(text, '@')) {
    // The domain takes all that is left, so it has to come last; a blank or a second '@' fails the
    // character test.
    if (text.empty() || text.size() > 20) return std::nullopt;
    for (const char c : text) {
      if (!is_domain_char(c)) return std::nullopt;
    }
    a.domain = std::string(text);
    text = {};
  }
  if (!text.empty()) return std::nullopt;
  return a;
}

std::string key_of(const Address& a) {
  std::string out = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  // 2:999/1 and 2:999/1.0 give the same key.
  if (a.point != 0) out += "." + std::to_string(a.point);
  return out;
}

std::string full_form(const Address& a) {
  std::string out = key_of(a);
  if (!a.domain.empty()) out += "@" + a.domain;
  return out;
}

}  // namespace plebix::net
