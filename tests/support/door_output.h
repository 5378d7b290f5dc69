// Reading what the door wrote: its output without escape sequences, and the
// activity log's entries without their time stamps.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace plebix::test {

// The door's output with every ESC sequence taken out. The door's lettering puts a
// colour change inside most words, so texts are matched on this.
std::string without_escapes(std::string_view raw);

// The log's lines in order, each entry's text from column 13 on (its time stamp
// cut off); the empty line and the header stay as they are.
std::vector<std::string> log_entries(std::string_view log);
std::vector<std::string> log_texts(const std::filesystem::path& log);

}  // namespace plebix::test
