/*
 * Feeds byte streams to a LocalScreen and checks the cells, cursor, attribute and modes they
 * leave. Two tables of cases, one for ANSI and one for AVATAR, run through the same two tests: one
 * compares the result with the expected picture, the other cuts the bytes at each place and
 * demands the same screen. The single tests after them cover nested repeats, modes, the bell,
 * plain writing, scrolling, saving and restoring, the text dump and the change counter. Rows and
 * columns count from 0 here, while those inside the byte streams count from 1.
 */
#include "door/kit/screen/local_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace plebix::kit {
namespace {

using Emulation = LocalScreen::Emulation;

// Cuts trailing blanks so that a case lists only the visible text. An expected "" therefore means
// a blank row, whatever its colours are; colours are checked through the attribute lists.
std::string trimmed(const LocalScreen& s, int row) {
  std::string text = s.row_text(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// One expected cell colour, at a position counted from 0. The value is the PC attribute byte:
// foreground in bits 0-2, bright in bit 3, background in bits 4-6 and blink in bit 7.
struct AttrAt {
  int row;
  int col;
  int attr;
};

// One stream and the screen it must leave. Rows and cells that are not listed are not compared, so
// a case names the blank rows that matter as well. The cursor is compared in each case. The name
// becomes part of the test's name and must be unique within its table, with letters, digits and
// underscores only.
struct ScreenCase {
  const char* name;
  Emulation emulation;
  // A stream with a zero byte needs an explicit length, or the string would end at that byte.
  // Literals are split after some hex escapes because an escape takes in all hex digits that
  // follow: "\x1b" "7" written as one literal would be a single number and not ESC and "7".
  std::string bytes;
  std::vector<std::pair<int, std::string>> rows;  // row -> text, trailing blanks cut
  int cursor_row;
  int cursor_col;
  std::vector<AttrAt> attrs = {};
  int attr = -1;  // the current attribute afterwards; -1 = not checked
};

// Compares all cells first and stops at the first difference, since one shift would otherwise
// report hundreds of cells. The ASSERT leaves only this function, not the test that called it, so
// a caller that loops has to look for the failure itself.
void expect_same(const LocalScreen& a, const LocalScreen& b, const std::string& what) {
  for (int r = 0; r < LocalScreen::k_rows; ++r) {
    for (int c = 0; c < LocalScreen::k_cols; ++c) {
      ASSERT_EQ(a.cell(r, c), b.cell(r, c)) << what << " at " << r << "," << c;
    }
  }
  EXPECT_EQ(a.cursor_row(), b.cursor_row()) << what;
  EXPECT_EQ(a.cursor_col(), b.cursor_col()) << what;
  EXPECT_EQ(a.attribute(), b.attribute()) << what;
}

// GoogleTest finds this by the type's namespace and prints the case name on a failure. Without it
// the case would be printed as raw bytes of the struct.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class LocalScreenCases : public ::testing::TestWithParam<ScreenCase> {};

// The emulation is set before the first byte, because the same bytes mean different things in the
// two modes: ^V is a glyph in ANSI and starts a command in AVATAR.
TEST_P(LocalScreenCases, RendersAsABbsTerminal) {
  const ScreenCase& c = GetParam();
  LocalScreen screen;
  screen.set_emulation(c.emulation);
  screen.feed(c.bytes);
  for (const auto& [row, text] : c.rows) EXPECT_EQ(trimmed(screen, row), text) << "row " << row;
  EXPECT_EQ(screen.cursor_row(), c.cursor_row);
  EXPECT_EQ(screen.cursor_col(), c.cursor_col);
  for (const AttrAt& a : c.attrs) {
    EXPECT_EQ(screen.cell(a.row, a.col).attr, a.attr) << "attribute at " << a.row << "," << a.col;
  }
  if (c.attr >= 0) {
    EXPECT_EQ(screen.attribute(), c.attr);
  }
}

// Data may arrive in pieces of any size, so the parser has to keep a half-read sequence between
// two calls of feed(). A stream of n bytes is tried one byte at a time and then at each of its n -
// 1 inner cuts. The case "\x1b[3;4f" is thus also cut between "3" and ";" and must still put the
// cursor at row 2, column 3.
TEST_P(LocalScreenCases, SplitAnywhereGivesTheSameScreen) {
  const ScreenCase& c = GetParam();
  LocalScreen whole;
  whole.set_emulation(c.emulation);
  whole.feed(c.bytes);
  LocalScreen bytewise;
  bytewise.set_emulation(c.emulation);
  // The string is built with a length of 1, so a zero byte is passed on as well and does not turn
  // into an empty string.
  for (char b : c.bytes) bytewise.feed(std::string(1, b));
  expect_same(whole, bytewise, "one byte at a time");
  for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
    LocalScreen halves;
    halves.set_emulation(c.emulation);
    halves.feed(c.bytes.substr(0, cut));
    halves.feed(c.bytes.substr(cut));
    expect_same(whole, halves, "cut at " + std::to_string(cut));
    // Ends the test after the first cut that fails; the later cuts would mostly repeat the same
    // report.
    if (testing::Test::HasFatalFailure()) return;
  }
}

// Fills one row exactly, which puts the cursor at the start of the next row and shows that the
// wrap happens at once.
const std::string k_80a(80, 'a');

// SGR colours are reordered for the attribute byte: ANSI red, 31, becomes 4 and blue, 44, becomes
// background 1. "1;33;44" gives 0x1E; SGR 7 swaps the two colours but leaves bright in place,
// which gives 0x69, and a second 7 does not swap back. SGR 39 returns to grey and keeps bright,
// hence 0x0F. Erased and scrolled-in cells take the current attribute. Unknown sequences vanish
// without a trace on the screen, and a control byte or a new ESC abandons an unfinished sequence.
INSTANTIATE_TEST_SUITE_P(
    Ansi, LocalScreenCases,
    ::testing::Values(
        ScreenCase{"text", Emulation::Ansi, "Hello", {{0, "Hello"}}, 0, 5},
        ScreenCase{"cr_lf", Emulation::Ansi, "ab\r\ncd", {{0, "ab"}, {1, "cd"}}, 1, 2},
        ScreenCase{"lf_keeps_column", Emulation::Ansi, "ab\ncd", {{1, "  cd"}}, 1, 4},
        ScreenCase{"column_80_wraps_at_once", Emulation::Ansi, k_80a, {{0, k_80a}, {1, ""}}, 1, 0},
        ScreenCase{"full_line_then_cr_lf_leaves_a_blank_line", Emulation::Ansi, k_80a + "\r\nZ",
                   {{1, ""}, {2, "Z"}}, 2, 1},
        ScreenCase{"writing_25_80_scrolls", Emulation::Ansi, "Top\x1b[25;80HZ",
                   {{0, ""}, {23, std::string(79, ' ') + "Z"}, {24, ""}}, 24, 0},
        ScreenCase{"ed2_clears_and_homes", Emulation::Ansi, "\x1b[5;5HX\x1b[2JZ", {{0, "Z"}, {4, ""}}, 0, 1},
        ScreenCase{"cup_clamps", Emulation::Ansi, "\x1b[99;99H", {}, 24, 79},
        ScreenCase{"cup_zero_is_one", Emulation::Ansi, "\x1b[5;5H\x1b[0;0HZ", {{0, "Z"}}, 0, 1},
        ScreenCase{"cup_defaults", Emulation::Ansi, "\x1b[5;5H\x1b[;7H", {}, 0, 6},
        ScreenCase{"cup_f", Emulation::Ansi, "\x1b[3;4f", {}, 2, 3},
        ScreenCase{"cup_huge_parameter", Emulation::Ansi, "\x1b[99999999999999;5H", {}, 24, 4},
        ScreenCase{"cuu_zero_is_one", Emulation::Ansi, "\x1b[10;10H\x1b[0A", {}, 8, 9},
        ScreenCase{"cuu_stops_at_top", Emulation::Ansi, "\x1b[3;1H\x1b[9A", {}, 0, 0},
        ScreenCase{"cud_stops_at_bottom_no_scroll", Emulation::Ansi, "top\x1b[30B", {{0, "top"}}, 24, 3},
        ScreenCase{"cuf_stops_at_80", Emulation::Ansi, "\x1b[1;70H\x1b[20CZ", {{0, std::string(79, ' ') + "Z"}}, 1, 0},
        ScreenCase{"cub_stops_at_1", Emulation::Ansi, "\x1b[5;5H\x1b[99D", {}, 4, 0},
        ScreenCase{"save_restore_position", Emulation::Ansi, "\x1b[3;3H\x1b[s\x1b[10;10H\x1b[uZ", {{2, "  Z"}}, 2, 3},
        ScreenCase{"restore_without_save_stays", Emulation::Ansi, "\x1b[5;5H\x1b[uZ", {{4, "    Z"}}, 4, 5},
        ScreenCase{"esc7_esc8", Emulation::Ansi, "\x1b[3;3H\x1b" "7\x1b[10;10H\x1b" "8Z", {{2, "  Z"}}, 2, 3},
        ScreenCase{"save_keeps_no_attribute", Emulation::Ansi, "\x1b[s\x1b[31m\x1b[u", {}, 0, 0, {}, 0x04},
        ScreenCase{"el0", Emulation::Ansi, "abcdef\x1b[1;3H\x1b[K", {{0, "ab"}}, 0, 2},
        ScreenCase{"el1", Emulation::Ansi, "abcdef\x1b[1;3H\x1b[1K", {{0, "   def"}}, 0, 2},
        ScreenCase{"el2", Emulation::Ansi, "abcdef\x1b[2K", {{0, ""}}, 0, 6},
        ScreenCase{"ed0", Emulation::Ansi, "111\r\n222\r\n333\x1b[2;2H\x1b[J", {{0, "111"}, {1, "2"}, {2, ""}}, 1, 1},
        ScreenCase{"ed1", Emulation::Ansi, "111\r\n222\r\n333\x1b[2;2H\x1b[1J", {{0, ""}, {1, "  2"}, {2, "333"}}, 1, 1},
        ScreenCase{"erase_uses_current_attribute", Emulation::Ansi, "\x1b[44m\x1b[2J", {}, 0, 0,
                   {{10, 10, 0x17}, {24, 79, 0x17}}, 0x17},
        ScreenCase{"el_uses_current_attribute", Emulation::Ansi, "ab\x1b[41m\x1b[K", {}, 0, 2,
                   {{0, 1, 0x07}, {0, 2, 0x47}, {0, 79, 0x47}}},
        ScreenCase{"sgr_bright_red", Emulation::Ansi, "\x1b[1;31mX", {}, 0, 1, {{0, 0, 0x0C}}, 0x0C},
        ScreenCase{"sgr_empty_is_reset", Emulation::Ansi, "\x1b[1;44m\x1b[m", {}, 0, 0, {}, 0x07},
        ScreenCase{"sgr_empty_parameter_is_reset", Emulation::Ansi, "\x1b[1;44m\x1b[;5m", {}, 0, 0, {}, 0x87},
        ScreenCase{"sgr_colour_table", Emulation::Ansi, "\x1b[30;41m", {}, 0, 0, {}, 0x40},
        ScreenCase{"sgr_brown_on_blue", Emulation::Ansi, "\x1b[33;44m", {}, 0, 0, {}, 0x16},
        ScreenCase{"sgr_blink_and_6", Emulation::Ansi, "\x1b[6m", {}, 0, 0, {}, 0x87},
        ScreenCase{"sgr_22_25", Emulation::Ansi, "\x1b[1;5m\x1b[22;25m", {}, 0, 0, {}, 0x07},
        ScreenCase{"sgr_2_clears_bright", Emulation::Ansi, "\x1b[1m\x1b[2m", {}, 0, 0, {}, 0x07},
        ScreenCase{"sgr_7_swaps_once", Emulation::Ansi, "\x1b[1;33;44m\x1b[7m\x1b[7m", {}, 0, 0, {}, 0x69},
        ScreenCase{"sgr_27_swaps_back", Emulation::Ansi, "\x1b[1;33;44m\x1b[7m\x1b[27m", {}, 0, 0, {}, 0x1E},
        ScreenCase{"sgr_8_conceals", Emulation::Ansi, "\x1b[1;33;44m\x1b[8m", {}, 0, 0, {}, 0x11},
        ScreenCase{"sgr_39_49", Emulation::Ansi, "\x1b[1;33;44m\x1b[39;49m", {}, 0, 0, {}, 0x0F},
        ScreenCase{"sgr_90s_are_bright", Emulation::Ansi, "\x1b[94m", {}, 0, 0, {}, 0x09},
        ScreenCase{"sgr_100s_ignored_without_ice", Emulation::Ansi, "\x1b[104m", {}, 0, 0, {}, 0x07},
        ScreenCase{"sgr_100s_with_ice", Emulation::Ansi, "\x1b[?33h\x1b[104m", {}, 0, 0, {}, 0x97},
        ScreenCase{"sgr_38_5_skipped", Emulation::Ansi, "\x1b[38;5;1m", {}, 0, 0, {}, 0x07},
        ScreenCase{"sgr_48_5_skipped", Emulation::Ansi, "\x1b[48;5;4;1m", {}, 0, 0, {}, 0x0F},
        ScreenCase{"sgr_38_2_skipped", Emulation::Ansi, "\x1b[38;2;1;5;7;32m", {}, 0, 0, {}, 0x02},
        ScreenCase{"sgr_38_colon_form", Emulation::Ansi, "\x1b[38:5:1;31m", {}, 0, 0, {}, 0x04},
        ScreenCase{"sgr_underline_ignored", Emulation::Ansi, "\x1b[4;31m", {}, 0, 0, {}, 0x04},
        ScreenCase{"sgr_many_parameters", Emulation::Ansi,
                   "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;32m", {}, 0, 0, {}, 0x0F},
        ScreenCase{"unknown_final_dropped", Emulation::Ansi, "a\x1b[5zb", {{0, "ab"}}, 0, 2},
        ScreenCase{"intermediate_dropped", Emulation::Ansi, "a\x1b[0 qb", {{0, "ab"}}, 0, 2},
        ScreenCase{"private_mode_dropped", Emulation::Ansi, "a\x1b[?1049hb", {{0, "ab"}}, 0, 2},
        ScreenCase{"device_queries_ignored", Emulation::Ansi, "a\x1b[6n\x1b[c\x1b[255nb", {{0, "ab"}}, 0, 2},
        ScreenCase{"charset_escape_dropped", Emulation::Ansi, "a\x1b(Bb", {{0, "ab"}}, 0, 2},
        ScreenCase{"two_byte_escape_dropped", Emulation::Ansi, "a\x1bZb", {{0, "ab"}}, 0, 2},
        ScreenCase{"string_skipped", Emulation::Ansi, "a\x1b]0;title\x1b\\b\x1bPq#0\x1b\\c", {{0, "abc"}}, 0, 3},
        ScreenCase{"control_abandons_sequence", Emulation::Ansi, "ab\x1b[3\rX", {{0, "Xb"}}, 0, 1},
        ScreenCase{"esc_abandons_sequence", Emulation::Ansi, "\x1b[3\x1b[2;2HX", {{1, " X"}}, 1, 2},
        ScreenCase{"lone_esc_before_high_byte", Emulation::Ansi, "a\x1b\xc4" "b", {{0, "a\xc4" "b"}}, 0, 3},
        ScreenCase{"cp437_high_bytes_are_glyphs", Emulation::Ansi, "\xc9\xcd\xbb\x80\xff\x9b" "31m",
                   {{0, "\xc9\xcd\xbb\x80\xff\x9b" "31m"}}, 0, 9},
        ScreenCase{"control_glyphs", Emulation::Ansi, "\x01\x02\x0b\x0e\x0f\x10\x16\x19\x1a\x1c\x1f\x7f",
                   {{0, "\x01\x02\x0b\x0e\x0f\x10\x16\x19\x1a\x1c\x1f\x7f"}}, 0, 12},
        ScreenCase{"nul_ignored", Emulation::Ansi, std::string("a\0b", 3), {{0, "ab"}}, 0, 2},
        ScreenCase{"bel_changes_nothing", Emulation::Ansi, "a\x07" "b", {{0, "ab"}}, 0, 2},
        ScreenCase{"bs_is_not_destructive", Emulation::Ansi, "ab\x08X", {{0, "aX"}}, 0, 2},
        ScreenCase{"bs_stops_at_column_1", Emulation::Ansi, "\x08\x08X", {{0, "X"}}, 0, 1},
        ScreenCase{"bs_after_wrap_stays", Emulation::Ansi, k_80a + "\x08Z", {{1, "Z"}}, 1, 1},
        ScreenCase{"tab_to_next_stop", Emulation::Ansi, "a\tb", {{0, "a       b"}}, 0, 9},
        ScreenCase{"tab_does_not_overwrite", Emulation::Ansi, "abcdefghij\r\tZ", {{0, "abcdefghZj"}}, 0, 9},
        ScreenCase{"tab_past_last_stop", Emulation::Ansi, "\x1b[1;73H\tZ", {{1, "Z"}}, 1, 1},
        ScreenCase{"ff_clears_in_current_attribute", Emulation::Ansi, "\x1b[44mab\x0cZ", {{0, "Z"}}, 0, 1,
                   {{5, 5, 0x17}}, 0x17},
        ScreenCase{"lf_at_bottom_scrolls", Emulation::Ansi, "\x1b[1;1Hx\x1b[25;1HA\nB",
                   {{0, ""}, {23, "A"}, {24, " B"}}, 24, 2},
        ScreenCase{"scroll_fills_with_current_attribute", Emulation::Ansi, "\x1b[25;1H\x1b[41m\n", {}, 24, 0,
                   {{24, 0, 0x47}, {23, 0, 0x07}}},
        ScreenCase{"wrap_off", Emulation::Ansi, "\x1b[?7l\x1b[1;79HXYZ", {{0, std::string(78, ' ') + "XZ"}}, 0, 79},
        ScreenCase{"wrap_off_equals_form", Emulation::Ansi, "\x1b[=7l\x1b[25;80HZ", {{24, std::string(79, ' ') + "Z"}},
                   24, 79},
        ScreenCase{"wrap_back_on", Emulation::Ansi, "\x1b[?7l\x1b[?7h\x1b[1;80HZ", {}, 1, 0},
        ScreenCase{"reverse_index_at_top_scrolls_down", Emulation::Ansi, "top\x1b[1;1H\x1bM", {{0, ""}, {1, "top"}}, 0, 0},
        ScreenCase{"next_line", Emulation::Ansi, "ab\x1b" "Ec", {{0, "ab"}, {1, "c"}}, 1, 1},
        ScreenCase{"reset", Emulation::Ansi, "\x1b[44mab\x1b[3;3H\x1b" "c", {{0, ""}}, 0, 0, {{0, 0, 0x07}}, 0x07},
        ScreenCase{"insert_chars", Emulation::Ansi, "abcdef\x1b[1;2H\x1b[2@", {{0, "a  bcdef"}}, 0, 1},
        ScreenCase{"delete_chars", Emulation::Ansi, "abcdef\x1b[1;2H\x1b[2P", {{0, "adef"}}, 0, 1},
        ScreenCase{"erase_chars", Emulation::Ansi, "abcdef\x1b[1;2H\x1b[2X", {{0, "a  def"}}, 0, 1},
        ScreenCase{"insert_lines", Emulation::Ansi, "1\r\n2\r\n3\x1b[2;1H\x1b[L", {{1, ""}, {2, "2"}, {3, "3"}}, 1, 0},
        ScreenCase{"delete_lines", Emulation::Ansi, "1\r\n2\r\n3\x1b[2;1H\x1b[M", {{1, "3"}, {2, ""}}, 1, 0},
        ScreenCase{"avatar_bytes_are_glyphs_in_ansi", Emulation::Ansi, "\x16\x01\x1f\x19" "a\x03",
                   {{0, "\x16\x01\x1f\x19" "a\x03"}}, 0, 6, {}, 0x07}),
    [](const auto& info) { return std::string(info.param.name); });

// Commands start with ^V, and ^Y repeats a character. An area scroll is followed by lines, top,
// left, bottom and right: with 1, 2, 2, 4, 4 the cells in columns 2-4 move up and row 4 is filled
// in the current attribute. 255 repeats cover 3 rows and 15 columns, so the cursor ends at 3, 15.
// The nested pattern is 5 bytes long, a, ^Y, b, 2, c, and gives "abbc" twice. Insert mode lasts
// through text, CR, LF and repeats, but another command or a clear ends it.
INSTANTIATE_TEST_SUITE_P(
    Avatar, LocalScreenCases,
    ::testing::Values(
        ScreenCase{"ff_clears_to_attribute_3", Emulation::Avatar, "\x16\x01\x1f" "ab\x0cZ", {{0, "Z"}}, 0, 1,
                   {{0, 0, 0x03}, {5, 5, 0x03}}, 0x03},
        ScreenCase{"set_attribute_masks_bit_7", Emulation::Avatar, "\x16\x01\x8fX", {{0, "X"}}, 0, 1, {{0, 0, 0x0F}},
                   0x0F},
        ScreenCase{"blink_on", Emulation::Avatar, "\x16\x01\x0f\x16\x02X", {}, 0, 1, {{0, 0, 0x8F}}, 0x8F},
        ScreenCase{"cursor_steps", Emulation::Avatar, "\x16\x08\x05\x05\x16\x03\x16\x03\x16\x06\x16\x04\x16\x05\x16\x05",
                   {}, 3, 3},
        ScreenCase{"cursor_steps_stop_at_edges", Emulation::Avatar,
                   "\x16\x03\x16\x05\x16\x08\x19\x50\x16\x04\x16\x06", {}, 24, 79},
        ScreenCase{"clear_to_end_of_line", Emulation::Avatar, "abcdef\x16\x08\x01\x03\x16\x01\x1e\x16\x07",
                   {{0, "ab"}}, 0, 2, {{0, 1, 0x07}, {0, 2, 0x1E}, {0, 79, 0x1E}}},
        ScreenCase{"goto", Emulation::Avatar, "\x16\x08\x05\x0aZ", {{4, "         Z"}}, 4, 10},
        ScreenCase{"goto_out_of_range_clamps", Emulation::Avatar, std::string("\x16\x08\x00\x63", 4), {}, 0, 79},
        ScreenCase{"insert_mode", Emulation::Avatar, "abcd\x16\x08\x01\x02\x16\x09XY", {{0, "aXYbcd"}}, 0, 3},
        ScreenCase{"insert_mode_loses_column_80", Emulation::Avatar,
                   std::string(79, 'a') + "b\x16\x08\x01\x01\x16\x09X", {{0, "X" + std::string(79, 'a')}, {1, ""}}, 0, 1},
        ScreenCase{"insert_mode_survives_cr_lf", Emulation::Avatar, "ab\x16\x09\r\nxy\x16\x08\x01\x01Z",
                   {{0, "Zb"}, {1, "xy"}}, 0, 1},
        ScreenCase{"insert_mode_ended_by_command", Emulation::Avatar, "abcd\x16\x08\x01\x01\x16\x09\x16\x06X",
                   {{0, "aXcd"}}, 0, 2},
        ScreenCase{"insert_mode_ended_by_clear", Emulation::Avatar, "\x16\x09\x0c" "ab\r" "X", {{0, "Xb"}}, 0, 1},
        ScreenCase{"insert_mode_through_repeat", Emulation::Avatar, "ab\r\x16\x09\x19-\x03", {{0, "---ab"}}, 0, 3},
        ScreenCase{"scroll_area_up", Emulation::Avatar,
                   "111111\r\n222222\r\n333333\r\n444444\x16\x01\x1e\x16\x0a\x01\x02\x02\x04\x04",
                   {{0, "111111"}, {1, "233322"}, {2, "344433"}, {3, "4   44"}}, 3, 6,
                   {{3, 1, 0x1E}, {2, 1, 0x07}, {3, 0, 0x07}}},
        ScreenCase{"scroll_area_down", Emulation::Avatar,
                   "111111\r\n222222\r\n333333\r\n444444\x16\x0b\x01\x02\x02\x04\x04",
                   {{0, "111111"}, {1, "2   22"}, {2, "322233"}, {3, "433344"}}, 3, 6},
        ScreenCase{"scroll_area_zero_lines_clears", Emulation::Avatar,
                   std::string("111111\r\n222222\r\n333333\x16\x0a\x00\x01\x01\x02\x03", 29), {{0, "   111"}, {1, "   222"}, {2, "333333"}},
                   2, 6},
        ScreenCase{"scroll_area_too_many_lines_clears", Emulation::Avatar, "111\r\n222\x16\x0a\x09\x01\x01\x02\x80",
                   {{0, ""}, {1, ""}}, 1, 3},
        ScreenCase{"scroll_area_zero_coordinates_are_one", Emulation::Avatar, std::string("ab\r\ncd\x16\x0a\x01\x00\x00\x02\x01", 13),
                   {{0, "cb"}, {1, " d"}}, 1, 2},
        ScreenCase{"scroll_area_inverted_is_ignored", Emulation::Avatar, "ab\r\ncd\x16\x0a\x01\x02\x01\x01\x05",
                   {{0, "ab"}, {1, "cd"}}, 1, 2},
        ScreenCase{"clear_area", Emulation::Avatar,
                   "aaaa\r\naaaa\r\naaaa\x16\x08\x01\x02\x16\x0c\x9e\x02\x02", {{0, "a  a"}, {1, "a  a"}, {2, "aaaa"}}, 0,
                   1, {{0, 1, 0x1E}, {1, 2, 0x1E}, {0, 3, 0x07}}, 0x1E},
        ScreenCase{"clear_area_clipped", Emulation::Avatar, "\x16\x08\x19\x50\x16\x0c\x1e\x09\x09", {}, 24, 79,
                   {{24, 79, 0x1E}, {23, 79, 0x07}}},
        ScreenCase{"initialise_area_keeps_bit_7", Emulation::Avatar, "\x16\x0d\x9e*\x02\x03", {{0, "***"}, {1, "***"}},
                   0, 0, {{1, 2, 0x9E}}, 0x9E},
        ScreenCase{"delete_char", Emulation::Avatar, "abcdef\x16\x08\x01\x02\x16\x01\x1e\x16\x0e", {{0, "acdef"}}, 0, 1,
                   {{0, 79, 0x1E}, {0, 5, 0x07}}},
        ScreenCase{"delete_char_in_column_80", Emulation::Avatar, std::string(79, 'a') + "b\x16\x08\x01\x50\x16\x0e",
                   {{0, std::string(79, 'a')}}, 0, 79},
        ScreenCase{"repeat", Emulation::Avatar, "\x19\xc4\x05|", {{0, "\xc4\xc4\xc4\xc4\xc4|"}}, 0, 6},
        ScreenCase{"repeat_zero", Emulation::Avatar, std::string("\x19\xc4\x00|", 4), {{0, "|"}}, 0, 1},
        ScreenCase{"repeat_wraps", Emulation::Avatar, "\x19=\x52", {{0, std::string(80, '=')}, {1, "=="}}, 1, 2},
        ScreenCase{"repeat_control_is_refed", Emulation::Avatar, "abc\x19\x08\x02X", {{0, "aXc"}}, 0, 2},
        ScreenCase{"repeat_high_count_and_char", Emulation::Avatar, "\x19\xff\xff", {}, 3, 15, {}},
        ScreenCase{"pattern", Emulation::Avatar, "\x16\x19\x02" "ab\x03", {{0, "ababab"}}, 0, 6},
        ScreenCase{"pattern_with_commands", Emulation::Avatar, "\x16\x19\x03\x16\x06X\x02", {{0, " X X"}}, 0, 4},
        ScreenCase{"pattern_empty", Emulation::Avatar, std::string("\x16\x19\x00\x05Z", 5), {{0, "Z"}}, 0, 1},
        ScreenCase{"pattern_nested", Emulation::Avatar, "\x16\x19\x05" "a\x19" "b\x02" "c\x02", {{0, "abbcabbc"}}, 0, 8},
        ScreenCase{"dle_escapes_attribute", Emulation::Avatar, "\x16\x01\x10\x9fX", {{0, "X"}}, 0, 1, {{0, 0, 0x1F}}},
        ScreenCase{"dle_without_bit_7_is_the_attribute", Emulation::Avatar, "\x16\x01\x10X", {{0, "X"}}, 0, 1,
                   {{0, 0, 0x10}}},
        ScreenCase{"dle_then_command", Emulation::Avatar, "\x16\x01\x10\x16\x08\x02\x02X", {{1, " X"}}, 1, 2,
                   {{1, 1, 0x10}}},
        ScreenCase{"ansi_inside_avatar", Emulation::Avatar, "\x1b[1;31mX\x1b[2;3HY", {{1, "  Y"}}, 1, 3, {{0, 0, 0x0C}}},
        ScreenCase{"ansi_erase_keeps_avatar_attr", Emulation::Avatar, "\x16\x01\x1e\x1b[2J", {}, 0, 0, {{3, 3, 0x1E}}},
        ScreenCase{"unknown_command_dropped", Emulation::Avatar, "\x16\x7fX", {{0, "X"}}, 0, 1},
        ScreenCase{"command_inside_ansi_sequence", Emulation::Avatar, "\x1b[1\x16\x08\x02\x02X", {{1, " X"}}, 1, 2,
                   {{1, 1, 0x07}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Passing means that feed() returns and that the screen still works afterwards. What the streams
// themselves draw is not compared, since it depends on where the expansion is stopped.
TEST(LocalScreen, RepeatsThatNestThemselvesEndQuickly) {
  // ^Y ^Y n re-feeds ^Y bytes that form further repeats; ^V^Y patterns that hold
  // ^V^Y patterns multiply. Both must stop.
  std::string hostile = "\x19\x19\xff";
  // The outer pattern is the 8 bytes after \x08, and the last byte is its count, 255. Inside it
  // stands another pattern of 4 bytes, itself repeated 255 times, whose bytes form repeats of ^Y.
  std::string pattern = "\x16\x19\x08\x16\x19\x04\x19\x19\xff\xff\xff\xff";
  std::string deep = "x";  // a pattern of a pattern of ... 50 levels, each 255 times
  for (int i = 0; i < 50; ++i) {
    // The length has to fit the single byte of the command. Each level adds 4 bytes, so the text
    // grows from 1 to 201 and the largest length written is 197. More than 63 levels would
    // overflow that byte.
    deep = std::string("\x16\x19") + static_cast<char>(deep.size()) + deep + "\xff";
  }
  for (const std::string& bytes : {hostile, pattern, deep}) {
    LocalScreen screen;
    screen.set_emulation(Emulation::Avatar);
    screen.feed(bytes);  // a runaway expansion would hang here
    // Whatever command the stream left open takes at most 300 more bytes.
    screen.feed(std::string(300, '\0') + "\x0c" "after");
    EXPECT_EQ(screen.row_text(0).substr(0, 5), "after");
  }
}

TEST(LocalScreen, InsertModeShowsInTheState) {
  LocalScreen screen;
  screen.set_emulation(Emulation::Avatar);
  screen.feed(std::string("\x16\x09"));
  EXPECT_TRUE(screen.insert_mode());
  screen.feed(std::string("\x1b[5;5H"));
  EXPECT_TRUE(screen.insert_mode()) << "ANSI sequences leave insert mode alone";
  screen.feed(std::string("\x16\x01\x07"));
  EXPECT_FALSE(screen.insert_mode());
}

// The steps build on each other, as modes last from one feed() to the next. Wrap must already be
// off when "[7h" arrives, or the test could not tell an ignored sequence from one that was obeyed.
// Wrap accepts both the "?" and the "=" marker.
TEST(LocalScreen, ModesFromPrivateSequences) {
  LocalScreen screen;
  screen.feed(std::string("\x1b[?25l"));
  EXPECT_FALSE(screen.cursor_visible());
  screen.feed(std::string("\x1b[?25h\x1b[?33h"));
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_TRUE(screen.ice_colours());
  screen.feed(std::string("\x1b[?7l"));
  EXPECT_FALSE(screen.wrap_enabled());
  screen.feed(std::string("\x1b[7h"));
  EXPECT_FALSE(screen.wrap_enabled()) << "without a marker the mode is not ours";
  screen.feed(std::string("\x1b[=7h"));
  EXPECT_TRUE(screen.wrap_enabled());
}

// take_bell() clears the flag as it reads it, so one BEL rings once even if the screen is polled
// often. Both ways of writing, feed() and write_plain(), set the flag.
TEST(LocalScreen, BellIsReportedOnce) {
  LocalScreen screen;
  screen.feed(std::string("\x07"));
  EXPECT_TRUE(screen.take_bell());
  EXPECT_FALSE(screen.take_bell());
  std::string bel = "\x07";
  screen.write_plain(std::span(reinterpret_cast<const std::uint8_t*>(bel.data()), 1));
  EXPECT_TRUE(screen.take_bell());
}

// Turns text into the unsigned bytes that the screen takes. The size comes from the string, so
// zero bytes inside the text are written too.
void write_plain(LocalScreen& screen, const std::string& text) {
  screen.write_plain(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// In plain writing ESC, FF, NUL and the AVATAR bytes are glyphs even with AVATAR set; just BEL,
// BS, TAB, CR and LF act. The first 11 bytes fill columns 0-10, the tab moves to column 16 and "c"
// goes there, which makes 17 columns. On the next row "d" is overwritten by "e" after the
// backspace, which leaves the cursor in column 1.
TEST(LocalScreen, WritePlainShowsEveryOtherByte) {
  LocalScreen screen;
  screen.set_emulation(Emulation::Avatar);
  screen.set_attribute(0x1E);
  write_plain(screen, std::string("a\x1b[2J\x0c\x16\x01\x19\0b\tc\x07\r\nd\x08" "e", 19));
  EXPECT_EQ(screen.row_text(0).substr(0, 17), std::string("a\x1b[2J\x0c\x16\x01\x19\0b     c", 17));
  EXPECT_EQ(screen.row_text(1).substr(0, 2), "e ");
  EXPECT_EQ(screen.cell(0, 0).attr, 0x1E);
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_col(), 1);
}

// Each line is longer than 80 characters and so takes two rows; 30 of them run well past the 25
// rows. Wrapping, scrolling and tabs thus all take part. The text holds no escape bytes, so both
// ways of writing must give the same screen.
TEST(LocalScreen, WritePlainWrapsAndScrollsLikeFeed) {
  LocalScreen plain;
  LocalScreen fed;
  std::string text;
  for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + std::string(77, '.') + "\r\n\t|";
  write_plain(plain, text);
  fed.feed(text);
  expect_same(plain, fed, "plain text");
}

// The arguments are left, top, right, bottom and lines, counted from 0 with both ends included, so
// this rectangle is column 0 of rows 0-2. Scrolling up by one gives B, C and a gap. Scrolling down
// by two then moves the B from row 0 to row 2 and blanks the two rows above it. Moved cells keep
// their colours.
TEST(LocalScreen, ScrollUpMovesCellsWithTheirAttributes) {
  LocalScreen screen;
  screen.feed(std::string("\x1b[1;1H\x1b[31mA\x1b[2;1H\x1b[32mB\x1b[3;1H\x1b[33mC\x1b[44m"));
  screen.scroll_up(0, 0, 0, 2, 1);
  EXPECT_EQ(screen.cell(0, 0), (Cell{'B', 0x02}));
  EXPECT_EQ(screen.cell(1, 0), (Cell{'C', 0x06}));
  EXPECT_EQ(screen.cell(2, 0), (Cell{' ', 0x16}));  // the gap takes the current attribute
  screen.scroll_down(0, 0, 0, 2, 2);
  EXPECT_EQ(screen.cell(2, 0), (Cell{'B', 0x02}));
  EXPECT_EQ(screen.cell(0, 0), (Cell{' ', 0x16}));
}

// The rectangle is 3 rows high and 2 columns wide. Counts of 0 or below, or above its height,
// blank it, and the third letter of each row shows that the cells to its right stay. A rectangle
// whose right lies before its left, or bottom above its top, is ignored and not swapped.
TEST(LocalScreen, ScrollClearsOnZeroOrTooManyLinesAndIgnoresBadRectangles) {
  for (int lines : {0, -3, 4, 200}) {
    LocalScreen screen;
    screen.feed(std::string("aaa\r\nbbb\r\nccc"));
    screen.scroll_up(0, 0, 1, 2, lines);
    EXPECT_EQ(screen.row_text(0).substr(0, 3), "  a") << lines;
    EXPECT_EQ(screen.row_text(2).substr(0, 3), "  c") << lines;
  }
  LocalScreen screen;
  screen.feed(std::string("aaa\r\nbbb"));
  screen.scroll_up(2, 0, 1, 1, 1);
  screen.scroll_up(0, 1, 2, 0, 1);
  EXPECT_EQ(screen.row_text(0).substr(0, 3), "aaa");
  screen.scroll_up(-5, -5, 500, 500, 1);  // clamped to the whole screen
  EXPECT_EQ(screen.row_text(0).substr(0, 3), "bbb");
}

// The current attribute is changed after the "X" is written, so the header's 0x04 and the cell's
// 0x1F cannot be confused. The cells start at byte 4, row by row, with the character before its
// attribute.
TEST(LocalScreen, SaveFormatIsCursorAttributeRowsThenCells) {
  LocalScreen screen;
  screen.feed(std::string("\x1b[2;3H\x1b[1;44mX\x1b[0;31m"));
  std::array<std::uint8_t, LocalScreen::k_save_size> saved{};
  screen.save(saved);
  EXPECT_EQ(saved[0], 4);   // cursor column, 1-based
  EXPECT_EQ(saved[1], 2);   // cursor row, 1-based
  EXPECT_EQ(saved[2], 0x04);
  EXPECT_EQ(saved[3], 25);
  // Row 2, column 3 in the stream is row 1, column 2 from 0, so the cell is number 82 and lies at
  // byte 168.
  std::size_t x = 4 + 2 * (1 * 80 + 2);
  EXPECT_EQ(saved[x], 'X');
  EXPECT_EQ(saved[x + 1], 0x1F);
  EXPECT_EQ(saved[4], ' ');
  EXPECT_EQ(saved[5], 0x07);

  // The target starts with other text, colours and cursor, so anything that restore() failed to
  // overwrite would show.
  LocalScreen other;
  other.feed(std::string("\x1b[44m\x1b[2Jjunk"));
  other.restore(saved);
  for (int r = 0; r < LocalScreen::k_rows; ++r) {
    for (int c = 0; c < LocalScreen::k_cols; ++c) ASSERT_EQ(other.cell(r, c), screen.cell(r, c));
  }
  EXPECT_EQ(other.cursor_row(), 1);
  EXPECT_EQ(other.cursor_col(), 3);
  EXPECT_EQ(other.attribute(), 0x04);
}

// A saved screen may hold impossible header values, and restore() must not use them as indexes.
// Column 0 becomes the first column and row 200 the last row. A row count of 0 stands for the full
// screen, so the last cell is filled too; a count of 2 restores two rows and leaves the others as
// they were.
TEST(LocalScreen, RestoreClampsACorruptHeader) {
  std::array<std::uint8_t, LocalScreen::k_save_size> saved{};
  for (std::size_t i = 4; i < saved.size(); i += 2) {
    saved[i] = '#';
    saved[i + 1] = 0x1E;
  }
  saved[0] = 0;
  saved[1] = 200;
  saved[3] = 0;
  LocalScreen screen;
  screen.restore(saved);
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_col(), 0);
  EXPECT_EQ(screen.cell(24, 79), (Cell{'#', 0x1E}));
  saved[3] = 2;  // only the first two rows
  LocalScreen partial;
  partial.restore(saved);
  EXPECT_EQ(partial.cell(1, 0).ch, '#');
  EXPECT_EQ(partial.cell(2, 0).ch, ' ');
}

// Each cell's CP437 byte becomes its Unicode character in UTF-8: 0x81 is "ü" and 0x01 is "☺",
// whose 3 bytes and the line break make up the 4 compared below. The 25 rows are joined by 24 line
// breaks, so none follows the last row.
TEST(LocalScreen, DumpShowsUnicodeWithoutTrailingBlanks) {
  LocalScreen screen;
  screen.feed(std::string("Gr\x81n \xc9\xcd\xbb   \r\n\x01"));
  std::string dump = screen.dump_utf8();
  EXPECT_EQ(dump.substr(0, dump.find('\n')), "Grün ╔═╗");
  EXPECT_EQ(dump.substr(dump.find('\n') + 1, 4), "☺\n");
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 24);
}

// The counter lets a reader of the screen see that it changed without comparing cells. It is read
// again before each step, so each of the three operations has to move it on its own.
TEST(LocalScreen, GenerationMovesOnEveryChange) {
  LocalScreen screen;
  auto g = screen.generation();
  screen.feed(std::string("a"));
  EXPECT_GT(screen.generation(), g);
  g = screen.generation();
  screen.put_cell(3, 3, {'x', 0x1F});
  EXPECT_GT(screen.generation(), g);
  g = screen.generation();
  screen.scroll_up(0, 0, 79, 24, 1);
  EXPECT_GT(screen.generation(), g);
}

}  // namespace
}  // namespace plebix::kit
