// The label tables: the fixed words for FRACTINT's coded settings, indexed
// by the setting's value (several start at -1 for FRACTINT's special
// codes), and the one rule for choosing each word, used by the report and
// by every other front end alike.
//
// Copyright (c) 2026 the ZEPHIN developers. MIT License: see LICENSE.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zephin {

// Pairs a run of words with the setting value that selects the first of them. lookup subtracts
// first from an index to get a position in words, so a table can start at -1, 0 or 1 without
// padding. N must match the number of words: too many initialisers do not compile, while too few
// leave empty views at the end, which fits accepts and lookup would return as if they were words.
template <std::size_t N>
struct LabelTable {
    int first;               // index of words[0]
    // Only fits reads this width; lookup ignores it, so it limits the length of the words without
    // affecting which one is chosen.
    std::size_t slot_width;  // bytes a slot holds, terminator included
    std::array<std::string_view, N> words;

    // A string_view's size leaves out the terminator, so one byte is added before comparing.
    // "COTANH" has 6 characters and needs 7 bytes, exactly the width of trig_names. Being
    // constexpr, the check can run in the static_assert below the tables, so a word too long for
    // its slot stops the build.
    constexpr bool fits() const {
        for (std::string_view w : words)
            if (w.size() + 1 > slot_width) return false;
        // Reached when no word was too long. An empty word needs just 1 byte, so this result does
        // not show that every slot was filled in.
        return true;
    }
};

// clang-format off: the word lists are laid out as lists.
inline constexpr LabelTable<125> type_names{-1,
                                            20,
                                            {"NOFRACTAL",
                                             "MANDEL",
                                             "JULIA",
                                             "NEWTBASIN",
                                             "LAMBDA",
                                             "MANDELFP",
                                             "NEWTON",
                                             "JULIAFP",
                                             "PLASMA",
                                             "MANDELTRIGFP",
                                             "MANOWARFP",
                                             "MANOWAR",
                                             "TEST",
                                             "SIERPINSKI",
                                             "BARNSLEYM1",
                                             "BARNSLEYJ1",
                                             "BARNSLEYM2",
                                             "BARNSLEYJ2",
                                             "SQRTRIG",
                                             "SQRTRIGFP",
                                             "TRIGPLUSTRIG",
                                             "MANDELLAMBDA",
                                             "MARKSMANDEL",
                                             "MARKSJULIA",
                                             "UNITY",
                                             "MANDEL4",
                                             "JULIA4",
                                             "IFS",
                                             "IFS3D",
                                             "BARNSLEYM3",
                                             "BARNSLEYJ3",
                                             "TRIGSQR",
                                             "TRIGSQRFP",
                                             "BIFURCATION",
                                             "TRIGPLUSTRIGFP",
                                             "TRIGXTRIG",
                                             "TRIGXTRIGFP",
                                             "SQR1OVERTRIG",
                                             "SQR1OVERTRIGFP",
                                             "ZXTRIGPLUSZ",
                                             "ZXTRIGPLUSZFP",
                                             "KAMFP",
                                             "KAM",
                                             "KAM3DFP",
                                             "KAM3D",
                                             "LAMBDATRIG",
                                             "LMANTRIGPLUSZSQRD",
                                             "LJULTRIGPLUSZSQRD",
                                             "FPMANTRIGPLUSZSQRD",
                                             "FPJULTRIGPLUSZSQRD",
                                             "LAMBDATRIGFP",
                                             "MANDELTRIG",
                                             "LMANDELZPOWER",
                                             "LJULIAZPOWER",
                                             "FPMANDELZPOWER",
                                             "FPJULIAZPOWER",
                                             "FPMANZTOZPLUSZPWR",
                                             "FPJULZTOZPLUSZPWR",
                                             "LMANTRIGPLUSEXP",
                                             "LJULTRIGPLUSEXP",
                                             "FPMANTRIGPLUSEXP",
                                             "FPJULTRIGPLUSEXP",
                                             "FPPOPCORN",
                                             "LPOPCORN",
                                             "FPLORENZ",
                                             "LLORENZ",
                                             "LLORENZ3D",
                                             "MPNEWTON",
                                             "MPNEWTBASIN",
                                             "COMPLEXNEWTON",
                                             "COMPLEXBASIN",
                                             "COMPLEXMARKSMAND",
                                             "COMPLEXMARKSJUL",
                                             "FORMULA",
                                             "FFORMULA",
                                             "SIERPINSKIFP",
                                             "LAMBDAFP",
                                             "BARNSLEYM1FP",
                                             "BARNSLEYJ1FP",
                                             "BARNSLEYM2FP",
                                             "BARNSLEYJ2FP",
                                             "BARNSLEYM3FP",
                                             "BARNSLEYJ3FP",
                                             "MANDELLAMBDAFP",
                                             "JULIBROT",
                                             "FPLORENZ3D",
                                             "LROSSLER",
                                             "FPROSSLER",
                                             "LHENON",
                                             "FPHENON",
                                             "FPPICKOVER",
                                             "FPGINGERBREAD",
                                             "DIFFUSION",
                                             "UNITYFP",
                                             "SPIDERFP",
                                             "SPIDER",
                                             "TETRATEFP",
                                             "MAGNET1M",
                                             "MAGNET1J",
                                             "MAGNET2M",
                                             "MAGNET2J",
                                             "LBIFURCATION",
                                             "LBIFLAMBDA",
                                             "BIFLAMBDA",
                                             "BIFADSINPI",
                                             "BIFEQSINPI",
                                             "FPPOPCORNJUL",
                                             "LPOPCORNJUL",
                                             "LSYSTEM",
                                             "MANOWARJFP",
                                             "MANOWARJ",
                                             "FNPLUSFNPIXFP",
                                             "FNPLUSFNPIXLONG",
                                             "MARKSMANDELPWRFP",
                                             "MARKSMANDELPWR",
                                             "TIMSERRORFP",
                                             "TIMSERROR",
                                             "LBIFEQSINPI",
                                             "LBIFADSINPI",
                                             "BIFSTEWART",
                                             "LBIFSTEWART",
                                             "FPHOPALONG",
                                             "FPCIRCLE",
                                             "FPMARTIN",
                                             "LYUPANOV"}};

// Codes 0 to 13. Positions 1 and 9 hold the same word, "COS", so a word cannot always be turned
// back into a single code.
inline constexpr LabelTable<14> trig_names{
    0,
    7,
    {"SIN", "COS", "SINH", "COSH", "EXP", "LOG", "SQR", "RECIP", "IDENT", "COS", "TAN", "TANH",
     "COTAN", "COTANH"}};

// Position 0 is "No" and position 1 is "Yes". Because first is 0, yes_no_word can pass any long
// through lookup without the subtraction overflowing.
inline constexpr LabelTable<2> yes_no{0, 4, {"No", "Yes"}};
// Starting at -1 puts "Old" at position 0, so the value 0 selects "No" and 1 selects "Yes".
inline constexpr LabelTable<3> logmap_names{-1, 4, {"Old", "No", "Yes"}};
// Indexed by the magnitude of a negative Outside value.
inline constexpr LabelTable<5> outside_names{1, 5, {"Iter", "Real", "Imag", "Mult", "Summ"}};
// Indexed by the magnitude of the symmetry value.
inline constexpr LabelTable<7> symmetry_names{
    0, 7, {"None", "Xaxis", "Yaxis", "XYaxis", "Origin", "Pi", "Newton"}};
// The value 0 selects "DOS" and 1 selects "Windows"; any other value has no word.
inline constexpr LabelTable<2> system_names{0, 8, {"DOS", "Windows"}};
inline constexpr LabelTable<3> periodicity_names{-1, 5, {"Show", "Yes", "No"}};
// The order is the meaning: status 0 selects the first text and 4 selects "Image Completed", so a
// text must not be moved or inserted between others. The first text is 40 characters long and
// fills the 41-byte slot exactly; lengthening it means raising the width too, or the static_assert
// fails.
inline constexpr LabelTable<5> calc_status_texts{
    0,
    41,
    {// "Parameterss" is kept as the report has always spelt it.
     "Parameterss Have Changed Since Generated", "Still Being Generated", "Interrupted, Resumable",
     "Interrupted, Non-Resumable", "Image Completed"}};
// Eleven characters each: the blanks align the value column of page 5.
// 0 to 15 name 3D parameter k in the plane projection; 16 to 20 name
// parameters 1 to 5 when the sphere flag is set.
inline constexpr LabelTable<21> labels_3d{
    0, 12, {"Sphere     ", "Xrot       ", "Yrot       ", "Zrot       ", "Xscale     ",
            "Yscale     ", "Rough      ", "Waterline  ", "Filltype   ", "Persp Dist ",
            "X-shift    ", "Y-shift    ", "Xlight     ", "Ylight     ", "Zlight     ",
            "Lightavg   ", "Phi1       ", "Phi2       ", "Theta1     ", "Theta2     ",
            "Radius     "}};
// clang-format on

static_assert(type_names.fits() && trig_names.fits() && yes_no.fits() && logmap_names.fits() &&
              outside_names.fits() && symmetry_names.fits() && system_names.fits() &&
              periodicity_names.fits() && calc_status_texts.fits() && labels_3d.fits());

// The text of the slot at `index`, or nothing when the index lies outside
// the table's range: nothing is ever read outside a table.
template <std::size_t N>
constexpr std::optional<std::string_view> lookup(const LabelTable<N>& table, long index) {
    // Turns the setting's value into a position. In type_names, where first is -1, type 4 gives
    // slot 5, "MANDELFP". The int16_t and uint8_t callers widen to long, which leaves ample room
    // for this subtraction.
    const long slot = index - table.first;
    // Both ends are tested while slot is still signed, so an index below first shows up as a
    // negative number. For type_names, -2 gives slot -1 and 124 gives slot 125, and both return
    // nothing; 123 gives slot 124, the last word.
    if (slot < 0 || slot >= static_cast<long>(N)) return std::nullopt;
    // The range test above makes the conversion to an unsigned index exact. The view is returned
    // by value and, for the tables here, points at string literals, so it stays valid for the
    // whole run of the program.
    return table.words[static_cast<std::size_t>(slot)];
}

// The word for each coded setting, or nothing where the value has none.
constexpr std::optional<std::string_view> type_name(std::int16_t type) {
    // Types -1 to 123 have a name. Type -1 yields the word "NOFRACTAL", which differs from the
    // empty result given for a type outside the table, so callers must tell the two apart.
    return lookup(type_names, type);
}
constexpr std::optional<std::string_view> creating_system_name(std::int16_t system) {
    // Callers must handle an empty result, since only 0 and 1 are named.
    return lookup(system_names, system);
}
constexpr std::optional<std::string_view> calc_status_text(std::int16_t status) {
    // Statuses 0 to 4 have a text; a negative status or one above 4 gives nothing.
    return lookup(calc_status_texts, status);
}
constexpr std::optional<std::string_view> trig_name(std::uint8_t trigndx) {
    // The argument is unsigned, so only the upper end can be missed: 13 gives "COTANH", and 14 to
    // 255 give nothing.
    return lookup(trig_names, trigndx);
}
// Only the negative codes -1 to -5 have a word; 0 and above are counts.
constexpr std::optional<std::string_view> outside_name(std::int16_t outside) {
    // States the rule openly. The lookup would also refuse these values, because negating 0 or a
    // positive number lands below the table's first index of 1.
    if (outside >= 0) return std::nullopt;
    // Widening to long before negating means that even -32768 has a positive counterpart. For
    // example, -1 becomes 1, slot 0, "Iter"; -5 becomes 5, slot 4, "Summ"; -6 becomes 6, slot 5,
    // and has no word.
    return lookup(outside_names, -static_cast<long>(outside));
}
// By magnitude: a negative value names the same symmetry.
constexpr std::optional<std::string_view> symmetry_name(std::int16_t symmetry) {
    // Thus 4 and -4 both give "Origin", while 7 and -7 both give nothing. The sign is lost here,
    // so a caller that needs it must look at the original value.
    return lookup(symmetry_names, symmetry < 0 ? -static_cast<long>(symmetry) : symmetry);
}
constexpr std::optional<std::string_view> periodicity_name(std::int16_t periodicity) {
    // Magnitudes above 1 have no word, on either side of zero, so a caller cannot count on a word
    // for every int16_t.
    return lookup(periodicity_names, periodicity);
}
constexpr std::optional<std::string_view> logmap_name(std::int16_t logmap) {
    // Values other than -1, 0 and 1 give nothing, so a caller must handle larger settings, such as
    // 2, itself.
    return lookup(logmap_names, logmap);
}
constexpr std::optional<std::string_view> yes_no_word(long flag) {
    // This is not a general truth test: 2 or -1 gives nothing rather than "Yes". A caller whose
    // flag may hold other nonzero values must reduce it to 0 or 1 first.
    return lookup(yes_no, flag);
}

}  // namespace zephin
