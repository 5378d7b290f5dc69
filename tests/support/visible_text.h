// The text a person reads in a line's raw bytes, for tests that wait for a text
// in what a door sent.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace plebix::test {

// The text a person reads: escape sequences taken out. `offsets[i]` is where
// visible character i stands in `raw`.
struct Visible {
  std::string text;
  std::vector<std::size_t> offsets;
};

inline Visible visible_of(const std::string& raw) {
  Visible v;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\x1b') {
      if (i + 1 < raw.size() && raw[i + 1] == '[') {
        std::size_t j = i + 2;
        while (j < raw.size() && !(raw[j] >= 0x40 && raw[j] <= 0x7E)) ++j;
        i = j;
      } else {
        ++i;
      }
      continue;
    }
    v.text += raw[i];
    v.offsets.push_back(i);
  }
  return v;
}

}  // namespace plebix::test
