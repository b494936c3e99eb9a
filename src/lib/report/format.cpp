#include "report/format.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>
#include <system_error>

#include "report/sink.hpp"

namespace zephin::report::detail {

namespace {

using report::Sink;

// One directive, as read from the format.
struct Conversion {
    bool left = false;   // '-'
    bool plus = false;   // '+'
    bool space = false;  // ' '
    bool zero = false;   // '0'
    std::size_t width = 0;
    int precision = -1;   // none given
    int length_bits = 0;  // 8 for hh, 16 for h, 0 for the others
    bool any_length = false;
    bool long_length = false;  // exactly 'l'
    char conversion = '\0';
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads decimal digits, or a '*'; false for the '*' and past INT_MAX, where
// printf fails as well.
bool read_number(const char*& p, long long& value) {
    value = 0;
    if (*p == '*') {
        ++p;
        return false;
    }
    bool ok = true;
    for (; is_digit(*p); ++p) {
        value = value * 10 + (*p - '0');
        if (value > INT_MAX) {
            ok = false;
            value = 0;
        }
    }
    return ok;
}

// Reads a directive from just after its '%'; `p` ends after the conversion
// (or at the format's end). False for a directive that is not supported.
bool read_conversion(const char*& p, Conversion& conv) {
    bool ok = true;
    for (;; ++p) {
        if (*p == '-')
            conv.left = true;
        else if (*p == '+')
            conv.plus = true;
        else if (*p == ' ')
            conv.space = true;
        else if (*p == '0')
            conv.zero = true;
        else if (*p == '#')
            ok = false;
        else
            break;
    }
    long long number = 0;
    if (!read_number(p, number)) ok = false;
    conv.width = static_cast<std::size_t>(number);
    if (*p == '.') {
        ++p;
        if (!read_number(p, number)) ok = false;
        conv.precision = static_cast<int>(number);
    }
    const char* length = p;
    while (*p != '\0' && std::strchr("hlLqjzt", *p) != nullptr) ++p;
    const std::string_view l(length, static_cast<std::size_t>(p - length));
    conv.any_length = !l.empty();
    conv.long_length = l == "l";
    if (l == "hh")
        conv.length_bits = 8;
    else if (l == "h")
        conv.length_bits = 16;
    else if (!l.empty() && l != "l" && l != "ll" && l != "j" && l != "z" && l != "t")
        ok = false;
    if (*p == '\0') return false;
    conv.conversion = *p++;
    return ok && std::strchr("diuxXofFeEgGsc%", conv.conversion) != nullptr;
}

// A field's text: an optional sign, zeros, then the body, which may have
// zeros put in at one place (the digits of a large precision).
struct Field {
    char sign = '\0';
    std::size_t leading_zeros = 0;
    std::string_view body;
    std::size_t inner_at = 0;
    std::size_t inner_zeros = 0;
};

// Writes a field within the directive's width: blanks on the left, on the
// right for '-', or zeros after the sign where `zero_pad` allows the '0'
// flag.
void emit(Sink& sink, const Conversion& conv, const Field& f, bool zero_pad) {
    const std::size_t length =
        (f.sign != '\0' ? 1U : 0U) + f.leading_zeros + f.body.size() + f.inner_zeros;
    const std::size_t pad = conv.width > length ? conv.width - length : 0;
    const bool zeros = zero_pad && conv.zero && !conv.left;
    if (!conv.left && !zeros) sink.fill(' ', pad);
    if (f.sign != '\0') sink.write(std::string_view(&f.sign, 1));
    if (zeros) sink.fill('0', pad);
    sink.fill('0', f.leading_zeros);
    sink.write(f.body.substr(0, f.inner_at));
    sink.fill('0', f.inner_zeros);
    sink.write(f.body.substr(f.inner_at));
    if (conv.left) sink.fill(' ', pad);
}

// An integer argument's value as an unsigned one, modulo 2 to the 64.
unsigned long long integer_bits(const Arg& arg) {
    return arg.kind == Arg::Kind::signed_integer ? static_cast<unsigned long long>(arg.i) : arg.u;
}

unsigned long long low_bits(unsigned long long value, int bits) {
    return bits >= 64 ? value : value & ((1ULL << bits) - 1);
}

void format_integer(Sink& sink, const Conversion& conv, const Arg& arg) {
    const bool is_signed_conversion = conv.conversion == 'd' || conv.conversion == 'i';
    const unsigned long long raw = integer_bits(arg);
    bool negative = false;
    unsigned long long magnitude = 0;
    if (conv.length_bits != 0) {
        // hh and h: the value converted to the short type first.
        magnitude = low_bits(raw, conv.length_bits);
        const unsigned long long top = 1ULL << (conv.length_bits - 1);
        if (is_signed_conversion && magnitude >= top) {
            negative = true;
            magnitude = (top << 1) - magnitude;
        }
    } else if (is_signed_conversion) {
        negative = arg.kind == Arg::Kind::signed_integer && arg.i < 0;
        magnitude = negative ? 0 - raw : raw;
    } else {
        magnitude = low_bits(raw, arg.bits);
    }

    const int base = conv.conversion == 'o'                             ? 8
                     : conv.conversion == 'x' || conv.conversion == 'X' ? 16
                                                                        : 10;
    std::array<char, 24> digits{};
    std::size_t n = 0;
    if (magnitude != 0 || conv.precision != 0) {
        const auto r = std::to_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
        n = static_cast<std::size_t>(r.ptr - digits.data());
    }
    if (conv.conversion == 'X')
        for (std::size_t k = 0; k < n; ++k)
            if (digits[k] >= 'a') digits[k] = static_cast<char>(digits[k] - 'a' + 'A');

    Field f;
    f.body = std::string_view(digits.data(), n);
    f.inner_at = n;
    const auto precision = static_cast<std::size_t>(std::max(conv.precision, 0));
    f.leading_zeros = precision > n ? precision - n : 0;
    if (negative)
        f.sign = '-';
    else if (is_signed_conversion && conv.plus)
        f.sign = '+';
    else if (is_signed_conversion && conv.space)
        f.sign = ' ';
    emit(sink, conv, f, conv.precision < 0);
}

// The most digits a conversion asks std::to_chars for. A double's exact
// value has at most 1074 digits after the point and 767 significant ones:
// the digits of a larger precision are zeros, written as such.
constexpr int max_fixed_precision = 1074;
constexpr int max_significant = 800;
// The longest text asked for: 309 digits before the point, the point and
// max_fixed_precision digits after it.
constexpr std::size_t real_buffer_size = 1400;

// Rewrites the exponent of std::to_chars' scientific text (from `e`, the
// position of its 'e') as printf has it: sign and at least two digits.
// Returns the text's new length.
std::size_t fix_exponent(char* text, std::size_t e, std::size_t end, bool upper, int& exponent) {
    const char* p = text + e + 1;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int magnitude = 0;
    (void)std::from_chars(p, text + end, magnitude);
    exponent = negative ? -magnitude : magnitude;
    char* out = text + e;
    *out++ = upper ? 'E' : 'e';
    *out++ = negative ? '-' : '+';
    if (magnitude < 10) *out++ = '0';
    out = std::to_chars(out, out + 4, magnitude).ptr;
    return static_cast<std::size_t>(out - text);
}

// Drops the zeros at the end of a fraction, then a point left at the end.
std::size_t strip_zeros(const char* text, std::size_t length) {
    if (std::string_view(text, length).find('.') == std::string_view::npos) return length;
    while (text[length - 1] == '0') --length;
    if (text[length - 1] == '.') --length;
    return length;
}

// %f, %e and %g (and their capitals) without '#'.
void format_real(Sink& sink, const Conversion& conv, double value) {
    const char c = conv.conversion;
    const bool upper = c == 'F' || c == 'E' || c == 'G';
    Field f;
    if (std::signbit(value))  // a negative NaN too: "-nan"
        f.sign = '-';
    else if (conv.plus)
        f.sign = '+';
    else if (conv.space)
        f.sign = ' ';
    if (!std::isfinite(value)) {
        // Padded with blanks whatever the flags say.
        f.body = std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        f.inner_at = f.body.size();
        emit(sink, conv, f, false);
        return;
    }
    const double a = std::fabs(value);
    const int precision = conv.precision < 0 ? 6 : conv.precision;
    std::array<char, real_buffer_size> buffer;  // only what to_chars wrote is read
    char* const first = buffer.data();
    char* const last = first + buffer.size();
    std::size_t length = 0;
    int exponent = 0;

    if (c == 'f' || c == 'F') {
        const int asked = std::min(precision, max_fixed_precision);
        length = static_cast<std::size_t>(
            std::to_chars(first, last, a, std::chars_format::fixed, asked).ptr - first);
        f.inner_at = length;
        f.inner_zeros = static_cast<std::size_t>(precision - asked);
    } else if (c == 'e' || c == 'E') {
        const int asked = std::min(precision, max_significant);
        const auto end = static_cast<std::size_t>(
            std::to_chars(first, last, a, std::chars_format::scientific, asked).ptr - first);
        const std::size_t e = std::string_view(first, end).find('e');
        length = fix_exponent(first, e, end, upper, exponent);
        f.inner_at = e;
        f.inner_zeros = static_cast<std::size_t>(precision - asked);
    } else {
        // %g: the exponent X of the value rounded to P significant digits
        // chooses the form, fixed for P > X >= -4 and with an exponent
        // otherwise; then the zeros at the end of the fraction go.
        const int p = std::min(precision == 0 ? 1 : precision, max_significant);
        const auto end = static_cast<std::size_t>(
            std::to_chars(first, last, a, std::chars_format::scientific, p - 1).ptr - first);
        const std::size_t e = std::string_view(first, end).find('e');
        length = fix_exponent(first, e, end, upper, exponent);
        if (p > exponent && exponent >= -4) {
            length = static_cast<std::size_t>(
                std::to_chars(first, last, a, std::chars_format::fixed, p - 1 - exponent).ptr -
                first);
            length = strip_zeros(first, length);
        } else {
            const std::size_t kept = strip_zeros(first, e);
            std::memmove(first + kept, first + e, length - e);
            length -= e - kept;
        }
        f.inner_at = length;
    }
    f.body = std::string_view(first, length);
    emit(sink, conv, f, true);
}

// Returns the length of the text written, without its padding.
std::size_t format_string(Sink& sink, const Conversion& conv, const char* s) {
    std::string_view text;
    if (s == nullptr) {
        if (conv.precision < 0 || conv.precision >= 6) text = "(null)";
    } else {
        // No byte past the precision is read: the text may end there
        // without a terminator.
        std::size_t n = 0;
        const auto limit = static_cast<std::size_t>(conv.precision);
        while ((conv.precision < 0 || n < limit) && s[n] != '\0') ++n;
        text = std::string_view(s, n);
    }
    Field f;
    f.body = text;
    f.inner_at = text.size();
    emit(sink, conv, f, false);
    return text.size();
}

bool is_integer(const Arg& arg) {
    return arg.kind == Arg::Kind::signed_integer || arg.kind == Arg::Kind::unsigned_integer;
}

// Whether the directive's length goes with its conversion: any for the
// integers, 'l' or none for the reals, none for the rest.
bool length_fits(const Conversion& conv) {
    if (std::strchr("diuxXo", conv.conversion) != nullptr) return true;
    if (std::strchr("fFeEgG", conv.conversion) != nullptr)
        return !conv.any_length || conv.long_length;
    return !conv.any_length || conv.conversion == '%';
}

void run(Sink& sink, const char* format, std::span<const Arg> args) {
    std::size_t next = 0;
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            const char* start = p;
            while (*p != '\0' && *p != '%') ++p;
            sink.write(std::string_view(start, static_cast<std::size_t>(p - start)));
            continue;
        }
        const char* const start = p++;
        Conversion conv;
        const bool supported = read_conversion(p, conv) && length_fits(conv);
        const std::string_view directive(start, static_cast<std::size_t>(p - start));
        assert(supported && "a directive the formatter does not support");
        if (!supported) {
            sink.write(directive);
            continue;
        }
        if (conv.conversion == '%') {
            sink.write("%");
            continue;
        }
        assert(next < args.size() && "a directive past the last argument");
        if (next >= args.size()) {
            sink.write(directive);
            continue;
        }
        const Arg& arg = args[next++];
        bool fits = true;
        switch (conv.conversion) {
            case 's':
                fits = arg.kind == Arg::Kind::string;
                if (fits) {
                    const std::size_t at = sink.total();
                    const std::size_t n = format_string(sink, conv, arg.s);
                    // A marked text stands after its padding unless left-justified.
                    if (arg.mark != Arg::no_mark)
                        sink.mark(at + (conv.left || conv.width <= n ? 0 : conv.width - n), n,
                                  arg.mark);
                }
                break;
            case 'c':
                fits = is_integer(arg);
                if (fits) {
                    const auto byte =
                        static_cast<char>(static_cast<unsigned char>(integer_bits(arg)));
                    Field f;
                    f.body = std::string_view(&byte, 1);
                    f.inner_at = 1;
                    emit(sink, conv, f, false);
                }
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
                fits = arg.kind != Arg::Kind::string;
                if (fits) {
                    const double v = arg.kind == Arg::Kind::real ? arg.d
                                     : arg.kind == Arg::Kind::signed_integer
                                         ? static_cast<double>(arg.i)
                                         : static_cast<double>(arg.u);
                    format_real(sink, conv, v);
                }
                break;
            default:
                fits = is_integer(arg);
                if (fits) format_integer(sink, conv, arg);
                break;
        }
        assert(fits && "an argument of the wrong kind for its directive");
        if (!fits) sink.write(directive);
    }
}

}  // namespace

std::size_t vformat_to(std::span<char> dst, const char* format, std::span<const Arg> args) {
    Sink sink(dst, nullptr);
    run(sink, format, args);
    return sink.total();
}

void vprint(std::FILE* out, const char* format, std::span<const Arg> args) {
    std::array<char, print_buffer_size> buffer;
    Sink sink(buffer, out);
    run(sink, format, args);
    sink.flush();
}

void vprint_to(Sink& sink, const char* format, std::span<const Arg> args) {
    run(sink, format, args);
}

}  // namespace zephin::report::detail
