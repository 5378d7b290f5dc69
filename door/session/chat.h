// The door's own sysop chat: a split screen, the sysop typing in the upper box and
// the caller in the lower one, each with word wrap and scrolling; and the notice
// that tells the caller the sysop has gone to the OS shell meanwhile.
#pragma once

namespace plebix {

// The kit's before-chat hook. For a caller with neither ANSI nor AVATAR it returns
// at once with the chat-active flag still set, so the kit runs its line chat.
// Otherwise it runs the chat until the sysop presses Esc (or the chat key again),
// then puts the screen from before back on both sides and clears the flag.
void split_screen_chat();

// Moves the current window's cursor to the start of its next text row; on the
// bottom text row the window's text scrolls up a line instead.
void chat_new_line();

// The kit's before-shell and after-shell hooks while the chat runs: a window
// "DOS Shell" telling the caller the sysop has shelled out, and its removal, which
// puts the cursor and colour back where the typing was.
void show_shell_notice();
void remove_shell_notice();

}  // namespace plebix
