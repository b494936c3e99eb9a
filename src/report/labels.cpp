/*
 * Packs words and numbers into fixed buffers, and looks up status texts by code.
 */
#include "report/labels.hpp"

#include <algorithm>
#include <cstdio>

namespace report {

Word make_word(std::string_view text) {
    Word w;
    const std::size_t n = std::min(text.size(), w.text.size() - 1);
    std::copy_n(text.data(), n, w.text.data());
    return w;
}

Word number_word(long value) {
    Word w;
    std::snprintf(w.text.data(), w.text.size(), "%ld", value);
    return w;
}

const char* calc_status_text(long status) {
    // Codes outside the table, negative ones included, give an empty string rather than null.
    if (status < 0 || status >= static_cast<long>(calc_status_texts.words.size())) return "";
    return calc_status_texts.words[static_cast<std::size_t>(status)].data();
}

}  // namespace report
