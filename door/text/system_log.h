// Records for the system log, as syslog(3) sends them to the local socket that
// journald or rsyslog reads (RFC 3164 form):
//
//   <11>Apr  5 09:03:07 plebix[1234]: Unable to read door information (drop) file. ...
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace plebix::text {

// The severities the door uses (Notice: a caller pages the sysop); the facility
// is always "user".
enum class SyslogSeverity { Error = 3, Warning = 4, Notice = 5 };

// A record stays well below what every syslog daemon takes in one datagram.
inline constexpr std::size_t k_max_syslog_text = 1900;

// "<PRI>Mmm dd hh:mm:ss tag[pid]: text". The day is padded with a blank, months
// are the English abbreviations whatever the locale. Control bytes in `tag` and
// `text` become "?", so that a record stays one line; `text` is cut to
// k_max_syslog_text bytes.
std::string format_syslog_record(SyslogSeverity severity, const std::tm& time, std::string_view tag,
                                 long pid, std::string_view text);

// `text` with each control byte (below 0x20, and 0x7F) as "?": paths and names
// from outside, made safe for one line of a log.
std::string one_line(std::string_view text);

}  // namespace plebix::text
