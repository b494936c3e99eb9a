// The fractal info record: little-endian readers and writers over the
// 350-byte layout, checked against bytes placed by hand.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "fixture.hpp"
#include "probe/fractal_info.hpp"
#include "zephin/zephin.hpp"

namespace {

using zephin::probe::RecordBuffer;
namespace field = zephin::probe::field;

// Writes the bytes one after another from `at`, which is a by-value copy, so the caller's offset
// does not move. Nothing is range-checked here: `at` plus the number of bytes must stay within the
// 350-byte record, and a later call replaces bytes an earlier one put at the same place.
void place(RecordBuffer& r, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) r[at++] = b;
}

// Known values at known offsets, written byte by byte, least significant
// byte first.
RecordBuffer known_record() {
    // The braces zero the whole buffer, and later checks depend on it: fields that are not placed
    // must read as zero, and the writers' test compares every byte with this one.
    RecordBuffer r{};
    place(r, 0, {'F', 'r', 'a', 'c', 't', 'a', 'l', 0});
    // 65536 - 1000 is 64536, or 0xFC18, so the low byte 0x18 comes first.
    place(r, 8, {0x18, 0xFC});                                       // maxiter -1000
    place(r, 10, {0x34, 0x12});                                      // type 0x1234
    // -2.5 is -1.25 times 2, which as a double is 0xC004000000000000; stored low byte first, its
    // two nonzero bytes come last.
    place(r, 12, {0, 0, 0, 0, 0, 0, 0x04, 0xC0});                    // xmin -2.5
    place(r, 20, {0x18, 0x2D, 0x44, 0x54, 0xFB, 0x21, 0x09, 0x40});  // xmax pi
    place(r, 70, {0x80, 0x02});                                      // xdots 640
    place(r, 76, {0xFF, 0xFF});                                      // info_version -1
    place(r, 78, {0, 0, 0xC0, 0x3F});                                // param2_f 1.5
    place(r, 82, {0, 0, 0x80, 0xBE});                                // param3_f -0.25
    place(r, 200, {'g'});                                            // passes
    // Four different bytes, so a reader that swaps them or drops one cannot return the right
    // number.
    place(r, 204, {0x78, 0x56, 0x34, 0x12});                         // extension_length 0x12345678
    place(r, 210, {0x00, 0x01});                                     // float_flag stored as 256
    // -16777217 is 0xFEFFFFFF. Read in the opposite byte order these bytes would give -2, so the
    // value tells the two orders apart.
    place(r, 214, {0xFF, 0xFF, 0xFF, 0xFE});                         // calctime -16777217
    // 250 does not fit a signed char, so it shows whether the codes are read as unsigned.
    place(r, 218, {1, 2, 3, 250});                                   // trigndx
    place(r, 244, {0, 0, 0x40, 0x3F});                               // aspect_ratio 0.75
    place(r, 278, {0, 0, 0, 0, 0, 0x40, 0x8F, 0x40});                // param3 1000.0
    place(r, 286, {0xFE, 0xFF});                                     // fillcolor -2
    return r;
}

// Floating-point values are compared exactly. That works because each expected literal is the very
// number whose bits known_record() placed, not the result of a calculation.
TEST(Record, ReadersTakeLittleEndianValuesAtTheirOffsets) {
    const RecordBuffer r = known_record();
    EXPECT_TRUE(zephin::probe::is_record_tag(r, 0));
    EXPECT_EQ(get(r, field::maxiter), -1000);
    EXPECT_EQ(get(r, field::type), 0x1234);
    EXPECT_EQ(get(r, field::xmin), -2.5);
    EXPECT_EQ(get(r, field::xmax), 3.141592653589793);
    EXPECT_EQ(get(r, field::xdots), 640);
    EXPECT_EQ(get(r, field::info_version), -1);
    EXPECT_EQ(get(r, field::param2_f), 1.5f);
    EXPECT_EQ(get(r, field::param3_f), -0.25f);
    EXPECT_EQ(get(r, field::passes), 'g');
    EXPECT_EQ(get(r, field::extension_length), 0x12345678);
    EXPECT_EQ(get(r, field::calctime), -16777217);
    EXPECT_EQ(get(r, field::trigndx[0]), 1);
    EXPECT_EQ(get(r, field::trigndx[3]), 250);
    EXPECT_EQ(get(r, field::aspect_ratio), 0.75f);
    EXPECT_EQ(get(r, field::param3), 1000.0);
    EXPECT_EQ(get(r, field::fillcolor), -2);
    // Untouched fields read as zero.
    EXPECT_EQ(get(r, field::ymin), 0.0);
    // Offsets that known_record() never placed must give zero; a reader that is off by a few bytes
    // could pick up a neighbour's value instead.
    EXPECT_EQ(get(r, field::colors), 0);
}

TEST(Record, FloatFlagIsTheLowByteOfItsField) {
    const RecordBuffer r = known_record();
    EXPECT_EQ(get(r, field::float_flag), 0);

    // And through the loader: a version 4 record holding 256 gives 0.
    fixture::Record rec(4);
    // The two bytes together make 256, whose low byte is 0. A loader that took the whole field
    // would report 256, and one that tested it for nonzero would report 1.
    rec.bytes[210] = 0x00;
    rec.bytes[211] = 0x01;
    const zephin::Result loaded = fixture::load_bytes(fixture::gif_with_record_at(rec, 353, 1000));
    ASSERT_EQ(loaded.status, zephin::Status::ok);
    EXPECT_EQ(loaded.settings.float_flag, 0);
    // Byte 211 still holds 1, so the field is now 257; the flag must follow the low byte alone and
    // become 1.
    rec.bytes[210] = 0x01;
    const zephin::Result again = fixture::load_bytes(fixture::gif_with_record_at(rec, 353, 1000));
    ASSERT_EQ(again.status, zephin::Status::ok);
    EXPECT_EQ(again.settings.float_flag, 1);
}

TEST(Record, WritersPutTheSameBytes) {
    RecordBuffer r{};
    put(r, field::info_id, "Fractal");
    put(r, field::maxiter, std::int16_t{-1000});
    put(r, field::type, std::int16_t{0x1234});
    put(r, field::xmin, -2.5);
    put(r, field::xmax, 3.141592653589793);
    put(r, field::xdots, std::int16_t{640});
    put(r, field::info_version, std::int16_t{-1});
    put(r, field::param2_f, 1.5f);
    put(r, field::param3_f, -0.25f);
    put(r, field::passes, std::uint8_t{'g'});
    put(r, field::extension_length, std::int32_t{0x12345678});
    // The high byte of the float_flag field, set by hand because known_record() stores 256 there.
    // The low byte is already zero, so no put is needed for it.
    r[211] = 0x01;
    put(r, field::calctime, std::int32_t{-16777217});
    put(r, field::trigndx[0], std::uint8_t{1});
    put(r, field::trigndx[1], std::uint8_t{2});
    put(r, field::trigndx[2], std::uint8_t{3});
    put(r, field::trigndx[3], std::uint8_t{250});
    put(r, field::aspect_ratio, 0.75f);
    put(r, field::param3, 1000.0);
    put(r, field::fillcolor, std::int16_t{-2});
    // Comparing whole buffers also catches a writer that spills into the bytes next to its field.
    EXPECT_EQ(r, known_record());

    // A text of more than 7 characters keeps 7 and the NUL.
    put(r, field::info_id, "FractalX");
    // The X would have landed on byte 7, which the tag needs to be NUL, so the check passes only
    // if the text was cut to "Fractal" and terminated.
    EXPECT_TRUE(zephin::probe::is_record_tag(r, 0));
}

TEST(Record, TagIsAllEightBytes) {
    RecordBuffer r = known_record();
    // Spoils the terminator alone: a comparison of just the seven letters would still accept this
    // record.
    r[7] = 'X';
    EXPECT_FALSE(zephin::probe::is_record_tag(r, 0));
    // Puts the terminator back first, so the next refusal can come only from the lower-case first
    // letter.
    r[7] = 0;
    r[0] = 'f';
    EXPECT_FALSE(zephin::probe::is_record_tag(r, 0));
}

TEST(Record, FieldOffsetsFollowTheLayout) {
    // Checking a late element of an array field tests its stride too: params_3d runs from 126 to
    // 156 over 15 steps, which is 2 bytes an element.
    const std::pair<std::size_t, std::size_t> offsets[] = {
        {field::maxiter.offset, 8},         {field::creal.offset, 44},
        {field::videomodedx.offset, 66},    {field::info_version.offset, 76},
        {field::potential[2].offset, 94},   {field::inversion[2].offset, 116},
        {field::decomp[1].offset, 122},     {field::params_3d[0].offset, 126},
        {field::params_3d[15].offset, 156}, {field::glassestype.offset, 180},
        {field::outside.offset, 182},       {field::x3rd.offset, 184},
        {field::useinitorbit.offset, 201},  {field::extension_length.offset, 204},
        {field::float_flag.offset, 210},    {field::calctime.offset, 214},
        {field::trigndx[3].offset, 221},    {field::initorbit[1].offset, 232},
        {field::periodicity.offset, 240},   {field::aspect_ratio.offset, 244},
        {field::flag_3d.offset, 252},       {field::transparent[1].offset, 256},
        {field::randomize.offset, 262},     {field::param2.offset, 270},
        {field::fillcolor.offset, 286},
    };
    // A failure prints the two offsets but not the field, so look up the expected number in the
    // table above.
    for (const auto& [offset, expected] : offsets) EXPECT_EQ(offset, expected);
}

}  // namespace
