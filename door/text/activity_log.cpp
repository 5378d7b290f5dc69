/*
 * Builds the log's header, entry and exit lines as strings and appends them to a file through a
 * POSIX descriptor. An opening tries the target, then the fallback, and writes the header; open()
 * adds the entering entry and marks the log open, while write_report() opens, writes and closes
 * with the state still Closed. Entries pass through append_entry(), which stamps them from the
 * time source, to append_line(), which needs a valid m_fd, so the public methods settle the state
 * first.
 */
#include "door/text/activity_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "door/text/config_file.h"

namespace plebix::text {

namespace {

constexpr std::array<std::string_view, 7> k_weekdays{"Sun", "Mon", "Tue", "Wed",
                                                     "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> k_months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

template <std::size_t N>
std::string_view name_at(const std::array<std::string_view, N>& names, int index) {
  // The sign is tested before the cast, which would turn -1 into a huge index. With seven
  // weekdays, 0 to 6 pass.
  if (index < 0 || static_cast<std::size_t>(index) >= N) return "???";
  return names[static_cast<std::size_t>(index)];
}

std::string two_digits(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

}  // namespace

std::string format_log_header(const std::tm& time, std::string_view program_name) {
  // tm_year counts from 1900; the modulo is kept positive for years before 1900.
  const int year = ((time.tm_year + 1900) % 100 + 100) % 100;
  std::string line = "----------  ";
  line += name_at(k_weekdays, time.tm_wday);
  line += ' ';
  line += two_digits(time.tm_mday);
  line += ' ';
  line += name_at(k_months, time.tm_mon);
  line += ' ';
  // A tm_year of 105 is 2005, so year is 5 and prints as "05".
  line += two_digits(year);
  line += ", ";
  line += program_name;
  line += k_log_line_end;
  return line;
}

std::string format_log_entry(const std::tm& time, std::string_view text, std::size_t limit) {
  // Hours below 10 take one digit after an extra blank, so that the text
  // starts in the same column for every hour.
  char stamp[48];
  // Both forms fill twelve columns, as in "> 14:03:27  " and ">  9:05:03  ". Even three
  // 11-character ints stay within the 48 bytes.
  std::snprintf(stamp, sizeof stamp, time.tm_hour >= 10 ? "> %2d:%02d:%02d  " : ">  %1d:%02d:%02d  ",
                time.tm_hour, time.tm_min, time.tm_sec);
  std::string line = stamp;
  line += text.substr(0, limit);
  line += k_log_line_end;
  return line;
}

std::string log_exit_text(LogExit reason, int errorlevel) {
  switch (reason) {
    case LogExit::CarrierLost:
      return "Carrier lost, exiting door";
    case LogExit::SysopHangUp:
      return "System operator terminating call, exiting door";
    case LogExit::TimeExpired:
      return "User's time limit expired, exiting door";
    case LogExit::Inactivity:
      return "User keyboard inactivity time limit exceeded, exiting door";
    case LogExit::SysopDropToBbs:
      return "System operator returning user to BBS, exiting door";
    case LogExit::Errorlevel:
      return "Exiting door with errorlevel " + std::to_string(errorlevel);
    case LogExit::Unexpected:
      break;
  }
  return "Exiting door";
}

std::filesystem::path log_file_path(std::string_view configured_name,
                                    const std::filesystem::path& start_dir) {
  std::string slashed(configured_name.empty() ? k_default_log_name : configured_name);
  // POSIX paths treat a backslash as an ordinary character, so this must precede building the
  // path. With start_dir /bbs, "LOGS\N1.LOG" becomes /bbs/LOGS/N1.LOG, and "C:\LOGS\N1.LOG" counts
  // as relative too, giving /bbs/C:/LOGS/N1.LOG.
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::filesystem::path name(slashed);
  if (name.is_absolute()) return name;
  return start_dir / name;
}

std::filesystem::path log_fallback_path(std::string_view configured_name,
                                        const std::filesystem::path& start_dir) {
  const std::string bare = bare_file_name(configured_name);
  // A name that is already bare would only lead back to the path log_file_path() gives.
  if (bare.empty() || bare == configured_name) return {};
  return start_dir / bare;
}

std::tm local_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // A failed conversion leaves every field zero, which the header shows as "Sun 00 Jan 00".
  if (::localtime_r(&now, &local) == nullptr) local = std::tm{};
  return local;
}

ActivityLog::ActivityLog(TimeSource now) : m_now(std::move(now)) {
  // Calling an empty std::function throws, so an empty source is replaced before any line needs
  // the time.
  if (!m_now) m_now = local_time_now;
}

ActivityLog::~ActivityLog() { close_file(); }

void ActivityLog::set_target(std::filesystem::path file, std::string program_name,
                             std::string user_name) {
  m_file = std::move(file);
  m_program_name = std::move(program_name);
  m_user_name = std::move(user_name);
}

void ActivityLog::set_fallback(std::filesystem::path file) { m_fallback = std::move(file); }

void ActivityLog::set_link_guard(LinkGuard guard) { m_link_guard = std::move(guard); }

int ActivityLog::open_for_append(const std::filesystem::path& file) {
  const bool guarded = m_link_guard && m_link_guard(file);
  int fd;
  do {
    // O_NONBLOCK: a log name that is a FIFO nobody reads must not hold the
    // session's start (nor any write) up; a regular file is not affected.
    // O_NOFOLLOW refuses a symbolic link at the name, a link to nowhere too
    // (which O_CREAT would otherwise follow to make its target).
    fd = ::open(file.c_str(),
                O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (guarded ? O_NOFOLLOW : 0),
                0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Saved first, because lstat() below may overwrite errno.
    const int error = errno;
    struct stat st {};
    // ELOOP can also come from a loop of links among the directories, so lstat() confirms that the
    // name itself is a link.
    const bool link = guarded && error == ELOOP && ::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    m_open_failures.push_back({file, error, link});
    return -1;
  }
  struct stat st {};
  // fstat() examines the file actually opened, whatever happens to its name meanwhile. A newly
  // created file has a link count of 1 and passes.
  if (guarded && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1) {
    ::close(fd);
    m_open_failures.push_back({file, EMLINK, true});
    return -1;
  }
  return fd;
}

bool ActivityLog::open_file() {
  // Cleared on each attempt, so repeated write() calls on a file that cannot be opened do not pile
  // up failures.
  m_open_failures.clear();
  if (m_file.empty()) return false;
  int fd = open_for_append(m_file);
  if (fd < 0 && !m_fallback.empty() && m_fallback != m_file) {
    fd = open_for_append(m_fallback);
    // Later openings go straight to the fallback, and the inequality above then keeps it from
    // being tried twice.
    if (fd >= 0) m_file = m_fallback;
  }
  if (fd < 0) return false;
  m_fd = fd;
  // The header goes out whether or not the write succeeds: the open itself is
  // what counts, and write errors stay silent.
  (void)append_line(std::string(k_log_line_end) + format_log_header(m_now(), m_program_name));
  return true;
}

bool ActivityLog::open() {
  if (m_state != State::Closed) return true;
  if (!open_file()) return false;
  m_state = State::Open;
  (void)append_entry(m_user_name + " entering door");
  return true;
}

bool ActivityLog::write_report(std::string_view text) {
  // open_file() leaves m_state alone, so a later open() still starts a session with its own
  // header.
  if (m_state != State::Closed || !open_file()) return false;
  const bool written = append_line(format_log_entry(m_now(), text, k_max_log_report_text));
  close_file();
  return written;
}

bool ActivityLog::write(std::string_view text) {
  if (m_state == State::SwitchedOff) return true;
  // While the log is closed each write tries the opening again, so logging can begin late, once
  // the file becomes available.
  if (!open()) return false;
  return append_entry(text);
}

void ActivityLog::write_if_open(std::string_view text) {
  if (m_state == State::Open) (void)append_entry(text);
}

void ActivityLog::close(LogExit reason, int errorlevel) {
  // This also keeps a switched-off log from returning to Closed, where the next write() would open
  // it.
  if (m_state != State::Open) return;
  (void)append_entry(log_exit_text(reason, errorlevel));
  close_file();
  m_state = State::Closed;
}

void ActivityLog::switch_off() {
  close_file();
  m_state = State::SwitchedOff;
}

bool ActivityLog::append_entry(std::string_view text) {
  return append_line(format_log_entry(m_now(), text));
}

bool ActivityLog::append_line(const std::string& line) {
  // One write per line: with O_APPEND the kernel places the whole line at the
  // end of the file, even when another node appends at the same moment.
  std::size_t done = 0;
  // A write may take only part of the line; the loop resumes at the first byte not yet written. An
  // interrupted call is repeated, and any other error, such as EAGAIN from a full FIFO, gives the
  // line up.
  while (done < line.size()) {
    const ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // No progress and no error would otherwise loop forever.
    if (n == 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void ActivityLog::close_file() {
  if (m_fd >= 0) {
    ::close(m_fd);
    // Makes a second call harmless, as when the destructor follows switch_off(): the old number
    // may by then belong to another open file.
    m_fd = -1;
  }
}

}  // namespace plebix::text
