// The activity log: a text file to which each session appends its header, its
// entries and one exit line. Every line ends with CR LF.
//
//   (empty line)
//   ----------  Sat 05 Apr 97, PLeBiX v3.1
//   > 14:03:27  Jane Caller entering door
//   >  9:41:05  Carrier lost, exiting door
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plebix::text {

inline constexpr std::string_view k_log_line_end = "\r\n";
// The name used when the configured log name is empty.
inline constexpr std::string_view k_default_log_name = "DOOR.LOG";
// Entry texts longer than this are cut, so that a line stays a line.
inline constexpr std::size_t k_max_log_text = 255;
// A start-up report names every place searched, and may need more.
inline constexpr std::size_t k_max_log_report_text = 2000;

// How a session ended, as its exit line tells it.
enum class LogExit {
  CarrierLost,
  SysopHangUp,
  TimeExpired,
  Inactivity,
  SysopDropToBbs,
  Errorlevel,  // the door's own exit, with its exit code
  Unexpected,  // the process ended without the normal exit procedure
};

// "----------  Sat 05 Apr 97, <program name>" and CR LF. Weekday and month
// outside the calendar's range show as "???".
std::string format_log_header(const std::tm& time, std::string_view program_name);

// "> 14:03:27  text" for hours 10-23, ">  9:05:03  text" for hours 0-9, and CR LF.
// The text starts in the thirteenth column; it is cut to `limit` bytes.
std::string format_log_entry(const std::tm& time, std::string_view text,
                             std::size_t limit = k_max_log_text);

// The exit line's text (no line end); `errorlevel` is used by Errorlevel only.
std::string log_exit_text(LogExit reason, int errorlevel);

// The log file for a configured name: an empty name gives DOOR.LOG, a "\" is a
// separator as "/" is (a DOS path), and a relative name is taken from `start_dir`.
std::filesystem::path log_file_path(std::string_view configured_name,
                                    const std::filesystem::path& start_dir);

// Where the log goes when the configured name has a directory or drive part
// ("C:\BBS\LOGS\PLB31.LOG", "/var/log/plebix/node1.log") and cannot be opened
// there: its bare file name in `start_dir`, as the configuration file's name is
// retried. Empty when the name has no such part.
std::filesystem::path log_fallback_path(std::string_view configured_name,
                                        const std::filesystem::path& start_dir);

// A log file that could not be opened, and why.
struct LogOpenFailure {
  std::filesystem::path file;
  int error = 0;         // errno of the open; ELOOP or EMLINK for a refused link
  bool refused = false;  // a link, or a file with a second name, in a directory
                         // that others may write (see ActivityLog::set_link_guard)
  bool operator==(const LogOpenFailure&) const = default;
};

// The local calendar time now.
std::tm local_time_now();

// One session's log.
//
// Closed -> Open: open(), or the first write() that manages to open the file;
// each opening appends an empty line, the header and "<user> entering door".
// Open -> Closed: close(), which appends the exit line. SwitchedOff lasts until
// the object is gone: nothing is opened or written, and writes succeed.
//
// The file is opened for appending (created if missing, with the usual 0666
// less umask) and existing contents are never touched. Each line goes to the
// file in one write(2) as soon as it is made, so the file is complete whenever
// the process ends, and lines from several nodes sharing one file do not mix
// within a line. Texts are copied as bytes, never used as formats.
class ActivityLog {
 public:
  enum class State { Closed, Open, SwitchedOff };
  using TimeSource = std::function<std::tm()>;

  explicit ActivityLog(TimeSource now = local_time_now);
  ~ActivityLog();  // closes the file without an exit line
  ActivityLog(const ActivityLog&) = delete;
  ActivityLog& operator=(const ActivityLog&) = delete;

  // What an opening uses: the file, the header's program name, the entering
  // entry's user name. Takes effect at the next opening.
  void set_target(std::filesystem::path file, std::string program_name, std::string user_name);

  // The file an opening tries when the target cannot be opened (empty: none).
  // When it opens, it is the log's file from then on.
  void set_fallback(std::filesystem::path file);

  // Says of a file whether others may plant a link at its name (its directory is
  // writable by other users): such a file is opened without following a
  // symbolic link, and one with a second name (a hard link) is not used, since
  // either may make the door append its lines, callers' names among them, to a
  // file of its user's elsewhere. Without a guard every name is followed.
  using LinkGuard = std::function<bool(const std::filesystem::path& file)>;
  void set_link_guard(LinkGuard guard);

  // The files the last opening could not open, in the order tried (empty when
  // the first one opened).
  const std::vector<LogOpenFailure>& open_failures() const { return m_open_failures; }

  // Opens the log if it is closed. True when it is open (or switched off)
  // afterwards; false leaves it closed.
  [[nodiscard]] bool open();

  // Appends one entry with the current time, opening the log first if it is
  // closed. True when the entry was written, or when the log is switched off;
  // false when the file could not be opened or the line not written whole.
  [[nodiscard]] bool write(std::string_view text);

  // Appends one entry only when the log is open; never opens it. For the
  // session's own events, which are lost while the log could not be opened.
  void write_if_open(std::string_view text);

  // For a start that failed before there was a session (no caller yet): appends
  // an empty line, the header and one entry of at most k_max_log_report_text
  // bytes, and closes the file again. False when the file could not be opened
  // or the log is not closed (open, or switched off: nothing is written then).
  [[nodiscard]] bool write_report(std::string_view text);

  // Appends the exit line and closes. Does nothing unless the log is open.
  void close(LogExit reason, int errorlevel);

  // Closes the file if open (no exit line) and keeps the log off from now on.
  void switch_off();

  State state() const { return m_state; }
  const std::filesystem::path& file() const { return m_file; }

 private:
  [[nodiscard]] bool open_file();  // opens and writes the empty line and the header
  [[nodiscard]] int open_for_append(const std::filesystem::path& file);
  [[nodiscard]] bool append_line(const std::string& line);
  [[nodiscard]] bool append_entry(std::string_view text);
  void close_file();

  TimeSource m_now;
  std::filesystem::path m_file;
  std::filesystem::path m_fallback;
  LinkGuard m_link_guard;
  std::vector<LogOpenFailure> m_open_failures;
  std::string m_program_name;
  std::string m_user_name;
  int m_fd = -1;
  State m_state = State::Closed;
};

}  // namespace plebix::text
