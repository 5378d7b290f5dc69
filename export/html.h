// The results as one self-contained web page: UTF-8 HTML with its style sheet
// inline and each answer's bar an inline SVG, no script and nothing fetched (the
// page's own Content-Security-Policy forbids both). Every question is a heading,
// its author and a table of the answers with their votes, shares and bars, so the
// numbers read in a text browser and a screen reader as well; the bars are drawn
// for the eye only. Light or dark colours follow the reader's preference.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "export/formats.h"

namespace plebix::exporter {

// The page of the live questions, in file order; "There are no questions." when
// there are none.
[[nodiscard]] std::string render_html(std::span<const Question> questions);

// A text as it is shown (shown_text(): CP437, no markup, no controls) as HTML
// text: UTF-8, with <, >, &, " and ' written as character references, so that it
// is safe in an element and in a quoted attribute alike.
[[nodiscard]] std::string html_text(std::string_view shown_cp437);

}  // namespace plebix::exporter
