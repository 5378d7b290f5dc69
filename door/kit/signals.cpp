#include "door/kit/signals.h"

#include <signal.h>

#include <csignal>

namespace plebix::kit {

namespace {

volatile std::sig_atomic_t g_hang_up = 0;
volatile std::sig_atomic_t g_stop = 0;

extern "C" void note_signal(int signal_number) {
  if (signal_number == SIGHUP) {
    g_hang_up = 1;
  } else {
    g_stop = 1;
  }
}

void handle(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a write blocked on a caller who stopped reading must return, so
  // that the session can end.
  action.sa_flags = 0;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void install_signal_handlers() {
  handle(SIGHUP, note_signal);
  handle(SIGTERM, note_signal);
  handle(SIGINT, note_signal);
  handle(SIGPIPE, SIG_IGN);
}

bool hang_up_signalled() { return g_hang_up != 0; }

bool stop_signalled() { return g_stop != 0; }

}  // namespace plebix::kit
