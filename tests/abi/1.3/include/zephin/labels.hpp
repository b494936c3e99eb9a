// The word tables: the fixed words for FRACTINT's coded settings, indexed
// by the setting's value (several start at -1 for FRACTINT's special
// codes), and the one rule for choosing each word, used by the report, the
// exporter and every other front end alike. A value with no word has none:
// the report shows the number in its place, the exporter null.
//
// Copyright (c) 2026 the ZEPHIN developers. MIT License: see LICENSE.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zephin {

template <std::size_t N>
struct WordTable {
    int first;  // index of words[0]
    std::array<std::string_view, N> words;
};

// clang-format off: the word lists are laid out as lists.
inline constexpr WordTable<125> type_names{-1,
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

inline constexpr WordTable<14> trig_names{
    0,
    {"SIN", "COS", "SINH", "COSH", "EXP", "LOG", "SQR", "RECIP", "IDENT", "COS", "TAN", "TANH",
     "COTAN", "COTANH"}};

inline constexpr WordTable<2> yes_no{0, {"No", "Yes"}};
inline constexpr WordTable<3> logmap_names{-1, {"Old", "No", "Yes"}};
// Indexed by the magnitude of a negative Outside value.
inline constexpr WordTable<5> outside_names{1, {"Iter", "Real", "Imag", "Mult", "Summ"}};
// Indexed by the magnitude of the symmetry value.
inline constexpr WordTable<7> symmetry_names{
    0, {"None", "Xaxis", "Yaxis", "XYaxis", "Origin", "Pi", "Newton"}};
inline constexpr WordTable<2> system_names{0, {"DOS", "Windows"}};
inline constexpr WordTable<3> periodicity_names{-1, {"Show", "Yes", "No"}};
inline constexpr WordTable<5> calc_status_texts{
    0,
    {// "Parameterss" is kept as the report has always spelt it.
     "Parameterss Have Changed Since Generated", "Still Being Generated", "Interrupted, Resumable",
     "Interrupted, Non-Resumable", "Image Completed"}};
// clang-format on

// The text of the slot at `index`, or nothing when the index lies outside
// the table's range: nothing is ever read outside a table.
template <std::size_t N>
constexpr std::optional<std::string_view> lookup(const WordTable<N>& table, long index) {
    const long slot = index - table.first;
    if (slot < 0 || slot >= static_cast<long>(N)) return std::nullopt;
    return table.words[static_cast<std::size_t>(slot)];
}

// The word for each coded setting, or nothing where the value has none.
constexpr std::optional<std::string_view> type_name(std::int16_t type) {
    return lookup(type_names, type);
}
constexpr std::optional<std::string_view> creating_system_name(std::int16_t system) {
    return lookup(system_names, system);
}
constexpr std::optional<std::string_view> calc_status_text(std::int16_t status) {
    return lookup(calc_status_texts, status);
}
constexpr std::optional<std::string_view> trig_name(std::uint8_t trigndx) {
    return lookup(trig_names, trigndx);
}
// Only the negative codes -1 to -5 have a word; 0 and above are counts.
constexpr std::optional<std::string_view> outside_name(std::int16_t outside) {
    if (outside >= 0) return std::nullopt;
    return lookup(outside_names, -static_cast<long>(outside));
}
// The symmetry that is not forced.
inline constexpr std::int16_t symmetry_unforced = 999;
// By magnitude: a negative value names the same symmetry; 999 is Unforced.
constexpr std::optional<std::string_view> symmetry_name(std::int16_t symmetry) {
    if (symmetry == symmetry_unforced) return "Unforced";
    return lookup(symmetry_names, symmetry < 0 ? -static_cast<long>(symmetry) : symmetry);
}
constexpr std::optional<std::string_view> periodicity_name(std::int16_t periodicity) {
    return lookup(periodicity_names, periodicity);
}
constexpr std::optional<std::string_view> logmap_name(std::int16_t logmap) {
    return lookup(logmap_names, logmap);
}
constexpr std::optional<std::string_view> yes_no_word(long flag) {
    return lookup(yes_no, flag);
}
// An odd 3D flag is a 3D image.
constexpr std::optional<std::string_view> flag_3d_word(std::int16_t flag_3d) {
    return yes_no_word(flag_3d % 2 < 0 ? -(flag_3d % 2) : flag_3d % 2);
}
// A fill colour of -1 is the normal fill.
constexpr std::optional<std::string_view> fillcolor_name(std::int16_t fillcolor) {
    if (fillcolor == -1) return "S_normal";
    return std::nullopt;
}
// An orbit that does not start at initorbit (useinitorbit other than 1)
// starts at the pixel.
constexpr std::optional<std::string_view> useinitorbit_name(std::uint8_t useinitorbit) {
    if (useinitorbit == 1) return std::nullopt;
    return "Pixel";
}

}  // namespace zephin
