#include "door/text/shimmer.h"

#include <optional>

#include "door/text/characters.h"

namespace plebix::text {

namespace {

// door_printf formats into 511 characters; a piece of lettering stays well below.
constexpr std::size_t k_piece_limit = 400;

const char* markup_of(Tone tone) {
  switch (tone) {
    case Tone::BrightWhite:
      return "`bright white`";
    case Tone::Grey:
      return "`grey`";
    case Tone::BrightBlack:
      break;
  }
  return "`bright black`";
}

// Blanks and control characters separate words and take no colour of their own.
bool is_separator(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Collects characters with their tones into pieces of markup.
class PieceWriter {
 public:
  // `tone` empty: the character keeps whatever colour is current.
  void put(char c, std::optional<Tone> tone) {
    if (m_pieces.empty() || m_pieces.back().size() >= k_piece_limit) {
      m_pieces.emplace_back();
      if (m_tone) m_pieces.back() += markup_of(*m_tone);
    }
    if (tone && tone != m_tone) {
      m_pieces.back() += markup_of(*tone);
      m_tone = tone;
    }
    m_pieces.back() += c;
  }
  std::vector<std::string> take() { return std::move(m_pieces); }

 private:
  std::vector<std::string> m_pieces;
  std::optional<Tone> m_tone;
};

// Letters in the word that starts at `at` (up to the next separator).
int letters_in_word(std::string_view text, std::size_t at, Digits digits) {
  int n = 0;
  for (; at < text.size() && !is_separator(text[at]); ++at) {
    if (is_letter(text[at]) || (digits == Digits::Letters && is_digit(text[at]))) ++n;
  }
  return n;
}

Tone letter_tone(int position, int letters) {
  if (position == 0) return Tone::BrightWhite;
  if (letters <= 3 || position <= 2) return Tone::Grey;
  return Tone::BrightBlack;
}

bool is_bracketed_key(std::string_view text, std::size_t at) {
  return text[at] == '[' && at + 2 < text.size() && is_alnum(text[at + 1]) && text[at + 2] == ']';
}

}  // namespace

std::vector<std::string> shimmer_markup(std::string_view text, Digits digits) {
  PieceWriter out;
  int letters = 0;   // letters in the current word
  int position = 0;  // letters of the current word written so far
  bool in_word = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_separator(c)) {
      in_word = false;
      out.put(c, std::nullopt);
      continue;
    }
    if (!in_word) {
      in_word = true;
      letters = letters_in_word(text, i, digits);
      position = 0;
    }
    if (is_bracketed_key(text, i)) {
      out.put('[', Tone::BrightBlack);
      out.put(text[i + 1], Tone::BrightWhite);
      out.put(']', Tone::BrightBlack);
      if (is_letter(text[i + 1])) ++position;
      i += 2;
    } else if (is_letter(c) || (digits == Digits::Letters && is_digit(c))) {
      out.put(c, letter_tone(position, letters));
      ++position;
    } else if (is_digit(c)) {
      out.put(c, Tone::BrightWhite);
    } else if (c == '[' || c == ']' || c == '(' || c == ')') {
      out.put(c, Tone::BrightBlack);
    } else {
      out.put(c, Tone::Grey);
    }
  }
  return out.take();
}

std::string shimmer_text(std::string_view text) {
  std::string joined;
  for (const std::string& piece : shimmer_markup(text)) joined += piece;
  return joined;
}

}  // namespace plebix::text
