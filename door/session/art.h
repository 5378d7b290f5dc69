// The door's full-screen ANSI art and the texts of its marquees. The art is drawn
// as pictures of cells and sent in the few bytes art_painter.h finds for them.
#pragma once

#include <cstdint>
#include <string>

namespace plebix::art {

// The main menu. Clears the screen itself and leaves the cursor at row 22, column
// 32, the start of the marquee window.
const char* menu_screen();
// The two information screens behind the menu's K key.
const char* info_screen_first();
const char* info_screen_second();

// The split-screen chat's frame, to be drawn from row 1, column 1: the title in
// row 1 from column 41, and the two boxes across the full width (rows 2-9 and
// 14-21). It moves the cursor over the inside of the boxes, so their contents
// stay, and leaves rows 10-13 alone.
const char* chat_frame();
// The one cell of the frame that a word wrap's clear of a full line takes with
// it: a box's right edge on a text row, in column 80. Drawn in the colour below,
// from the cursor on that row, `columns` to the left of column 80.
std::string chat_frame_edge(int columns);
inline constexpr std::uint8_t k_chat_frame_edge_colour = 8;  // bright black

// The same four drawings painted now, by art_painter.h's search for the fewest
// bytes: the build runs them once (door/session/art_gen) and the functions
// above return what they gave, so that no session spends its start on the search.
std::string paint_menu_screen();
std::string paint_info_screen_first();
std::string paint_info_screen_second();
std::string paint_chat_frame();

const char* menu_marquee_text();
// Both begin with 29 blanks, so the text enters the 30-column window from the right.
const char* info_marquee_first();
const char* info_marquee_second();

}  // namespace plebix::art
