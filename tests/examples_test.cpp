// The sample images in examples/ carry what examples/README.md says they
// carry, placed where the probe looks for it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "fixture.hpp"
#include "probe/probe.hpp"
#include "runner.hpp"
#include "zephin/zephin.hpp"

namespace {

using fixture::Bytes;

// The check does not stop the test, as a fatal one cannot be used in a function that returns a
// value. A sample that cannot be opened comes back empty, so callers that index into it should
// assert its size first.
Bytes read_sample(const std::string& name) {
    std::ifstream in(std::string(ZEPHIN_EXAMPLES_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Compares the 14 bytes that open a GIF application extension: three lead bytes, of which 0x0B is
// the length 11, then "fractint" and a three-digit number. The literal is split because the "f"
// would otherwise be read as part of the hex escape. The size is checked before the bytes are
// touched.
bool fractint_block_at(const Bytes& b, std::size_t at, std::string_view number) {
    const std::string header = std::string("\x21\xFF\x0B") + "fractint" + std::string(number);
    return at + header.size() <= b.size() &&
           std::memcmp(b.data() + at, header.data(), header.size()) == 0;
}

// Runs the program from the examples directory, so the name appears in the report without a path,
// and with \N so that no pause waits for a key.
std::string report(const std::string& name) {
    const fixture::RunResult r = fixture::run_zephin({name, "\\N"}, "", ZEPHIN_EXAMPLES_DIR);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    return r.out;
}

TEST(Examples, MainSampleHoldsVersion8RecordAfterBlocks2To4) {
    const Bytes b = read_sample("mandel.gif");
    ASSERT_GT(b.size(), 1000u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "GIF89a");
    // GIF stores sizes low byte first: 320 is 0x40, 0x01.
    EXPECT_EQ(b[6] | b[7] << 8, 320);
    EXPECT_EQ(b[8] | b[9] << 8, 240);
    EXPECT_EQ(b[10] & 7, 7);  // 256 colours
    // Block 1 ends the file: sub-blocks of 255 and 95 bytes, terminator,
    // trailer; so the record's first byte lies 353 bytes before the end.
    const std::size_t end = b.size();
    EXPECT_EQ(b[end - 1], 0x3B);
    EXPECT_EQ(b[end - 2], 0);
    EXPECT_EQ(b[end - 98], 95);
    // Counted back from the end: trailer 1, terminator 1, 95 bytes and their length byte, 255
    // bytes and theirs make 354, and the 14 header bytes make 368.
    EXPECT_TRUE(fractint_block_at(b, end - 368, "001"));
    EXPECT_EQ(b[end - 354], 255);

    const zephin::Result loaded = fixture::load_bytes(b);
    ASSERT_EQ(loaded.status, zephin::Status::ok);
    EXPECT_EQ(loaded.record.offset, -353);
    const zephin::Settings& s = loaded.settings;
    EXPECT_EQ(s.has_resume_block, 1);
    EXPECT_EQ(s.has_name_block, 1);
    EXPECT_EQ(s.has_ranges_block, 1);
    EXPECT_STREQ(loaded.names.formula_name.data(), "Mandelbrot");
    EXPECT_EQ(loaded.record.info_version, 8);
    EXPECT_EQ(s.type, 72);
    EXPECT_EQ(s.release, 1673);
    EXPECT_EQ(s.calc_status, 4);
    // The time depends on the machine that drew the image, so only its being set is checked.
    EXPECT_GT(s.calctime, 0);
    // These limits are exact in binary, so they can be compared without a tolerance.
    EXPECT_EQ(s.xmin, -2.5);
    EXPECT_EQ(s.xmax, 1.5);
    EXPECT_EQ(s.ymin, -1.5);
    EXPECT_EQ(s.ymax, 1.5);
    EXPECT_EQ(s.xdots, 320);
    EXPECT_EQ(s.ydots, 240);
    EXPECT_EQ(s.colors, 256);

    // extension_length leads from the end of block 1 back to block 2.
    const auto length =
        zephin::probe::get(loaded.record.bytes, zephin::probe::field::extension_length);
    // This and the next check keep the cast and the subtraction below from wrapping on a bad
    // length.
    ASSERT_GT(length, 0);
    ASSERT_LE(static_cast<std::size_t>(length), end - 1);
    // The length counts back from the trailer at end - 1, which is where block 1 stops.
    EXPECT_TRUE(fractint_block_at(b, end - 1 - static_cast<std::size_t>(length), "002"));
}

TEST(Examples, MainSampleReportShowsBlocksNameAndStatus) {
    const std::string out = report("mandel");  // ".gif" is added
    // Some fragments end before the right-hand value, which is left unchecked.
    for (const char* line : {
             "File Name         mandel.gif           |    FRACTINT Ver          16.73\n",
             "Resume Ext Blk           Yes           |    Form/IFS/L Ext Blk      Yes\n"
             "Ranges Ext Blk           Yes\n",
             "Type #                    72           |    Videomodeax",
             "Type desc            FORMULA           |",
             "FormName          Mandelbrot           |    Videomodecx",
             "Image Completed",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

TEST(Examples, OldRecordFollowsTheTrailerAndIsFoundByTheSearch) {
    const Bytes b = read_sample("lambdasin.gif");
    const zephin::Result loaded = fixture::load_bytes(b);
    ASSERT_EQ(loaded.status, zephin::Status::ok);
    // The record is the last 350 bytes, so the byte just in front of it, at size - 351, must be
    // the GIF's trailer.
    EXPECT_EQ(loaded.record.offset, -350);
    EXPECT_EQ(b[b.size() - 351], 0x3B);  // the GIF ends before the record
    EXPECT_EQ(loaded.record.info_version, 3);
    const zephin::Settings& s = loaded.settings;
    EXPECT_EQ(s.has_resume_block + s.has_name_block + s.has_ranges_block, 0);
    EXPECT_EQ(s.type, 49);  // old code 8: LAMBDATRIGFP with SIN
    EXPECT_EQ(s.trigndx[0], 0);
    EXPECT_EQ(s.release, 1300);
}

TEST(Examples, GifWithoutRecordReadsAsPlasma) {
    const zephin::Result loaded = fixture::load_bytes(read_sample("plasma.gif"));
    ASSERT_EQ(loaded.status, zephin::Status::ok);
    // No record was found, so there is no place to give; the id and type are filled in as for an
    // old plasma image.
    EXPECT_EQ(loaded.record.offset, 0);
    EXPECT_STREQ(loaded.settings.info_id.data(), "GIFFILE");
    EXPECT_EQ(loaded.settings.type, 7);
    EXPECT_NE(report("plasma.gif").find("Type desc             PLASMA"), std::string::npos);
}

TEST(Examples, ThreeDSampleHasGlassesAndLight) {
    const zephin::Result loaded = fixture::load_bytes(read_sample("sphere3d.gif"));
    ASSERT_EQ(loaded.status, zephin::Status::ok);
    const zephin::Settings& s = loaded.settings;
    EXPECT_EQ(loaded.record.info_version, 8);
    EXPECT_EQ(s.flag_3d, 1);
    EXPECT_GT(s.params_3d[8], 4);
    EXPECT_NE(s.glassestype, 0);
    EXPECT_EQ(s.params_3d[0], 1);
    const std::string out = report("sphere3d.gif");
    // Only the sphere line is checked with its value; for the others it is enough that the report
    // prints the label.
    for (const char* text :
         {"Sphere                   Yes", "Eyeseparation", "Phi1", "Xlight", "Ambient"})
        EXPECT_NE(out.find(text), std::string::npos) << text;
}

TEST(Examples, TargaHeaderAgreesWithItsRecord) {
    const Bytes b = read_sample("julia.tga");
    // The 18 header bytes and the 350 bytes of the record make 368, so a shorter file could not
    // hold both.
    ASSERT_GT(b.size(), 368u);
    // The Targa header keeps width and height low byte first, at bytes 12 and 14.
    EXPECT_EQ(b[12] | b[13] << 8, 320);
    EXPECT_EQ(b[14] | b[15] << 8, 240);
    // 16-bit pixels; the record stands in for the first 175 of them.
    EXPECT_EQ(b.size(), 18u + 320u * 240u * 2u);
    const zephin::Result loaded = fixture::load_bytes(b);
    ASSERT_EQ(loaded.status, zephin::Status::ok);
    EXPECT_EQ(loaded.settings.is_targa, 1);
    EXPECT_EQ(loaded.settings.type, 6);
    EXPECT_EQ(loaded.settings.flag_3d, 1);
    EXPECT_NE(report("julia.tga").find("Type desc            JULIAFP"), std::string::npos);
}

}  // namespace
