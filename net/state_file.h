// plbnet's own files in the door directory, as text. Pure: values in, bytes out
// and back.
//
// The state file (PLBNET.DAT) holds what plbnet knows of the network: every
// question with its answer texts in arrival order, each other board's latest
// state, this board's own sequence and last sent state, the MSGID serial to use
// next and how far the area has been read. The link file (PLBNET.REC) holds
// which record shows which question and how many of each answer's votes plbnet
// put into it, and, while records change, the journal of those changes. The link
// file is written only while the question file is held, the state file never.
//
// Both are lines of a keyword and its value, with a version line first and an
// "end" line last, so that a file cut short is known as such.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/merge.h"

namespace plebix::net {

struct NetState {
  std::uint32_t next_serial = 0;
  std::string area;             // the message base that `area_mark` belongs to
  std::uint64_t area_mark = 0;  // the highest message number read from it
  // Share New: local questions from this record number on are shared; set at
  // the first run.
  std::optional<std::uint32_t> share_from;
  std::map<std::string, NetQuestion> questions;  // by id
  bool operator==(const NetState&) const = default;
};

struct LinkState {
  std::vector<Link> links;
  std::vector<PendingChange> pending;  // a change of records in progress
  bool operator==(const LinkState&) const = default;
};

[[nodiscard]] std::string encode_state(const NetState& state);
// nullopt with `error` set when the bytes are no state file of this version.
[[nodiscard]] std::optional<NetState> decode_state(std::string_view bytes, std::string& error);

[[nodiscard]] std::string encode_links(const LinkState& links);
[[nodiscard]] std::optional<LinkState> decode_links(std::string_view bytes, std::string& error);

}  // namespace plebix::net
