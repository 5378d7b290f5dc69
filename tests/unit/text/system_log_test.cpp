#include "door/text/system_log.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace plebix::text {
namespace {

std::tm at(int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(SyslogRecord, HasTheFormSyslogSends) {
  const struct {
    SyslogSeverity severity;
    std::tm time;
    const char* record;
  } cases[] = {
      {SyslogSeverity::Error, at(4, 5, 9, 3, 7), "<11>Apr  5 09:03:07 plebix[1234]: text"},
      {SyslogSeverity::Warning, at(12, 31, 23, 59, 59), "<12>Dec 31 23:59:59 plebix[1234]: text"},
      {SyslogSeverity::Error, at(1, 10, 0, 0, 0), "<11>Jan 10 00:00:00 plebix[1234]: text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_syslog_record(c.severity, c.time, "plebix", 1234, "text"), c.record);
  }
}

// Texts come from outside (paths, names): copied as bytes, never as a format,
// kept on one line, and cut to what every daemon takes.
TEST(SyslogRecord, TextIsOneLineOfBytes) {
  const std::tm t = at(4, 5, 9, 3, 7);
  EXPECT_EQ(format_syslog_record(SyslogSeverity::Error, t, "ple\nbix", 7, "100% %s\r\nnext\x1b[2J\x7f\x81"),
            "<11>Apr  5 09:03:07 ple?bix[7]: 100% %s??next?[2J?\x81");
  const std::string record =
      format_syslog_record(SyslogSeverity::Error, t, "plebix", 7, std::string(5000, 'x'));
  EXPECT_EQ(record, "<11>Apr  5 09:03:07 plebix[7]: " + std::string(k_max_syslog_text, 'x'));
  std::tm odd = t;
  odd.tm_mon = 12;  // outside the calendar: no byte read past the month names
  EXPECT_EQ(format_syslog_record(SyslogSeverity::Error, odd, "p", 1, "t"), "<11>Jan  5 09:03:07 p[1]: t");
}

TEST(OneLine, ControlBytesBecomeQuestionMarks) {
  EXPECT_EQ(one_line(std::string("a\0b\tc\x1f\x20\x7e\x7f\xff", 10)), "a?b?c? ~?\xff");
  EXPECT_EQ(one_line(""), "");
}

}  // namespace
}  // namespace plebix::text
