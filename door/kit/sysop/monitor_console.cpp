/*
 * Forwards the kit's console calls to the socket server that a monitor attaches to; once
 * shutdown() has dropped the server, those calls do nothing or return an empty result. Keys come
 * the other way: service() lets the server do its socket work and take_key() then hands out one
 * byte at a time. session_ended() only stores the parting line and exit code, so it has to run
 * before shutdown(), which sends them.
 */
#include "door/kit/sysop/monitor_console.h"

#include <poll.h>

#include <algorithm>
#include <climits>

#include "door/kit/console/protocol.h"

namespace plebix::kit {

std::unique_ptr<MonitorConsole> MonitorConsole::open(int node, bool silent, const LocalScreen& screen,
                                                     std::string& why) {
  auto server =
      console::ConsoleServer::listen(console::socket_name(node), node, silent ? nullptr : &screen, why);
  if (!server) return nullptr;
  std::unique_ptr<MonitorConsole> console(new MonitorConsole());
  console->m_server = std::move(server);
  console->m_silent = silent;
  return console;
}

void MonitorConsole::refresh(const LocalScreen&) {
  // The server reads the screen it was given at the start itself.
  if (m_server) m_server->refresh();
}

std::optional<std::uint8_t> MonitorConsole::read_key(Ms timeout) {
  if (!m_server) return std::nullopt;
  // Keys already held come first: a sysop's burst of keys costs no calls.
  if (auto key = m_server->take_key()) return key;
  m_server->service();
  if (auto key = m_server->take_key()) return key;
  if (timeout <= Ms(0)) return std::nullopt;
  pollfd p{m_server->wait_fd(), POLLIN, 0};
  (void)::poll(&p, 1, static_cast<int>(std::clamp<long long>(timeout.count(), 0, INT_MAX)));
  m_server->service();
  return m_server->take_key();
}

void MonitorConsole::shutdown() {
  if (!m_server) return;
  m_server->close(m_exit_line.empty() ? std::string_view("The door ended.") : std::string_view(m_exit_line),
                  m_exit_code);
  m_server.reset();
}

void MonitorConsole::beep() {
  if (m_server && !m_silent) m_server->bell();
}

void MonitorConsole::show_status(std::span<const StatusRow> rows) {
  if (m_server) m_server->show_status(rows);
}

bool MonitorConsole::begin_shell() { return m_server && m_server->start_shell(); }

bool MonitorConsole::shell_done() {
  // Without a server the shell counts as over, so a loop that waits for its end cannot hang.
  if (!m_server) return true;
  m_server->service();
  return !m_server->shell_running();
}

void MonitorConsole::service() {
  if (m_server) m_server->service();
}

void MonitorConsole::show_summary(const console::Summary& summary) {
  if (m_server) m_server->show_summary(summary);
}

void MonitorConsole::session_ended(std::string_view exit_line, int exit_code) {
  m_exit_line = exit_line;
  m_exit_code = exit_code;
}

}  // namespace plebix::kit
