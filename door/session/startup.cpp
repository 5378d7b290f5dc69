#include "door/session/startup.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "door/kit/sysop/sysop.h"
#include "door/polls/poll_files.h"
#include "door/session/chat.h"
#include "door/session/main_menu.h"
#include "door/session/shared/effects.h"
#include "door/session/shared/settings.h"
#include "door/text/characters.h"
#include "plebix_version.h"

namespace plebix {

using namespace kit;

namespace {

constexpr const char* k_help_text =
    "\nPLeBiX v3.0 \n\n-help  = this screen \n-local = local mode \n-reset = resets the door files \n\n";
constexpr const char* k_version_text = "plebix " PLEBIX_VERSION "\n";
constexpr const char* k_default_config = "PLB31.CFG";
// The kit shows these texts around a sysop shell and after a chat; the door
// replaces them by a single backspace.
constexpr const char* k_one_backspace = "\b";

// The configuration file name, which the kit's control record points at for the
// whole run. The first argument is kept whole: a full path works, and a longer
// name is never read as the shorter file its first characters happen to name.
// Never destroyed, so that nothing run at exit can find it gone.
std::string& config_file_name() {
  static std::string* const name = new std::string(k_default_config);
  return *name;
}

// Removes the file in the current directory whose name matches `name` without
// regard to case, as DOS would.
void delete_matching(const char* name) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
    const std::string found = entry.path().filename().string();
    if (text::equal_ignoring_case(found, name)) {
      std::filesystem::remove(entry.path(), ec);
    }
  }
}

}  // namespace

void run_reset_dialogue() {
  door_clear_screen();
  door_printf("%s", "\n\r`bright white`A`grey`re `bright white`y`grey`ou `bright white`s`grey`ur`bright black`e "
                    "`bright white`y`grey`ou `bright white`w`grey`an`bright black`t `bright white`t`grey`o "
                    "`bright white`r`grey`es`bright black`et `bright white`t`grey`he "
                    "`bright white`d`grey`oo`bright black`r`grey`? ");
  const char answer = door_get_answer("YN");
  if (answer == 'Y') {
    // The journals go with their files: an entry must never meet a new file.
    delete_matching("PLB31.usr.jnl");
    delete_matching("PLB31.qst.jnl");
    delete_matching("PLB31.usr");
    delete_matching("PLB31.qst");
    door_printf("%s", "\n\r\n\r`bright white`G`grey`am`bright black`e `bright white`R`grey`es`bright black`et\n\r\n\r");
    press_enter_pause();
    kit_terminate(3);
  }
  door_printf("%s", "\n\r\n\r`bright white`G`grey`am`bright black`e `flashing bright white`NOT "
                    "`bright white`r`grey`es`bright black`et\n\r\n\r");
  press_enter_pause();
  kit_terminate(5);
}

int run_door(int argc, char** argv) {
  // The sysop's console, keys and status line, before anything can start the session.
  kit_install_sysop();
  DoorControl& control = door_control();
  control.help_text = k_help_text;
  control.version_text = k_version_text;
  // Named before the reset can run, so that the kit's messages there (a missing
  // drop file) carry the door's name as they do in a session.
  std::snprintf(control.program_name, sizeof control.program_name, "%s", "PLeBiX v3.1");
  door_parse_command_line(argc, argv);

  config_file_name() = argc > 1 && argv[1] != nullptr ? argv[1] : k_default_config;
  if (argc > 1 && argv[1] != nullptr && std::strcmp(argv[1], "-reset") == 0) {
    run_reset_dialogue();
  }

  control.use_config_file = true;
  control.config_file_name = config_file_name().c_str();
  control.custom_keyword_hook = apply_config_keyword;
  control.log_enabled = true;
  std::snprintf(control.log_file_name, sizeof control.log_file_name, "%s", "PLB31.LOG");
  control.before_exit_hook = log_session_votes;
  control.before_chat_hook = split_screen_chat;

  door_init();

  control.shell_wait_text = k_one_backspace;
  control.shell_return_text = k_one_backspace;
  control.chat_ended_text = k_one_backspace;

  if (!load_user_record()) {
    door_printf("%s", "Unable to access user file. File may be locked or full.\n\r");
    press_enter_pause();
    door_exit(1, false);
  }
  run_main_menu();
  // Only the add key's file failure gets here. The kit's clean-up closes the
  // session as for an unexpected end; the BBS sees a failure code.
  return 1;
}

}  // namespace plebix
