// The caller's line and the sysop's local console, as the kit sees them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "door/kit/clock.h"
#include "door/kit/screen/cells.h"

namespace plebix::kit {

// The caller's line: standard I/O, a telnet socket (inherited from the host, or
// connected back to it) or a serial line.
//
// Output never waits inside the line: send() queues the bytes (in the line's
// wire form) behind any still waiting and writes what the line takes at once;
// the kit waits for the rest with wait_output() in bounded steps, running its
// housekeeping meanwhile (door/kit/line/line_output.h). The kit hands the line
// what the door produced once per wait, so that each send is one write.
class Connection {
 public:
  virtual ~Connection() = default;
  // Queues all bytes, in order behind those still waiting, and writes what the
  // line takes now without waiting. False (and carrier() turns false) once the
  // line is gone.
  virtual bool send(std::span<const std::uint8_t> bytes) = 0;
  // Bytes queued that the line has not taken yet.
  virtual std::size_t output_waiting() const { return 0; }
  // Writes waiting bytes that the line takes now, without waiting; the count
  // written.
  virtual std::size_t flush_output() { return 0; }
  // Waits at most `timeout` until the line can take more output, or is gone (a
  // signal ends the wait early). A line that needs no waiting returns at once.
  virtual void wait_output(Ms timeout) { (void)timeout; }
  // Waits at most `timeout` for one byte from the caller. nullopt when none came
  // or the line is gone; a zero timeout only looks.
  virtual std::optional<std::uint8_t> receive(Ms timeout) = 0;
  virtual bool carrier() const = 0;
  // Looks at the line without waiting and without taking any key away from
  // receive(): notices a hang-up that only a read or a poll shows (the end of the
  // input, an error on either side), so that carrier() is right even while the
  // door reads no keys. The housekeeping runs it.
  virtual void check_line() {}
  // Descriptor to poll() for input, or -1.
  virtual int input_fd() const { return -1; }
  // The kit gives up on the line (it took no output for too long): carrier()
  // turns false and the waiting output is dropped.
  virtual void drop_carrier() {}
  // Ends the call from this side where the line can (door_exit with hang up): a
  // socket is shut down, a serial line drops DTR. Standard I/O cannot be hung up.
  virtual void hang_up() {}
  // Gives the line back as it was found (terminal settings restored) and stops
  // reading from it. Safe to call more than once, and from an at-exit handler.
  virtual void release() {}
  // What the caller's telnet client reported (NAWS, TERMINAL-TYPE); empty when
  // the line speaks no telnet or the client said nothing.
  virtual std::optional<std::pair<int, int>> window_size() const { return std::nullopt; }
  virtual std::string terminal_type() const { return {}; }
};

class LocalScreen;
namespace console {
struct Summary;
}

// The sysop's side: draws the local screen and yields the sysop's keys.
class LocalConsole {
 public:
  virtual ~LocalConsole() = default;
  // Brings the sysop's display up to date with the model (only what changed).
  // The kit calls it when the door waits, so that what the door drew since its
  // last wait (a marquee's step) shows as one picture.
  virtual void refresh(const LocalScreen& screen) = 0;
  virtual std::optional<std::uint8_t> read_key(Ms timeout) = 0;
  virtual int input_fd() const { return -1; }
  // Gives the terminal back (leaves the alternate screen, restores modes).
  virtual void shutdown() {}
  virtual void beep() {}
  // True once the sysop's terminal has gone away (hung up, closed); it then yields
  // no keys and input_fd() is -1.
  virtual bool gone() const { return false; }
  // A sysop is at this console now: a terminal that has not gone away, a monitor
  // that is attached. A chat started from it ends when nobody is left there.
  virtual bool watched() const { return !gone(); }

  // The status line: rows the kit composed, drawn in the sysop's view only, below
  // the caller's 25 rows where the terminal has room, else over its bottom rows.
  // An empty span hides it.
  using StatusRow = std::array<Cell, 80>;
  virtual void show_status(std::span<const StatusRow> rows) { (void)rows; }

  // The OS shell on the sysop's own terminal. begin_shell() hands the terminal to
  // the shell and returns at once; false when this console cannot run one. The kit
  // then polls shell_done() (watching the caller's line meanwhile); once it is true
  // the console has its terminal back and the next refresh draws everything.
  // While the shell runs, refresh() and show_status() draw nothing.
  virtual bool begin_shell() { return false; }
  virtual bool shell_done() { return true; }

  // The console's own work, done without taking a key: a monitor attaching, the
  // picture going out to it. The housekeeping runs it, and so do the kit's waits
  // that take no keys whenever service_fd() is readable.
  virtual void service() {}
  // Readable when service() has work; -1 for a console that never has any.
  virtual int service_fd() const { return -1; }
  // The session ends with `exit_line` (the activity log's) and `exit_code` (-1
  // when unknown); shutdown() follows. A console that shows the session elsewhere
  // says so there.
  virtual void session_ended(std::string_view exit_line, int exit_code) {
    (void)exit_line;
    (void)exit_code;
  }

  // A list of the sessions follows this session (plbmon -l): the housekeeping
  // then hands the console the session's summary whenever it changes. Without
  // one nothing of it is made.
  virtual bool listed() const { return false; }
  virtual void show_summary(const console::Summary& summary) { (void)summary; }
};

}  // namespace plebix::kit
