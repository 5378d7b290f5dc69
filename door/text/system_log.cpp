/*
 * Builds one syslog record as a string and sends nothing itself. The short header goes through a
 * bounded buffer; tag and text pass one_line() and are appended.
 */
#include "door/text/system_log.h"

#include <array>
#include <cstdio>

namespace plebix::text {

namespace {

constexpr std::array<std::string_view, 12> k_months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr int k_facility_user = 1;

}  // namespace

std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
    // control bytes.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return out;
}

std::string format_syslog_record(SyslogSeverity severity, const std::tm& time, std::string_view tag,
                                 long pid, std::string_view text) {
  // The severity fills the low three bits: Error gives 1 * 8 + 3 = 11, Notice 13.
  const int priority = k_facility_user * 8 + static_cast<int>(severity);
  // Keeps a bad tm_mon from indexing outside the table.
  const bool month_known = time.tm_mon >= 0 && time.tm_mon < 12;
  const std::string_view month = month_known ? k_months[static_cast<std::size_t>(time.tm_mon)] : "Jan";
  char head[64];
  std::snprintf(head, sizeof head, "<%d>%.*s %2d %02d:%02d:%02d ", priority,
                static_cast<int>(month.size()), month.data(), time.tm_mday, time.tm_hour,
                time.tm_min, time.tm_sec);
  std::string record = head;
  record += one_line(tag);
  record += '[' + std::to_string(pid) + "]: ";
  record += one_line(text.substr(0, k_max_syslog_text));
  return record;
}

}  // namespace plebix::text
