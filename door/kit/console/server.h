// The door's end of the sysop console: a UNIX-domain socket in the door's working
// directory, named after the node, to which one sysop's monitor at a time
// attaches. It shows the monitor the screen and status rows it is given and
// hands the monitor's keys on. It never blocks and never holds more than a fixed
// amount: for a monitor that reads slowly, pictures are skipped (the next one
// repairs the view), and a monitor that types faster than the door reads waits
// with its keys in its own socket.
//
// Without a monitor it costs a descriptor to poll and nothing else.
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

  // Sends an attached monitor what changed on the screen and the status rows
  // since it was last sent anything, as one frame each, as far as it has room
  // (a picture that does not fit is skipped: the next refresh repairs the view).
  // The kit calls it when the door waits, so that whatever the door drew in
  // between (a marquee's step) goes as one frame. Nothing without a monitor.
  void refresh();
  // The status rows the monitor is to show (the first k_max_status_rows), sent
  // with the next refresh().
  void show_status(std::span<const StatusRow> rows);
  void bell();

  std::optional<std::uint8_t> take_key();
  // A monitor is attached (it has answered the greeting).
  bool attached() const { return m_client && m_client->greeted; }
  // Asks the attached monitor to run the sysop's shell on its terminal. False when
  // no monitor is attached.
  bool start_shell();
  // The shell asked for runs: until the monitor says it is over or goes away.
  bool shell_running() const { return m_shell; }

  // Says goodbye to the monitor (why the session ended, the exit code or -1),
  // then closes everything and removes the socket. Idempotent; the destructor
  // does the same without a goodbye.
  void close(std::string_view why = {}, int exit_code = -1);

  // Tests: bytes waiting for the monitor, keys waiting for the door.
  std::size_t outgoing() const { return m_client ? m_client->out.size() : 0; }
  std::size_t keys_held() const { return m_keys.size(); }

 private:
  struct Client {
    int fd = -1;
    pid_t pid = 0;
    bool greeted = false;
    Decoder decoder{From::Monitor};
    std::string out;
    std::optional<ScreenFrame> sent;  // the picture the monitor has once it read all
    std::uint64_t sent_generation = 0;
    std::optional<std::vector<StatusRow>> status_sent;
    bool registered = false;   // with epoll
    std::uint32_t events = 0;  // what epoll watches for
  };

  ConsoleServer() = default;
  void accept_all();
  // A new connection that may not watch: greeted, told why, closed.
  void refuse(int fd, ByeReason reason, const std::string& text);
  // What a monitor is told when the monitor of process `watcher` has the node.
  std::string busy_text(pid_t watcher) const;
  // The attached (or greeting) monitor is told why and let go.
  void say_goodbye(ByeReason reason, const std::string& text);
  void read_client();
  void handle(const Message& message);
  void flush();
  // Queues what the monitor has not seen yet, as far as there is room.
  void publish();
  void drop_client();
  void watch_client();
  bool queue_control(const Message& message);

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
  std::unique_ptr<Client> m_client;
  std::vector<StatusRow> m_status;
  std::deque<std::uint8_t> m_keys;
};

}  // namespace plebix::kit::console
