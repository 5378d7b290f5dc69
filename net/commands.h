// plbnet's commands over the door directory, the message base and its own files.
#pragma once

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "door/kit/clock.h"
#include "net/config.h"

namespace plebix::net {

// Exit codes, as plbexp's: one line on standard error says each failure.
enum Exit : int {
  k_exit_done = 0,
  k_exit_usage = 1,          // a wrong command line
  k_exit_config = 2,         // the configuration file cannot be read or is wrong
  k_exit_poll_files = 3,     // the question file is held past the wait, or cannot be used
  k_exit_area = 4,           // the message base cannot be read or written
  k_exit_own_files = 5,      // plbnet's state or link file is damaged or cannot be written,
                             // or another plbnet still runs after the wait
  k_exit_no_question = 6,    // share or withdraw: no such question here
};

struct Environment {
  NetConfig config;
  kit::Clock* clock = nullptr;
  kit::Ms wait{20'000};
  std::time_t now = 0;
  std::FILE* out = stdout;  // what status prints
  bool utf8_out = false;    // ... in UTF-8 (the terminal's locale is), else the records' CP437
  std::FILE* err = stderr;  // one line per failure
};

[[nodiscard]] int command_export(Environment& env);
[[nodiscard]] int command_import(Environment& env);
[[nodiscard]] int command_run(Environment& env);
[[nodiscard]] int command_status(Environment& env);
[[nodiscard]] int command_share(Environment& env, int record);
[[nodiscard]] int command_withdraw(Environment& env, int record);

}  // namespace plebix::net
