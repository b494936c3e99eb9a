// The report's printf-style formatter: every directive the report and the
// loader use, with the values where C libraries part ways (round numbers of
// 14 to 17 digits, rounding up to the next power of ten, the smallest
// normal and subnormal numbers, signed zeros, NaNs and infinities), written
// out from printf's rules as glibc applies them. On Linux, a sweep compares
// the formatter with glibc's own printf.

#include "report/format.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "fixture.hpp"
#include "loader/loader.hpp"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double min_normal = 2.2250738585072014e-308;
constexpr double min_subnormal = 4.9406564584124654e-324;

// The text format_to gives, checked to fit its buffer.
template <typename... Args>
std::string formatted(const char* format, const Args&... args) {
    std::array<char, 4096> buffer{};
    const std::size_t n = zephin::report::format_to(buffer, format, args...);
    EXPECT_LE(n, buffer.size()) << format;
    return std::string(buffer.data(), std::min(n, buffer.size()));
}

// The bytes print writes into a stream.
template <typename... Args>
std::string printed(const char* format, const Args&... args) {
    return fixture::written([&](std::FILE* out) { zephin::report::print(out, format, args...); });
}

template <typename Value>
struct Case {
    const char* format;
    Value value;
    std::string_view expected;
};

// Each case's text, through format_to and through print.
template <typename Value, std::size_t N>
void expect_texts(const Case<Value> (&cases)[N]) {
    for (const Case<Value>& c : cases) {
        EXPECT_EQ(formatted(c.format, c.value), c.expected) << c.format << " of " << c.value;
        EXPECT_EQ(printed(c.format, c.value), c.expected) << c.format << " of " << c.value;
    }
}

// The report's reals: corners, parameters, inversion and potential with
// % 20.16g, the initial orbit with % 10.8g, the aspect ratio with % 13f,
// the release with %5.2f, and the loader's rounding to 7 digits with %-10.7g.
constexpr Case<double> real_cases[] = {
    // Round numbers up to 1e17: 16 significant digits hold 1e15 whole; from
    // 1e16 the exponent form takes over.
    {"% 20.16g", 1e13, "      10000000000000"},
    {"% 20.16g", 1e14, "     100000000000000"},
    {"% 20.16g", 2.5e14, "     250000000000000"},
    {"% 20.16g", -1e14, "    -100000000000000"},
    {"% 20.16g", 1e15, "    1000000000000000"},
    {"% 20.16g", 9.9999999999999999e14, "    1000000000000000"},
    {"% 20.16g", 9999999999999998.0, "    9999999999999998"},
    {"% 20.16g", 1e16, "               1e+16"},
    {"% 20.16g", 1e17, "               1e+17"},
    {"% 20.16g", 123456789012345680.0, " 1.234567890123457e+17"},
    {"% 20.16g", 100.0, "                 100"},
    // Fractions: the 17th digit is rounded away, and so are trailing zeros.
    {"% 20.16g", 0.1, "                 0.1"},
    {"% 20.16g", 0.30000000000000004, "                 0.3"},
    {"% 20.16g", 1.0 / 3.0, "  0.3333333333333333"},
    {"% 20.16g", -2.0 / 3.0, " -0.6666666666666666"},
    {"% 20.16g", 0.0001, "              0.0001"},
    {"% 20.16g", 1e-5, "               1e-05"},
    {"% 20.16g", 1.5e-7, "             1.5e-07"},
    {"% 20.16g", min_normal, " 2.225073858507201e-308"},
    {"% 20.16g", min_subnormal, " 4.940656458412465e-324"},
    {"% 20.16g", 1.7976931348623157e308, " 1.797693134862316e+308"},
    {"% 20.16g", 0.0, "                   0"},
    {"% 20.16g", -0.0, "                  -0"},
    {"% 20.16g", nan, "                 nan"},
    {"% 20.16g", -nan, "                -nan"},
    {"% 20.16g", inf, "                 inf"},
    {"% 20.16g", -inf, "                -inf"},

    // Rounding to 8 digits reaches the next power of ten: 1e8 has 9 digits
    // and takes the exponent form, 10 does not.
    {"% 10.8g", 99999999.7, "     1e+08"},
    {"% 10.8g", 9.99999999, "        10"},
    {"% 10.8g", 12345678.9, "  12345679"},
    {"% 10.8g", 123456789.0, " 1.2345679e+08"},
    {"% 10.8g", -1.25, "     -1.25"},
    {"% 10.8g", 1e100, "    1e+100"},
    {"% 10.8g", 0.0, "         0"},
    {"% 10.8g", nan, "       nan"},
    {"% 10.8g", min_subnormal, " 4.9406565e-324"},

    {"% 13f", 0.75, "     0.750000"},
    {"% 13f", 1.3333333, "     1.333333"},
    {"% 13f", 0.9999996, "     1.000000"},
    {"% 13f", 5e-7, "     0.000000"},    // just below one half of the last digit
    {"% 13f", 1.5e-6, "     0.000002"},  // just above it
    {"% 13f", 1e14, " 100000000000000.000000"},
    {"% 13f", -0.0, "    -0.000000"},
    {"% 13f", -min_normal, "    -0.000000"},
    {"% 13f", inf, "          inf"},
    {"% 13f", -nan, "         -nan"},

    {"%5.2f", 16.5, "16.50"},
    {"%5.2f", 19.6, "19.60"},
    {"%5.2f", 9.996, "10.00"},
    {"%5.2f", 0.125, " 0.12"},  // halfway exactly: to the even digit
    {"%5.2f", 0.375, " 0.38"},
    {"%5.2f", -1.005, "-1.00"},
    {"%5.2f", 327.67, "327.67"},
    {"%5.2f", -327.68, "-327.68"},
    {"%5.2f", nan, "  nan"},
    {"%5.2f", -inf, " -inf"},

    // Rounding to 7 digits reaches 1e7 (the exponent form) and 1e-4 (the
    // fixed form, which begins at an exponent of -4).
    {"%-10.7g", 9999999.6, "1e+07     "},
    {"%-10.7g", 0.000099999996, "0.0001    "},
    {"%-10.7g", 1e-5, "1e-05     "},
    {"%-10.7g", 3.14159265, "3.141593  "},
    {"%-10.7g", 123456789.0, "1.234568e+08"},
    {"%-10.7g", static_cast<double>(0.1f), "0.1       "},
    {"%-10.7g", -0.0, "-0        "},
    {"%-10.7g", min_normal, "2.225074e-308"},
    {"%-10.7g", min_subnormal, "4.940656e-324"},
    {"%-10.7g", inf, "inf       "},
    {"%-10.7g", -nan, "-nan      "},

    {"%g", 999999.7, "1e+06"},
    {"%g", 123456.0, "123456"},
    {"%g", 1234567.0, "1.23457e+06"},
    {"%g", 0.00001234, "1.234e-05"},
    {"%g", min_normal, "2.22507e-308"},
    {"%g", min_subnormal, "4.94066e-324"},
    {"%g", -0.0, "-0"},

    // The flags and conversions the report does not use.
    {"% 020.16g", 1e14, " 0000100000000000000"},
    {"%+08.3f", -1.5, "-001.500"},
    {"%+08.3f", 1.5, "+001.500"},
    {"%08g", inf, "     inf"},  // no zeros before a word
    {"%-+8.1f|", 2.25, "+2.2    |"},
    {"%e", 0.0, "0.000000e+00"},
    {"%E", 1e-300, "1.000000E-300"},
    {"%+.3e", 12345.678, "+1.235e+04"},
    {"%.0e", 15000.0, "2e+04"},  // halfway exactly: to the even digit
    {"%.0e", 25000.0, "2e+04"},
    {"%.0f", 0.5, "0"},
    {"%.20f", 0.1, "0.10000000000000000555"},
    {"%.0g", 0.0001234, "0.0001"},  // precision 0 counts as 1
    {"%G", 1e-10, "1E-10"},
    {"%G", nan, "NAN"},
    {"%F", -inf, "-INF"},
    {"%lf", 2.5, "2.500000"},
};

TEST(Format, RealsAsPrintfWritesThem) {
    expect_texts(real_cases);
    // A float is printed as the double it converts to, an integer given to
    // a real's directive as well.
    EXPECT_EQ(formatted("% 20.16g", 0.1f), "  0.1000000014901161");
    EXPECT_EQ(formatted("% 13f", 3), "     3.000000");
}

// The report's integers: the values with % 6d, % 20d, % 21d and % 19d, the
// calculation time with %3ld and %02ld, and the exporter's %02x.
constexpr Case<long long> integer_cases[] = {
    {"% 6d", 42, "    42"},
    {"% 6d", -42, "   -42"},
    {"% 6d", 0, "     0"},
    {"% 6d", -32768, "-32768"},
    {"% 6d", 1234567, " 1234567"},
    {"% 20d", 3, "                   3"},
    {"% 21d", -1, "                   -1"},
    {"% 19d", 255, "                255"},
    {"%d", -2147483648LL, "-2147483648"},
    {"%lld", LLONG_MIN, "-9223372036854775808"},
    {"%02ld", 5, "05"},
    {"%02ld", 0, "00"},
    {"%02ld", 59, "59"},
    {"%02ld", -5, "-5"},
    {"%3ld", 0, "  0"},
    {"%3ld", -5, " -5"},
    {"%3ld", -5965, "-5965"},
    {"%-6d|", 42, "42    |"},
    {"%+d", 0, "+0"},
    {"%06d", -42, "-00042"},
    {"%.3d", 7, "007"},
    {"%06.3d", -7, "  -007"},  // a precision turns the '0' flag off
    {"%.0d", 0, ""},
    {"%5.0d", 0, "     "},
    {"%x", 255, "ff"},
    {"%02x", 10, "0a"},
    {"%X", 48879, "BEEF"},
    {"%o", 8, "10"},
    {"% u", 7, "7"},  // no sign on an unsigned conversion
};

TEST(Format, IntegersAsPrintfWritesThem) {
    expect_texts(integer_cases);
}

// An argument's own type gives the value: unsigned conversions work modulo
// its width (int's for the narrower ones), hh and h cut it to 8 and 16 bits.
TEST(Format, IntegersOfEveryWidth) {
    EXPECT_EQ(formatted("%u", -1), "4294967295");
    EXPECT_EQ(formatted("%x", static_cast<std::int16_t>(-1)), "ffffffff");
    EXPECT_EQ(formatted("%llu", -1LL), "18446744073709551615");
    EXPECT_EQ(formatted("%zu", std::numeric_limits<std::size_t>::max()),
              sizeof(std::size_t) == 8 ? "18446744073709551615" : "4294967295");
    EXPECT_EQ(formatted("%d", std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(formatted("% 6d", static_cast<std::int16_t>(-32768)), "-32768");
    EXPECT_EQ(formatted("% 6d", static_cast<std::uint8_t>(255)), "   255");
    EXPECT_EQ(formatted("%hd", 70000), "4464");
    EXPECT_EQ(formatted("%hhd", 200), "-56");
    EXPECT_EQ(formatted("%hhu", 300), "44");
    // Every length of a pointer difference, a size or a widest integer is
    // accepted and changes nothing: the argument's own type gives the value.
    EXPECT_EQ(
        formatted("%td|%zd|%jd|%lld", std::ptrdiff_t{-5}, std::size_t{6}, std::intmax_t{-7}, 8LL),
        "-5|6|-7|8");
    EXPECT_EQ(formatted("%d", 'A'), "65");
    EXPECT_EQ(formatted("%d", true), "1");
    EXPECT_EQ(formatted("%3ld:%02ld:%02ld.%02ld", 0L, 0L, 0L, -1L), "  0:00:00.-1");
}

// Names, words and labels: the file and type names (%18s), the words of
// coded values (%6s, %5s, %4s), the outside and fill modes (%20s, %19s),
// the info id and the formula, L-system and IFS names (%20s to %23s), and
// the 3D labels with %-s.
constexpr Case<const char*> string_cases[] = {
    {"%18s", "mandel.gif", "        mandel.gif"},
    {"%18s", "a_much_longer_name.gif", "a_much_longer_name.gif"},
    {"%6s", "No", "    No"},
    {"%6s", "Yes", "   Yes"},
    {"%6s", "", "      "},
    {"%5s", "SIN", "  SIN"},
    {"%4s", "Yes", " Yes"},
    {"%20s", "real", "                real"},
    {"%19s", "S_normal", "           S_normal"},
    {"%21s", "fract", "                fract"},
    {"%23s", "Koch1", "                  Koch1"},
    {"%-s", "Rough", "Rough"},
    {"%-6s|", "No", "No    |"},
    {"%.2s", "abc", "ab"},
    {"%05s", "ab", "   ab"},  // no zeros before a word
    {"%s", nullptr, "(null)"},
    {"%.6s", nullptr, "(null)"},  // "(null)" whole from a precision of 6
    {"%.5s", nullptr, ""},
    {"%.3s", nullptr, ""},
    {"%8.6s", nullptr, "  (null)"},
};

TEST(Format, StringsAsPrintfWritesThem) {
    expect_texts(string_cases);
    // A precision reads no further: the text need not end in a NUL.
    const std::array<char, 3> unterminated{'a', 'b', 'c'};
    EXPECT_EQ(formatted("%.3s|", unterminated.data()), "abc|");
}

// The calculation mode, with %6c: a record without one prints a NUL.
constexpr Case<char> char_cases[] = {
    {"%6c", 'g', "     g"}, {"%6c", '\0', std::string_view("     \0", 6)},
    {"%-3c|", 'x', "x  |"}, {"%c", '1', "1"},
    {"%c%%", '9', "9%"},
};

TEST(Format, CharactersAsPrintfWritesThem) {
    expect_texts(char_cases);
    EXPECT_EQ(formatted("%c", 0x141), "A");  // the int's low byte
}

// Whole report lines with several directives.
TEST(Format, LinesOfSeveralDirectives) {
    EXPECT_EQ(
        formatted("\nCalc_status           % 6d    %s\nCalctime        %3ld:%02ld:%02ld.%02ld\n", 2,
                  "Completed", 1L, 2L, 3L, 4L),
        "\nCalc_status                2    Completed\nCalctime          1:02:03.04\n");
    EXPECT_EQ(formatted("Xmax                                                % 20.16g\n", 1e14),
              "Xmax                                                     100000000000000\n");
    EXPECT_EQ(formatted("Initorbit.x           % 10.8g    |    Initorbit.y           % 10.8gf\n",
                        0.5, -2.0),
              "Initorbit.x                  0.5    |    Initorbit.y                   -2f\n");
    EXPECT_EQ(formatted("100%% done, %5%"), "100% done, %");
    EXPECT_EQ(formatted("no directive"), "no directive");
}

// Past the end of the buffer only the length is counted, as snprintf does.
TEST(Format, FormatToCountsWhatDoesNotFit) {
    std::array<char, 8> buffer;
    buffer.fill('#');
    EXPECT_EQ(zephin::report::format_to(std::span<char>(buffer).first(5), "% 20.16g", 1e14), 20U);
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), "     ###");
    EXPECT_EQ(zephin::report::format_to(std::span<char>(), "%s%d", "abc", 12), 5U);
    // The whole length of a padded field, however little of it fits.
    std::array<char, 4> small{'#', '#', '#', '#'};
    EXPECT_EQ(zephin::report::format_to(std::span<char>(small).first(2), "%10d", 42), 10U);
    EXPECT_EQ(std::string(small.data(), small.size()), "  ##");
}

// A text longer than print's buffer goes out whole, in order.
TEST(Format, PrintWritesTextsLongerThanItsBuffer) {
    const std::size_t long_width = 3 * zephin::report::detail::print_buffer_size + 7;
    const std::string format = "<%" + std::to_string(long_width) + "s|%d>";
    EXPECT_EQ(printed(format.c_str(), "x", 42), "<" + std::string(long_width - 1, ' ') + "x|42>");
    const std::string long_text(long_width, 'y');
    EXPECT_EQ(printed("<%s|%s>", long_text.c_str(), long_text.c_str()),
              "<" + long_text + "|" + long_text + ">");
    EXPECT_EQ(formatted("%.1100f", 0.5).size(), 1102U);
}

// A write that fails leaves the stream's error flag set, for the caller to
// see as with fprintf.
TEST(Format, PrintFailsOnAStreamItCannotWrite) {
    const fixture::TempDir dir;
    std::FILE* in = std::fopen(dir.write("read-only", fixture::Bytes{'x'}).c_str(), "rb");
    ASSERT_NE(in, nullptr);
    zephin::report::print(in, "%s", "text");
    EXPECT_NE(std::ferror(in), 0);
    std::fclose(in);
}

// A directive the formatter does not support, an argument of the wrong
// kind or a missing one: an assertion in a debug build, else the
// directive's own text; only a mismatched argument is used up.
TEST(Format, DirectivesItCannotPrintShowAsTheyStand) {
    struct Bad {
        const char* format;
        std::string_view expected;  // with the one argument 7
    };
    constexpr Bad bad[] = {
        {"%s|%d", "%s|%d"},  {"%#x %d", "%#x 7"},
        {"%*d|%d", "%*d|7"}, {"%.*d|%d", "%.*d|7"},
        {"%n", "%n"},        {"%p", "%p"},
        {"%a", "%a"},        {"%Lf", "%Lf"},
        {"%lc", "%lc"},      {"%hf", "%hf"},
        {"%llf", "%llf"},  // a real takes no length but l
        {"%lle", "%lle"},    {"%ls", "%ls"},
        {"%d %d", "7 %d"},   {"%3000000000d", "%3000000000d"},
        {"50%", "50%"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.format);
        std::string text;
        EXPECT_DEBUG_DEATH(text = formatted(b.format, 7), "");
#ifdef NDEBUG
        EXPECT_EQ(text, b.expected);
#endif
    }
    std::string text;
    EXPECT_DEBUG_DEATH(text = formatted("%d|%f", "seven", "eight"), "");
#ifdef NDEBUG
    EXPECT_EQ(text, "%d|%f");
#endif
    // With no argument at all, nothing past the (empty) list is read.
    EXPECT_DEBUG_DEATH(text = formatted("%s|%d|%c"), "");
#ifdef NDEBUG
    EXPECT_EQ(text, "%s|%d|%c");
#endif
}

#ifndef _WIN32
// ---------------------------------------------------------------------------
// glibc's printf is the reference: the formatter must give its bytes for
// every directive the report uses and for each flag, width and precision.

template <typename Value>
std::string glibc_text(const char* format, Value value) {
    std::array<char, 4096> buffer{};
    const int n = std::snprintf(buffer.data(), buffer.size(), format, value);
    return n < 0 ? std::string("snprintf failed")
                 : std::string(buffer.data(), static_cast<std::size_t>(n));
}

// Compares the formatter with glibc, one directive and value at a time,
// and shows the first few differences.
class Sweep {
  public:
    ~Sweep() { EXPECT_EQ(failures_, 0); }

    // `theirs` is what printf takes for the formatter's argument `mine`.
    template <typename Mine, typename Theirs>
    void check(const std::string& format, Mine mine, Theirs theirs) {
        const std::string expected = glibc_text(format.c_str(), theirs);
        const std::string text = formatted(format.c_str(), mine);
        if (text != expected && ++failures_ <= 20) {
            ADD_FAILURE() << format << " of " << shown(theirs) << ": \"" << text
                          << "\" where glibc gives \"" << expected << '"';
        }
    }
    template <typename Value>
    void check(const std::string& format, Value value) {
        check(format, value, value);
    }

  private:
    template <typename Value>
    static std::string shown(Value v) {
        if constexpr (std::is_same_v<Value, double>)
            return std::to_string(std::bit_cast<std::uint64_t>(v)) + " (bits)";
        else if constexpr (std::is_same_v<Value, const char*>)
            return v;
        else
            return std::to_string(v);
    }
    int failures_ = 0;
};

// The values where printing is hard, and many others: round numbers and
// the doubles beside them, the boundaries where rounding reaches the next
// power of ten at each precision, random bit patterns (a fixed seed), and
// random numbers of the sizes a fractal's corners have.
std::vector<double> sweep_values() {
    std::vector<double> v = {0.0,
                             -0.0,
                             min_normal,
                             -min_normal,
                             min_subnormal,
                             -min_subnormal,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::lowest(),
                             std::numeric_limits<double>::epsilon(),
                             nan,
                             -nan,
                             inf,
                             -inf,
                             0.5,
                             0.125,
                             0.375,
                             2.5,
                             1e-300,
                             1e300,
                             0.1,
                             1.0 / 3.0};
    for (int e = -20; e <= 25; ++e) {
        const double p = std::pow(10.0, e);
        for (const double m : {1.0, 2.5, 5.0, -1.0, 9.5, 9.95, 9.995})
            for (const double x :
                 {m * p, std::nextafter(m * p, 0.0), std::nextafter(m * p, 2 * m * p)})
                v.push_back(x);
        for (const int digits : {1, 2, 6, 7, 8, 15, 16, 17}) {
            const double edge = (1.0 - 0.5 * std::pow(10.0, -digits)) * p;
            v.push_back(edge);
            v.push_back(std::nextafter(edge, 0.0));
            v.push_back(std::nextafter(edge, 2 * edge));
        }
    }
    std::mt19937_64 random(20261224);
    for (int k = 0; k < 20000; ++k) v.push_back(std::bit_cast<double>(random()));
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-12, 18);
    for (int k = 0; k < 20000; ++k)
        v.push_back(mantissa(random) * std::pow(10.0, exponent(random)));
    for (int k = 0; k < 5000; ++k)
        v.push_back(std::round(mantissa(random) * 1e4) * std::pow(10.0, exponent(random)));
    return v;
}

TEST(FormatSweep, ReportRealsMatchGlibc) {
    const char* const formats[] = {"% 20.16g", "% 10.8g", "% 10.8gf", "% 13f", "%5.2f",
                                   "%-10.7g",  "%g",      "%e",       "%f"};
    Sweep sweep;
    for (const double v : sweep_values())
        for (const char* format : formats) sweep.check(format, v);
}

// The loader rounds parameters to 7 digits as "%-10.7g" printed and strtod
// read back.
TEST(FormatSweep, SevenDigitRoundingMatchesGlibc) {
    int failures = 0;
    for (const double v : sweep_values()) {
        if (!std::isfinite(v)) continue;
        const double expected = std::strtod(glibc_text("%-10.7g", v).c_str(), nullptr);
        double rounded = v;
        zephin::loader::round_to_7_digits(rounded);
        if (std::bit_cast<std::uint64_t>(rounded) != std::bit_cast<std::uint64_t>(expected) &&
            ++failures <= 20)
            ADD_FAILURE() << std::bit_cast<std::uint64_t>(v) << ": " << rounded
                          << " where glibc gives " << expected;
    }
    EXPECT_EQ(failures, 0);
}

TEST(FormatSweep, FlagsWidthsAndPrecisionsMatchGlibc) {
    std::vector<double> values;
    for (const double v : sweep_values())
        if (values.size() < 600) values.push_back(v);
    Sweep sweep;
    for (const char* flags : {"", "-", " ", "+", "0", "- ", "-+", " 0", "+0", "-0"})
        for (const char* width : {"", "1", "12", "25"})
            for (const char* precision : {"", ".0", ".1", ".3", ".16", ".17", ".40", ".1100"})
                for (const char conversion : std::string_view("fFeEgG")) {
                    const std::string format =
                        std::string("%") + flags + width + precision + conversion;
                    for (const double v : values) sweep.check(format, v);
                }
}

TEST(FormatSweep, IntegersMatchGlibc) {
    std::vector<long long> values = {0,     1,      -1,      9,       10,        -10,
                                     99,    100,    INT_MAX, INT_MIN, LLONG_MAX, LLONG_MIN,
                                     32767, -32768, 65535,   255,     -128};
    std::mt19937_64 random(7);
    for (int k = 0; k < 50; ++k) {
        values.push_back(static_cast<long long>(random()));
        values.push_back(static_cast<long long>(random() % 200000) - 100000);
    }
    Sweep sweep;
    for (const char* flags : {"", "-", " ", "+", "0", "- ", "+0", " 0"})
        for (const char* width : {"", "2", "3", "6", "19", "20", "21"})
            for (const char* precision : {"", ".0", ".2", ".8"})
                for (const char conversion : std::string_view("diuxXo"))
                    for (const long long v : values) {
                        const std::string directive = std::string("%") + flags + width + precision;
                        sweep.check(directive + conversion, static_cast<int>(v));
                        sweep.check(directive + 'l' + conversion, static_cast<long>(v));
                        sweep.check(directive + "ll" + conversion, v);
                        sweep.check(directive + 'h' + conversion, static_cast<int>(v));
                        sweep.check(directive + "hh" + conversion, static_cast<int>(v));
                        if (conversion == 'd' || conversion == 'i')
                            sweep.check(directive + 'z' + conversion,
                                        static_cast<std::ptrdiff_t>(v));
                        else
                            sweep.check(directive + 'z' + conversion, static_cast<std::size_t>(v));
                    }
}

TEST(FormatSweep, StringsAndCharactersMatchGlibc) {
    Sweep sweep;
    for (const char* format : {"%18s", "%-s", "%s", "%4s", "%5s", "%6s", "%19s", "%20s", "%21s",
                               "%23s", "%-8s|", "%.3s", "%-8.2s|", "%05s"})
        for (const char* s : {"", "a", "No", "Yes", "mandel.gif", "a name longer than any width"})
            sweep.check(format, s);
    for (const char* format : {"%6c", "%-6c|", "%c", "%2c"})
        for (int byte = 0; byte < 256; ++byte) sweep.check(format, static_cast<char>(byte), byte);
}
#endif

}  // namespace
