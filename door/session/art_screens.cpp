// The art screens' bytes, as the build painted them (art_gen).
#include "door/session/art.h"

namespace plebix::art {

#include "plebix_art_screens.inc"

const char* menu_screen() { return k_menu_screen; }
const char* info_screen_first() { return k_info_screen_first; }
const char* info_screen_second() { return k_info_screen_second; }
const char* chat_frame() { return k_chat_frame; }

}  // namespace plebix::art
