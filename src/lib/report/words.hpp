// The report's own words, and the words of the label tables made ready for
// printing. The tables and the rule for choosing each word are the
// library's (zephin/labels.hpp), shared with every front end.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "zephin/labels.hpp"
#include "zephin/zephin.hpp"

namespace zephin::report {

inline constexpr const char* program_version = zephin::report_version;
inline constexpr const char* pixel_text = "Pixel";
inline constexpr const char* s_normal_text = "S_normal";

// A looked-up word, held by value so that several can stand in one print.
struct Word {
    std::array<char, 48> text{};
    const char* c_str() const { return text.data(); }
};

Word make_word(std::string_view text);
// The word the table gave, or, for a value outside the table's range, the
// value itself in decimal, so that nothing is hidden.
Word shown(std::optional<std::string_view> word, long value);

}  // namespace zephin::report
