#include "loader/loader.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fields/fields.hpp"

namespace zephin::loader {

namespace {

using probe::get;
namespace field = probe::field;

constexpr std::int16_t release_v0 = 1100;
constexpr std::int16_t release_v2 = 1200;
constexpr std::int16_t release_v3 = 1300;
constexpr std::int16_t release_v4 = 1400;
constexpr std::int16_t release_repaired = 1410;
constexpr std::int16_t release_upper = 2000;  // a version 6 release must lie below
constexpr float default_aspect = 0.75f;
constexpr double min_aspect = 0.01;
constexpr std::int16_t invert_in_use = 3;
constexpr std::int16_t logmap_old_marker = 2;
constexpr std::int16_t logmap_old = -1;

// One row of the old-to-new type table. A negative trig index leaves
// trigndx[0] alone.
struct LegacyType {
    std::int16_t old_code;
    std::int16_t new_type;
    std::int8_t trig;
    enum class Extra : std::uint8_t { none, initorbit, distest } extra;
};

constexpr std::array<LegacyType, 23> legacy_types{{
    {8, 49, 0, LegacyType::Extra::none},        {9, 49, 1, LegacyType::Extra::none},
    {10, 49, 4, LegacyType::Extra::none},       {17, 8, 0, LegacyType::Extra::none},
    {18, 8, 1, LegacyType::Extra::none},        {19, 8, 4, LegacyType::Extra::none},
    {20, 20, -1, LegacyType::Extra::initorbit}, {30, 4, -1, LegacyType::Extra::distest},
    {31, 6, -1, LegacyType::Extra::distest},    {33, 8, 2, LegacyType::Extra::none},
    {34, 49, 2, LegacyType::Extra::none},       {35, 8, 3, LegacyType::Extra::none},
    {36, 49, 3, LegacyType::Extra::none},       {37, 50, 0, LegacyType::Extra::none},
    {38, 44, 0, LegacyType::Extra::none},       {39, 50, 1, LegacyType::Extra::none},
    {40, 44, 1, LegacyType::Extra::none},       {41, 50, 2, LegacyType::Extra::none},
    {42, 44, 2, LegacyType::Extra::none},       {43, 50, 3, LegacyType::Extra::none},
    {44, 44, 3, LegacyType::Extra::none},       {49, 50, 4, LegacyType::Extra::none},
    {50, 44, 4, LegacyType::Extra::none},
}};

// A NaN counts as zero here, as FRACTINT's own comparison did.
bool nonzero(double v) {
    return v < 0.0 || v > 0.0;
}

// A field of the record into its settings member, as the type it is stored in.
template <typename T, typename Store>
void take(T& dst, const probe::RecordBuffer& r, Store store) {
    dst = static_cast<T>(get(r, store));
}
template <std::size_t N>
void take(std::array<char, N>& dst, const probe::RecordBuffer& r, fields::Text8 store) {
    dst.fill('\0');
    for (std::size_t i = 0; i + 1 < N && i < 7 && r[store.offset + i] != 0; ++i)
        dst[i] = static_cast<char>(r[store.offset + i]);
}

// One field by its row of the table: from its first layout version on
// (and, for the 3D block, when the rule lets it) the record's value, below
// it the fixed value it has then.
template <typename T, typename Store>
void load(T& dst, const probe::RecordBuffer& r, bool present, Store store, int before) {
    if (present)
        take(dst, r, store);
    else
        dst = static_cast<T>(before);
}
template <std::size_t N, typename Store>
void load(std::array<char, N>& dst, const probe::RecordBuffer& r, bool, Store store, int) {
    take(dst, r, store);
}

// Whether a record of layout `version` holds a field first read from
// layout `since`; one read from 0 is read whatever the version says.
constexpr bool reads(std::int16_t version, int since) {
    return since == 0 || version >= since;
}

// The release of a record that does not store one, by its layout version.
std::int16_t release_ladder(std::int16_t version) {
    if (version >= 4) return release_v4;
    if (version == 3) return release_v3;
    if (version == 2) return release_v2;
    return release_v0;
}

// Fills the settings from the record: every field by its row of the table,
// then the steps that are not one field's gate, in this order (a later
// step overwrites what an earlier one wrote).
void copy_record(const probe::RecordBuffer& r, Settings& s) {
    using fields::Id;
    const std::int16_t version = get(r, field::info_version);
    const std::int16_t record_3d = get(r, field::flag_3d);
    // The 3D block: always in the layouts that bring it, up to layout 4;
    // from layout 5 on only in a record whose 3D flag is above 0.
    const bool stored_3d = record_3d > 0;
    const bool early_3d = version <= 4;

#define ZEPHIN_LOAD_probe(value, store, since, before)
#define ZEPHIN_LOAD_keep(value, store, since, before) \
    if (reads(version, since)) take(value, r, fields::store);
#define ZEPHIN_LOAD_plain(value, store, since, before) \
    load(value, r, reads(version, since), fields::store, before);
#define ZEPHIN_LOAD_in_3d(value, store, since, before) \
    load(value, r, reads(version, since) && (early_3d || stored_3d), fields::store, before);
#define ZEPHIN_LOAD_only_3d(value, store, since, before) \
    load(value, r, reads(version, since) && stored_3d, fields::store, before);
#define ZEPHIN_FIELD(key, kind, presence, value, store, since, rule, before, ...) \
    ZEPHIN_LOAD_##rule(value, store, since, before)
#define ZEPHIN_ITEM(key, array, index, value, store, since, rule, before) \
    ZEPHIN_LOAD_##rule(value, store, since, before)
#include "fields/fields.def"
#undef ZEPHIN_LOAD_probe
#undef ZEPHIN_LOAD_keep
#undef ZEPHIN_LOAD_plain
#undef ZEPHIN_LOAD_in_3d
#undef ZEPHIN_LOAD_only_3d

    // The third and fourth parameters before they were doubles: singles,
    // rounded to 7 significant digits.
    if (version < fields::since(Id::param_2) && version >= fields::record_since("param2_single")) {
        s.param[2] = get(r, field::param2_single);
        round_to_7_digits(s.param[2]);
    }
    if (version < fields::since(Id::param_3) && version >= fields::record_since("param3_single")) {
        s.param[3] = get(r, field::param3_single);
        round_to_7_digits(s.param[3]);
    }
    // Flags that follow from the values they stand for.
    s.potential_flag = nonzero(s.potential[0]) ? 1 : 0;
    s.invert = nonzero(s.inversion[0]) ? invert_in_use : 0;
    // The third corner of a record without one is the first.
    if (version < fields::since(Id::x3rd)) s.x3rd = s.xmin;
    if (version < fields::since(Id::y3rd)) s.y3rd = s.ymin;
    // 16-bit values: the picture is stored twice as wide.
    if (s.values_16bit != 0) s.xdots = static_cast<std::uint16_t>(s.xdots >> 1);
    if (version >= fields::since(Id::aspect_ratio) &&
        // Compared in double: the single nearest 0.01 lies below it. A NaN
        // fails the test and is replaced too.
        !(static_cast<double>(s.aspect_ratio) >= min_aspect))
        s.aspect_ratio = default_aspect;
    if (version < fields::since(Id::release)) s.release = release_ladder(version);
    if (version == 6 && (s.release <= 0 || s.release >= release_upper)) {
        s.release = release_repaired;
        s.creating_system = 0;
    }

    if (version < 4) {
        convert_legacy_type(r, s);
        if (s.logmap != 0) s.logmap = logmap_old_marker;
    }
    if (version >= 6) return;
    if (s.logmap == logmap_old_marker) s.logmap = logmap_old;
    if (s.decomp[0] > 0 && s.decomp[1] > 0) s.bailout = s.decomp[1];
}

}  // namespace

void round_to_7_digits(double& value) {
    // The value printed with 7 significant digits and read back, as
    // "%-10.7g" and strtod would, but free of the C library's locale and
    // printf. Infinities and NaNs pass through unchanged.
    if (!std::isfinite(value)) return;
    std::array<char, 32> text{};
    const auto printed = std::to_chars(text.data(), text.data() + text.size(), value,
                                       std::chars_format::scientific, 6);
#if defined(__cpp_lib_to_chars)
    (void)std::from_chars(text.data(), printed.ptr, value);
#else
    // libc++ (the WebAssembly build's) has no floating-point from_chars:
    // strtod gives the same nearest double for the same text there, whose
    // C library has only the "C" locale.
    *printed.ptr = '\0';  // at most 14 of the 32 bytes were written
    value = std::strtod(text.data(), nullptr);
#endif
}

void convert_legacy_type(const probe::RecordBuffer& record, Settings& s) {
    for (const LegacyType& row : legacy_types) {
        if (row.old_code != s.type) continue;
        s.type = row.new_type;
        if (row.trig >= 0) s.trigndx[0] = static_cast<std::uint8_t>(row.trig);
        if (row.extra == LegacyType::Extra::initorbit) s.useinitorbit = 2;
        if (row.extra == LegacyType::Extra::distest) {
            // 16-bit two's-complement arithmetic, as the record holds it.
            const int height = get(record, field::ydots);
            s.distest = static_cast<std::int16_t>(static_cast<std::uint16_t>(2 * height - 2));
        }
        return;  // applied once: the new code is not looked up again
    }
}

void load_settings(const probe::Probe& found, Settings& s) {
    const zephin::ImageFacts& f = found.facts;
    s = Settings{};
    s.is_targa = f.container == zephin::Container::targa ? 1 : 0;
    s.xdots = f.xdots;
    s.ydots = f.ydots;
    s.colors = f.colors;
    s.aspect_ratio = f.aspect_ratio;
    s.has_resume_block = f.has_resume_block ? 1 : 0;
    s.has_name_block = f.has_name_block ? 1 : 0;
    s.has_ranges_block = f.has_ranges_block ? 1 : 0;
    copy_record(found.record, s);
}

}  // namespace zephin::loader
