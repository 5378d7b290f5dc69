// The sysop's console of a remote session: the local screen and the status rows
// served on the node's socket to the sysop's monitor (plbmon), and the monitor's
// keys handed to the kit. With nobody attached it draws nothing and costs
// nothing but a descriptor in the kit's polls.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "door/kit/line/connection.h"
#include "door/kit/console/server.h"

namespace plebix::kit {

class MonitorConsole final : public LocalConsole {
 public:
  // Listens on the node's socket in the current directory. A silent session
  // (-SILENT) keeps its screen from the monitor, which still gets the status rows
  // and takes keys. nullptr and `why` set when there can be no socket.
  // `screen` is the session's local screen; it must outlive the console.
  static std::unique_ptr<MonitorConsole> open(int node, bool silent, const LocalScreen& screen,
                                              std::string& why);

  // Brings an attached monitor up to date (only what changed since it was last
  // sent anything, as one frame); nothing without one.
  void refresh(const LocalScreen& screen) override;
  // A key the monitor sent, waiting at most `timeout` for one.
  std::optional<std::uint8_t> read_key(Ms timeout) override;
  int input_fd() const override { return m_server ? m_server->wait_fd() : -1; }
  // Says goodbye to the monitor and removes the socket. Idempotent.
  void shutdown() override;
  void beep() override;
  void show_status(std::span<const StatusRow> rows) override;
  // The monitor runs the shell on its own terminal; false without a monitor.
  bool begin_shell() override;
  // Over once the monitor says so, or has gone away.
  bool shell_done() override;
  void service() override;
  int service_fd() const override { return input_fd(); }
  void session_ended(std::string_view exit_line, int exit_code) override;

  bool attached() const { return m_server && m_server->attached(); }
  // The sysop at this console is the monitor with keys; view-only monitors and
  // lists are nobody who could end a chat.
  bool watched() const override { return attached(); }
  bool listed() const override { return m_server && m_server->listed(); }
  void show_summary(const console::Summary& summary) override;

 private:
  MonitorConsole() = default;

  std::unique_ptr<console::ConsoleServer> m_server;
  bool m_silent = false;
  std::string m_exit_line;
  int m_exit_code = -1;
};

}  // namespace plebix::kit
