/*
 * Turns table words, or bare numbers, into fixed-size text returned by value.
 */
#include "report/words.hpp"

#include <algorithm>
#include <charconv>

namespace zephin::report {

WordText make_word(std::string_view text) {
    WordText w;
    const std::size_t n = std::min(text.size(), w.text.size() - 1);
    std::copy_n(text.data(), n, w.text.data());
    return w;
}

WordText shown(std::optional<std::string_view> word, long value) {
    if (word) return make_word(*word);
    WordText w;
    // to_chars writes no terminator; the byte held back stays zero and ends the text.
    std::to_chars(w.text.data(), w.text.data() + w.text.size() - 1, value);
    return w;
}

}  // namespace zephin::report
