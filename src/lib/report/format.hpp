// printf-style formatting that gives the same bytes on every platform: the
// report's numbers come from std::to_chars and the printf rules applied
// here, never from the C library's printf, whose %g differs between
// platforms (one pads by the length a number has before its trailing zeros
// are dropped). What it prints is what glibc's printf prints for the same
// directive and value.
//
// A directive is %[flags][width][.precision][length]conversion:
//   flags       '-' (left-justify), '+', ' ', '0'
//   width       decimal digits
//   precision   '.' and decimal digits (none: 0)
//   length      hh, h, l, ll, j, z, t: accepted; hh and h convert the
//               value to 8 and 16 bits, as printf does
//   conversion  d i u x X o, f F e E g G, s, c, and %% for a '%'
//
// The arguments are type-checked when compiled: integers of any width
// (bool and char among them), float and double, C strings and Marked
// texts. The value
// printed is the argument's own: %d and %i print it as it is; %u, %x, %X
// and %o print it modulo 2 to the power of its type's width, the width of
// int for a narrower type (an int or a short of -1 is 4294967295, as printf
// gives it). An integer given to a real
// conversion is converted to double. A null string prints as "(null)" (as
// "" with a precision below 6). %c writes the byte of its integer, a NUL
// included.
//
// A directive that is not supported (the '#' flag, '*', the conversions a,
// A, n, p, a length of L, q or anything else), a string given to a number's
// conversion or a number to %s, and a directive past the last argument
// stop an assertion in a debug build; otherwise the directive's own text is
// written as it stands, and only a mismatched argument is used up.
// Arguments left over are ignored, as printf ignores them.
#pragma once

#include <array>
#include <climits>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <type_traits>

namespace zephin::report {

class Sink;

// A text that %s prints as it prints a C string, and whose place in the
// output the sink notes under `id` (the report's labels).
struct Marked {
    const char* text;
    std::uint16_t id;
};

namespace detail {

// One argument, as the formatter takes it.
struct Arg {
    enum class Kind : std::uint8_t { signed_integer, unsigned_integer, real, string };
    static constexpr std::uint16_t no_mark = 0xffff;
    Kind kind;
    std::uint8_t bits = 0;         // an integer's width, once promoted as printf's are
    std::uint16_t mark = no_mark;  // a Marked text's id
    union {
        long long i;
        unsigned long long u;
        double d;
        const char* s;
    };
};

// An integer narrower than int is passed to printf as an int.
inline constexpr auto int_bits = static_cast<std::uint8_t>(sizeof(int) * CHAR_BIT);
template <typename T>
inline constexpr auto promoted_bits = static_cast<std::uint8_t>(sizeof(T) < sizeof(int)
                                                                    ? sizeof(int) * CHAR_BIT
                                                                    : sizeof(T) * CHAR_BIT);

template <typename T>
constexpr Arg make_arg(const T& value) {
    using U = std::remove_cv_t<T>;
    Arg a{};
    if constexpr (std::is_same_v<U, bool>) {
        a.kind = Arg::Kind::signed_integer;
        a.bits = int_bits;
        a.i = value ? 1 : 0;
    } else if constexpr (std::signed_integral<U>) {
        a.kind = Arg::Kind::signed_integer;
        a.bits = promoted_bits<U>;
        a.i = value;
    } else if constexpr (std::unsigned_integral<U>) {
        a.kind = Arg::Kind::unsigned_integer;
        a.bits = promoted_bits<U>;
        a.u = value;
    } else if constexpr (std::is_same_v<U, float> || std::is_same_v<U, double>) {
        a.kind = Arg::Kind::real;
        a.d = value;
    } else if constexpr (std::is_same_v<U, Marked>) {
        a.kind = Arg::Kind::string;
        a.s = value.text;
        a.mark = value.id;
    } else {
        static_assert(std::is_convertible_v<const T&, const char*>,
                      "an argument is an integer, a float or double, or a C string");
        a.kind = Arg::Kind::string;
        a.s = value;
    }
    return a;
}

// The size of print's buffer: every call that prints no more than this
// goes out in one fwrite.
inline constexpr std::size_t print_buffer_size = 2048;

std::size_t vformat_to(std::span<char> dst, const char* format, std::span<const Arg> args);
void vprint(std::FILE* out, const char* format, std::span<const Arg> args);
void vprint_to(Sink& sink, const char* format, std::span<const Arg> args);

}  // namespace detail

// As std::fprintf does, through one fixed buffer and std::fwrite; a write
// error is left in the stream's error flag.
template <typename... Args>
void print(std::FILE* out, const char* format, const Args&... args) {
    const std::array<detail::Arg, sizeof...(Args)> list{detail::make_arg(args)...};
    detail::vprint(out, format, list);
}

// The same into a sink, which writes to its stream when its buffer is full.
template <typename... Args>
void print(Sink& sink, const char* format, const Args&... args) {
    const std::array<detail::Arg, sizeof...(Args)> list{detail::make_arg(args)...};
    detail::vprint_to(sink, format, list);
}

// As std::snprintf does, without the terminator: writes the first
// min(length, dst.size()) bytes of the text into `dst` and returns its whole
// length.
template <typename... Args>
std::size_t format_to(std::span<char> dst, const char* format, const Args&... args) {
    const std::array<detail::Arg, sizeof...(Args)> list{detail::make_arg(args)...};
    return detail::vformat_to(dst, format, list);
}

}  // namespace zephin::report
