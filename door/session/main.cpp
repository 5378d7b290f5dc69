// plebix: the poll door's entry point.
#include "door/kit/os/standard_descriptors.h"
#include "door/session/startup.h"

int main(int argc, char** argv) {
  // First of all, before any file is opened: a closed standard output must not
  // be taken by the activity log or a poll file.
  if (!plebix::kit::ensure_standard_descriptors()) return 1;
  return plebix::run_door(argc, argv);
}
