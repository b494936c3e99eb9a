#include "loader/loader.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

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

void copy_3d_block(Settings& s, const probe::RecordBuffer& r) {
    for (std::size_t i = 0; i < s.params_3d.size(); ++i)
        s.params_3d[i] = get(r, field::params_3d[i]);
    s.previewfactor = get(r, field::previewfactor);
    s.xtrans = get(r, field::xtrans);
    s.ytrans = get(r, field::ytrans);
    s.red_crop_left = get(r, field::red_crop_left);
    s.red_crop_right = get(r, field::red_crop_right);
    s.blue_crop_left = get(r, field::blue_crop_left);
    s.blue_crop_right = get(r, field::blue_crop_right);
    s.red_bright = get(r, field::red_bright);
    s.blue_bright = get(r, field::blue_bright);
    s.xadjust = get(r, field::xadjust);
    s.eyeseparation = get(r, field::eyeseparation);
    s.glassestype = get(r, field::glassestype);
}

// Fills the settings from the record; the steps run in this order, and a
// later step overwrites what an earlier one wrote.
void copy_record(const probe::RecordBuffer& r, Settings& s) {
    const std::int16_t version = get(r, field::info_version);
    const std::int16_t record_3d = get(r, field::flag_3d);

    s.maxiter = get(r, field::maxiter);
    s.type = get(r, field::type);
    s.xmin = get(r, field::xmin);
    s.xmax = get(r, field::xmax);
    s.ymin = get(r, field::ymin);
    s.ymax = get(r, field::ymax);
    s.param[0] = get(r, field::creal);
    s.param[1] = get(r, field::cimag);
    s.release = release_v0;
    s.invert = 0;
    s.info_id.fill('\0');
    for (std::size_t i = 0; i < 7 && r[field::info_id.offset + i] != 0; ++i)
        s.info_id[i] = static_cast<char>(r[field::info_id.offset + i]);
    s.dotmode = get(r, field::dotmode);
    s.flag_3d = record_3d;

    if (version >= 1) {
        s.param[2] = get(r, field::param2_f);
        round_to_7_digits(s.param[2]);
        s.param[3] = get(r, field::param3_f);
        round_to_7_digits(s.param[3]);
        for (std::size_t i = 0; i < 3; ++i) s.potential[i] = get(r, field::potential[i]);
        s.potential_flag = nonzero(s.potential[0]) ? 1 : 0;
        s.rflag = get(r, field::rflag);
        s.rseed = get(r, field::rseed);
        s.inside = get(r, field::inside);
        s.logmap = get(r, field::logmap);
        for (std::size_t i = 0; i < 3; ++i) s.inversion[i] = get(r, field::inversion[i]);
        if (nonzero(s.inversion[0])) s.invert = invert_in_use;
        s.decomp[0] = get(r, field::decomp[0]);
        s.decomp[1] = get(r, field::decomp[1]);
        s.biomorph = get(r, field::biomorph);
        s.symmetry = get(r, field::symmetry);
    }
    if (version >= 2) {
        s.release = release_v2;
        if (version <= 4 || record_3d > 0) copy_3d_block(s, r);
    }
    if (version >= 3) {
        s.release = release_v3;
        s.outside = get(r, field::outside);
    }

    s.calc_status = 0;
    s.x3rd = s.xmin;
    s.y3rd = s.ymin;
    s.distest = 0;
    s.calctime = 0;
    if (version >= 4) {
        s.release = release_v4;
        s.x3rd = get(r, field::x3rd);
        s.y3rd = get(r, field::y3rd);
        s.calc_status = get(r, field::calc_status);
        s.distest = get(r, field::distest);
        s.bailout = get(r, field::bailout);
        s.calctime = get(r, field::calctime);
        s.finattract = get(r, field::finattract);
        s.initorbit[0] = get(r, field::initorbit[0]);
        s.initorbit[1] = get(r, field::initorbit[1]);
        s.periodicity = get(r, field::periodicity);
        s.passes = static_cast<char>(get(r, field::passes));
        s.useinitorbit = get(r, field::useinitorbit);
        s.float_flag = static_cast<std::int8_t>(get(r, field::float_flag));
        for (std::size_t i = 0; i < 4; ++i) s.trigndx[i] = get(r, field::trigndx[i]);
    }

    s.values_16bit = 0;
    s.creating_system = 0;
    if (version >= 5) {
        s.values_16bit = get(r, field::values_16bit);
        if (s.values_16bit != 0) s.xdots = static_cast<std::uint16_t>(s.xdots >> 1);
        s.aspect_ratio = get(r, field::aspect_ratio);
        // Compared in double: the single nearest 0.01 lies below it. A NaN
        // fails the test and is replaced too.
        if (!(static_cast<double>(s.aspect_ratio) >= min_aspect)) s.aspect_ratio = default_aspect;
        s.creating_system = get(r, field::creating_system);
        s.release = get(r, field::release);
        if (version == 6 && (s.release <= 0 || s.release >= release_upper)) {
            s.release = release_repaired;
            s.creating_system = 0;
        }
        if (record_3d > 0) {
            s.ambient = get(r, field::ambient);
            s.randomize = get(r, field::randomize);
            s.haze = get(r, field::haze);
            s.transparent[0] = get(r, field::transparent[0]);
            s.transparent[1] = get(r, field::transparent[1]);
        }
    }

    s.rotate_lo = 1;
    s.rotate_hi = 255;
    s.distestwidth = 71;
    if (version >= 7) {
        s.rotate_lo = get(r, field::rotate_lo);
        s.rotate_hi = get(r, field::rotate_hi);
        s.distestwidth = get(r, field::distestwidth);
        s.param[2] = get(r, field::param2);
        s.param[3] = get(r, field::param3);
    }
    if (version >= 8) s.fillcolor = get(r, field::fillcolor);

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
