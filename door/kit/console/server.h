// The door's end of the sysop console: a UNIX-domain socket in the door's working
// directory, named after the node. One monitor with keys at a time attaches to
// it; beside it a few view-only monitors may watch, and a few lists of the
// sessions (plbmon -l) may follow the session's summary. It shows the monitors
// the screen and status rows it is given and hands the keyed monitor's keys on
// (a view-only monitor's are dropped here, whatever it sends). It never blocks
// and never holds more than a fixed amount: for a monitor that reads slowly,
// pictures are skipped (the next one repairs the view), and a monitor that types
// faster than the door reads waits with its keys in its own socket.
//
// Without a connection it costs a descriptor to poll and nothing else; a list
// costs a small frame when the summary changes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "door/kit/console/protocol.h"

namespace plebix::kit::console {

class ConsoleServer {
 public:
  // Outgoing bytes held for a monitor, and the keys held for the door.
  static constexpr std::size_t k_max_outgoing = 64 * 1024;
  static constexpr std::size_t k_max_keys_held = 4096;
  // Room kept beyond k_max_outgoing for the messages that must not be dropped
  // (the shell's start, the goodbye).
  static constexpr std::size_t k_control_room = 512;
  // View-only monitors and lists taken at once; one more is told so and let go.
  static constexpr std::size_t k_max_viewers = 4;
  static constexpr std::size_t k_max_lists = 8;

  // Listens on `name` in the current directory (a name, so that no directory is
  // too long for a socket address), mode 0600, to serve `screen` (which must
  // outlive the server; null: a silent session, whose monitor sees a blank
  // screen). A socket of that name that nobody listens on (a session that died)
  // is replaced; one that somebody listens on, or anything that is no socket, is
  // left alone. nullptr and `why` set when no socket could be made.
  static std::unique_ptr<ConsoleServer> listen(const std::string& name, int node, const LocalScreen* screen,
                                               std::string& why);
  // Closes every connection and removes the socket.
  ~ConsoleServer();
  ConsoleServer(const ConsoleServer&) = delete;
  ConsoleServer& operator=(const ConsoleServer&) = delete;

  // Readable (in poll) when the server has work: a monitor knocking, its keys or
  // its departure, room again for frames to a slow monitor.
  int wait_fd() const { return m_epoll; }
  // Does that work without blocking: accepts, reads, writes. A monitor that has
  // just greeted gets its first picture here; later changes wait for refresh().
  void service();

  // Sends the attached monitors what changed on the screen and the status rows
  // since each was last sent anything, as one frame each, as far as it has room
  // (a picture that does not fit is skipped: the next refresh repairs the view).
  // The kit calls it when the door waits, so that whatever the door drew in
  // between (a marquee's step) goes as one frame. Nothing without a monitor.
  void refresh();
  // The status rows the monitors are to show (the first k_max_status_rows), sent
  // with the next refresh().
  void show_status(std::span<const StatusRow> rows);
  void bell();
  // The session's summary for the lists; sent to each list at once when it
  // differs from what that list has (the server fills in who watches). A list
  // that greets later gets the last one given.
  void show_summary(const Summary& summary);

  std::optional<std::uint8_t> take_key();
  // The monitor with keys is attached (it has answered the greeting).
  bool attached() const { return m_keyed != nullptr; }
  // View-only monitors attached.
  std::size_t viewers() const;
  // A list of the sessions follows this one: the kit then gives it summaries.
  bool listed() const;
  // Asks the attached monitor to run the sysop's shell on its terminal. False when
  // no monitor is attached.
  bool start_shell();
  // The shell asked for runs: until the monitor says it is over or goes away.
  bool shell_running() const { return m_shell; }

  // Says goodbye to the monitor (why the session ended, the exit code or -1),
  // then closes everything and removes the socket. Idempotent; the destructor
  // does the same without a goodbye.
  void close(std::string_view why = {}, int exit_code = -1);

  // Tests: bytes waiting for the keyed monitor, keys waiting for the door.
  std::size_t outgoing() const { return m_keyed ? m_keyed->out.size() : 0; }
  std::size_t keys_held() const { return m_keys.size(); }

 private:
  enum class Kind { Greeting, Keyed, Viewer, List };
  struct Client {
    int fd = -1;
    pid_t pid = 0;
    Kind kind = Kind::Greeting;
    Decoder decoder{From::Monitor};
    std::string out;
    std::optional<ScreenFrame> sent;  // the picture the monitor has once it read all
    std::uint64_t sent_generation = 0;
    std::optional<std::vector<StatusRow>> status_sent;
    std::optional<Summary> summary_sent;
    bool registered = false;   // with epoll
    std::uint32_t events = 0;  // what epoll watches for
    bool gone = false;         // to be dropped
  };

  ConsoleServer() = default;
  void accept_all();
  // A new connection that may not watch: greeted, told why, closed.
  void refuse(int fd, ByeReason reason, const std::string& text);
  // What a monitor is told when the monitor of process `watcher` has the node.
  std::string busy_text(pid_t watcher) const;
  // The client is told why and let go.
  void say_goodbye(Client& client, ByeReason reason, const std::string& text);
  void read_client(Client& client);
  void handle(Client& client, const Message& message);
  void flush(Client& client);
  // Queues what a monitor has not seen yet, as far as there is room.
  void publish(Client& client);
  // Queues the summary for every list that has not got it.
  void publish_summary();
  Summary summary_now() const;
  // Drops the clients marked gone.
  void sweep();
  void drop(Client& client);
  void watch_client(Client& client);
  bool queue_control(Client& client, const Message& message);
  Client* find(int fd);
  std::size_t count(Kind kind) const;
  bool watching(const Client& client) const { return client.kind == Kind::Keyed || client.kind == Kind::Viewer; }

  int m_listen = -1;
  int m_epoll = -1;
  int m_dir = -1;  // the directory of the socket, to remove it from anywhere
  std::string m_name;
  dev_t m_dev = 0;
  ino_t m_ino = 0;
  pid_t m_owner = 0;  // the process that made the socket: only it removes it
  int m_node = 0;
  const LocalScreen* m_screen = nullptr;
  bool m_shell = false;
  std::optional<std::chrono::steady_clock::time_point> m_listen_paused;
  std::vector<std::unique_ptr<Client>> m_clients;
  Client* m_keyed = nullptr;  // of m_clients
  std::vector<StatusRow> m_status;
  std::optional<Summary> m_summary;
  std::deque<std::uint8_t> m_keys;
};

}  // namespace plebix::kit::console
