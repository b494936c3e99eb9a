// A copy cut short inside its record: the fields whose bytes are past the
// end are missing, null in the lines and the C interface, never the zeros
// the record buffer holds there; the record is found and the copy is cut
// short; the report prints those zeros as it always has.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "probe/fractal_info.hpp"
#include "zephin.h"
#include "zephin/zephin.hpp"

namespace {

using fixture::Bytes;
using fixture::Record;
namespace f = zephin::probe::field;

// A GIF with no colour table, 500 bytes of image data and its record in
// block 1 (in sub-blocks of 255 bytes), ended `held` bytes into the
// record's data. The record's data begins 13 + 500 + 15 bytes in, the
// sub-block size byte after its first 255 bytes.
Bytes cut_in_record(const Record& r, std::size_t held) {
    const Bytes whole = fixture::fractint_gif(r, {1}, "Dragon", {640, 480, 0x00, 0}, 500);
    const std::size_t start = 13 + 500 + 15;
    return Bytes(whole.begin(),
                 whole.begin() + static_cast<std::ptrdiff_t>(start + held + (held > 255 ? 1 : 0)));
}

Record layout8() {
    Record r(8);
    r.set(f::type, std::int16_t{1})
        .set(f::maxiter, std::int16_t{150})
        .set(f::creal, 0.25)
        .set(f::cimag, -0.5)
        .set(f::param2, 7.0)
        .set(f::y3rd, 0.5)
        .set(f::calc_status, std::int16_t{4})
        .set(f::fillcolor, std::int16_t{-1});
    r.bytes[200] = 'g';  // passes
    return r;
}

std::string line(const zephin::Result& r, const char* keys) {
    std::array<char, 2048> text{};
    const std::size_t n =
        zephin::format_json_line(text, "cut.gif", r, zephin::choose_fields(keys).fields);
    return std::string(text.data(), std::min(n, text.size()));
}

TEST(CutCopy, TheFieldsPastTheEndAreNullAndTheRestAsStored) {
    const Bytes b = cut_in_record(layout8(), 200);
    const zephin::Result r = zephin::read_bytes(b.data(), b.size());
    ASSERT_EQ(r.status, zephin::Status::ok);
    EXPECT_TRUE(r.record.found);
    EXPECT_EQ(r.record.size, 200);
    EXPECT_TRUE(r.image.truncated);
    // y3rd ends at byte 200, passes is byte 200; the 3D values hang on
    // flag_3d (byte 252), the names and blocks on the walk from block 1.
    EXPECT_EQ(line(r,
                   "record,truncated,maxiter,y3rd,passes,calc_status,calc_status_text,type_name,"
                   "param,has_name_block,formula_name,trigndx_names,params_3d,potential_flag"),
              "{\"record\":\"found\",\"truncated\":true,\"maxiter\":150,\"y3rd\":0.5,"
              "\"passes\":null,\"calc_status\":null,\"calc_status_text\":null,"
              "\"type_name\":\"JULIA\",\"param\":[0.25,-0.5,null,null],\"has_name_block\":null,"
              "\"formula_name\":null,\"trigndx_names\":[null,null,null,null],"
              "\"params_3d\":[null,null,null,null,null,null,null,null,null,null,null,null,null,"
              "null,null,null],\"potential_flag\":0}\n");
    std::array<char, 512> row{};
    const zephin::Fields chosen = zephin::choose_fields("param,calc_status,maxiter").fields;
    EXPECT_EQ(std::string(row.data(), zephin::format_csv_row(row, "cut.gif", r, chosen)),
              "0.25,-0.5,,,,150\n");
    // The record whole: every one of them has its value.
    const Bytes whole = fixture::fractint_gif(layout8(), {1}, "Dragon", {640, 480, 0x00, 0}, 500);
    const zephin::Result w = zephin::read_bytes(whole.data(), whole.size());
    EXPECT_EQ(w.record.size, 350);
    EXPECT_FALSE(w.image.truncated);
    EXPECT_EQ(line(w, "passes,calc_status,param,has_name_block"),
              "{\"passes\":\"g\",\"calc_status\":4,\"param\":[0.25,-0.5,7.0,0.0],"
              "\"has_name_block\":false}\n");
    std::array<const char*, 4> none{};
    EXPECT_EQ(zephin::missing_keys(none, w), 0u);
}

TEST(CutCopy, AFieldTheLayoutDoesNotStoreKeepsItsFixedValue) {
    // Layout 3: no calculation status (0 by its layout), the 3D values
    // always stored (bytes 126 to 157: the first 12 are there), no blocks.
    Record r(3);
    r.set(f::params_3d[0], std::int16_t{1}).set(f::params_3d[11], std::int16_t{11});
    const Bytes b = cut_in_record(r, 150);
    const zephin::Result cut = zephin::read_bytes(b.data(), b.size());
    ASSERT_TRUE(cut.record.found);
    EXPECT_EQ(line(cut, "calc_status,has_name_block,x3rd,params_3d"),
              "{\"calc_status\":0,\"has_name_block\":false,\"x3rd\":0.0,"
              "\"params_3d\":[1,0,0,0,0,0,0,0,0,0,0,11,null,null,null,null]}\n");
}

TEST(CutCopy, TheCInterfaceGivesNullAndNamesTheMissingColumns) {
    const Bytes b = cut_in_record(layout8(), 280);  // param_3 (278) and fillcolor (286) lost
    zephin_result* r = zephin_read_bytes(b.data(), b.size());
    ASSERT_NE(r, nullptr);
    double v = 0;
    EXPECT_EQ(zephin_number(r, "param_2", &v), 1);
    EXPECT_EQ(v, 7.0);
    v = 99;
    EXPECT_EQ(zephin_number(r, "param_3", &v), 0);
    EXPECT_EQ(zephin_number(r, "fillcolor", &v), 0);
    EXPECT_EQ(v, 99);
    EXPECT_EQ(zephin_number(r, "truncated", &v), 1);
    EXPECT_EQ(v, 1);
    const char* text = nullptr;
    EXPECT_EQ(zephin_text(r, "formula_name", &text), 0);
    EXPECT_EQ(zephin_text(r, "type_name", &text), 1);
    std::vector<std::string> missing;
    for (std::size_t i = 0; const char* key = zephin_missing_key(r, i); ++i) missing.push_back(key);
    EXPECT_EQ(missing, (std::vector<std::string>{"has_resume_block", "has_name_block",
                                                 "has_ranges_block", "param_3", "fillcolor",
                                                 "formula_name", "lsystem_name", "ifs_name"}));
    zephin_free(r);
    EXPECT_EQ(zephin_missing_key(nullptr, 0), nullptr);
}

TEST(CutCopy, TheReportPrintsTheZerosTheRecordHolds) {
    // The cut copy's report is that of a whole copy whose record holds
    // zeros from byte 200 on and has no blocks after it.
    const Bytes b = cut_in_record(layout8(), 200);
    Record zeros = layout8();
    std::fill(zeros.bytes.begin() + 200, zeros.bytes.end(), std::uint8_t{0});
    const Bytes whole = fixture::fractint_gif(zeros, {1}, "", {640, 480, 0x00, 0}, 500);
    const auto report = [](const Bytes& bytes) {
        const zephin::Result r = zephin::read_bytes(bytes.data(), bytes.size());
        std::array<char, 8192> text{};
        return std::string(text.data(), zephin::format_report(text, r, "cut.gif"));
    };
    const std::string cut = report(b);
    EXPECT_EQ(cut, report(whole));
    EXPECT_NE(cut.find("Calc_status                0    Parameterss Have Changed"),
              std::string::npos)
        << cut;
}

}  // namespace
