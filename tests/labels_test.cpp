// The label tables: every word at its index, the ends of each range, the
// rule that picks each coded setting's word, and the bare number that the
// report shows for a value outside a table.

#include "zephin/labels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "report/words.hpp"

namespace {

// The word at `index`, or "-" where the table has none.
template <std::size_t N>
std::string word(const zephin::WordTable<N>& table, long index) {
    // A missing word becomes "-", so a test can compare strings without first asking whether there
    // was a word. None of the tables tested here has "-" as a word, so the two cases can't be
    // confused.
    return std::string(zephin::lookup(table, index).value_or("-"));
}

// The fractal type names, "index NAME" in index order from -1.
const char* const type_list =
    "-1 NOFRACTAL, 0 MANDEL, 1 JULIA, 2 NEWTBASIN, 3 LAMBDA, 4 MANDELFP, 5 NEWTON, "
    "6 JULIAFP, 7 PLASMA, 8 MANDELTRIGFP, 9 MANOWARFP, 10 MANOWAR, 11 TEST, "
    "12 SIERPINSKI, 13 BARNSLEYM1, 14 BARNSLEYJ1, 15 BARNSLEYM2, 16 BARNSLEYJ2, "
    "17 SQRTRIG, 18 SQRTRIGFP, 19 TRIGPLUSTRIG, 20 MANDELLAMBDA, 21 MARKSMANDEL, "
    "22 MARKSJULIA, 23 UNITY, 24 MANDEL4, 25 JULIA4, 26 IFS, 27 IFS3D, 28 BARNSLEYM3, "
    "29 BARNSLEYJ3, 30 TRIGSQR, 31 TRIGSQRFP, 32 BIFURCATION, 33 TRIGPLUSTRIGFP, "
    "34 TRIGXTRIG, 35 TRIGXTRIGFP, 36 SQR1OVERTRIG, 37 SQR1OVERTRIGFP, 38 ZXTRIGPLUSZ, "
    "39 ZXTRIGPLUSZFP, 40 KAMFP, 41 KAM, 42 KAM3DFP, 43 KAM3D, 44 LAMBDATRIG, "
    "45 LMANTRIGPLUSZSQRD, 46 LJULTRIGPLUSZSQRD, 47 FPMANTRIGPLUSZSQRD, "
    "48 FPJULTRIGPLUSZSQRD, 49 LAMBDATRIGFP, 50 MANDELTRIG, 51 LMANDELZPOWER, "
    "52 LJULIAZPOWER, 53 FPMANDELZPOWER, 54 FPJULIAZPOWER, 55 FPMANZTOZPLUSZPWR, "
    "56 FPJULZTOZPLUSZPWR, 57 LMANTRIGPLUSEXP, 58 LJULTRIGPLUSEXP, 59 FPMANTRIGPLUSEXP, "
    "60 FPJULTRIGPLUSEXP, 61 FPPOPCORN, 62 LPOPCORN, 63 FPLORENZ, 64 LLORENZ, "
    "65 LLORENZ3D, 66 MPNEWTON, 67 MPNEWTBASIN, 68 COMPLEXNEWTON, 69 COMPLEXBASIN, "
    "70 COMPLEXMARKSMAND, 71 COMPLEXMARKSJUL, 72 FORMULA, 73 FFORMULA, 74 SIERPINSKIFP, "
    "75 LAMBDAFP, 76 BARNSLEYM1FP, 77 BARNSLEYJ1FP, 78 BARNSLEYM2FP, 79 BARNSLEYJ2FP, "
    "80 BARNSLEYM3FP, 81 BARNSLEYJ3FP, 82 MANDELLAMBDAFP, 83 JULIBROT, 84 FPLORENZ3D, "
    "85 LROSSLER, 86 FPROSSLER, 87 LHENON, 88 FPHENON, 89 FPPICKOVER, 90 FPGINGERBREAD, "
    "91 DIFFUSION, 92 UNITYFP, 93 SPIDERFP, 94 SPIDER, 95 TETRATEFP, 96 MAGNET1M, "
    "97 MAGNET1J, 98 MAGNET2M, 99 MAGNET2J, 100 LBIFURCATION, 101 LBIFLAMBDA, "
    "102 BIFLAMBDA, 103 BIFADSINPI, 104 BIFEQSINPI, 105 FPPOPCORNJUL, 106 LPOPCORNJUL, "
    "107 LSYSTEM, 108 MANOWARJFP, 109 MANOWARJ, 110 FNPLUSFNPIXFP, 111 FNPLUSFNPIXLONG, "
    "112 MARKSMANDELPWRFP, 113 MARKSMANDELPWR, 114 TIMSERRORFP, 115 TIMSERROR, "
    "116 LBIFEQSINPI, 117 LBIFADSINPI, 118 BIFSTEWART, 119 LBIFSTEWART, 120 FPHOPALONG, "
    "121 FPCIRCLE, 122 FPMARTIN, 123 LYUPANOV";

// The list is the expected side: each item is split off at a comma, read as an index and a name,
// and compared with the table.
TEST(Labels, EveryTypeNameAtItsIndex) {
    std::istringstream list(type_list);
    std::string item;
    // This counts the items on its own, from the first index. A line dropped from the list or put
    // out of order shows up as a wrong index, even if its name agrees with the table.
    long expected_index = -1;
    while (std::getline(list, item, ',')) {
        std::istringstream parts(item);
        long index = 0;
        std::string name;
        // Reading with >> skips the space left after each comma, so " 0 MANDEL" gives 0 and
        // "MANDEL". It also stops at white space, so a name must be a single word.
        parts >> index >> name;
        EXPECT_EQ(index, expected_index);
        EXPECT_EQ(word(zephin::type_names, index), name) << index;
        ++expected_index;
    }
    // The counter ends one past the last index, 123, which proves that the whole list was read:
    // 125 names from -1 to 123. A new type name moves this number and the upper bound checked
    // below.
    EXPECT_EQ(expected_index, 124);
    EXPECT_EQ(word(zephin::type_names, -2), "-");
    EXPECT_EQ(word(zephin::type_names, 124), "-");
    // The lowest 16-bit value lies far below the first index and must be refused just like the
    // near miss -2.
    EXPECT_EQ(word(zephin::type_names, -32768), "-");
}

// Each small table, its first index and its words in order; one past each
// end gives the bare number.
TEST(Labels, SmallTablesAndTheirRanges) {
    // WordTable is a different type for each size, so one array can't hold the tables themselves.
    // Each row holds a function that hides the size instead.
    struct Table {
        const char* name;
        // The index of the first word, not always 0: with -1, the words "Old", "No", "Yes" stand
        // at -1, 0 and 1.
        long first;
        std::vector<const char*> words;
        std::function<std::string(long)> lookup;
    };
    // The order of the words matters as much as their spelling: "COS" stands in trig_names twice,
    // at 1 and at 9.
    const Table tables[] = {
        {"trig_names",
         0,
         {"SIN", "COS", "SINH", "COSH", "EXP", "LOG", "SQR", "RECIP", "IDENT", "COS", "TAN", "TANH",
          "COTAN", "COTANH"},
         [](long i) { return word(zephin::trig_names, i); }},
        {"yes_no", 0, {"No", "Yes"}, [](long i) { return word(zephin::yes_no, i); }},
        {"logmap_names",
         -1,
         {"Old", "No", "Yes"},
         [](long i) { return word(zephin::logmap_names, i); }},
        {"outside_names",
         1,
         {"Iter", "Real", "Imag", "Mult", "Summ"},
         [](long i) { return word(zephin::outside_names, i); }},
        {"symmetry_names",
         0,
         {"None", "Xaxis", "Yaxis", "XYaxis", "Origin", "Pi", "Newton"},
         [](long i) { return word(zephin::symmetry_names, i); }},
        {"system_names",
         0,
         {"DOS", "Windows"},
         [](long i) { return word(zephin::system_names, i); }},
        {"periodicity_names",
         -1,
         {"Show", "Yes", "No"},
         [](long i) { return word(zephin::periodicity_names, i); }},
    };
    for (const Table& t : tables) {
        // The same checks run for every table, so a failure needs the table's name to be traced.
        SCOPED_TRACE(t.name);
        for (std::size_t k = 0; k < t.words.size(); ++k) {
            // The cast keeps the sum signed, because the first index can be -1.
            const long index = t.first + static_cast<long>(k);
            EXPECT_EQ(t.lookup(index), t.words[k]) << index;
        }
        EXPECT_EQ(t.lookup(t.first - 1), "-");
        // First index plus word count is one past the end: for periodicity_names, -1 + 3 = 2.
        EXPECT_EQ(t.lookup(t.first + static_cast<long>(t.words.size())), "-");
    }
}

// The rule for each coded setting's word, shared by the report and the
// exporter: which values have a word, and which index they look up.
TEST(Labels, TheWordOfEachSetting) {
    const auto text = [](std::optional<std::string_view> w) {
        return std::string(w.value_or("-"));
    };
    struct Case {
        const char* what;
        std::string got, expected;
    };
    // An outside value is negated to get its index: -5 looks up 5, "Summ", while 3 has no word
    // although the table has an index 3. Symmetry goes by magnitude, except that 999 has a word of
    // its own and -999 has none. The 3D flag goes by its lowest bit, so 2 is "No" and -3 is "Yes".
    // The value -32768 is tried because its negation, 32768, does not fit in 16 bits.
    const Case cases[] = {
        {"outside -1", text(zephin::outside_name(-1)), "Iter"},
        {"outside -5", text(zephin::outside_name(-5)), "Summ"},
        {"outside -6", text(zephin::outside_name(-6)), "-"},
        {"outside -32768", text(zephin::outside_name(-32768)), "-"},
        {"outside 0, a colour", text(zephin::outside_name(0)), "-"},
        {"outside 3, a colour", text(zephin::outside_name(3)), "-"},
        {"symmetry 3", text(zephin::symmetry_name(3)), "XYaxis"},
        {"symmetry -3, by magnitude", text(zephin::symmetry_name(-3)), "XYaxis"},
        {"symmetry -6", text(zephin::symmetry_name(-6)), "Newton"},
        {"symmetry 7", text(zephin::symmetry_name(7)), "-"},
        {"symmetry -32768", text(zephin::symmetry_name(-32768)), "-"},
        {"symmetry 999, not forced", text(zephin::symmetry_name(999)), "Unforced"},
        {"symmetry -999", text(zephin::symmetry_name(-999)), "-"},
        {"3D flag 1", text(zephin::flag_3d_word(1)), "Yes"},
        {"3D flag -3, odd", text(zephin::flag_3d_word(-3)), "Yes"},
        {"3D flag 2, even", text(zephin::flag_3d_word(2)), "No"},
        {"3D flag -32768", text(zephin::flag_3d_word(-32768)), "No"},
        {"fill colour -1", text(zephin::fillcolor_name(-1)), "S_normal"},
        {"fill colour 0", text(zephin::fillcolor_name(0)), "-"},
        {"fill colour -2", text(zephin::fillcolor_name(-2)), "-"},
        {"orbit from initorbit", text(zephin::useinitorbit_name(1)), "-"},
        {"orbit from the pixel", text(zephin::useinitorbit_name(0)), "Pixel"},
        {"orbit of an old MANDELLAMBDA", text(zephin::useinitorbit_name(2)), "Pixel"},
        {"periodicity -1", text(zephin::periodicity_name(-1)), "Show"},
        {"periodicity 2", text(zephin::periodicity_name(2)), "-"},
        {"logmap -1", text(zephin::logmap_name(-1)), "Old"},
        {"type -1", text(zephin::type_name(-1)), "NOFRACTAL"},
        {"type 123", text(zephin::type_name(123)), "LYUPANOV"},
        {"trig 13", text(zephin::trig_name(13)), "COTANH"},
        {"trig 14", text(zephin::trig_name(14)), "-"},
        {"system 1", text(zephin::creating_system_name(1)), "Windows"},
        {"system -1", text(zephin::creating_system_name(-1)), "-"},
        {"yes", text(zephin::yes_no_word(1)), "Yes"},
        {"yes_no 2", text(zephin::yes_no_word(2)), "-"},
    };
    // EXPECT_EQ carries on after a failure, so one run lists every case that is wrong.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// Where a table has no word, the report shows the value itself.
TEST(Labels, TheReportShowsTheValueWhereNoWordIs) {
    // The number shown is the setting as stored, sign included, not the index 7 that it would look
    // up.
    EXPECT_STREQ(zephin::report::shown(zephin::outside_name(-7), -7).c_str(), "-7");
    EXPECT_STREQ(zephin::report::shown(zephin::outside_name(-32768), -32768).c_str(), "-32768");
    // Where there is a word, it replaces the number completely.
    EXPECT_STREQ(zephin::report::shown(zephin::outside_name(-5), -5).c_str(), "Summ");
    EXPECT_STREQ(zephin::report::shown(zephin::symmetry_name(-32768), -32768).c_str(), "-32768");
    EXPECT_STREQ(zephin::report::shown(zephin::type_name(200), 200).c_str(), "200");
}

TEST(Labels, CalcStatusTexts) {
    const char* const texts[] = {"Parameterss Have Changed Since Generated",
                                 "Still Being Generated", "Interrupted, Resumable",
                                 "Interrupted, Non-Resumable", "Image Completed"};
    // Here k is both the status value and the place in the array, so the order of the texts is
    // part of the check.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(zephin::calc_status_text(static_cast<std::int16_t>(k)), texts[k]);
    // These are the nearest values outside 0 to 4 and the two ends of the 16-bit range, so the
    // cast changes none of them.
    for (int k : {-1, 5, -32768, 32767})
        EXPECT_FALSE(zephin::calc_status_text(static_cast<std::int16_t>(k))) << k;
}

TEST(Labels, StandAloneTexts) {
    // The report's title line contains this number too, and the library tests compare that title
    // as literal text, so a new version has to be entered in both places.
    EXPECT_STREQ(zephin::report::program_version, "1.1");
}

}  // namespace
