// The settings loader: every record layout version into the one settings
// record, with the fixed defaults, the repairs and the old type codes.

#include "loader/loader.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "probe/fractal_info.hpp"
#include "runner.hpp"
#include "zephin/zephin.hpp"

namespace {

namespace f = zephin::probe::field;
using fixture::Record;
using zephin::Settings;

// The record's setters are called with values of the field's exact width, and a plain literal is
// an int. A value outside the 16-bit range would wrap modulo 65536 without a warning.
constexpr std::int16_t i16(int v) {
    return static_cast<std::int16_t>(v);
}
// A NaN is unequal to everything, itself included, so results that should be NaN are checked with
// std::isnan or by their bits.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

// The single that stores 0.1, written out exactly.
constexpr double single_0_1 = 0.100000001490116119384765625;
// Checked while compiling: if the decimal digits above were mistyped, or float were not the usual
// 32-bit format, the build would stop here instead of giving puzzling test failures.
static_assert(static_cast<double>(0.1f) == single_0_1);
// The single nearest 0.01 lies just below 0.01.
static_assert(static_cast<double>(0.01f) < 0.01);

// Loads `r` from a FRACTINT GIF (the record in extension block 1) and
// returns the settings it gave.
Settings load(const Record& r, const fixture::GifHeader& h = {}) {
    // The header is passed separately from the record, so a test can make the two disagree about
    // the image's size and see which one the loader uses.
    const zephin::Result loaded = fixture::load_bytes(fixture::fractint_gif(r, {1}, "", h));
    // EXPECT and not ASSERT, because ASSERT can be used only in functions that return void. After
    // a failed read the test therefore goes on with whatever settings came back.
    EXPECT_EQ(loaded.status, zephin::Status::ok);
    return loaded.settings;
}

// At most 7 characters are copied into 8 zeroed bytes, so a zero byte always ends the text. The
// unused bytes must be zero too, because the whole array is compared: "Fractal" fills 7 bytes and
// leaves one zero.
std::array<char, 8> tag(const char* text) {
    std::array<char, 8> t{};
    for (std::size_t i = 0; i < 7 && text[i] != '\0'; ++i) t[i] = text[i];
    return t;
}

// Every field of the settings record, for whole-record comparisons.
// clang-format off
#define ZEPHIN_SETTINGS_FIELDS(X)                                                                  \
    X(release) X(creating_system) X(has_resume_block) X(has_name_block) X(has_ranges_block)      \
    X(type) X(info_id) X(xdots) X(ydots) X(colors) X(dotmode) X(aspect_ratio) X(flag_3d)         \
    X(calc_status) X(calctime) X(potential_flag) X(potential) X(values_16bit) X(is_targa)        \
    X(xmin) X(xmax) X(ymin) X(ymax) X(x3rd) X(y3rd) X(param) X(invert) X(inversion) X(maxiter)   \
    X(bailout) X(inside) X(outside) X(rflag) X(rseed) X(decomp) X(float_flag) X(passes)          \
    X(trigndx) X(finattract) X(biomorph) X(initorbit) X(useinitorbit) X(periodicity) X(distest)  \
    X(distestwidth) X(rotate_lo) X(rotate_hi) X(logmap) X(fillcolor) X(symmetry) X(params_3d)    \
    X(previewfactor) X(glassestype) X(eyeseparation) X(xadjust) X(red_crop_left)                 \
    X(red_crop_right) X(blue_crop_left) X(blue_crop_right) X(red_bright) X(blue_bright)          \
    X(xtrans) X(ytrans) X(transparent) X(randomize) X(ambient) X(haze)
// clang-format on

// The names of the fields in which `a` and `b` differ, bit for bit.
std::string differing_fields(const Settings& a, const Settings& b) {
    // An empty result means that the records agree. The callers compare it with "" so that a
    // failure prints the names of the fields that differ.
    std::string out;
// Comparing bytes is stricter than ==, which takes -0.0 and 0.0 as equal, and it accepts two NaNs
// with the same bits, which == would report as different.
#define ZEPHIN_COMPARE(name) \
    if (std::memcmp(&a.name, &b.name, sizeof a.name) != 0) out += " " #name;
    // A field that is added to Settings but not to the list above is not compared, and the
    // whole-record tests would pass whatever it holds.
    ZEPHIN_SETTINGS_FIELDS(ZEPHIN_COMPARE)
#undef ZEPHIN_COMPARE
    return out;
}

// What every version gives a GIF record of 640 x 480 beside the fields it
// reads: the fixed defaults, and the image facts from the header.
Settings fixed_defaults() {
    // Fields not set below keep their value-initialised state, so a field that the loader fills by
    // mistake shows up as a difference.
    Settings e{};
    e.release = 1100;
    e.info_id = tag("Fractal");
    e.rotate_lo = 1;
    e.rotate_hi = 255;
    e.distestwidth = 71;
    e.xdots = 640;
    e.ydots = 480;
    e.colors = 256;
    // The shape of the default image, 480 / 640 = 0.75.
    e.aspect_ratio = 0.75f;
    return e;
}

// ---------------------------------------------------------------------------
// Records without a record: the default PLASMA record.

TEST(Loader, GifWithoutRecordGetsTheDefaultRecord) {
    // A header, image data and the terminator, with no extension block in between, so there is no
    // record to find and the settings must come from the loader's own defaults.
    const fixture::Bytes gif = fixture::concat(
        {fixture::gif_header({.width = 640, .height = 400}), fixture::image_data(200), {';'}});
    const zephin::Result loaded = fixture::load_bytes(gif);
    ASSERT_EQ(loaded.status, zephin::Status::ok);

    Settings e{};
    e.release = 1100;
    e.info_id = tag("GIFFILE");
    e.maxiter = 150;
    e.type = 7;
    e.xmin = -1.0;
    e.xmax = 1.0;
    e.ymin = -1.0;
    e.ymax = 1.0;
    // The third corner falls back to the lower left one, here (-1, -1). Left at 0 it would
    // describe a skewed image area.
    e.x3rd = e.xmin;
    e.y3rd = e.ymin;
    e.rotate_lo = 1;
    e.rotate_hi = 255;
    e.distestwidth = 71;
    e.xdots = 640;
    e.ydots = 400;
    e.colors = 256;
    e.aspect_ratio = 0.0f;  // 640 x 400 with aspect byte 0: no shape known
    EXPECT_EQ(differing_fields(loaded.settings, e), "");
}

// A record of version 0 or below gives only the fields every version has;
// whatever lies at the later offsets is not read.
TEST(Loader, VersionZeroAndNegativeVersionsReadOnlyTheFirstFields) {
    // Versions are signed. If -1 or -32768 were compared as unsigned numbers they would pass for
    // very high versions, and the later fields would be read.
    for (const std::int16_t version : {i16(0), i16(-1), i16(-32768)}) {
        SCOPED_TRACE(version);
        Record r(version);
        // The filler runs from 0x41 to 0x4D, so none of its bytes is 0. A later field read by
        // mistake then differs from the default expected below; with zeros in the record, a wrong
        // read of a field that defaults to 0 would go unseen.
        for (std::size_t i = 78; i < zephin::probe::record_size; ++i)
            r.bytes[i] = static_cast<std::uint8_t>(0x41 + i % 13);
        r.set(f::maxiter, i16(99))
            .set(f::type, i16(7))
            .set(f::xmin, -2.0)
            .set(f::xmax, 1.0)
            .set(f::ymin, -1.5)
            .set(f::ymax, 1.5)
            .set(f::creal, 0.25)
            .set(f::cimag, -0.5)
            .set(f::dotmode, i16(3))
            .set(f::flag_3d, i16(1));

        Settings e = fixed_defaults();
        e.maxiter = 99;
        e.type = 7;
        e.xmin = -2.0;
        e.xmax = 1.0;
        e.ymin = -1.5;
        e.ymax = 1.5;
        e.param[0] = 0.25;
        e.param[1] = -0.5;
        e.dotmode = 3;
        e.flag_3d = 1;
        // The record's own third corner holds filler here, so it has to be derived from the corner
        // that was read, giving (-2.0, -1.5).
        e.x3rd = e.xmin;
        e.y3rd = e.ymin;
        EXPECT_EQ(differing_fields(load(r), e), "");
    }
}

// ---------------------------------------------------------------------------
// One row per rule: a record of one version with the few fields that matter,
// and the settings fields it must give.

struct Expect {
    // The expected content of one settings field. Values are read as double, which holds 32-bit
    // integers, bytes and singles exactly, so one row type serves fields of different types
    // without loss.
    const char* field;
    double (*read)(const Settings&);
    double value;
};
// Expands to the first two members of Expect, the field's text and a function that reads it, so
// the caller adds just the value: {FIELD(xdots), 320}. The lambda captures nothing, which is what
// lets it convert to a plain function pointer.
#define FIELD(expr) #expr, [](const Settings& s) { return static_cast<double>(s.expr); }

// One record and what it must give. Fields that a row does not name are not checked, so a side
// effect on another field needs its own entry or a whole-record test.
struct Row {
    const char* rule;
    Record record;
    std::vector<Expect> expect;
    // Rows that leave this out get the default 640 x 480 header, which is why the aspect ratio
    // from the probe is 0.75 in them.
    fixture::GifHeader header{};
};

// The rows mostly come in pairs on both sides of a limit, such as version 6 and 7 for the double
// parameters or release 1999 and 2000. When a limit in the loader moves, one row of the pair fails
// and names the rule.
std::vector<Row> rule_rows() {
    // An odd width, to fix the direction of rounding when it is halved: 641 / 2 gives 320.
    const fixture::GifHeader wide{.width = 641, .height = 480};
    // Its height differs from the 480 in the record. The distest row can then tell the two apart:
    // 2 * 480 - 2 = 958 comes from the record, while ydots stays at the header's 200.
    const fixture::GifHeader short_image{.width = 640, .height = 200};
    // Some values need working out. The single 0.1 widens to 0.10000000149..., which 7 digits
    // bring back to 0.1, and 1234567.875 becomes 1234568. For distest, 2 * 20000 - 2 = 39998 is
    // stored as 39998 - 65536 = -25538, and 2 * 16385 - 2 = 32768 as -32768. A NaN aspect ratio
    // gets the default because it fails "at least 0.01"; a test for "below 0.01" would let it
    // through, as comparisons with NaN are false.
    return {
        // Single parameters, rounded; the potential and inversion singles
        // widened exactly.
        {"v1 singles",
         Record(1)
             .set(f::param2_f, 0.1f)
             .set(f::param3_f, 1234567.9f)  // stored as 1234567.875
             .set(f::potential[1], 0.1f)
             .set(f::inversion[1], 0.1f),
         {{FIELD(param[2]), 0.1},
          {FIELD(param[3]), 1234568.0},
          {FIELD(potential[1]), single_0_1},
          {FIELD(inversion[1]), single_0_1}}},
        {"v6 ignores the doubles",
         Record(6).set(f::param2_f, 0.25f).set(f::param2, 0.7),
         {{FIELD(param[2]), 0.25}}},
        {"v7 takes the doubles",
         Record(7).set(f::param2_f, 0.25f).set(f::param2, 0.7),
         {{FIELD(param[2]), 0.7}}},

        // Release by version; the release field is read from version 5 on.
        {"release v-1", Record(-1).set(f::release, i16(1234)), {{FIELD(release), 1100}}},
        {"release v0", Record(0).set(f::release, i16(1234)), {{FIELD(release), 1100}}},
        {"release v1", Record(1).set(f::release, i16(1234)), {{FIELD(release), 1100}}},
        {"release v2", Record(2).set(f::release, i16(1234)), {{FIELD(release), 1200}}},
        {"release v3", Record(3).set(f::release, i16(1234)), {{FIELD(release), 1300}}},
        {"release v4", Record(4).set(f::release, i16(1234)), {{FIELD(release), 1400}}},
        {"release v5", Record(5).set(f::release, i16(1234)), {{FIELD(release), 1234}}},

        // The version 6 release repair, and only in version 6.
        {"v6 release 0",
         Record(6).set(f::release, i16(0)).set(f::creating_system, i16(1)),
         {{FIELD(release), 1410}, {FIELD(creating_system), 0}}},
        {"v6 release -5",
         Record(6).set(f::release, i16(-5)).set(f::creating_system, i16(1)),
         {{FIELD(release), 1410}, {FIELD(creating_system), 0}}},
        {"v6 release 2000",
         Record(6).set(f::release, i16(2000)).set(f::creating_system, i16(1)),
         {{FIELD(release), 1410}, {FIELD(creating_system), 0}}},
        {"v6 release 1",
         Record(6).set(f::release, i16(1)).set(f::creating_system, i16(1)),
         {{FIELD(release), 1}, {FIELD(creating_system), 1}}},
        {"v6 release 1999",
         Record(6).set(f::release, i16(1999)).set(f::creating_system, i16(1)),
         {{FIELD(release), 1999}, {FIELD(creating_system), 1}}},
        {"v5 release 0",
         Record(5).set(f::release, i16(0)).set(f::creating_system, i16(1)),
         {{FIELD(release), 0}, {FIELD(creating_system), 1}}},
        {"v7 release 0",
         Record(7).set(f::release, i16(0)).set(f::creating_system, i16(1)),
         {{FIELD(release), 0}, {FIELD(creating_system), 1}}},
        {"v4 creating system",
         Record(4).set(f::creating_system, i16(1)),
         {{FIELD(creating_system), 0}}},

        // Aspect ratio: from version 5, and not at least 0.01 gives 0.75.
        {"aspect 0.005", Record(5).set(f::aspect_ratio, 0.005f), {{FIELD(aspect_ratio), 0.75}}},
        {"aspect 0", Record(5).set(f::aspect_ratio, 0.0f), {{FIELD(aspect_ratio), 0.75}}},
        {"aspect -1", Record(5).set(f::aspect_ratio, -1.0f), {{FIELD(aspect_ratio), 0.75}}},
        {"aspect NaN", Record(5).set(f::aspect_ratio, nan_f), {{FIELD(aspect_ratio), 0.75}}},
        {"aspect single 0.01",
         Record(5).set(f::aspect_ratio, 0.01f),
         {{FIELD(aspect_ratio), 0.75}}},
        {"aspect 0.0101",
         Record(5).set(f::aspect_ratio, 0.0101f),
         {{FIELD(aspect_ratio), static_cast<double>(0.0101f)}}},
        {"aspect 3", Record(8).set(f::aspect_ratio, 3.0f), {{FIELD(aspect_ratio), 3.0}}},
        {"aspect v4 keeps the probe's",
         Record(4).set(f::aspect_ratio, 0.0101f),
         {{FIELD(aspect_ratio), 0.75}}},

        // 16-bit values halve the header's width, from version 5 on.
        {"16-bit v5",
         Record(5).set(f::values_16bit, i16(1)),
         {{FIELD(values_16bit), 1}, {FIELD(xdots), 320}},
         wide},
        {"16-bit v5 -1",
         Record(5).set(f::values_16bit, i16(-1)),
         {{FIELD(values_16bit), -1}, {FIELD(xdots), 320}},
         wide},
        {"16-bit v5 off", Record(5), {{FIELD(values_16bit), 0}, {FIELD(xdots), 641}}, wide},
        {"16-bit v4",
         Record(4).set(f::values_16bit, i16(1)),
         {{FIELD(values_16bit), 0}, {FIELD(xdots), 641}},
         wide},

        // Legacy type codes, converted below version 4 only.
        {"legacy v3 type 9",
         Record(3).set(f::type, i16(9)),
         {{FIELD(type), 49}, {FIELD(trigndx[0]), 1}}},
        {"legacy v-1 type 9",
         Record(-1).set(f::type, i16(9)),
         {{FIELD(type), 49}, {FIELD(trigndx[0]), 1}}},
        {"legacy v3 type 30 uses the record's height",
         Record(3).set(f::type, i16(30)).set(f::ydots, i16(480)),
         {{FIELD(type), 4}, {FIELD(distest), 958}, {FIELD(ydots), 200}},
         short_image},
        {"legacy v3 type 31 distest wraps",
         Record(3).set(f::type, i16(31)).set(f::ydots, i16(20000)),
         {{FIELD(type), 6}, {FIELD(distest), -25538}}},  // 39998 in 16 bits
        {"legacy v3 type 30 distest 32768",
         Record(3).set(f::type, i16(30)).set(f::ydots, i16(16385)),
         {{FIELD(type), 4}, {FIELD(distest), -32768}}},
        {"legacy v3 type 20",
         Record(3).set(f::type, i16(20)),
         {{FIELD(type), 20}, {FIELD(useinitorbit), 2}}},
        {"legacy v3 type 8 once",
         Record(3).set(f::type, i16(8)),
         {{FIELD(type), 49}, {FIELD(trigndx[0]), 0}}},
        {"legacy v3 type 49",
         Record(3).set(f::type, i16(49)),
         {{FIELD(type), 50}, {FIELD(trigndx[0]), 4}}},
        {"legacy v4 type 9",
         Record(4).set(f::type, i16(9)).set(f::trigndx[0], std::uint8_t{3}),
         {{FIELD(type), 9}, {FIELD(trigndx[0]), 3}}},
        {"legacy v4 type 30",
         Record(4).set(f::type, i16(30)).set(f::distest, i16(7)),
         {{FIELD(type), 30}, {FIELD(distest), 7}}},

        // Log map: below 4 every non-zero value becomes -1; for 4 and 5 only
        // 2 does; from 6 on the record's value stands.
        {"logmap v0 not read", Record(0).set(f::logmap, i16(5)), {{FIELD(logmap), 0}}},
        {"logmap v1 -3", Record(1).set(f::logmap, i16(-3)), {{FIELD(logmap), -1}}},
        {"logmap v2 5", Record(2).set(f::logmap, i16(5)), {{FIELD(logmap), -1}}},
        {"logmap v3 0", Record(3).set(f::logmap, i16(0)), {{FIELD(logmap), 0}}},
        {"logmap v4 2", Record(4).set(f::logmap, i16(2)), {{FIELD(logmap), -1}}},
        {"logmap v4 5", Record(4).set(f::logmap, i16(5)), {{FIELD(logmap), 5}}},
        {"logmap v5 2", Record(5).set(f::logmap, i16(2)), {{FIELD(logmap), -1}}},
        {"logmap v5 1", Record(5).set(f::logmap, i16(1)), {{FIELD(logmap), 1}}},
        {"logmap v6 2", Record(6).set(f::logmap, i16(2)), {{FIELD(logmap), 2}}},
        {"logmap v7 2", Record(7).set(f::logmap, i16(2)), {{FIELD(logmap), 2}}},

        // Bailout from decomp[1] below version 6, when both decomp values
        // are above 0.
        {"bailout v5 decomp 2/256",
         Record(5).set(f::decomp[0], i16(2)).set(f::decomp[1], i16(256)).set(f::bailout, i16(100)),
         {{FIELD(bailout), 256}, {FIELD(decomp[0]), 2}, {FIELD(decomp[1]), 256}}},
        {"bailout v4 decomp 2/256",
         Record(4).set(f::decomp[0], i16(2)).set(f::decomp[1], i16(256)).set(f::bailout, i16(100)),
         {{FIELD(bailout), 256}}},
        {"bailout v3 decomp 2/256",
         Record(3).set(f::decomp[0], i16(2)).set(f::decomp[1], i16(256)),
         {{FIELD(bailout), 256}}},
        {"bailout v6 keeps",
         Record(6).set(f::decomp[0], i16(2)).set(f::decomp[1], i16(256)).set(f::bailout, i16(100)),
         {{FIELD(bailout), 100}}},
        {"bailout v5 decomp[0] 0",
         Record(5).set(f::decomp[0], i16(0)).set(f::decomp[1], i16(256)).set(f::bailout, i16(100)),
         {{FIELD(bailout), 100}}},
        {"bailout v5 decomp[0] -2",
         Record(5).set(f::decomp[0], i16(-2)).set(f::decomp[1], i16(256)).set(f::bailout, i16(100)),
         {{FIELD(bailout), 100}}},
        {"bailout v5 decomp[1] 0",
         Record(5).set(f::decomp[0], i16(2)).set(f::decomp[1], i16(0)).set(f::bailout, i16(100)),
         {{FIELD(bailout), 100}}},

        // Potential and inversion flags: a NaN counts as 0.0.
        {"potential 255", Record(1).set(f::potential[0], 255.0f), {{FIELD(potential_flag), 1}}},
        {"potential -0", Record(1).set(f::potential[0], -0.0f), {{FIELD(potential_flag), 0}}},
        {"potential NaN", Record(1).set(f::potential[0], nan_f), {{FIELD(potential_flag), 0}}},
        {"potential v0",
         Record(0).set(f::potential[0], 255.0f),
         {{FIELD(potential_flag), 0}, {FIELD(potential[0]), 0.0}}},
        {"radius 0.5", Record(1).set(f::inversion[0], 0.5f), {{FIELD(invert), 3}}},
        {"radius -0.5", Record(1).set(f::inversion[0], -0.5f), {{FIELD(invert), 3}}},
        {"radius -0", Record(1).set(f::inversion[0], -0.0f), {{FIELD(invert), 0}}},
        {"radius NaN", Record(1).set(f::inversion[0], nan_f), {{FIELD(invert), 0}}},
        {"radius v0", Record(0).set(f::inversion[0], 0.5f), {{FIELD(invert), 0}}},

        // Version 4 fields, and float_flag's low byte.
        {"v4 fields",
         Record(4)
             .set(f::x3rd, 0.5)
             .set(f::y3rd, -0.25)
             .set(f::passes, std::uint8_t{'g'})
             .set(f::useinitorbit, std::uint8_t{1})
             .set(f::calc_status, i16(4))
             .set(f::distest, i16(9))
             .set(f::bailout, i16(77))
             .set(f::calctime, std::int32_t{123456789})
             .set(f::finattract, i16(1))
             .set(f::initorbit[0], 0.125)
             .set(f::initorbit[1], -0.375)
             .set(f::periodicity, i16(2))
             .set(f::trigndx[3], std::uint8_t{250}),
         {{FIELD(x3rd), 0.5},
          {FIELD(y3rd), -0.25},
          {FIELD(passes), 'g'},
          {FIELD(useinitorbit), 1},
          {FIELD(calc_status), 4},
          {FIELD(distest), 9},
          {FIELD(bailout), 77},
          {FIELD(calctime), 123456789},
          {FIELD(finattract), 1},
          {FIELD(initorbit[0]), 0.125},
          {FIELD(initorbit[1]), -0.375},
          {FIELD(periodicity), 2},
          {FIELD(trigndx[3]), 250}}},
        {"v3 lacks them",
         Record(3)
             .set(f::xmin, -3.0)
             .set(f::ymin, -2.0)
             .set(f::x3rd, 0.5)
             .set(f::calc_status, i16(4))
             .set(f::calctime, std::int32_t{123456789})
             .set(f::periodicity, i16(2)),
         {{FIELD(x3rd), -3.0},
          {FIELD(y3rd), -2.0},
          {FIELD(calc_status), 0},
          {FIELD(calctime), 0},
          {FIELD(periodicity), 0}}},
        {"float_flag 1", Record(4).set(f::float_flag, std::uint8_t{1}), {{FIELD(float_flag), 1}}},
        {"float_flag v3", Record(3).set(f::float_flag, std::uint8_t{1}), {{FIELD(float_flag), 0}}},

        // Rotation range and distance estimator width from version 7.
        {"rotation v6",
         Record(6)
             .set(f::rotate_lo, i16(10))
             .set(f::rotate_hi, i16(20))
             .set(f::distestwidth, i16(30)),
         {{FIELD(rotate_lo), 1}, {FIELD(rotate_hi), 255}, {FIELD(distestwidth), 71}}},
        {"rotation v7",
         Record(7)
             .set(f::rotate_lo, i16(10))
             .set(f::rotate_hi, i16(20))
             .set(f::distestwidth, i16(30)),
         {{FIELD(rotate_lo), 10}, {FIELD(rotate_hi), 20}, {FIELD(distestwidth), 30}}},

        // Fill colour from version 8; later versions are read like 8.
        {"fillcolor v7", Record(7).set(f::fillcolor, i16(12)), {{FIELD(fillcolor), 0}}},
        {"fillcolor v8", Record(8).set(f::fillcolor, i16(12)), {{FIELD(fillcolor), 12}}},
        {"fillcolor v9", Record(9).set(f::fillcolor, i16(12)), {{FIELD(fillcolor), 12}}},
    };
}

TEST(Loader, EachRuleGivesItsFields) {
    for (const Row& row : rule_rows()) {
        SCOPED_TRACE(row.rule);
        const Settings s = load(row.record, row.header);
        // Compared exactly, with no tolerance, since the rows are about single digits and bits. A
        // NaN cannot be an expected value here because it would not equal itself; such results
        // have their own tests further down.
        for (const Expect& e : row.expect) EXPECT_EQ(e.read(s), e.value) << e.field;
    }
}

// ---------------------------------------------------------------------------
// Focused cases.

TEST(Loader, SingleParameterIsRoundedButPotentialKeepsEveryDigit) {
    // The same single goes into a rounded field and an unrounded one, so the two treatments are
    // seen side by side in one load.
    const Settings s = load(Record(1).set(f::param2_f, 0.1f).set(f::potential[1], 0.1f));
    // The rounded value must be the very double that the literal 0.1 gives, not a neighbour that
    // merely prints the same.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(s.param[2]), std::bit_cast<std::uint64_t>(0.1));
    EXPECT_EQ(s.potential[1], single_0_1);
    // Shows that the exact check before it means something: the widened single and 0.1 really are
    // different doubles, so a loader that rounded the potential as well would fail.
    EXPECT_NE(s.potential[1], 0.1);
}

TEST(Loader, Version7DoublesAreCopiedBitForBit) {
    // A quiet NaN with extra bits set below the exponent. Passing it through arithmetic or a
    // conversion to float could change or drop those bits, so they survive only a plain copy.
    const std::uint64_t payload_nan = 0x7FF8'0000'DEAD'BEEFull;
    // Each pattern catches a different kind of damage: -0.0 can lose its sign, the smallest
    // denormal can be flushed to zero, and 1 + epsilon falls back to 1 when rounded to 7 digits.
    const std::vector<std::uint64_t> patterns{
        std::bit_cast<std::uint64_t>(0.1),
        std::bit_cast<std::uint64_t>(-0.0),
        std::bit_cast<std::uint64_t>(std::numeric_limits<double>::denorm_min()),
        std::bit_cast<std::uint64_t>(1.0 + std::numeric_limits<double>::epsilon()),
        payload_nan,
    };
    for (const std::uint64_t bits : patterns) {
        SCOPED_TRACE(bits);
        Record r(7);
        r.set(f::param2_f, 0.5f).set(f::param3_f, 0.5f);  // replaced by the doubles
        // Written as raw little-endian bytes, so the pattern reaches the record without first
        // passing through a double in the test itself.
        zephin::probe::put_le(r.bytes, f::param2.offset, bits, 8);
        // The complement differs from the first pattern in every bit, so reading both parameters
        // from one offset, or swapping them, cannot pass.
        zephin::probe::put_le(r.bytes, f::param3.offset, ~bits, 8);
        const Settings s = load(r);
        // The bits are compared because the values would not do: the NaN would fail against
        // itself, and -0.0 would match 0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(s.param[2]), bits);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(s.param[3]), ~bits);
    }
}

TEST(Loader, NanPotentialAndRadiusAreKeptButSwitchNothingOn) {
    // NaN != 0.0 is true, so a plain test for "not zero" would switch both features on: invert
    // would become 3 and potential_flag 1.
    const Settings s = load(Record(1).set(f::potential[0], nan_f).set(f::inversion[0], nan_f));
    EXPECT_TRUE(std::isnan(s.potential[0]));
    EXPECT_EQ(s.potential_flag, 0);
    EXPECT_TRUE(std::isnan(s.inversion[0]));
    EXPECT_EQ(s.invert, 0);
}

// The record stores float_flag in 16 bits; only its low byte is read, as a
// signed byte.
TEST(Loader, FloatFlagTakesOnlyTheLowByte) {
    // The field constant describes one byte, so a 16-bit field at the same offset is made here to
    // write both. 256 is then low byte 0 with high byte 1, 257 has low byte 1, and the low byte of
    // 255 is 0xFF, which is -1 when signed.
    const zephin::probe::I16 whole_field{f::float_flag.offset};
    EXPECT_EQ(load(Record(4).set(whole_field, i16(256))).float_flag, 0);
    EXPECT_EQ(load(Record(4).set(whole_field, i16(257))).float_flag, 1);
    EXPECT_EQ(load(Record(4).set(whole_field, i16(255))).float_flag, -1);
}

TEST(Loader, ReservedBytesOfVersion8AreNeverRead) {
    // Several fields get values of their own, so that the comparison below covers a record that
    // was really read and not one full of defaults.
    Record plain(8);
    plain.set(f::maxiter, i16(1000))
        .set(f::type, i16(1))
        .set(f::param2, 0.3)
        .set(f::fillcolor, i16(5))
        .set(f::release, i16(1673))
        .set(f::aspect_ratio, 0.75f);
    Record filled = plain;
    // From offset 288 to the end of the record. A field placed there later would have to come with
    // a change to this start, or the test will report it as read.
    for (std::size_t i = 288; i < zephin::probe::record_size; ++i) filled.bytes[i] = 0xAB;

    const Settings a = load(plain);
    // Proves that the record was read as version 8. If both loads had missed it, they would agree
    // with each other and the comparison below would pass for nothing.
    EXPECT_EQ(a.fillcolor, 5);
    EXPECT_EQ(differing_fields(load(filled), a), "");
}

// The 3D block (offsets 126 to 181) from version 2, but from version 5 on
// only when flag_3d is above 0; transparency, ambient, haze and randomize
// from version 5 with flag_3d above 0.
TEST(Loader, ThreeDimensionalFieldsFollowVersionAndFlag) {
    // One 16-bit field of the 3D group: where the record stores it, what is stored there and how
    // to read it back from the settings.
    struct Value {
        const char* field;
        std::int16_t (*read)(const Settings&);
        zephin::probe::I16 at;
        std::int16_t stored;
    };
// The one name serves as the printed text, as the member of Settings and as the record's field
// constant, so it works only where the last two are spelled alike.
#define FIELD3D(name, value)                                            \
    {                                                                   \
#name, [](const Settings& s) { return s.name; }, f::name, value \
    }
    // The stored numbers differ from one another, from those of the extras and from the 100 to 115
    // used for params_3d. Two fields read from each other's offsets therefore show up.
    const std::vector<Value> block{
        FIELD3D(previewfactor, 20),   FIELD3D(xtrans, 21),         FIELD3D(ytrans, 22),
        FIELD3D(red_crop_left, 23),   FIELD3D(red_crop_right, 24), FIELD3D(blue_crop_left, 25),
        FIELD3D(blue_crop_right, 26), FIELD3D(red_bright, 27),     FIELD3D(blue_bright, 28),
        FIELD3D(xadjust, 29),         FIELD3D(eyeseparation, 30),  FIELD3D(glassestype, 31),
    };
    const std::vector<Value> extras{
        FIELD3D(transparent[0], 40), FIELD3D(transparent[1], 41), FIELD3D(ambient, 42),
        FIELD3D(haze, 43),           FIELD3D(randomize, 44),
    };
#undef FIELD3D
    // What a version and flag should load. The two groups are separate because versions 2 to 4
    // give the block without the extras.
    struct Case {
        std::int16_t version, flag_3d;
        bool block, extras;
    };
    // The flag matters from version 5 on: 0 and -1 give nothing there, while 1 and 2 give both
    // groups. In versions 2 to 4 the block is read even with the flag at 0, and in version 1 not
    // even a flag of 1 brings it in.
    const Case cases[] = {
        {1, 1, false, false}, {2, 0, true, false},  {3, 0, true, false},   {4, 0, true, false},
        {4, 1, true, false},  {5, 0, false, false}, {5, -1, false, false}, {5, 1, true, true},
        {6, 0, false, false}, {8, 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " flag_3d " << c.flag_3d);
        // Every case stores the full set of values, whatever it expects. A 0 in the settings then
        // means that the loader skipped the field, not that the record held nothing.
        Record r(c.version);
        r.set(f::flag_3d, c.flag_3d);
        for (std::size_t i = 0; i < 16; ++i) r.set(f::params_3d[i], i16(100 + static_cast<int>(i)));
        for (const Value& v : block) r.set(v.at, v.stored);
        for (const Value& v : extras) r.set(v.at, v.stored);

        const Settings s = load(r);
        // The flag itself is loaded in every version tried here, also where it has no effect on
        // the block.
        EXPECT_EQ(s.flag_3d, c.flag_3d);
        // Skipped fields stay at 0, so a later step cannot tell "not stored" from a stored 0 by
        // the value alone.
        for (std::size_t i = 0; i < 16; ++i)
            EXPECT_EQ(s.params_3d[i], c.block ? 100 + static_cast<int>(i) : 0) << "params_3d " << i;
        for (const Value& v : block) EXPECT_EQ(v.read(s), c.block ? v.stored : 0) << v.field;
        for (const Value& v : extras) EXPECT_EQ(v.read(s), c.extras ? v.stored : 0) << v.field;
    }
}

// Every row of the old-to-new type table, and codes that are left alone.
TEST(Loader, LegacyTypeTable) {
    // One old code with the type it becomes and the side effects that go with it.
    struct Legacy {
        std::int16_t old_code, new_type;
        int trig;  // -1: trigndx[0] unchanged
        // Whether the conversion also sets useinitorbit to 2, and whether it derives distest from
        // the height.
        bool initorbit, distest;
    };
    // Some new types are old codes as well: 8 becomes 49, and 49 becomes 50. The conversion must
    // therefore take a single step and run once per record, since a second pass over its own
    // result would turn 8 into 50.
    const Legacy rows[] = {
        {8, 49, 0, false, false},
        {9, 49, 1, false, false},
        {10, 49, 4, false, false},
        {17, 8, 0, false, false},
        {18, 8, 1, false, false},
        {19, 8, 4, false, false},
        {20, 20, -1, true, false},
        {30, 4, -1, false, true},
        {31, 6, -1, false, true},
        {33, 8, 2, false, false},
        {34, 49, 2, false, false},
        {35, 8, 3, false, false},
        {36, 49, 3, false, false},
        {37, 50, 0, false, false},
        {38, 44, 0, false, false},
        {39, 50, 1, false, false},
        {40, 44, 1, false, false},
        {41, 50, 2, false, false},
        {42, 44, 2, false, false},
        {43, 50, 3, false, false},
        {44, 44, 3, false, false},
        {49, 50, 4, false, false},
        {50, 44, 4, false, false},
        // Not in the table.
        {-1, -1, -1, false, false},
        {0, 0, -1, false, false},
        {7, 7, -1, false, false},
        {11, 11, -1, false, false},
        {16, 16, -1, false, false},
        {21, 21, -1, false, false},
        {29, 29, -1, false, false},
        {32, 32, -1, false, false},
        {45, 45, -1, false, false},
        {48, 48, -1, false, false},
        {51, 51, -1, false, false},
        {107, 107, -1, false, false},
    };
    // The conversion takes the height from these bytes, and 2 * 480 - 2 gives the 958 expected
    // below.
    const Record record = Record(3).set(f::ydots, i16(480));
    for (const Legacy& row : rows) {
        SCOPED_TRACE(row.old_code);
        // The settings are built by hand and the conversion is called directly, so the rest of the
        // loader cannot hide or cause a change.
        Settings s{};
        s.type = row.old_code;
        // The starting values 9, 1 and 5 are ones that the table does not produce, so a field that
        // was left alone can be told from one that was set.
        s.trigndx = {9, 9, 9, 9};
        s.useinitorbit = 1;
        s.distest = 5;
        zephin::loader::convert_legacy_type(record.bytes, s);
        EXPECT_EQ(s.type, row.new_type);
        // The old codes carried the function in the type itself: 17, 18 and 19 all become type 8,
        // with 0, 1 and 4 here to keep them apart. The other three entries must stay as they were.
        EXPECT_EQ(s.trigndx[0], row.trig < 0 ? 9 : row.trig);
        EXPECT_EQ(s.trigndx[1], 9);
        EXPECT_EQ(s.trigndx[2], 9);
        EXPECT_EQ(s.trigndx[3], 9);
        EXPECT_EQ(s.useinitorbit, row.initorbit ? 2 : 1);
        EXPECT_EQ(s.distest, row.distest ? 958 : 5);
    }
}

// What the rounding gives for an infinity or a NaN is a free choice: they
// pass through unchanged.
TEST(Loader, RoundingPassesInfinityAndNanThrough) {
    double v = std::numeric_limits<double>::infinity();
    zephin::loader::round_to_7_digits(v);
    EXPECT_EQ(v, std::numeric_limits<double>::infinity());
    v = -std::numeric_limits<double>::infinity();
    zephin::loader::round_to_7_digits(v);
    EXPECT_EQ(v, -std::numeric_limits<double>::infinity());
    v = std::numeric_limits<double>::quiet_NaN();
    zephin::loader::round_to_7_digits(v);
    EXPECT_TRUE(std::isnan(v));
    // An ordinary value, to show that the function does round: 7 digits of 123456789 are
    // 1.234568e8, which is 123456800.
    v = 123456789.0;
    zephin::loader::round_to_7_digits(v);
    EXPECT_EQ(v, 123456800.0);

    // The same again through a whole load, because the singles are widened to double before they
    // are rounded, and an infinity or NaN has to survive both steps.
    const Settings s = load(Record(1).set(f::param2_f, inf_f).set(f::param3_f, nan_f));
    EXPECT_EQ(s.param[2], std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(s.param[3]));
}

// ---------------------------------------------------------------------------
// The program on a file it cannot decode.

const std::string sorry_tail = " Isn't A File I Can Decode.\n\n";

TEST(LoaderRun, UndecodableFileEndsWithStatusOne) {
    fixture::TempDir dir;
    dir.write("bad.gif", {'G', 'I', 'F', '8', '9', 'a'});  // shorter than a GIF header
    // The name is given without its extension and the program runs inside the directory, so it
    // must find bad.gif by itself; the message then shows the name with the extension added.
    const fixture::RunResult r = fixture::run_zephin({"bad"}, "", dir.path());
    EXPECT_EQ(r.out, "Sorry, bad.gif" + sorry_tail);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");  // a file that opens and reads has no reason to give
}

TEST(LoaderRun, UndecodableFileInPromptModeGoesBackToThePrompt) {
    fixture::TempDir dir;
    // A Targa file whose record disagrees with its header's height.
    const Record record = Record(4).set(f::xdots, i16(640)).set(f::ydots, i16(480));
    // The header says 400 rows and the record 480. In a Targa file this makes the whole file
    // undecodable, whereas a GIF with such a mismatch still loads, as the distest rows above show.
    dir.write("picture.tga", fixture::targa(640, 400, record));
    // The second argument is a backslash and an M, which turns the prompt mode on. The input is
    // one empty line, so the first prompt is answered with the wish to exit and the run cannot
    // wait for more.
    const fixture::RunResult r = fixture::run_zephin({"picture.tga", "\\M"}, "\n", dir.path());
    // The order matters as much as the text: the apology first, then one prompt, then the
    // farewell. A second prompt would mean that the empty answer had not ended the run.
    EXPECT_EQ(r.out, "Sorry, picture.tga" + sorry_tail +
                         "\nEnter Name Of Next File To Process Followed By 'CR'\n"
                         "or Just Hit 'CR' to Exit\n\n-> "
                         "\nThank You For Using ZEPHIN\n");
    // In this mode the status tells how the session ended, not how the file fared, so it is 0
    // although the file failed; without the prompt the same kind of failure gives 1.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

}  // namespace
