// The sysop console's wire protocol between the door and the sysop's monitor on
// the node's local socket. Pure: messages to bytes and bytes to messages.
//
// Every message is one frame: its type (one byte), the length of its payload
// (two bytes, little-endian) and the payload. The door begins with Hello; the
// monitor answers Hello, which says what it is: a monitor with keys (one per
// node), a view-only monitor, or a list of the sessions. A monitor then gets
// the whole picture and the status rows, and after that what changed; a list
// gets the session's Summary, and another whenever it changes. The door may skip
// pictures for a monitor that reads slowly: each Changes frame is relative to
// the last picture the door sent, so whatever arrives next repairs the
// monitor's view.
//
//   door to monitor: Hello, Picture, Changes, Status, Bell, ShellStart, Summary, Bye
//   monitor to door: Hello, Keys, ShellDone
//
// Payloads (all numbers little-endian; rows and columns 0-based):
//   Hello      "PLBX", version, node (2), flags (bit 0: a silent session), role
//              (the monitor's: 0 with keys, 1 view only, 2 a list; the door
//              sends 0). Only the first five bytes are fixed for every version,
//              so that either side can tell the other which version it speaks.
//   Picture    cursor row, cursor column, flags (bit 0: cursor visible, bit 1:
//              bright backgrounds), then 25 x 80 pairs of CP437 character and
//              attribute, row by row.
//   Changes    cursor row, cursor column, flags as in Picture, then runs: row,
//              column, count (1-80, within the row), count pairs.
//   Status     count of rows (0-8, 0 hides the status line), 80 pairs per row.
//   Bell, ShellStart, ShellDone   empty.
//   Keys       1-256 bytes of the sysop's keys in CP437, the door's charset:
//              the monitor decodes its own terminal's charset (keyboard.h)
//              before it sends, since the door knows nothing of that terminal.
//              ASCII, and so every sysop key binding, is the same either way.
//   Summary    node (2), flags (bit 0 silent, bit 1 an unanswered page, bit 2 a
//              monitor with keys attached), view-only monitors (1), pages (1),
//              when the caller's time runs out and the last key of either side
//              (8 each, signed Unix seconds; 0 not known), then four texts, each
//              a length byte and CP437 bytes: the caller (at most 35), the
//              location (25), where the caller is in the door (12), the last
//              page's reason (60).
//   Bye        reason, exit code (2, signed; -1 when none), a text of at most
//              240 bytes. The door closes the connection after it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "door/kit/screen/screen_painter.h"
#include "door/kit/screen/sysop_view.h"

namespace plebix::kit::console {

inline constexpr std::uint8_t k_version = 2;
inline constexpr std::string_view k_magic = "PLBX";
inline constexpr std::size_t k_header_size = 3;
inline constexpr std::size_t k_max_keys = 256;
inline constexpr std::size_t k_max_text = 240;
inline constexpr std::size_t k_max_hello = 64;
// The texts of a Summary.
inline constexpr std::size_t k_max_caller = 35;
inline constexpr std::size_t k_max_location = 25;
inline constexpr std::size_t k_max_place = 12;
inline constexpr std::size_t k_max_reason = 60;
inline constexpr std::size_t k_picture_size = 3 + 2 * LocalScreen::k_rows * LocalScreen::k_cols;
// No frame is longer than this (a Changes frame that would be is sent as a Picture).
inline constexpr std::size_t k_max_payload = 8192;

enum class Type : std::uint8_t {
  Hello = 1,
  Picture = 2,
  Changes = 3,
  Status = 4,
  Bell = 5,
  ShellStart = 6,
  ShellDone = 7,
  Keys = 8,
  Bye = 9,
  Summary = 10,
};

// What a monitor's connection is for.
enum class Role : std::uint8_t {
  Keys = 0,      // the node's one monitor that sends the sysop's keys
  ViewOnly = 1,  // watches beside it; the door drops any key it sends
  List = 2,      // the session's Summary only, for the list of sessions
};

struct Hello {
  std::uint8_t version = k_version;
  int node = 0;
  bool silent = false;
  Role role = Role::Keys;
  bool operator==(const Hello&) const = default;
};

struct Picture {
  ScreenFrame frame;
  bool operator==(const Picture&) const = default;
};

struct CellRun {
  int row = 0;
  int col = 0;
  std::vector<Cell> cells;
  bool operator==(const CellRun&) const = default;
};

struct Changes {
  int cursor_row = 0;
  int cursor_col = 0;
  bool cursor_visible = true;
  bool ice = false;
  std::vector<CellRun> runs;
  bool operator==(const Changes&) const = default;
};

struct Status {
  std::vector<StatusRow> rows;
  bool operator==(const Status&) const = default;
};

struct Bell {
  bool operator==(const Bell&) const = default;
};
struct ShellStart {
  bool operator==(const ShellStart&) const = default;
};
struct ShellDone {
  bool operator==(const ShellDone&) const = default;
};

struct Keys {
  std::vector<std::uint8_t> bytes;
  bool operator==(const Keys&) const = default;
};

enum class ByeReason : std::uint8_t {
  SessionEnded = 1,  // the door's session is over
  Busy = 2,          // another monitor watches this node
  Refused = 3,       // this monitor may not watch (protocol version, user, garbage)
};

struct Bye {
  ByeReason reason = ByeReason::SessionEnded;
  int exit_code = -1;
  std::string text;
  bool operator==(const Bye&) const = default;
};

// One line of the list of sessions: who is in the door and where, and what
// wants the sysop. The times are the wall clock's, which the door and plbmon
// share, so that a summary stays true while nothing changes: the door sends one
// only when something does.
struct Summary {
  int node = 0;
  bool silent = false;      // -SILENT: the list shows nothing of the caller either
  bool wants_chat = false;  // the caller's last page is not answered yet
  bool watched = false;     // the monitor with keys is attached
  int viewers = 0;          // view-only monitors attached
  int pages = 0;            // the caller's pages this session (at most 255 told)
  std::int64_t ends_at = 0;      // Unix time when the caller's time runs out
  std::int64_t last_key_at = 0;  // Unix time of the last key of either side
  std::string caller;       // as the door names him (CP437)
  std::string location;
  std::string place;        // "menu", "voting", ..., "chat", "shell", "pause"
  std::string page_reason;
  bool operator==(const Summary&) const = default;
};

using Message = std::variant<Hello, Picture, Changes, Status, Bell, ShellStart, ShellDone, Keys, Bye, Summary>;

// Which side's messages a decoder reads.
enum class From { Door, Monitor };

// The frame of one message, appended to `out`. Texts are cut to their maxima
// (k_max_text, k_max_caller, ...), key bytes to k_max_keys, status rows to
// k_max_status_rows, a summary's counts to 255; runs are clipped to the screen.
void encode(const Message& message, std::string& out);
std::string encode(const Message& message);

// The frame that turns a monitor showing `before` into one showing `after`:
// Changes with the cells that differ (and the cursor), or a whole Picture when
// that is no longer. Empty when the two are equal.
std::string encode_update(const ScreenFrame& before, const ScreenFrame& after);

// Applies a Picture or a Changes message to `frame`.
void apply(ScreenFrame& frame, const Picture& picture);
void apply(ScreenFrame& frame, const Changes& changes);

// Reads a stream of frames from one side, one message at a time, holding at most
// one frame. A frame of a type that side does not send, of a length its type
// does not allow, or with a payload that does not fit its type is an error: the
// decoder stops for good (the connection is to be closed).
class Decoder {
 public:
  explicit Decoder(From from) : m_from(from) {}

  // Takes bytes until one message is whole or an error is found; returns how many
  // of `bytes` it used. Call take() when a message is ready before feeding more.
  std::size_t feed(std::span<const std::uint8_t> bytes);
  // The message that the last feed completed, once.
  std::optional<Message> take();
  bool failed() const { return !m_error.empty(); }
  const std::string& error() const { return m_error; }
  // Bytes of an unfinished frame held.
  std::size_t buffered() const { return m_have_header + m_payload.size(); }

 private:
  bool check_header();
  void finish_frame();
  void fail(std::string why);

  From m_from;
  std::array<std::uint8_t, k_header_size> m_header{};
  std::size_t m_have_header = 0;
  std::size_t m_length = 0;
  std::vector<std::uint8_t> m_payload;
  std::optional<Message> m_ready;
  std::string m_error;
};

// The socket of a node's sysop console, in the door's working directory.
std::string socket_name(int node);

}  // namespace plebix::kit::console
