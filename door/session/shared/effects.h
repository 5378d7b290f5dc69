// The door's shared text effects: terminal-variant screens, the typed
// "Press [ENTER] to continue" pause and the scrolling marquee prompt.
#pragma once

namespace plebix {

// Shows the version of a full screen that suits the caller's terminal; any version
// may be null. Does not wait and does not clear the screen. Always true.
bool show_screen_variant(const char* plain, const char* ansi, const char* avatar, const char* rip);

// Types the pause prompt at the cursor, waits for Enter (CR or LF) and wipes it
// again letter by letter. Leaves the colour at bright black (8).
void press_enter_pause();

// Scrolls `text` through a window of `width` columns at (row, column), 1-based,
// until a key arrives; returns the key with a-z upper-cased.
unsigned char marquee_prompt(int row, int column, int width, const char* text);

}  // namespace plebix
