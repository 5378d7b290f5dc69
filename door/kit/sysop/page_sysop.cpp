// The caller's page-the-sysop dialogue.
#include <cstdio>
#include <ctime>
#include <string>

#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "door/kit/sysop/sysop.h"
#include "door/text/config_file.h"

namespace plebix::kit {

namespace {

constexpr int k_reason_length = 60;
// The log line "Reason for chat: %s" is cut to 67 characters: 50 of the reason.
constexpr std::size_t k_reason_log_length = 67;

int minute_of_day_now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local.tm_hour * 60 + local.tm_min;
}

}  // namespace

void door_page_sysop() {
  kit_ensure_started();
  DoorControl& control = door_control();
  // The sysop answers with the chat key, at any moment of the dialogue: then the
  // chat has been held and the dialogue has nothing more to say.
  const int chats_before = kit_sysop().chats;
  auto answered = [&] { return kit_sysop().chats != chats_before; };
  // The menu art fills the screen; the dialogue gets a clean one.
  door_clear_screen();
  door_set_attrib(control.chat_sysop_colour);
  door_printf("%s", "\n\r\n\rWhy would you like to chat with the sysop? (blank line cancels)\n\r> ");
  char reason[k_reason_length + 1] = "";
  door_set_attrib(control.chat_user_colour);
  door_input_str(reason, k_reason_length, ' ', 255);
  door_set_attrib(control.chat_sysop_colour);
  if (reason[0] == '\0' || answered()) return;

  if (!text::paging_available(control.paging_today.start, control.paging_today.end, minute_of_day_now())) {
    door_printf("%s", "\n\rSorry, the sysop is not available for chat at this time.\n\r\n\r");
    door_sleep(Ms(1500));
    return;
  }
  (void)door_log_write("User paging system operator");
  std::string entry = std::string("Reason for chat: ") + reason;
  if (entry.size() > k_reason_log_length) entry.resize(k_reason_log_length);
  (void)door_log_write(entry.c_str());
  kit_note_page(reason);
  // The sysop's own notifier, when one is configured; it runs while the page beeps.
  kit_start_page_program(reason);

  door_printf("%s", "\n\rPaging system operator for chat");
  for (int beep = 0; beep < control.page_duration && !answered(); ++beep) {
    door_printf("%s", ".\a");
    door_sleep(Ms(1000));
  }
  if (!answered()) {
    door_printf("%s", "\n\rThe sysop does not answer just now. Please try again later.\n\r\n\r");
    door_sleep(Ms(1500));
  }
}

}  // namespace plebix::kit
