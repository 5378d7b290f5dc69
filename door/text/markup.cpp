/*
 * Walks the text once with two indices, run_start marking the pending plain run and pos the scan,
 * and hands each description to parse_colour(). The text actions are views, so the scanned
 * characters must outlive the returned vector.
 */
#include "door/text/markup.h"

namespace plebix::text {

std::vector<MarkupAction> scan_markup(std::string_view text, const ColourWords& words) {
  std::vector<MarkupAction> actions;
  std::size_t run_start = 0;
  std::size_t pos = 0;
  auto flush_run = [&](std::size_t end) {
    if (end > run_start) {
      actions.push_back({MarkupAction::Kind::Text, text.substr(run_start, end - run_start), 0});
    }
  };
  while (pos < text.size()) {
    if (text[pos] != k_colour_delimiter) {
      ++pos;
      continue;
    }
    flush_run(pos);
    ++pos;  // the opening backquote
    if (pos >= text.size()) return actions;
    ColourParse colour = parse_colour(text.substr(pos), true, words);
    actions.push_back({MarkupAction::Kind::Attribute, {}, colour.attribute});
    // colour.end counts from the substring's start, so it is added to pos, not assigned.
    pos += colour.end;
    if (pos >= text.size()) return actions;  // never closed: nothing more is shown
    ++pos;                                   // the closing backquote
    run_start = pos;
  }
  flush_run(text.size());
  return actions;
}

}  // namespace plebix::text
