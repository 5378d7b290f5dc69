/*
 * Prints text pieces for the poll screens, choosing the text form and line characters from the
 * caller's terminal flags. Those flags are read afresh from door_control on each call, and no
 * state is kept here. The two message functions finish with press_enter_pause before they return.
 */
#include "door/polls/poll_text.h"

#include "door/kit/door.h"
#include "door/session/shared/effects.h"
#include "door/text/stored_text.h"

namespace plebix::poll_text {

std::string shown(std::string_view stored) {
  const auto& control = kit::door_control();
  // AVATAR is tested first, so a caller with both flags set gets Avatar.
  const text::TerminalMode mode = control.avatar ? text::TerminalMode::Avatar
                                  : control.ansi ? text::TerminalMode::Ansi
                                                 : text::TerminalMode::Plain;
  return text::shown_stored_text(stored, mode);
}

void print_shimmer(std::string_view text, Digits digits) {
  // Each piece is a "%s" argument, so a percent sign in it is never taken as a conversion.
  for (const std::string& piece : shimmer_markup(text, digits)) kit::door_printf("%s", piece.c_str());
}

unsigned char rule_char() {
  const auto& control = kit::door_control();
  return control.ansi || control.avatar ? 196 : '-';
}

unsigned char bar_char() {
  const auto& control = kit::door_control();
  return control.ansi || control.avatar ? 220 : '=';
}

void print_dim_run(unsigned char ch, int count) {
  // The colour is set once before the run and not restored here.
  kit::door_printf("%s", "`bright black`");
  kit::door_repeat(ch, count);
}

void print_framed(std::string_view name) {
  kit::door_printf(
      "`bright black`[`grey`=`bright black`- `bright white`%s `bright black`-`grey`="
      "`bright black`]",
      shown(name).c_str());
}

void show_notice(int tabs, std::string_view text, int trailing_blanks) {
  kit::door_clear_screen();
  kit::door_printf("%s", "\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r");
  for (int i = 0; i < tabs; ++i) kit::door_printf("%s", "\t");
  print_shimmer(text);
  kit::door_printf("%s", "\n\r\n\r");
  kit::door_repeat(' ', trailing_blanks);
  press_enter_pause();
}

void show_plain_message(const char* message) {
  kit::door_printf("%s", message);
  press_enter_pause();
}

}  // namespace plebix::poll_text
