// FTN addresses: zone:net/node[.point][@domain], each part a 16-bit number.
// Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plebix::net {

struct Address {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
  std::string domain;  // empty when none was given

  // Zone, net, node and point; the domain does not tell two boards apart.
  [[nodiscard]] bool same_board(const Address& other) const {
    return zone == other.zone && net == other.net && node == other.node && point == other.point;
  }
};

// "2:999/1", "2:999/1.3", "2:999/1@testnet", "2:999/1.0@testnet". Blanks around
// it are not allowed; a domain is 1 to 20 letters, digits, '-', '_' or '.'.
[[nodiscard]] std::optional<Address> parse_address(std::string_view text);

// "2:999/1" or "2:999/1.3" (a point of 0 left out), without the domain: the
// form of MSGID lines and of the keys plbnet keeps.
[[nodiscard]] std::string key_of(const Address& address);

// The 4D form with "@domain" when there is one.
[[nodiscard]] std::string full_form(const Address& address);

}  // namespace plebix::net
