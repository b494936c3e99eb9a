// The texts of a file in UTF-8: a byte of the record (code page 437, as
// FRACTINT's screen showed it) as its character, and a name's well-formed
// UTF-8 as it is. The one code page 437 table of the library; the report's
// UTF-8 form and the exporter's lines both use it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zephin::report {

// The UTF-8 of one character, at most three bytes for those here.
struct Utf8 {
    std::array<char, 3> bytes;
    std::size_t size;
    std::string_view view() const { return {bytes.data(), size}; }
};

// The character of a code page 437 byte in UTF-8 (a byte below 0x80 is
// itself).
Utf8 cp437_utf8(unsigned char byte);

// U+FFFD, which stands for a byte of a name that is not UTF-8.
inline constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0
// when its first byte does not start one (overlong forms, surrogates and
// code points above U+10FFFF are not well formed).
std::size_t utf8_sequence(std::string_view s);

}  // namespace zephin::report
