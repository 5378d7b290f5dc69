// The door with shell hooks of its own, as the door's split-screen chat installs
// them while it runs: each hook writes a log entry and a line for the caller, so
// that an end-to-end test sees where the kit calls them around the sysop's shell.
#include "door/kit/door.h"
#include "door/kit/os/standard_descriptors.h"
#include "door/session/startup.h"

namespace {

void before_shell() {
  plebix::kit::door_log_write("before-shell hook");
  plebix::kit::door_printf("%s", "[before-shell hook]");
}

void after_shell() {
  plebix::kit::door_log_write("after-shell hook");
  plebix::kit::door_printf("%s", "[after-shell hook]");
}

}  // namespace

int main(int argc, char** argv) {
  if (!plebix::kit::ensure_standard_descriptors()) return 1;
  plebix::kit::DoorControl& control = plebix::kit::door_control();
  control.before_shell_hook = before_shell;
  control.after_shell_hook = after_shell;
  return plebix::run_door(argc, argv);
}
