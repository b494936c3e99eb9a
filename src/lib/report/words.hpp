// The report's own words and column widths: the slot each table's words
// must fit in the report's columns, and
// the words of the shared tables made ready for printing. The words and
// the rule for choosing each are the library's (zephin/labels.hpp), shared
// with every front end.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "zephin/labels.hpp"
#include "zephin/zephin.hpp"

namespace zephin::report {

inline constexpr const char* program_version = zephin::report_version;

// Whether every word fits a slot of `slot_width` bytes, terminator included.
template <std::size_t N>
constexpr bool fits(const std::array<std::string_view, N>& words, std::size_t slot_width) {
    for (std::string_view w : words)
        if (w.size() + 1 > slot_width) return false;
    return true;
}

// The slots of the report's tables.
static_assert(fits(type_names.words, 20) && fits(trig_names.words, 7) && fits(yes_no.words, 4) &&
              fits(logmap_names.words, 4) && fits(outside_names.words, 5) &&
              fits(symmetry_names.words, 7) && fits(system_names.words, 8) &&
              fits(periodicity_names.words, 5) && fits(calc_status_texts.words, 41));

// A looked-up word as text, held by value so that several can stand in one
// print.
struct WordText {
    std::array<char, 48> text{};
    const char* c_str() const { return text.data(); }
};

WordText make_word(std::string_view text);
// The word the rule gave, or, for a value that has none, the value itself
// in decimal, so that nothing is hidden.
WordText shown(std::optional<std::string_view> word, long value);

}  // namespace zephin::report
