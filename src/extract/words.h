// Words of prose: normalising a text into lower-cased words, and splitting
// and counting the words of a string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// The words of `text` joined by single spaces. A word is a run of
// alphanumeric characters, lower-cased one by one; everything else separates
// words. With `keep_operators`, some of `! - < = >` also become one-character
// words: `<` and `=` always, `!` before `=`, `-` before a digit when it does
// not follow a letter or digit, `>` after the line's first word; all of them
// only on lines that hold a word.
std::string normalise(std::string_view text, bool keep_operators);
// The same written into `scratch`, whose storage is reused: the result views
// `scratch` and is valid until it changes.
std::string_view normalise(std::string_view text, bool keep_operators, std::string& scratch);

// The number of words of normalise(text, false), from normalise(text, true):
// its words that are not one-character operator words.
uint64_t count_words_without_operators(std::string_view comparison);

// The number of words in a result of normalise, which separates words by
// single spaces: count_words for those strings, found by counting spaces
// alone.
uint64_t count_normalised_words(std::string_view words);

// The words of `s` are its pieces between runs of White_Space, empty pieces
// dropped; a byte that starts no well-formed UTF-8 sequence is no White_Space.

// The first word of `s` at or after `pos` (the start of a character); moves
// `pos` to the end of that word. Empty, with `pos` at
// the end of `s`, when no word is left. Calling it again from the new `pos`
// gives the next word.
std::string_view next_word(std::string_view s, size_t& pos);

std::vector<std::string_view> split_words(std::string_view s);
uint64_t count_words(std::string_view s);

}  // namespace bv
