// Hostile files, run end to end through the built program with "\N": short
// and cut files, random bytes after "GIF", damaged extension chains, huge
// and sparse files, and things that are not files at all. Every run must
// end by itself (the runner kills a run that hangs, which fails its row)
// with the result stated in its row.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "runner.hpp"

namespace {

using fixture::Bytes;
using fixture::Record;
using fixture::TempDir;
namespace field = zephin::probe::field;

Bytes cut(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

Bytes random_bytes(std::size_t n) {
    std::mt19937 gen(6);  // fixed seed: the same file on every run
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(gen());
    return b;
}

// The "%6s" fields of the block lines.
const char* const yes = "   Yes";
const char* const no = "    No";

// What a run ends with.
struct Outcome {
    enum Kind { undecodable, not_found, reported } kind;
    // reported: the Info_id line, the "Read_info ver" and "FRACTINT Ver"
    // fields, the three block fields, and further lines, each as printed.
    const char* info_id = "";
    const char* version = "";
    const char* release = "";
    const char* resume = no;
    const char* name = no;
    const char* ranges = no;
    std::vector<std::string> lines = {};
};

Outcome fails() {
    return {Outcome::undecodable};
}
Outcome missing() {
    return {Outcome::not_found};
}
// The default record of a GIF without one: PLASMA, version 0, 11.00.
Outcome no_record(std::vector<std::string> lines = {}) {
    lines.push_back("Type #                     7");
    lines.push_back("Type desc             PLASMA");
    return {Outcome::reported, "Info_id              GIFFILE", "     0", "11.00", no, no, no,
            std::move(lines)};
}
Outcome found(const char* version, const char* release, const char* resume = no,
              const char* name = no, const char* ranges = no, std::vector<std::string> lines = {}) {
    return {
        Outcome::reported, "Info_id              Fractal", version, release, resume, name, ranges,
        std::move(lines)};
}
// A version 8 record that gives no release: it reports as 0.00.
Outcome found_v8(const char* resume = no, const char* name = no, const char* ranges = no,
                 std::vector<std::string> lines = {}) {
    return found("     8", " 0.00", resume, name, ranges, std::move(lines));
}

struct HostileCase {
    const char* name;
    // Makes the file (or whatever stands under the name) and returns the
    // name given on the command line.
    std::function<std::string(const TempDir&)> make;
    Outcome outcome;
    bool as_other_user = false;  // permissions are only tested for a non-root user
    // The reason said on standard error after the message (none: standard
    // error stays empty).
    const char* reason = nullptr;
};

std::string file(const TempDir& d, const Bytes& b) {
    return d.write("hostile.gif", b);
}

// A version 8 record holding the image size 640 x 480.
Record record8() {
    Record r(8);
    r.set(field::xdots, std::int16_t{640}).set(field::ydots, std::int16_t{480});
    return r;
}

// A chain laid out as header, image data, block 2, block 3 ("Spiral"),
// block 1 with the given extension_length, block 4, trailer. Block 1's
// record starts 429 bytes before the end (found by the window search).
Bytes chain_with_length(std::int32_t extension_length) {
    Record r = record8();
    r.set(field::type, std::int16_t{1}).set(field::extension_length, extension_length);
    return fixture::concat({fixture::gif_header({}), fixture::image_data(200),
                            fixture::filler_block(2, 300), fixture::name_block("Spiral"),
                            fixture::info_block(r), fixture::filler_block(4, 60), Bytes{';'}});
}
const std::int32_t len_block2 = static_cast<std::int32_t>(fixture::filler_block(2, 300).size());
const std::int32_t len_block3 = static_cast<std::int32_t>(fixture::name_block("Spiral").size());
const std::int32_t len_block1 = static_cast<std::int32_t>(fixture::info_block(Record(8)).size());

// Block 1 whose first sub-block holds the record's first 78 bytes (tag and
// version whole) and whose other 272 bytes come one per sub-block.
Bytes record_in_tiny_sub_blocks(const Record& r) {
    const Bytes head{0x21, 0xFF, 0x0B, 'f', 'r', 'a', 'c', 't', 'i', 'n', 't', '0', '0', '1', 78};
    Bytes b;
    b.reserve(head.size() + 2 * r.bytes.size());
    b.insert(b.end(), head.begin(), head.end());
    for (std::size_t i = 0; i < r.bytes.size(); ++i) {
        if (i >= 78) b.push_back(1);
        b.push_back(r.bytes[i]);
    }
    b.push_back(0);
    return b;
}

// Two block 1s: A (version 9) in the middle of the chain and B (version 8)
// last, found by the fixed probe. B's step back leads to block 2, so the
// walk meets 2 and then A, a second block 1, which ends it: block 3 after
// A is never reached and A's record is never read.
Bytes two_info_blocks() {
    Record a(9);
    Record b = record8();
    const Bytes block2 = fixture::filler_block(2, 300);
    const Bytes block3 = fixture::name_block("Spiral");
    const auto back = static_cast<std::int32_t>(block2.size() + 2 * fixture::info_block(a).size() +
                                                block3.size());
    b.set(field::extension_length, back);
    return fixture::concat({fixture::gif_header({}), fixture::image_data(200), block2,
                            fixture::info_block(a), block3, fixture::info_block(b), Bytes{';'}});
}

// A step back into block 1's own data, where a block 2 lies hidden in the
// record's reserved bytes (record offset 290, file offset 306 of block 1):
// the walk takes it for a block.
Bytes block_hidden_in_record() {
    Record r = record8();
    const Bytes fake{0x21, 0xFF, 0x0B, 'f', 'r', 'a', 'c', 't', 'i',
                     'n',  't',  '0',  '0', '2', 1,   'x', 0};
    std::copy(fake.begin(), fake.end(), r.bytes.begin() + 290);
    r.set(field::extension_length, len_block1 - 306);
    return fixture::concat(
        {fixture::gif_header({}), fixture::image_data(200), fixture::info_block(r), Bytes{';'}});
}

// A sparse GIF of more than 4 GiB: the header at the start, block 2, block
// 1 and the trailer at the end.
std::string sparse_huge(const TempDir& d) {
    const std::string path = d.path() + "/huge.gif";
    Record r = record8();
    const Bytes block2 = fixture::filler_block(2, 300);
    r.set(field::extension_length, static_cast<std::int32_t>(block2.size()) + len_block1);
    const Bytes head = fixture::gif_header({});
    const Bytes tail = fixture::concat({block2, fixture::info_block(r), Bytes{';'}});
    const off_t at = (off_t{1} << 32) + 4096;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool ok =
        fd >= 0 && ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
        ::pwrite(fd, tail.data(), tail.size(), at) == static_cast<ssize_t>(tail.size());
    if (fd >= 0) ::close(fd);
    return ok ? path : std::string();
}

const std::vector<HostileCase>& hostile_cases() {
    static const std::vector<HostileCase> cases = {
        // --- Short files -------------------------------------------------
        // 0 bytes: no "GIF", so the Targa path, with no record after the header.
        {"empty file", [](const TempDir& d) { return file(d, {}); }, fails()},
        // 1 byte: shorter than "GIF", tried as a Targa file and refused.
        {"1 byte", [](const TempDir& d) { return file(d, {'G'}); }, fails()},
        // 3 bytes "GIF": a GIF, but shorter than the 13-byte header.
        {"3 bytes GIF",
         [](const TempDir& d) {
             return file(d, {'G', 'I', 'F'});
         },
         fails()},
        // 12 bytes: the file ends inside the 13-byte GIF header.
        {"12 bytes GIF header",
         [](const TempDir& d) { return file(d, cut(fixture::gif_header({}), 12)); }, fails()},
        // 13 bytes: a whole header and nothing else: accepted, the default
        // PLASMA record with the header's 640 x 480 and 256 colours; aspect
        // byte 0 on a 4:3 grid gives 0.75.
        {"13 bytes GIF header", [](const TempDir& d) { return file(d, fixture::gif_header({})); },
         no_record(
             {"Xdots                    640           |    Videomodedx             255",
              "Colors                   256           |    Aspectratio               0.750000"})},
        // 17 bytes of a GIF: accepted with the default record.
        {"17 bytes GIF",
         [](const TempDir& d) {
             return file(d, fixture::concat({fixture::gif_header({}), Bytes(4, 0)}));
         },
         no_record()},
        // 17 bytes that are no GIF: shorter than the Targa header.
        {"17 bytes not GIF", [](const TempDir& d) { return file(d, Bytes(17, 0)); }, fails()},
        // 18 bytes: a Targa header and no record after it.
        {"18 bytes Targa header",
         [](const TempDir& d) { return file(d, cut(fixture::targa(640, 480, record8()), 18)); },
         fails()},
        // 352 bytes, too short for the fixed probe; a version 3 record 280
        // bytes before the end is found by the window search (280 is the
        // farthest start a 352-byte file can offer); no walk below version 4.
        {"352 bytes, record 280 before the end",
         [](const TempDir& d) { return file(d, fixture::gif_with_record_at(Record(3), 280, 352)); },
         found("     3", "13.00")},
        // 352 bytes, a record 281 before the end would need the window 380
        // bytes before the end, which lies before the start: no record.
        {"352 bytes, record 281 before the end",
         [](const TempDir& d) { return file(d, fixture::gif_with_record_at(Record(3), 281, 352)); },
         no_record()},
        // 353 bytes: the fixed probe reads the header itself (no tag), the
        // windows find nothing: the default record.
        {"353 bytes GIF without a record",
         [](const TempDir& d) {
             return file(d, fixture::concat({fixture::gif_header({}), fixture::image_data(340)}));
         },
         no_record()},
        // 367 bytes: a Targa header and one byte less than a record: refused.
        {"367 bytes Targa",
         [](const TempDir& d) { return file(d, cut(fixture::targa(640, 480, record8()), 367)); },
         fails()},
        // 368 bytes: a Targa header and a whole record that agrees with it.
        {"368 bytes Targa",
         [](const TempDir& d) { return file(d, cut(fixture::targa(640, 480, record8()), 368)); },
         found_v8(no, no, no,
                  {"Xdots                    640           |    Videomodedx               0"})},
        // 368 bytes of GIF with a version 8 record 353 bytes before the end:
        // the fixed probe finds it; the walk starts 368 bytes before the end,
        // at the "G" of the header, and ends there; the record stays.
        {"368 bytes GIF, record at the fixed probe",
         [](const TempDir& d) { return file(d, fixture::gif_with_record_at(record8(), 353, 368)); },
         found_v8()},

        // --- Random bytes after "GIF" (fixed seed) -------------------------
        // Every GIF of 13 bytes or more is accepted; no tag is in the noise,
        // so each gets the default record.
        {"GIF and 10 random bytes",
         [](const TempDir& d) {
             return file(d, fixture::concat({Bytes{'G', 'I', 'F'}, random_bytes(10)}));
         },
         no_record()},
        {"GIF and 1000 random bytes",
         [](const TempDir& d) {
             return file(d, fixture::concat({Bytes{'G', 'I', 'F'}, random_bytes(1000)}));
         },
         no_record()},
        {"GIF and 100000 random bytes",
         [](const TempDir& d) {
             return file(d, fixture::concat({Bytes{'G', 'I', 'F'}, random_bytes(100000)}));
         },
         no_record()},

        // --- extension_length ---------------------------------------------
        // The true length leads back to block 2: blocks 2 and 3 are met, then
        // block 1 again ends the walk before block 4.
        {"extension_length true",
         [](const TempDir& d) {
             return file(d, chain_with_length(len_block2 + len_block3 + len_block1));
         },
         found_v8(yes, yes, no, {"FormName              Spiral"})},
        // 0: the walk goes on after block 1 and meets block 4, then the trailer.
        {"extension_length 0", [](const TempDir& d) { return file(d, chain_with_length(0)); },
         found_v8(no, no, yes)},
        // 1: one byte back is block 1's terminator, no introducer: the end.
        {"extension_length 1", [](const TempDir& d) { return file(d, chain_with_length(1)); },
         found_v8()},
        // -1: one byte forward is block 4's label byte: the end.
        {"extension_length -1", [](const TempDir& d) { return file(d, chain_with_length(-1)); },
         found_v8()},
        // 2147483647: the step back would pass the start; it is not made and
        // the walk goes on after block 1, meeting block 4.
        {"extension_length INT32_MAX",
         [](const TempDir& d) { return file(d, chain_with_length(INT32_MAX)); },
         found_v8(no, no, yes)},
        // -2147483648: 2 GiB forward, past the end of the file: the end.
        {"extension_length INT32_MIN",
         [](const TempDir& d) { return file(d, chain_with_length(INT32_MIN)); }, found_v8()},
        // The step back lands on block 1's own introducer: block 1 met a
        // second time ends the walk at once.
        {"step back onto block 1 again",
         [](const TempDir& d) { return file(d, chain_with_length(len_block1)); }, found_v8()},
        // The step back lands exactly on the first byte of the file, 'G':
        // no introducer, the end; blocks 2, 3 and 4 are none of them met.
        {"step back exactly to offset 0",
         [](const TempDir& d) {
             return file(d, chain_with_length(13 + 200 + len_block2 + len_block3 + len_block1));
         },
         found_v8()},
        // The step back lands inside block 1's data (a zero byte): the end.
        {"step back into block 1's data",
         [](const TempDir& d) { return file(d, chain_with_length(len_block1 - 100)); }, found_v8()},
        // The step back lands on a block 2 hidden in the record's reserved
        // bytes: it counts as resume data; the zero after it ends the walk.
        {"step back onto a block inside block 1",
         [](const TempDir& d) { return file(d, block_hidden_in_record()); }, found_v8(yes)},
        // Two block 1s: the walk meets 2 and then the other block 1, which
        // ends it; the record is the last one's (version 8), no name.
        {"chain with two block 1s", [](const TempDir& d) { return file(d, two_info_blocks()); },
         found_v8(yes, no, no)},

        // --- Sub-blocks and cut files --------------------------------------
        // Block 1 in 350 one-byte sub-blocks: the size bytes split the tag,
        // so no record is found: the default record.
        {"block 1 in one-byte sub-blocks",
         [](const TempDir& d) {
             return file(d, fixture::concat({fixture::gif_header({}), fixture::image_data(200),
                                             fixture::info_block(record8(), 1), Bytes{';'}}));
         },
         no_record()},
        // Tag and version in one sub-block, the other 272 bytes one per
        // sub-block: found 624 bytes before the end, and the walk reads the
        // record back whole, so the calculation time (offset 214) is right.
        {"block 1 with 272 one-byte sub-blocks",
         [](const TempDir& d) {
             Record r = record8();
             r.set(field::calctime, std::int32_t{6000});
             return file(d, fixture::concat({fixture::gif_header({}), fixture::image_data(200),
                                             record_in_tiny_sub_blocks(r), Bytes{';'}}));
         },
         found_v8(no, no, no, {"Calctime          0:01:00.00"})},
        // The file ends inside block 1's second sub-block (300 bytes of the
        // block): found 285 bytes before the end; the walk reads what there
        // is and ends at the end of the file.
        {"file ends inside a sub-block",
         [](const TempDir& d) {
             return file(d, fixture::concat({fixture::gif_header({}), fixture::image_data(200),
                                             cut(fixture::info_block(record8()), 300)}));
         },
         // 284 of the record's bytes are there.
         found_v8(), false,
         "the file is cut short inside its record; these fields are missing, and the report "
         "shows zeros for them: has_resume_block, has_name_block, has_ranges_block, param_3, "
         "fillcolor, formula_name, lsystem_name, ifs_name"},
        // The file ends 5 bytes into the header of the block after block 1
        // (extension_length 0 leads there): a short header ends the walk,
        // no resume flag.
        {"file ends inside a block header",
         [](const TempDir& d) {
             return file(d, fixture::concat({fixture::gif_header({}), fixture::image_data(200),
                                             fixture::info_block(record8()),
                                             cut(fixture::filler_block(2, 60), 6)}));
         },
         found_v8()},
        // The file ends right after an introducer that follows block 1.
        {"file ends after an introducer",
         [](const TempDir& d) {
             return file(d, fixture::concat({fixture::gif_header({}), fixture::image_data(200),
                                             fixture::info_block(record8()), Bytes{0x21}}));
         },
         found_v8()},
        // A name block of 255 bytes with no NUL, for an L-system: the name
        // is its first 18 bytes.
        {"name block of 255 bytes without NUL",
         [](const TempDir& d) {
             Bytes name(255);
             for (std::size_t i = 0; i < name.size(); ++i)
                 name[i] = static_cast<std::uint8_t>('A' + i % 26);
             const Bytes block3 = fixture::fractint_block(3, name);
             Record r = record8();
             r.set(field::type, std::int16_t{107})
                 .set(field::extension_length,
                      static_cast<std::int32_t>(block3.size()) + len_block1);
             return file(d, fixture::concat({fixture::gif_header({}), fixture::image_data(200),
                                             block3, fixture::info_block(r), Bytes{';'}}));
         },
         found_v8(no, yes, no, {"LName     ABCDEFGHIJKLMNOPQR"})},
        // A version 4 record 81 bytes before the end: found by the first
        // window, 81 bytes read and the rest zero; the walk starts 96 bytes
        // before the end in image data and ends there.
        // Every field a layout 4 record stores from byte 81 on is missing
        // (the third and fourth parameters are singles at 78 and 82 there);
        // those it does not store yet keep their fixed values.
        {"version 4 record 81 bytes before the end",
         [](const TempDir& d) { return file(d, fixture::gif_with_record_at(Record(4), 81, 1000)); },
         found("     4", "14.00"), false,
         "the file is cut short inside its record; these fields are missing, and the report "
         "shows zeros for them: has_resume_block, has_name_block, has_ranges_block, flag_3d, "
         "calc_status, calc_status_text, calctime, potential_flag, potential_0, potential_1, "
         "potential_2, x3rd, y3rd, param_2, param_3, invert, inversion_0, inversion_1, "
         "inversion_2, bailout, inside, outside, outside_name, rflag, rseed, decomp_0, decomp_1, "
         "float_flag, passes, trigndx_0, trigndx_1, trigndx_2, trigndx_3, trigndx_names_0, "
         "trigndx_names_1, trigndx_names_2, trigndx_names_3, finattract, biomorph, initorbit_0, "
         "initorbit_1, useinitorbit, periodicity, periodicity_name, distest, logmap, logmap_name, "
         "symmetry, symmetry_name, params_3d_0, params_3d_1, params_3d_2, params_3d_3, "
         "params_3d_4, params_3d_5, params_3d_6, params_3d_7, params_3d_8, params_3d_9, "
         "params_3d_10, params_3d_11, params_3d_12, params_3d_13, params_3d_14, params_3d_15, "
         "previewfactor, glassestype, eyeseparation, xadjust, red_crop_left, red_crop_right, "
         "blue_crop_left, blue_crop_right, red_bright, blue_bright, xtrans, ytrans, "
         "formula_name, lsystem_name, ifs_name"},

        // --- Not plain small files ----------------------------------------
        // More than 4 GiB, sparse: the record at the end is found by the
        // fixed probe and the step back reaches block 2.
        {"sparse file of more than 4 GiB", sparse_huge, found_v8(yes)},
        // A directory, a FIFO with no writer and a device are not files: the
        // probe refuses them without reading (no hang).
        {"directory",
         [](const TempDir& d) {
             const std::string p = d.path() + "/pics.gif";
             ::mkdir(p.c_str(), 0755);
             return p;
         },
         fails()},
        {"FIFO without writer",
         [](const TempDir& d) {
             const std::string p = d.path() + "/pipe.gif";
             ::mkfifo(p.c_str(), 0644);
             return p;
         },
         fails()},
        // "/dev/./zero" holds a "." so no ".gif" is added.
        {"/dev/zero", [](const TempDir&) { return std::string("/dev/./zero"); }, fails()},
        // Present but unreadable: it exists, and opening it fails.
        {"no read permission",
         [](const TempDir& d) {
             const std::string p = file(d, fixture::fractint_gif(record8()));
             ::chmod(p.c_str(), 0);
             ::chmod(d.path().c_str(), 0755);  // the other user may look in
             return p;
         },
         fails(), true, "Permission denied"},
        // A symbolic link to a GIF is read as the GIF.
        {"symbolic link to a GIF",
         [](const TempDir& d) {
             const std::string target =
                 d.write("real.gif", fixture::fractint_gif(record8(), {2, 1}));
             const std::string p = d.path() + "/link.gif";
             ::symlink(target.c_str(), p.c_str());
             return p;
         },
         found_v8(yes)},
        // A dangling link names no file.
        {"dangling symbolic link",
         [](const TempDir& d) {
             const std::string p = d.path() + "/gone.gif";
             ::symlink((d.path() + "/nowhere.gif").c_str(), p.c_str());
             return p;
         },
         missing()},
    };
    return cases;
}

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

class Hostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, EndsWithItsStatedResult) {
    const HostileCase& c = GetParam();
    TempDir dir;
    const std::string path = c.make(dir);
    if (path.empty())
        GTEST_SKIP() << "the file could not be made here (no room for a sparse file?)";

    fixture::RunOptions options;
    if (c.as_other_user && ::geteuid() == 0) options.user = 65534;  // nobody
    const fixture::RunResult r = fixture::run_program({path, "\\N"}, options);
    if (options.user >= 0 && !r.setup_error.empty())
        GTEST_SKIP() << "cannot run as the user nobody: " << r.setup_error;
    ASSERT_EQ(r.setup_error, "");

    const Outcome& o = c.outcome;
    switch (o.kind) {
        case Outcome::undecodable:
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "Sorry, " + path + " Isn't A File I Can Decode.\n\n");
            break;
        case Outcome::not_found:
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "\nSorry, Couldn't Find <" + path + ">\n\n");
            break;
        case Outcome::reported: {
            EXPECT_EQ(r.status, 0);
            // Every path here is longer than the 18-character field.
            ASSERT_GE(path.size(), 18u);
            const std::string head =
                "\n                               ZEPHIN   Ver 1.1\n"
                "\nParameter              Value                Parameter                Value\n"
                "=========              =====                =========                =====\n"
                "File Name " +
                path + "           |    FRACTINT Ver          " + o.release + "\n";
            EXPECT_EQ(r.out.substr(0, head.size()), head);
            std::vector<std::string> lines = o.lines;
            lines.push_back(std::string("Read_info ver        ") + o.version +
                            "\nResume Ext Blk        " + o.resume +
                            "           |    Form/IFS/L Ext Blk   " + o.name +
                            "\nRanges Ext Blk        " + o.ranges + "\n");
            lines.push_back(o.info_id);
            for (const std::string& line : lines)
                EXPECT_NE(r.out.find(line), std::string::npos) << "missing: " << line;
            const std::string farewell = "\nThank You For Using ZEPHIN\n";
            ASSERT_GE(r.out.size(), farewell.size());
            EXPECT_EQ(r.out.substr(r.out.size() - farewell.size()), farewell);
            break;
        }
    }
    EXPECT_EQ(r.err, c.reason == nullptr ? "" : "zephin: " + path + ": " + c.reason + "\n");
}

std::string case_name(const ::testing::TestParamInfo<HostileCase>& info) {
    std::string s;
    for (const char* p = info.param.name; *p != '\0'; ++p)
        s += (std::isalnum(static_cast<unsigned char>(*p)) != 0) ? *p : '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Files, Hostile, ::testing::ValuesIn(hostile_cases()), case_name);

}  // namespace
