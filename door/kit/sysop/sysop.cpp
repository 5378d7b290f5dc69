// The sysop's keys: read from the console by the housekeeping, the commands run,
// the other keys kept for the door. The kit's SysopSide, which holds them.
#include "door/kit/sysop/sysop.h"

#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "door/kit/console/protocol.h"
#include "door/kit/kit.h"
#include "door/kit/session.h"
#include "door/kit/sysop/monitor_console.h"
#include "door/kit/sysop/terminal_console.h"
#include "door/kit/system_log.h"
#include "door/text/config_file.h"
#include "door/text/cp437.h"

namespace plebix::kit {

namespace {

// Bytes read from the console in one look, so that a sysop (or a monitor) that
// sends without pause cannot keep the housekeeping from its other work.
constexpr int k_bytes_per_look = 512;
constexpr std::uint8_t k_esc = 0x1B;

// A silent session shows the sysop nothing, but the sysop's keys still work: a
// monitor attached to it can still hang up or chat.
bool console_quiet(const Kit& k, const SysopState& s) {
  return !k.console || s.in_shell || k.console->gone();
}

void keep_for_door(Kit& k, SysopState& s, const std::string& bytes) {
  auto& keys = s.door_keys;
  if (keys.size() + bytes.size() > k_sysop_key_buffer) {
    // One beep for a run of dropped keys, not one for each.
    if (!s.keys_dropped) k.console->beep();
    s.keys_dropped = true;
    return;
  }
  keys.insert(keys.end(), bytes.begin(), bytes.end());
}

void take_events(Kit& k, SysopState& s) {
  while (auto event = s.keys.next()) {
    if (event->kind == SysopEvent::Kind::Key) {
      keep_for_door(k, s, event->key);
    } else {
      kit_run_sysop_command(event->command, event->page);
    }
  }
}

// Reads what the console has (waiting at most `wait` for the first byte), and
// for an escape sequence cut short, its rest for a short while; a lone ESC then
// counts as the Esc key.
void read_console(Kit& k, SysopState& s, Ms wait) {
  Clock& clock = kit_clock();
  for (int n = 0; n < k_bytes_per_look && !console_quiet(k, s); ++n) {
    auto byte = k.console->read_key(wait);
    if (!byte) break;
    wait = Ms(0);
    // The sysop at the console is no idle session: every key of his counts,
    // the status and time keys as much as typing.
    k.last_input = clock.now();
    s.keys.feed(*byte, clock.now());
    take_events(k, s);
  }
  const TimePoint since = clock.now();
  while (s.keys.pending() && !console_quiet(k, s)) {
    const Ms left = k_sysop_escape_patience - std::chrono::duration_cast<Ms>(clock.now() - since);
    std::optional<std::uint8_t> byte;
    if (left > Ms(0)) {
      kit_flush_output();  // nothing the door produced waits behind the sysop's key
      if (console_quiet(k, s)) break;
      byte = k.console->read_key(left);
    }
    if (!byte) break;
    s.keys.feed(*byte, clock.now());
    take_events(k, s);
  }
  if (s.keys.pending()) {
    s.keys.expire(clock.now());
    take_events(k, s);
  }
}

int minute_of_day_now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local.tm_hour * 60 + local.tm_min;
}

std::string started_at(long seconds_on) {
  std::time_t t = std::time(nullptr) - seconds_on;
  std::tm local{};
  localtime_r(&t, &local);
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
  return text;
}

// A change the sysop made from the keyboard shows on the status line: a hidden
// one comes back with the overview page, as if the sysop had chosen it.
void show_status_change(SysopState& s) {
  if (kit_status_page_shown() == k_hidden_status_page) s.chosen_page = 0;
}

// A page key. The sysop's page stays whatever the door asks for meanwhile (the
// door hides the line at every round of its menu); hiding it hands the choice
// back to the door, whose next request counts again.
void choose_status_page(Kit& k, SysopState& s, int page) {
  if (page < 0 || page > k_hidden_status_page) return;
  s.page_holds_status = false;
  if (page == k_hidden_status_page) {
    s.chosen_page.reset();
    k.status_page = k_hidden_status_page;
  } else {
    s.chosen_page = page;
  }
}

void adjust_time(Kit& k, SysopState& s, int minutes) {
  if (!k.timers_running) return;
  const TimePoint now = kit_clock().now();
  // A day is the most a drop file's time carries.
  if (minutes > 0 &&
      k.timers.seconds_left(now) + std::chrono::minutes(minutes) > std::chrono::minutes(text::k_max_time_left_minutes)) {
    if (k.console) k.console->beep();
    return;
  }
  k.timers.adjust_minutes(minutes);
  k.time_adjusted = true;
  s.minutes_given += minutes;
  show_status_change(s);
}

// The kit's SysopSide: the sysop's state for one kit state, and the kit's calls.
class Sysop final : public SysopSide {
 public:
  std::unique_ptr<LocalConsole> open_local_console() override {
    return TerminalConsole::open(STDIN_FILENO, STDOUT_FILENO, TerminalConsole::style_from_environment());
  }

  std::unique_ptr<LocalConsole> open_monitor_console(std::string& why) override {
    const Kit& k = kit();
    return MonitorConsole::open(k.control.node, k.control.silent, k.screen, why);
  }

  std::optional<std::uint8_t> console_key(Ms wait) override {
    Kit& k = kit();
    auto& keys = state.door_keys;
    if (keys.empty() && !console_quiet(k, state)) read_console(k, state, wait);
    if (keys.empty()) return std::nullopt;
    const std::uint8_t byte = keys.front();
    keys.pop_front();
    if (keys.empty()) state.keys_dropped = false;
    return byte;
  }

  // Reads what the console has, runs the commands, keeps the other keys; nothing
  // while the shell has the sysop's terminal. Collects the page programs that ended.
  void check_keys() override {
    Kit& k = kit();
    SysopState& s = state;
    // The housekeeping's look at the page programs goes with it.
    kit_collect_page_programs();
    if (!console_quiet(k, s)) read_console(k, s, Ms(0));
    // The sysop left the console during a chat (the monitor detached, or its
    // connection was lost): nobody is left to end it, so it ends as the sysop's
    // Esc would end it. The kit's line chat looks at the flag; the door's own chat
    // gets the Esc from the sysop's keyboard.
    if (s.in_chat && !s.chat_deserted && k.console && !k.console->watched()) {
      s.chat_deserted = true;
      k.control.chat_active = false;
      if (s.door_chat) s.door_keys.push_back(k_esc);
    }
  }

  void update_status() override;
  void update_summary() override;

  bool caller_keyboard_off() const override { return state.keyboard_off; }
  bool in_chat_or_shell() const override { return state.in_chat || state.in_shell; }

  SysopState state;
  // The summary last handed to the console; nullopt while no list follows.
  std::optional<console::Summary> summary_given;
};

}  // namespace

void kit_install_sysop() {
  kit_install_sysop_side([]() -> std::unique_ptr<SysopSide> { return std::make_unique<Sysop>(); });
}

SysopState& kit_sysop() {
  Kit& k = kit();
  if (!k.sysop_side) k.sysop_side = std::make_unique<Sysop>();
  // The kit's side is always this one: kit_install_sysop makes nothing else.
  return static_cast<Sysop&>(*k.sysop_side).state;
}

void kit_run_sysop_command(SysopCommand command, int page) {
  Kit& k = kit();
  SysopState& s = kit_sysop();
  if (k.ending) return;
  switch (command) {
    case SysopCommand::Chat:
      kit_sysop_chat();
      break;
    case SysopCommand::HangUp:
      kit_end_session(EndReason::SysopHangUp, k_exit_sysop_hang_up, true);
    case SysopCommand::LockOut:
      k.lock_out = true;
      kit_end_session(EndReason::SysopHangUp, k_exit_sysop_hang_up, true);
    case SysopCommand::Shell:
      kit_sysop_shell();
      break;
    case SysopCommand::KeyboardToggle:
      s.keyboard_off = !s.keyboard_off;
      show_status_change(s);
      break;
    case SysopCommand::DropToBbs:
      kit_end_session(EndReason::SysopDropToBbs, k_exit_drop_to_bbs, false);
    case SysopCommand::TimeUp:
      adjust_time(k, s, 1);
      break;
    case SysopCommand::TimeDown:
      adjust_time(k, s, -1);
      break;
    case SysopCommand::StatusPage:
      choose_status_page(k, s, page);
      break;
    case SysopCommand::Refused:
      if (k.console) k.console->beep();
      break;
  }
  kit_update_status();
}

void kit_note_page(const char* reason) {
  Kit& k = kit();
  SysopState& s = kit_sysop();
  ++s.pages;
  s.wants_chat = true;
  s.page_holds_status = true;
  s.page_reason = reason != nullptr ? reason : "";
  kit_update_status();
  kit_system_log(SyslogSeverity::Notice, "Node " + std::to_string(k.control.node) + ": " +
                                             text::cp437_line_to_utf8(k.control.user_name) + " pages the sysop for chat: " +
                                             text::cp437_line_to_utf8(s.page_reason));
}

namespace {

const char* charset_source_text(CharsetSource source) {
  switch (source) {
    case CharsetSource::Setting:
      return "set";
    case CharsetSource::Probe:
      return "probe";
    case CharsetSource::NoAnswer:
      return "no answer";
    case CharsetSource::NotAsked:
      break;
  }
  return "";
}

}  // namespace

StatusFacts kit_status_facts() {
  const Kit& k = kit();
  const SysopState& s = kit_sysop();
  const DoorControl& c = k.control;
  const TimePoint now = kit_clock().now();
  StatusFacts f;
  f.user_name = c.user_name;
  f.location = c.location;
  f.sysop_name = c.sysop_name;
  f.system_name = c.system_name;
  f.node = c.node;
  f.security_level = c.security_level;
  f.screen_length = c.screen_length;
  f.seconds_left = k.timers_running ? static_cast<long>(k.timers.seconds_left(now).count())
                                    : static_cast<long>(c.time_left_minutes) * 60;
  f.seconds_on = static_cast<long>(
      std::chrono::duration_cast<std::chrono::seconds>(now - k.session_start).count());
  f.minutes_given = s.minutes_given;
  f.minutes_held_back = k.withheld_minutes;
  f.idle_seconds = static_cast<long>(
      std::chrono::duration_cast<std::chrono::seconds>(now - k.last_input).count());
  f.inactivity_seconds = c.inactivity_seconds;
  f.local = c.local_mode;
  f.bps = c.bps;
  f.port = c.local_mode ? -1 : c.port;
  f.ansi = c.ansi;
  f.avatar = c.avatar;
  f.rip = c.rip;
  f.line_kind = c.local_mode ? "local console" : "remote caller";
  if (k.line) {
    f.charset = text::charset_name(k.caller_terminal.charset);
    f.charset_source = charset_source_text(k.caller_terminal.source);
    f.screen_size = kit_caller_screen_size();
  }
  if (k.drop_file) {
    f.drop_file = k.drop_file->location.path.filename().string();
  } else if (!k.custom_drop_file.empty()) {
    f.drop_file = std::filesystem::path(k.custom_drop_file).filename().string();
  }
  f.paging_start = c.paging_today.start;
  f.paging_end = c.paging_today.end;
  f.paging_now = text::paging_available(c.paging_today.start, c.paging_today.end, minute_of_day_now());
  f.pages = s.pages;
  f.wants_chat = s.wants_chat;
  f.page_reason = s.page_reason;
  f.keyboard_off = s.keyboard_off;
  f.in_chat = s.in_chat;
  f.in_shell = s.in_shell;
  f.prefix_waiting = s.keys.prefix_waiting(now);
  f.program_name = c.program_name;
  if (c.log_enabled && !c.logging_disabled) f.log_file = c.log_file_name;
  f.started_at = started_at(f.seconds_on);
  f.chats = s.chats;
  f.shells = s.shells;
  return f;
}

int kit_status_page_shown() {
  const Kit& k = kit();
  const SysopState& s = kit_sysop();
  if (s.wants_chat && s.page_holds_status) return k_paging_status_page;
  return s.chosen_page.value_or(k.status_page);
}

// Hands the console the rows of the status page in force (or hides them) when
// they differ from what it shows.
void Sysop::update_status() {
  Kit& k = kit();
  if (!k.console || (k.control.silent && k.line)) return;
  int page = kit_status_page_shown();
  SysopState& s = state;
  // Ctrl-O waiting for its key shows which keys there are.
  if (s.keys.prefix_waiting(kit_clock().now())) page = k_help_status_page;
  if (page == k_hidden_status_page) {
    if (!s.status_hidden) k.console->show_status({});
    s.status_hidden = true;
    s.shown_status.reset();
    return;
  }
  StatusRows rows = compose_status_page(page, kit_status_facts());
  if (s.shown_status && *s.shown_status == rows) return;
  k.console->show_status(rows);
  s.shown_status = rows;
  s.status_hidden = false;
}

std::string kit_place_text() {
  const Kit& k = kit();
  const SysopState& s = kit_sysop();
  if (s.in_shell) return "shell";
  if (s.in_chat) return "chat";
  if (k.page_pause.prompting) return "pause";
  return door_place_name(k.place);
}

namespace {

// Two summaries tell the same: the times are taken to the second on both sides,
// so a second's difference is the rounding of two looks, not a change.
bool same_summary(const console::Summary& a, const console::Summary& b) {
  auto near = [](std::int64_t x, std::int64_t y) { return x - y <= 1 && y - x <= 1; };
  console::Summary a_times = a;
  a_times.ends_at = b.ends_at;
  a_times.last_key_at = b.last_key_at;
  return a_times == b && near(a.ends_at, b.ends_at) && near(a.last_key_at, b.last_key_at);
}

}  // namespace

// The session's line in the list of sessions, only while a list follows it.
void Sysop::update_summary() {
  Kit& k = kit();
  if (!k.console || !k.console->listed()) {
    summary_given.reset();
    return;
  }
  const DoorControl& c = k.control;
  const SysopState& s = state;
  const TimePoint now = kit_clock().now();
  const std::int64_t wall = static_cast<std::int64_t>(std::time(nullptr));
  console::Summary summary;
  summary.node = c.node;
  summary.wants_chat = s.wants_chat;
  summary.pages = s.pages;
  if (k.timers_running) {
    summary.ends_at = wall + static_cast<std::int64_t>(k.timers.seconds_left(now).count());
  }
  summary.last_key_at =
      wall - static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - k.last_input).count());
  // A silent session keeps itself from every console: the list names nobody.
  if (!c.silent) {
    summary.caller = c.user_name;
    summary.location = c.location;
    summary.place = kit_place_text();
    summary.page_reason = s.page_reason;
  }
  if (summary_given && same_summary(*summary_given, summary)) return;
  k.console->show_summary(summary);
  summary_given = summary;
}

void kit_status_redraw() {
  SysopState& s = kit_sysop();
  s.shown_status.reset();
  s.status_hidden = false;
}

}  // namespace plebix::kit
