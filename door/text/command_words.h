// A program and its arguments written in the configuration (PageCommand), taken
// apart into words the way the door runs them: without a shell, so that nothing
// in the words is expanded, substituted or redirected.
//
// Words are separated by blanks and tabs. A double quote starts a stretch that
// runs to the next double quote: blanks and tabs inside it belong to the word,
// and the two quotes themselves are dropped ("Page on the BBS" is one word,
// x"a b"y is the word xa by, "" alone is an empty word). There is no escape: a
// word cannot hold a double quote itself. Every other byte, "\", "$", "`", "'",
// "*" included, is only itself. (A ";" never reaches here: the configuration
// reader takes it as the start of a comment.)
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plebix::text {

// The words of `value`, in order; empty for a value of blanks only. nullopt
// when a double quote is not closed: the command is then not run at all, since
// any guess at where the word ends might run something else.
std::optional<std::vector<std::string>> split_command_words(std::string_view value);

}  // namespace plebix::text
