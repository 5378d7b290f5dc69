// Sample drop files (tests/data/dropfiles) and what each must give, with the
// helpers that make variants of them: lines replaced, cut, other line ends, and
// EXITINFO.BBS records built from the layout.
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "door/text/drop_files/drop_file.h"
#include "tests/support/session_fixture.h"

namespace plebix::text {

// Readable failures for table comparisons.
inline void PrintTo(const DropFileInfo& i, std::ostream* os) {
  // Prints "-" for a value that is not set, so that an unset port and port 0 look different in a
  // failure message.
  auto opt = [](const auto& v) { return v ? std::to_string(*v) : std::string("-"); };
  *os << "{user '" << i.user_name << "' alias '" << i.alias << "' location '" << i.location
      << "' sysop '" << i.sysop_name << "' system '" << i.system_name << "' security "
      << opt(i.security_level) << " minutes " << opt(i.time_left_minutes) << " seconds "
      << opt(i.time_left_seconds) << " ansi " << i.ansi << " avatar " << i.avatar << " rip "
      << i.rip << " local " << i.local << " node " << opt(i.node) << " port " << opt(i.port)
      << " bps " << opt(i.bps) << " rows " << opt(i.screen_length) << " comm " << opt(i.comm_type)
      << "/" << i.comm_handle << " pausing " << i.page_pausing << "}";
}

}  // namespace plebix::text

namespace plebix::test {

using text::DropFileFormat;
using text::DropFileInfo;
using text::DropFileUpdate;

inline std::filesystem::path sample_path(const char* folder, const char* file) {
  return std::filesystem::path(PLEBIX_SOURCE_DIR) / "tests/data/dropfiles" / folder / file;
}

// The check does not stop the test: after a missing or empty sample the caller goes on with an
// empty string, and later failures may only follow from that.
inline std::string sample(const char* folder, const char* file) {
  std::string bytes = read_file(sample_path(folder, file));
  EXPECT_FALSE(bytes.empty()) << "missing sample " << folder << "/" << file;
  return bytes;
}

inline std::string door_sys() { return sample("door-sys-remote", "DOOR.SYS"); }
inline std::string door32_sys() { return sample("door32-sys-remote", "DOOR32.SYS"); }
inline std::string dorinfo() { return sample("dorinfo-local", "DORINFO1.DEF"); }
inline std::string chain_txt() { return sample("chain-txt-remote", "CHAIN.TXT"); }
inline std::string callinfo() { return sample("callinfo-remote", "CALLINFO.BBS"); }
inline std::string sfdoors() { return sample("sfdoors-local", "SFDOORS.DAT"); }
inline std::string exitinfo() { return sample("exitinfo-remote", "EXITINFO.BBS"); }

// ---- text helpers: the samples split into lines and put back together ----

inline std::vector<std::string> split_crlf(const std::string& text) {
  // Precondition: the text is empty or ends in CR LF, because each step moves on from the position
  // of the pair it found. The output of lf_only and mixed_ends is therefore not input for this. An
  // empty line between two pairs is kept as an empty string, so indexes match the file's line
  // numbers less one.
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

// Puts the line end after the last line too, so join(split_crlf(text)) gives the text back:
// "a\r\nb\r\n" becomes {"a", "b"} and then the same bytes again.
inline std::string join(const std::vector<std::string>& lines, const char* eol = "\r\n") {
  std::string text;
  for (const auto& line : lines) text += line + eol;
  return text;
}

// The sample with line `number` (1-based) replaced.
inline std::string with_line(const std::string& text, std::size_t number, const std::string& value) {
  // A number past the last line throws std::out_of_range, and so does 0, which wraps to a huge
  // index; a variant is never made silently without its change.
  auto lines = split_crlf(text);
  lines.at(number - 1) = value;
  return join(lines);
}

// A count above the number of lines pads with empty ones: three lines and a count of 5 end in two
// blank lines.
inline std::string first_lines(const std::string& text, std::size_t count) {
  auto lines = split_crlf(text);
  lines.resize(count);
  return join(lines);
}

inline std::string lf_only(const std::string& text) { return join(split_crlf(text), "\n"); }

// Odd lines CR LF, even lines LF, the last one unterminated.
inline std::string mixed_ends(const std::string& text) {
  // The index is 0-based, so an even i is an odd line: a, b and c become "a\r\nb\nc".
  auto lines = split_crlf(text);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i + 1 < lines.size()) out += (i % 2 == 0) ? "\r\n" : "\n";
  }
  return out;
}

// ---- what each sample must give ----

inline DropFileInfo door_sys_info() {
  // The seconds agree with the minutes: 73 * 60 = 4380. Port 0 is a value that was read, not an
  // unset one.
  return {.user_name = "Walter Hensley",
          .alias = "Kestrel",
          .location = "Duluth, MN",
          .sysop_name = "Dana Whitfield",
          .system_name = "",
          .security_level = 50,
          .time_left_minutes = 73,
          .time_left_seconds = 4380,
          .ansi = true,
          .avatar = false,
          .rip = false,
          .local = false,
          .node = 2,
          .port = 0,
          .bps = 38400,
          .screen_length = 24};
}

// Seconds, port and screen length are left out and so keep the struct's defaults; the comm type
// and handle are expected from this sample alone.
inline DropFileInfo door32_info() {
  return {.user_name = "Walter Hensley",
          .alias = "Kestrel",
          .security_level = 50,
          .time_left_minutes = 73,
          .ansi = true,
          .node = 2,
          .bps = 38400,
          .comm_type = 2,
          .comm_handle = 6};
}

// A local session: bps is expected as a set 0, which differs from a rate that the file did not
// give.
inline DropFileInfo dorinfo_info() {
  return {.user_name = "DANA WHITFIELD",
          .location = "DULUTH, MN",
          .sysop_name = "DANA WHITFIELD",
          .system_name = "THE LIGHTHOUSE BBS",
          .security_level = 255,
          .time_left_minutes = 120,
          .ansi = true,
          .local = true,
          .bps = 0};
}

// Minutes and seconds are both expected here and agree, 60 * 60 = 3600; the location stays at its
// default.
inline DropFileInfo chain_info() {
  return {.user_name = "Teresa Malloy",
          .alias = "NIGHTOWL",
          .sysop_name = "Dana Whitfield",
          .system_name = "The Lighthouse BBS",
          .security_level = 60,
          .time_left_minutes = 60,
          .time_left_seconds = 3600,
          .ansi = true,
          .port = 0,
          .bps = 19200,
          .screen_length = 24};
}

// The same caller and rate as in chain_info, but with a location, and without alias, sysop, system
// name or seconds.
inline DropFileInfo callinfo_info() {
  return {.user_name = "Teresa Malloy",
          .location = "Fargo, ND",
          .security_level = 60,
          .time_left_minutes = 60,
          .ansi = true,
          .port = 0,
          .bps = 19200,
          .screen_length = 24};
}

// Node, port and bps are all expected as set values, the last two being 0; the screen length is
// left unset.
inline DropFileInfo sfdoors_info() {
  return {.user_name = "Dana Whitfield",
          .location = "Duluth, MN",
          .security_level = 255,
          .time_left_minutes = 120,
          .ansi = true,
          .local = true,
          .node = 1,
          .port = 0,
          .bps = 0};
}

// Node and port are left unset, so a reader that fills in 0 for them does not match.
inline DropFileInfo exitinfo_info() {
  return {.user_name = "Walter Hensley",
          .alias = "Kestrel",
          .location = "Duluth, MN",
          .security_level = 50,
          .time_left_minutes = 73,
          .ansi = true,
          .bps = 38400,
          .screen_length = 24,
          .page_pausing = true};  // the "more prompt" bit of the caller's attribute
}

// The record is taken by value, so the change touches only this copy and a test names just the
// fields in which its variant differs.
inline DropFileInfo with(DropFileInfo info, const std::function<void(DropFileInfo&)>& change) {
  change(info);
  return info;
}

// The folder and file are the arguments sample() takes. The expected record is a function, built
// anew at each call, so one test cannot alter it for another. The text flag is false for the
// binary record, which the line helpers cannot split.
struct Sample {
  const char* folder;
  const char* file;
  DropFileFormat format;
  DropFileInfo (*expected)();
  bool text;
};

inline const Sample k_samples[] = {
    {"door-sys-remote", "DOOR.SYS", DropFileFormat::DoorSys, door_sys_info, true},
    {"door32-sys-remote", "DOOR32.SYS", DropFileFormat::Door32Sys, door32_info, true},
    {"dorinfo-local", "DORINFO1.DEF", DropFileFormat::DorInfoDef, dorinfo_info, true},
    {"chain-txt-remote", "CHAIN.TXT", DropFileFormat::ChainTxt, chain_info, true},
    {"callinfo-remote", "CALLINFO.BBS", DropFileFormat::CallInfoBbs, callinfo_info, true},
    {"sfdoors-local", "SFDOORS.DAT", DropFileFormat::SfDoorsDat, sfdoors_info, true},
    {"exitinfo-remote", "EXITINFO.BBS", DropFileFormat::ExitInfoBbs, exitinfo_info, false},
};

// Bytes that differ between two equal-sized images, as offsets.
inline std::vector<std::size_t> differing_offsets(const std::string& a, const std::string& b) {
  // Compares only up to the shorter length, so a difference in size does not show here and has to
  // be checked separately.
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] != b[i]) out.push_back(i);
  }
  return out;
}

// Low byte first: 19200 is 0x4B00 and is stored as 0x00, 0x4B. Bits above the 16th are dropped,
// and the record must already reach offset + 1.
inline void put_word(std::string& record, std::size_t offset, unsigned value) {
  record[offset] = static_cast<char>(value & 0xFF);
  record[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// A length byte, then the characters: "Fargo, ND" at 277 puts 9 there and the text in 278 to 286.
// The replaced span is as long as the text, so later offsets do not move as long as the field lies
// inside the record. The length must fit one byte.
inline void put_string(std::string& record, std::size_t offset, const std::string& text) {
  record[offset] = static_cast<char>(text.size());
  record.replace(offset + 1, text.size(), text);
}

// A QuickBBS-family record as one host writes it (903 bytes), built from the layout.
inline std::string qbbs_record(std::size_t size = 903) {
  // The zero fill leaves every field not written below as 0 or as an empty string. The last write
  // covers bytes 435 and 436, so a size below 437 is too small for the layout. A change to a value
  // here needs the same change in qbbs_info.
  std::string r(size, '\0');
  put_word(r, 0, 19200);
  put_string(r, 241, "Teresa Malloy");
  put_string(r, 277, "Fargo, ND");
  r[360] = 0x08;  // ANSI
  put_word(r, 373, 60);
  put_word(r, 389, 25);
  put_word(r, 435, 45);
  return r;
}

// Security 60, minutes 45 and rows 25 all differ, so a reader that takes one word for another does
// not match.
inline DropFileInfo qbbs_info() {
  return {.user_name = "Teresa Malloy",
          .location = "Fargo, ND",
          .security_level = 60,
          .time_left_minutes = 45,
          .ansi = true,
          .bps = 19200,
          .screen_length = 25};
}

}  // namespace plebix::test
