// The image probe in-process: the GIF and Targa headers, the search for the
// fractal info record near the end of a GIF, the default record, and the
// walk over FRACTINT's extension blocks.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "io/file.hpp"
#include "probe/probe.hpp"
#include "zephin/zephin.hpp"

namespace {

using fixture::Bytes;
using fixture::GifHeader;
using fixture::Record;
namespace field = zephin::probe::field;

// What the last probe of a test found; every probe replaces all of it.
zephin::probe::Probe found;
const zephin::ImageFacts& s = found.facts;
const zephin::Names& names = found.names;

bool is_targa() {
    return s.container == zephin::Container::targa;
}

std::int16_t i16(int v) {
    return static_cast<std::int16_t>(v);
}

#ifndef _WIN32
// Probes a file at `path` as the library does, with the result holding junk
// first, so that what the probe leaves there is its own. -1 too when the
// file cannot be opened or is no regular file.
int probe_path(const std::string& path) {
    found.record.fill(0xAA);
    found.record_offset = 12345;
    found.facts.has_resume_block = true;
    zephin::io::FileHandle file;
    if (file.open(path.c_str()) != zephin::io::OpenResult::ok) return -1;
    return zephin::probe::probe_image(file.reader(), found);
}
#endif

// Probes bytes in memory, through the reader seam every read uses.
int probe(const Bytes& bytes) {
    found.record.fill(0xAA);
    found.record_offset = 12345;
    found.facts.has_resume_block = true;
    const zephin::io::Memory memory{bytes.data(), bytes.size()};
    return zephin::probe::probe_image(zephin::io::memory_reader(memory), found);
}

Bytes plain_gif(const GifHeader& h = {}, std::size_t image_bytes = 200) {
    return fixture::concat({fixture::gif_header(h), fixture::image_data(image_bytes), Bytes{';'}});
}

// Writes the bytes of `r` into `b` from `distance` bytes before its end,
// cut where the file ends.
void place(Bytes& b, const Record& r, std::size_t distance) {
    const std::size_t start = b.size() - distance;
    for (std::size_t i = 0; i < r.bytes.size() && start + i < b.size(); ++i)
        b[start + i] = r.bytes[i];
}

std::size_t total_size(const std::vector<Bytes>& blocks) {
    std::size_t n = 0;
    for (const Bytes& b : blocks) n += b.size();
    return n;
}

// A GIF whose FRACTINT blocks are `before`, block 1 holding `r` (and
// `extra` data bytes after it), then `after`, then the trailer.
// extension_length is the length of `before` and block 1 unless given, so
// the step back from block 1 lands on the first of `before`.
Bytes chain_gif(Record r, const std::vector<Bytes>& before, const std::vector<Bytes>& after = {},
                std::optional<std::int32_t> ext_len = std::nullopt, const Bytes& extra = {},
                bool trailer = true) {
    auto block_1 = [&](const Record& rec) {
        Bytes data(rec.bytes.begin(), rec.bytes.end());
        data.insert(data.end(), extra.begin(), extra.end());
        return fixture::fractint_block(1, data);
    };
    const std::size_t length = total_size(before) + block_1(r).size();
    r.set(field::extension_length, ext_len.value_or(static_cast<std::int32_t>(length)));
    Bytes out = fixture::concat({fixture::gif_header({}), fixture::image_data(200)});
    for (const Bytes& b : before) out.insert(out.end(), b.begin(), b.end());
    const Bytes one = block_1(r);
    out.insert(out.end(), one.begin(), one.end());
    for (const Bytes& b : after) out.insert(out.end(), b.begin(), b.end());
    if (trailer) out.push_back(';');
    return out;
}

// A FRACTINT-style block with another application identifier.
Bytes foreign_block(std::string_view id, std::string_view number) {
    Bytes b = fixture::fractint_block(number, fixture::image_data(20));
    std::memcpy(b.data() + 3, id.data(), 8);
    return b;
}

Bytes text_bytes(std::string_view t) {
    return Bytes(t.begin(), t.end());
}

std::string text(const zephin::NameBuffer& b) {
    return std::string(b.data());
}

struct Flags {
    int resume, name, ranges;
    bool operator==(const Flags&) const = default;
};
Flags flags() {
    return {s.has_resume_block, s.has_name_block, s.has_ranges_block};
}
std::ostream& operator<<(std::ostream& o, const Flags& f) {
    return o << "{resume " << f.resume << ", name " << f.name << ", ranges " << f.ranges << "}";
}

// ---------------------------------------------------------------- GIF header

TEST(ProbeHeader, AspectRatio) {
    struct Case {
        std::uint16_t width, height;
        std::uint8_t aspect;
        float expected;
    };
    const Case cases[] = {
        {640, 480, 0, 0.75f},
        {640, 400, 0, 0.0f},
        {800, 600, 0, 0.75f},
        {65532, 49149, 0, 0.75f},  // 3 x 65532 = 4 x 49149, beyond 16 bits
        {65535, 65535, 0, 0.0f},
        {0, 0, 0, 0.75f},
        {640, 480, 49, 0.75f},
        {640, 470, 49, 0.75f},
        {320, 200, 49, 0.625f},
        {25, 18, 49, 0.75f},  // r exactly 0.72
        {50, 39, 49, 0.75f},  // r exactly 0.78
        {50, 40, 49, 0.8f},
        {1000, 719, 49, 0.719f},
        {1000, 781, 49, 0.781f},
        {640, 480, 1, 3.0f},
        {640, 0, 49, 0.0f},
        {0, 480, 49, 0.0f},  // no width: no ratio, nothing fails
        {640, 480, 255, static_cast<float>(64.0 / 270.0 * 480 / 640)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << " x " << c.height << ", byte " << int{c.aspect});
        GifHeader h;
        h.width = c.width;
        h.height = c.height;
        h.aspect = c.aspect;
        ASSERT_EQ(probe(plain_gif(h)), 0);
        EXPECT_EQ(s.aspect_ratio, c.expected);
        EXPECT_EQ(s.xdots, c.width);
        EXPECT_EQ(s.ydots, c.height);
        EXPECT_FALSE(is_targa());
    }
}

TEST(ProbeHeader, ColourCountFromTheLowThreeBits) {
    const std::pair<std::uint8_t, int> cases[] = {{0x87, 256}, {0x03, 16}, {0x00, 2},  {0x80, 2},
                                                  {0xF8, 2},   {0x05, 64}, {0x7E, 128}};
    for (const auto& [packed, colors] : cases) {
        SCOPED_TRACE(int{packed});
        GifHeader h;
        h.packed = packed;
        ASSERT_EQ(probe(plain_gif(h)), 0);
        EXPECT_EQ(s.colors, colors);
        EXPECT_EQ(get(found.record, field::colors), colors);  // default record too
    }
}

TEST(ProbeHeader, GifIsRecognisedByItsFirstThreeBytesOnly) {
    GifHeader odd;
    odd.signature = std::string_view("GIF\0\xFF!", 6);
    EXPECT_EQ(probe(plain_gif(odd)), 0);
    EXPECT_FALSE(is_targa());

    // Small letters: tried as a Targa file, which needs the tag at byte 18.
    GifHeader lower;
    lower.signature = "gif89a";
    EXPECT_EQ(probe(plain_gif(lower)), -1);
    Bytes tga =
        fixture::targa(640, 480, Record(8).set(field::xdots, i16(640)).set(field::ydots, i16(480)));
    std::memcpy(tga.data(), "gif", 3);
    EXPECT_EQ(probe(tga), 0);
    EXPECT_TRUE(is_targa());
}

TEST(ProbeHeader, ShortFiles) {
    const Bytes gif = plain_gif();
    const Bytes tga = fixture::targa(
        640, 480, Record(8).set(field::xdots, i16(640)).set(field::ydots, i16(480)), 0);
    ASSERT_EQ(tga.size(), 368u);
    struct Case {
        const char* what;
        Bytes bytes;
        int expected;
    };
    const Case cases[] = {
        {"empty", {}, -1},
        {"two bytes GI", text_bytes("GI"), -1},
        {"GIF alone", text_bytes("GIF"), -1},
        {"GIF of 12 bytes", Bytes(gif.begin(), gif.begin() + 12), -1},
        {"GIF of 13 bytes", Bytes(gif.begin(), gif.begin() + 13), 0},
        {"GIF of 18 bytes", Bytes(gif.begin(), gif.begin() + 18), 0},
        {"not a GIF, 18 bytes", Bytes(18, 0), -1},
        {"not a GIF, 20 bytes", Bytes(20, 'x'), -1},
        // One byte short of the record: an ordinary Targa image.
        {"Targa of 367 bytes", Bytes(tga.begin(), tga.begin() + 367), 0},
        {"Targa of 368 bytes", tga, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(probe(c.bytes), c.expected);
    }
    EXPECT_EQ(probe(Bytes(tga.begin(), tga.begin() + 367)), 0);
    EXPECT_FALSE(found.record_found);
    EXPECT_EQ(found.record, zephin::probe::RecordBuffer{});
    EXPECT_EQ(probe(tga), 0);
    EXPECT_TRUE(found.record_found);
    // The 13-byte GIF has its geometry and the default record.
    ASSERT_EQ(probe(Bytes(gif.begin(), gif.begin() + 13)), 0);
    EXPECT_EQ(s.xdots, 640);
    EXPECT_EQ(s.ydots, 480);
    EXPECT_EQ(found.record_offset, 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(found.record.data()), "GIFFILE");
}

zephin::Status status_of(const std::string& path) {
    return zephin::read_file(path.c_str()).status;
}

TEST(ProbeHeader, NotARegularFile) {
    fixture::TempDir dir;
    EXPECT_EQ(status_of(dir.path()), zephin::Status::not_decodable);
#ifndef _WIN32  // Windows' own devices: windows/platform_test.cpp
    // A FIFO with no writer neither blocks nor is read.
    const std::string fifo = dir.path() + "/pipe.gif";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(status_of(fifo), zephin::Status::not_decodable);
    // A device that never ends is not read.
    EXPECT_EQ(status_of("/dev/zero"), zephin::Status::not_decodable);
#endif
}

// Every way a name can lead nowhere is "not found", with the errno behind it.
TEST(ProbeHeader, MissingPaths) {
    fixture::TempDir dir;
    const std::string file = dir.write("plain.gif", plain_gif());
    std::vector<std::pair<const char*, std::string>> cases = {
        {"missing file", dir.path() + "/missing.gif"},
        {"missing directory", dir.path() + "/no/such/dir/image.gif"},
        {"a file used as a directory", file + "/image.gif"},
    };
#ifndef _WIN32
    const std::string link = dir.path() + "/dangling.gif";
    ASSERT_EQ(::symlink((dir.path() + "/gone.gif").c_str(), link.c_str()), 0);
    cases.emplace_back("a dangling link", link);
#endif
    for (const auto& [what, path] : cases) {
        SCOPED_TRACE(what);
        const zephin::Result r = zephin::read_file(path.c_str());
        EXPECT_EQ(r.status, zephin::Status::not_found);
        EXPECT_NE(r.error, 0);
    }
    EXPECT_EQ(status_of(file), zephin::Status::ok);
}

// A file cut short after it was opened is read to its new end: the record
// that lay beyond it is gone, which is no error, and the copy is cut short.
TEST(ProbeHeader, FileThatShrinksAfterItsOpen) {
    fixture::TempDir dir;
    const Bytes gif = fixture::fractint_gif(Record(8), {1}, "", {}, 3000);
    const std::string path = dir.write("shrinks.gif", gif);
    zephin::io::FileHandle file;
    ASSERT_EQ(file.open(path.c_str()), zephin::io::OpenResult::ok);
    std::filesystem::resize_file(path, 1500);
    const zephin::Result r = zephin::read(file.reader());
    EXPECT_EQ(r.status, zephin::Status::ok);
    EXPECT_FALSE(r.record.found);
    EXPECT_EQ(r.settings.type, 7);
    EXPECT_EQ(r.settings.maxiter, 150);
    EXPECT_TRUE(r.image.truncated);
}

#ifndef _WIN32
TEST(ProbeHeader, UnreadableFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads files without read permission";
    fixture::TempDir dir;
    const std::string path = dir.write("secret.gif", plain_gif());
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    const zephin::Result r = zephin::read_file(path.c_str());
    EXPECT_EQ(r.status, zephin::Status::cannot_open);
    EXPECT_EQ(r.error, EACCES);
}
#endif

// ---------------------------------------------------------------- Targa

TEST(ProbeTarga, HeaderAndRecordMustAgree) {
    struct Case {
        const char* what;
        std::uint16_t header_w, header_h;
        int record_w, record_h;
        const char* tag;
        bool found;
    };
    const Case cases[] = {
        {"sizes agree", 640, 480, 640, 480, "Fractal", true},
        {"height differs", 640, 400, 640, 480, "Fractal", false},
        {"width differs", 320, 480, 640, 480, "Fractal", false},
        {"both differ", 320, 200, 640, 480, "Fractal", false},
        {"zero sizes", 0, 0, 0, 0, "Fractal", true},
        {"sizes above 32767", 40000, 65535, 40000, 65535, "Fractal", true},
        {"tag followed by X", 640, 480, 640, 480, "FractalX", false},
        {"tag in small letters", 640, 480, 640, 480, "fractal", false},
        {"no tag", 640, 480, 640, 480, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record rec(8);
        rec.set(field::xdots, i16(c.record_w)).set(field::ydots, i16(c.record_h));
        rec.set(field::colors, i16(256));
        const std::size_t n = std::strlen(c.tag);
        for (std::size_t i = 0; i < 8; ++i)
            rec.bytes[i] = i < n ? static_cast<std::uint8_t>(c.tag[i]) : 0;
        Bytes tga = fixture::targa(c.header_w, c.header_h, rec);
        tga[16] = 8;  // pixel depth says nothing about the colour count
        // Without a record that agrees, an ordinary Targa image: read, with
        // what its header says and no record.
        ASSERT_EQ(probe(tga), 0);
        EXPECT_EQ(found.status, zephin::Status::ok);
        EXPECT_TRUE(is_targa());
        EXPECT_EQ(s.xdots, c.header_w);
        EXPECT_EQ(s.ydots, c.header_h);
        EXPECT_EQ(found.record_found, c.found);
        if (!c.found) {
            EXPECT_EQ(s.colors, 0);
            EXPECT_EQ(found.record, zephin::probe::RecordBuffer{});
            EXPECT_EQ(found.record_offset, 0);
            continue;
        }
        EXPECT_EQ(s.colors, 256);
        EXPECT_EQ(s.aspect_ratio, 0.75f);
        EXPECT_EQ(found.record, rec.bytes);
        EXPECT_EQ(found.record_offset, 18);  // right after the header
        EXPECT_TRUE(found.record_found);
    }
}

// A plausible Targa header without a record is an ordinary Targa image,
// read and saying how large it is; any other is not decodable.
TEST(ProbeTarga, PlausibleHeaderWithoutRecord) {
    struct Case {
        const char* what;
        std::uint8_t map_type, image_type, depth;
        std::uint16_t width, height;
        bool plausible;
    };
    const Case cases[] = {
        {"true colour, 24 bits", 0, 2, 24, 320, 200, true},
        {"colour-mapped", 1, 1, 8, 16, 16, true},
        {"grey", 0, 3, 8, 1, 1, true},
        {"run-length true colour, 32 bits", 0, 10, 32, 640, 480, true},
        {"run-length colour-mapped, 15 bits", 1, 9, 15, 2, 3, true},
        {"run-length grey, 16 bits", 0, 11, 16, 65535, 2, true},
        {"colour-map type 2", 2, 2, 24, 320, 200, false},
        {"image type 0", 0, 0, 24, 320, 200, false},
        {"image type 4", 0, 4, 24, 320, 200, false},
        {"image type 12", 0, 12, 24, 320, 200, false},
        {"depth 12", 0, 2, 12, 320, 200, false},
        {"no width", 0, 2, 24, 0, 200, false},
        {"no height", 0, 2, 24, 320, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = fixture::targa_header(c.width, c.height, c.depth, 0);
        b[1] = c.map_type;
        b[2] = c.image_type;
        b.resize(b.size() + 600, 0x11);
        ASSERT_EQ(probe(b), c.plausible ? 0 : -1);
        EXPECT_EQ(found.status, c.plausible ? zephin::Status::ok : zephin::Status::not_decodable);
        EXPECT_FALSE(found.record_found);
        EXPECT_EQ(s.container, c.plausible ? zephin::Container::targa : zephin::Container::unknown);
        EXPECT_EQ(s.xdots, c.plausible ? c.width : 0);
        EXPECT_EQ(s.ydots, c.plausible ? c.height : 0);
    }
    // A record after a header no Targa image has, and at odds with it, does
    // not make the file a Targa image.
    Record rec(8);
    rec.set(field::xdots, i16(640)).set(field::ydots, i16(480));
    Bytes odd = fixture::targa(320, 200, rec);
    odd[2] = 0;  // no image type
    ASSERT_EQ(probe(odd), -1);
    EXPECT_EQ(s.container, zephin::Container::unknown);

    // Cut short of its 18 bytes, a header says nothing.
    const Bytes header = fixture::targa_header(320, 200, 24, 0);
    const Bytes short_header(header.begin(), header.begin() + 17);
    ASSERT_EQ(probe(short_header), -1);
    EXPECT_EQ(s.container, zephin::Container::unknown);
}

TEST(ProbeTarga, NoExtensionBlocksAreLookedFor) {
    Record rec(8);
    rec.set(field::xdots, i16(640)).set(field::ydots, i16(480));
    // Pixel data that happens to look like FRACTINT blocks.
    const Bytes tga = fixture::concat({fixture::targa(640, 480, rec, 0),
                                       fixture::filler_block(2, 30), fixture::name_block("NAME")});
    ASSERT_EQ(probe(tga), 0);
    EXPECT_EQ(flags(), (Flags{0, 0, 0}));
    EXPECT_EQ(text(names.formula_name), "");
}

// ---------------------------------------------------------------- record search

TEST(ProbeSearch, WhereATagIsFound) {
    struct Case {
        std::size_t distance, file_size;
        std::int64_t offset;  // 0: not found
    };
    // clang-format off
    const Case cases[] = {
        {353, 1200, -353}, {352, 1200, -352}, {354, 1200, -354}, {180, 1200, -180},
        {179, 1200, -179}, {181, 1200, -181}, {81, 1200, -81},   {80, 1200, 0},
        {880, 1200, -880}, {881, 1200, 0},
        {353, 366, -353},  // the fixed probe just fits after the header
        {200, 300, -200},  // too short for the fixed probe
        {150, 180, -150},  // one window, from the first byte
        {150, 179, 0},     // too short for any window
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "tag " << c.distance << " bytes before the end of " << c.file_size);
        Record rec(3);
        rec.set(field::maxiter, i16(999)).set(field::type, i16(5));
        Bytes b = plain_gif({}, c.file_size > 14 ? c.file_size - 14 : 0);
        b.resize(c.file_size);
        place(b, rec, c.distance);
        ASSERT_EQ(probe(b), 0);
        EXPECT_EQ(found.record_offset, c.offset);
        if (c.offset == 0) {
            EXPECT_EQ(get(found.record, field::type), 7);
            continue;
        }
        // From the tag to the end of the file, the rest zero.
        const std::size_t held = std::min<std::size_t>(c.distance, 350);
        for (std::size_t i = 0; i < 350; ++i)
            ASSERT_EQ(found.record[i], i < held ? rec.bytes[i] : 0) << "byte " << i;
        EXPECT_EQ(s.aspect_ratio, 0.75f);
    }
}

TEST(ProbeSearch, FirstTagWins) {
    struct Case {
        std::size_t first, second;
        std::int64_t offset;
    };
    const Case cases[] = {
        {150, 100, -150},  // one window: the position farther from the end
        {250, 150, -150},  // two windows: the window nearer the end
        {353, 100, -353},  // the fixed probe before any window
        {880, 170, -170},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " and " << c.second);
        Bytes b = plain_gif({}, 1200);
        place(b, Record(3), c.first);
        place(b, Record(3), c.second);
        ASSERT_EQ(probe(b), 0);
        EXPECT_EQ(found.record_offset, c.offset);
    }
}

TEST(ProbeSearch, TagIsAllEightBytes) {
    for (std::size_t distance : {353u, 200u}) {
        for (const char* tag : {"FractalX", "fractal"}) {
            SCOPED_TRACE(testing::Message() << tag << " at " << distance);
            Record rec(3);
            std::memcpy(rec.bytes.data(), tag, std::strlen(tag) + 1 > 8 ? 8 : std::strlen(tag) + 1);
            Bytes b = plain_gif({}, 1200);
            place(b, rec, distance);
            ASSERT_EQ(probe(b), 0);
            EXPECT_EQ(found.record_offset, 0);
        }
    }
}

TEST(ProbeSearch, DefaultRecordForAGifWithoutOne) {
    GifHeader h;
    h.width = 640;
    h.height = 400;
    h.packed = 0x85;
    ASSERT_EQ(probe(plain_gif(h, 2000)), 0);
    const zephin::probe::RecordBuffer& r = found.record;
    EXPECT_EQ(found.record_offset, 0);
    EXPECT_EQ(std::memcmp(r.data(), "GIFFILE", 8), 0);
    EXPECT_EQ(get(r, field::maxiter), 150);
    EXPECT_EQ(get(r, field::type), 7);
    EXPECT_EQ(get(r, field::xmin), -1.0);
    EXPECT_EQ(get(r, field::xmax), 1.0);
    EXPECT_EQ(get(r, field::ymin), -1.0);
    EXPECT_EQ(get(r, field::ymax), 1.0);
    EXPECT_EQ(get(r, field::x3rd), -1.0);
    EXPECT_EQ(get(r, field::y3rd), -1.0);
    EXPECT_EQ(get(r, field::videomodeax), 255);
    EXPECT_EQ(get(r, field::videomodebx), 255);
    EXPECT_EQ(get(r, field::videomodecx), 255);
    EXPECT_EQ(get(r, field::videomodedx), 255);
    EXPECT_EQ(get(r, field::xdots), 640);
    EXPECT_EQ(get(r, field::ydots), 400);
    EXPECT_EQ(get(r, field::colors), 64);
    // creal, cimag, dotmode, info_version, flag_3d and every other byte: zero.
    for (std::size_t i = 0; i < r.size(); ++i) {
        const bool set_field =
            (i < 44) || (i >= 60 && i < 68) || (i >= 70 && i < 76) || (i >= 184 && i < 200);
        if (!set_field) {
            ASSERT_EQ(r[i], 0) << "byte " << i;
        }
    }
    EXPECT_EQ(s.aspect_ratio, 0.0f);  // from the header: 640 x 400, byte 0
    EXPECT_EQ(flags(), (Flags{0, 0, 0}));
    EXPECT_FALSE(is_targa());
}

// ---------------------------------------------------------------- cut-short copies

Bytes read_sample(const std::string& name) {
    std::ifstream in(std::string(ZEPHIN_EXAMPLES_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A GIF is cut short when its data ends before the trailer; up to 1 KiB
// of anything may follow the trailer (or a record appended after it).
TEST(ProbeTruncated, CutAndPaddedCopiesOfTheSamples) {
    struct Case {
        const char* sample;
        std::size_t cut;       // bytes taken off the end
        std::size_t sub, nul;  // then padding added: SUB bytes, NUL bytes
        bool truncated;
    };
    const Case cases[] = {
        {"mandel.gif", 0, 0, 0, false},
        {"mandel.gif", 1, 0, 0, true},  // the trailer itself
        {"mandel.gif", 2, 0, 0, true},
        {"mandel.gif", 100, 0, 0, true},  // inside the record
        {"mandel.gif", 353, 0, 0, true},  // just before the record: block 1 is gone
        {"mandel.gif", 5000, 0, 0, true},
        {"mandel.gif", 0, 1, 0, false},
        {"mandel.gif", 0, 1024, 0, false},
        {"mandel.gif", 0, 1025, 0, true},
        {"mandel.gif", 0, 0, 1024, false},
        {"mandel.gif", 0, 300, 300, false},
        {"mandel.gif", 1, 1, 0, true},
        {"mandel.gif", 100, 0, 1, true},
        // The record follows the trailer, and ends in zeros of its own.
        {"lambdasin.gif", 0, 0, 0, false},
        {"lambdasin.gif", 1, 0, 0, true},
        // One byte of the appended record is left: no record is found, and
        // that byte after the trailer is a stray byte like any other.
        {"lambdasin.gif", 349, 0, 0, false},
        {"lambdasin.gif", 351, 0, 0, true},  // the trailer, right before the record
        {"lambdasin.gif", 9000, 0, 0, true},
        {"lambdasin.gif", 0, 500, 0, false},
        {"lambdasin.gif", 0, 0, 530, false},  // the record then begins 880 bytes before the end
        {"lambdasin.gif", 0, 0, 1025, true},
        {"lambdasin.gif", 10, 5, 0, true},
        {"sphere3d.gif", 0, 0, 0, false},
        {"sphere3d.gif", 1, 0, 0, true},
        {"sphere3d.gif", 4, 0, 0, true},
        {"sphere3d.gif", 7000, 0, 0, true},
        {"sphere3d.gif", 14000, 0, 0, true},  // 45 bytes: the header and a little more
        {"sphere3d.gif", 0, 512, 512, false},
        {"sphere3d.gif", 1, 0, 1024, true},
    };
    for (const Case& c : cases) {
        Bytes b = read_sample(c.sample);
        ASSERT_GT(b.size(), c.cut);
        b.resize(b.size() - c.cut);
        b.insert(b.end(), c.sub, 0x1A);
        b.insert(b.end(), c.nul, 0x00);
        const zephin::Result r = zephin::read_bytes(b.data(), b.size());
        ASSERT_EQ(r.status, zephin::Status::ok) << c.sample << " cut " << c.cut;
        EXPECT_EQ(r.image.truncated, c.truncated)
            << c.sample << " cut by " << c.cut << ", " << c.sub << " SUB, " << c.nul << " NUL";
    }
}

TEST(ProbeTruncated, WhereATrailerCanEndAStream) {
    GifHeader no_table;
    no_table.packed = 0x07;  // no global colour table: the blocks begin at 13
    struct Case {
        const char* name;
        Bytes bytes;
        bool truncated;
    };
    const Case cases[] = {
        // A GIF with no block at all: the trailer follows the colour table.
        {"header, table, trailer",
         fixture::concat({fixture::gif_header({}), Bytes(768, 0x11), Bytes{0x3B}}), false},
        {"header, trailer", fixture::concat({fixture::gif_header(no_table), Bytes{0x3B}}), false},
        {"cut inside the table", fixture::concat({fixture::gif_header({}), Bytes(700, 0x3B)}),
         true},
        // A cut that ends on 0x3B inside image data is no trailer: one
        // follows the terminator of the last block.
        {"0x3B inside image data",
         fixture::concat({fixture::gif_header(no_table), Bytes{0x2C}, Bytes(30, 0x3B)}), true},
        {"0x3B after a terminator",
         fixture::concat(
             {fixture::gif_header(no_table), fixture::sub_blocks(Bytes(30, 0x41)), Bytes{0x3B}}),
         false},
        {"nothing but the header", fixture::gif_header(no_table), true},
    };
    for (const Case& c : cases) {
        const zephin::Result r = zephin::read_bytes(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(r.status, zephin::Status::ok) << c.name;
        EXPECT_EQ(r.image.truncated, c.truncated) << c.name;
    }
    // After a record appended past the trailer, trailing bytes are judged
    // by the same rule as after a trailer: a single junk byte is no cut, nor
    // are 530 of them (the record then begins 880 bytes before the end, as
    // far back as it is looked for); 1025 bytes after the record are.
    for (const std::size_t junk : {std::size_t{1}, std::size_t{3}, std::size_t{530}}) {
        Bytes lambdasin = read_sample("lambdasin.gif");
        lambdasin.insert(lambdasin.end(), junk, 'x');
        const zephin::Result tail = zephin::read_bytes(lambdasin.data(), lambdasin.size());
        EXPECT_TRUE(tail.record.found) << junk;
        EXPECT_FALSE(tail.image.truncated) << junk;
    }
    Bytes over = read_sample("lambdasin.gif");
    over.insert(over.end(), 1025, 'x');
    EXPECT_TRUE(zephin::read_bytes(over.data(), over.size()).image.truncated);
}

// A Targa image is cut short when its data ends before its header says it
// does: 18 bytes, the identifier, the colour map, then width × height ×
// depth of uncompressed pixels (the record of a FRACTINT file stands in
// for the first of them); run-length coded, before the least its pixels
// could take, a packet of 1 + depth bytes for every 128 pixels.
TEST(ProbeTruncated, TargaByItsHeaderAndItsSize) {
    // julia.tga: 320 x 240 pixels of 2 bytes after the header, 153618 bytes.
    const Bytes julia = read_sample("julia.tga");
    ASSERT_EQ(julia.size(), 18u + 320u * 240u * 2u);
    for (const std::size_t keep :
         {julia.size(), julia.size() - 1, std::size_t{368}, julia.size() / 2, julia.size() + 100}) {
        Bytes b(julia.begin(),
                julia.begin() + static_cast<std::ptrdiff_t>(std::min(keep, julia.size())));
        b.resize(keep, 0);
        const zephin::Result r = zephin::read_bytes(b.data(), b.size());
        ASSERT_EQ(r.status, zephin::Status::ok) << keep;
        EXPECT_TRUE(r.record.found) << keep;
        EXPECT_EQ(r.image.truncated, keep < julia.size()) << keep;
    }
    // Ordinary Targa images, their headers written out: 4 x 3 pixels.
    const auto header = [](std::uint8_t id_length, std::uint8_t map_type, std::uint8_t type,
                           std::uint16_t map_length, std::uint8_t map_bits, std::uint8_t depth) {
        return Bytes{id_length,
                     map_type,
                     type,
                     0,
                     0,
                     static_cast<std::uint8_t>(map_length),
                     static_cast<std::uint8_t>(map_length >> 8),
                     map_bits,
                     0,
                     0,
                     0,
                     0,
                     4,
                     0,
                     3,
                     0,
                     depth,
                     0};
    };
    struct Case {
        const char* name;
        Bytes head;
        std::size_t after;  // bytes after the header
        bool truncated;
    };
    const Case cases[] = {
        {"true colour, whole", header(0, 0, 2, 0, 0, 24), 36, false},
        {"true colour, one byte short", header(0, 0, 2, 0, 0, 24), 35, true},
        {"true colour, with a footer after it", header(0, 0, 2, 0, 0, 24), 36 + 26, false},
        {"an identifier of 5 bytes, whole", header(5, 0, 2, 0, 0, 32), 5 + 48, false},
        {"an identifier of 5 bytes, short", header(5, 0, 2, 0, 0, 32), 48, true},
        {"a colour map of 16 entries of 3 bytes, whole", header(0, 1, 1, 16, 24, 8), 48 + 12,
         false},
        {"a colour map, its pixels short", header(0, 1, 1, 16, 24, 8), 48 + 11, true},
        {"15-bit entries take 2 bytes", header(0, 1, 1, 16, 15, 8), 32 + 12, false},
        {"15-bit entries, short", header(0, 1, 1, 16, 15, 8), 32 + 11, true},
        {"grey, 8 bits", header(0, 0, 3, 0, 0, 8), 12, false},
        // 12 pixels take one packet at least: 1 + 3 bytes.
        {"run-length, one packet", header(0, 0, 10, 0, 0, 24), 4, false},
        {"run-length, less than one packet", header(0, 0, 10, 0, 0, 24), 3, true},
        {"run-length grey, nothing after the header", header(0, 0, 11, 0, 0, 8), 0, true},
    };
    for (const Case& c : cases) {
        const Bytes b = fixture::concat({c.head, Bytes(c.after, 0x11)});
        const zephin::Result r = zephin::read_bytes(b.data(), b.size());
        ASSERT_EQ(r.status, zephin::Status::ok) << c.name;
        EXPECT_EQ(r.image.container, zephin::Container::targa) << c.name;
        EXPECT_EQ(r.image.truncated, c.truncated) << c.name;
    }
}

// The shapes a copy takes in real archives, written out as bytes: a whole
// GIF followed by a stray byte, CR LF, XMODEM padding or a SAUCE record is
// whole; one whose last block, sub-block chain or trailer is missing is
// cut short.
TEST(ProbeTruncated, TrailingBytesAndCutStructures) {
    // A 2 x 2 GIF89a with no colour table: one image of one sub-block.
    const Bytes header{'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x00, 0, 0};
    const Bytes image{0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0x00, 0x02, 0x03, 0x44, 0x01, 0x05, 0x00};
    const Bytes whole = fixture::concat({header, image, Bytes{0x3B}});
    Bytes sauce{0x1A, 'S', 'A', 'U', 'C', 'E', '0', '0'};
    sauce.resize(129, ' ');  // the 128-byte record after its SUB
    // The same image with a record in block 1 after it, then the trailer.
    GifHeader no_table;
    no_table.packed = 0x07;
    const Bytes with_record = fixture::fractint_gif(Record(8), {1}, "", no_table, 0);
    const Bytes before_trailer(with_record.begin(), with_record.end() - 1);
    const Bytes comment_cut{0x21, 0xFE, 0x08, 'a', 0x00, 0x3B, 'b', 'c'};  // 00 3B in its data
    struct Case {
        const char* name;
        Bytes bytes;
        bool truncated;
    };
    const Case cases[] = {
        {"whole", whole, false},
        {"a stray byte: 00 3B 52", fixture::concat({whole, Bytes{0x52}}), false},
        {"CR LF", fixture::concat({whole, Bytes{0x0D, 0x0A}}), false},
        {"128 SUB bytes", fixture::concat({whole, Bytes(128, 0x1A)}), false},
        {"a SAUCE record", fixture::concat({whole, sauce}), false},
        {"1024 bytes of anything", fixture::concat({whole, Bytes(1024, 'x')}), false},
        {"1025 bytes of anything", fixture::concat({whole, Bytes(1025, 'x')}), true},
        {"no trailer", fixture::concat({header, image}), true},
        {"no terminator", fixture::concat({header, Bytes(image.begin(), image.end() - 1)}), true},
        {"a sub-block cut", fixture::concat({header, Bytes(image.begin(), image.end() - 2)}), true},
        {"the image's data gone",
         fixture::concat({header, Bytes(image.begin(), image.begin() + 10)}), true},
        {"record: whole", with_record, false},
        {"record: a stray byte", fixture::concat({with_record, Bytes{0x52}}), false},
        {"record: CR LF", fixture::concat({with_record, Bytes{0x0D, 0x0A}}), false},
        {"record: a SAUCE record", fixture::concat({with_record, sauce}), false},
        {"record: 1025 bytes after", fixture::concat({with_record, Bytes(1025, 0)}), true},
        {"record: no trailer", before_trailer, true},
        // The blocks are walked: a 00 3B inside a block's data ends nothing.
        {"record: a comment cut inside its data", fixture::concat({before_trailer, comment_cut}),
         true},
        {"record: a comment, then the trailer",
         fixture::concat({before_trailer, Bytes{0x21, 0xFE, 0x02, 'h', 'i', 0x00, 0x3B}}), false},
        {"record: an image after block 1, cut",
         fixture::concat({before_trailer, Bytes(image.begin(), image.end() - 1)}), true},
        {"record: an image after block 1, then the trailer",
         fixture::concat({before_trailer, image, Bytes{0x3B, 0x0D, 0x0A}}), false},
        {"record: a byte no GIF holds after block 1",
         fixture::concat({before_trailer, Bytes{0x52, 0x00, 0x3B}}), true},
    };
    for (const Case& c : cases) {
        const zephin::Result r = zephin::read_bytes(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(r.status, zephin::Status::ok) << c.name;
        EXPECT_EQ(r.image.truncated, c.truncated) << c.name;
    }
}

// ---------------------------------------------------------------- extension walk

// From version 4 on the walk is made: the first version that has blocks,
// and the newest.
TEST(ProbeWalk, BlocksInTheOrder2341) {
    for (int version : {4, 8}) {
        SCOPED_TRACE(version);
        Record rec(i16(version));
        rec.set(field::type, i16(1)).set(field::fillcolor, i16(77));
        rec.bytes[348] = 0x5B;  // the last record bytes, which the read at the
        rec.bytes[349] = 0x5A;  // record's place gets one byte off
        GifHeader h;
        h.width = 640;
        h.height = 400;  // the header alone would give 0.0
        const Bytes b = fixture::fractint_gif(rec, {2, 3, 4, 1}, "MYFORMULA", h);
        ASSERT_EQ(probe(b), 0);
        EXPECT_EQ(found.record_offset, -353);
        EXPECT_EQ(flags(), (Flags{1, 1, 1}));
        EXPECT_EQ(text(names.formula_name), "MYFORMULA");
        EXPECT_EQ(text(names.ifs_name), "");
        EXPECT_EQ(text(names.lsystem_name), "");
        EXPECT_EQ(s.aspect_ratio, 0.75f);
        // Block 1 was read again without its sub-block size bytes: the whole
        // record, also past the first 255 bytes.
        Record expected = rec;
        expected.set(field::extension_length, static_cast<std::int32_t>(b.size() - 13 - 200 - 1));
        EXPECT_EQ(found.record, expected.bytes);
    }
}

TEST(ProbeWalk, NoWalkBelowVersion4) {
    for (int version : {3, 0, -1, -32768}) {
        SCOPED_TRACE(version);
        Record rec(i16(version));
        GifHeader h;
        h.height = 400;
        const Bytes b = fixture::fractint_gif(rec, {2, 3, 4, 1}, "NAME", h);
        ASSERT_EQ(probe(b), 0);
        EXPECT_EQ(found.record_offset, -353);
        EXPECT_EQ(flags(), (Flags{0, 0, 0}));
        EXPECT_EQ(text(names.formula_name), "");
        EXPECT_EQ(s.aspect_ratio, 0.75f);
        // The bytes read at the record's place: the size byte of the second
        // sub-block is still in them.
        EXPECT_EQ(found.record[254], rec.bytes[254]);
        EXPECT_EQ(found.record[255], 350 - 255);
    }
}

TEST(ProbeWalk, BlockNumbers) {
    struct Case {
        std::string_view number;
        Flags expected;
    };
    const Case cases[] = {
        {"002", {1, 0, 0}}, {"003", {0, 1, 0}}, {"004", {0, 0, 1}}, {"005", {0, 0, 0}},
        {"abc", {0, 0, 0}}, {"000", {0, 0, 0}}, {" 02", {1, 0, 0}}, {"4xy", {0, 0, 1}},
        {"+03", {0, 1, 0}}, {"001", {0, 0, 0}},  // a second block 1 ends the walk before block 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        Bytes data(40, 0);
        std::memcpy(data.data(), "BLOCKNAME", 9);
        if (c.number == "001") {
            // Data that would read as a block 4 if the walk went on into it:
            // the first size byte is 0x21, the introducer.
            data = text_bytes(
                "\xFF\x0B"
                "fractint004");
            data.resize(0x21, 0);
        }
        const Bytes b =
            chain_gif(Record(8), {fixture::fractint_block(c.number, data),
                                  c.number == "001" ? fixture::filler_block(2, 30) : Bytes{}});
        ASSERT_EQ(probe(b), 0);
        EXPECT_EQ(flags(), c.expected);
        EXPECT_EQ(text(names.formula_name), c.expected.name ? "BLOCKNAME" : "");
    }
    // Several passed-over blocks before the ones that count.
    const Bytes b =
        chain_gif(Record(8), {fixture::filler_block(5, 40), fixture::filler_block(99, 300),
                              fixture::filler_block(2, 30), fixture::filler_block(4, 30)});
    ASSERT_EQ(probe(b), 0);
    EXPECT_EQ(flags(), (Flags{1, 0, 1}));
}

TEST(ProbeWalk, ForeignBlockEndsTheWalk) {
    const Bytes rest[] = {
        foreign_block("FRACTINT", "003"), foreign_block("NETSCAPE", "2.0"),
        foreign_block("fractinT", "004"), Bytes{0x2C, 0, 0},  // not an extension
    };
    for (const Bytes& stop : rest) {
        SCOPED_TRACE(testing::Message() << "stopper starts " << int{stop[0]});
        const Bytes b =
            chain_gif(Record(8), {fixture::filler_block(2, 30), stop, fixture::name_block("NAME"),
                                  fixture::filler_block(4, 30)});
        ASSERT_EQ(probe(b), 0);
        EXPECT_EQ(flags(), (Flags{1, 0, 0}));  // what was seen before stays
        EXPECT_EQ(text(names.formula_name), "");
    }
}

TEST(ProbeWalk, BlockOneWithMoreThan350DataBytes) {
    Record rec(8);
    rec.set(field::fillcolor, i16(-5));
    rec.bytes[349] = 0x5A;
    const Bytes b =
        chain_gif(rec, {fixture::filler_block(2, 30)}, {}, std::nullopt, Bytes(10, 0x77));
    ASSERT_EQ(probe(b), 0);
    EXPECT_EQ(found.record_offset, -363);  // 360 data bytes, 2 size bytes, terminator, trailer
    // The step back starts after block 1's terminator and lands on block 2.
    EXPECT_EQ(flags(), (Flags{1, 0, 0}));
    // The first 350 data bytes are the record; the 10 after it are dropped.
    for (std::size_t i = 0; i < 350; ++i)
        if (i < 204 || i >= 208) {
            ASSERT_EQ(found.record[i], rec.bytes[i]) << "byte " << i;
        }
    EXPECT_EQ(get(found.record, field::fillcolor), -5);
}

TEST(ProbeWalk, ExtensionLength) {
    const Bytes after_2 = fixture::filler_block(2, 30);
    struct Case {
        const char* what;
        std::optional<std::int32_t> ext_len;
        Flags expected;
    };
    const Case cases[] = {
        {"to the first block", std::nullopt, {1, 0, 0}},
        {"zero: on after block 1", 0, {0, 1, 1}},
        {"before the start of the file: not moved", 1000000, {0, 1, 1}},
        {"the most negative value: far forward",
         std::numeric_limits<std::int32_t>::min(),
         {0, 0, 0}},
        {"the largest value: before the start",
         std::numeric_limits<std::int32_t>::max(),
         {0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Block 2 before block 1 is reached only by the step back; a name
        // block and a ranges block follow block 1.
        const std::vector<Bytes> after = {fixture::name_block("AFTER"),
                                          fixture::filler_block(4, 30)};
        const Bytes b = chain_gif(Record(8), {after_2}, after, c.ext_len);
        ASSERT_EQ(probe(b), 0);
        EXPECT_EQ(flags(), c.expected);
    }
}

TEST(ProbeWalk, NegativeStepPassesOverBlocks) {
    // After block 1: a block 2 of known length, then block 4. A step back
    // by minus that length moves over block 2.
    const Bytes two = fixture::filler_block(2, 30);
    const Bytes b = chain_gif(Record(8), {}, {two, fixture::filler_block(4, 30)},
                              -static_cast<std::int32_t>(two.size()));
    ASSERT_EQ(probe(b), 0);
    EXPECT_EQ(flags(), (Flags{0, 0, 1}));
}

TEST(ProbeWalk, FileEndsInsideABlock) {
    // Inside block 3's data: the bytes there are the name.
    {
        Bytes cut = fixture::name_block("ABCDEFG");
        cut.resize(14 + 1 + 3);  // introducer and header, size byte 40, "ABC"
        const Bytes b = chain_gif(Record(8), {}, {fixture::filler_block(2, 30), cut}, 0, {}, false);
        ASSERT_EQ(probe(b), 0);
        EXPECT_EQ(flags(), (Flags{1, 1, 0}));
        EXPECT_EQ(text(names.formula_name), "ABC");
    }
    // Inside a block header.
    {
        Bytes cut = fixture::filler_block(4, 30);
        cut.resize(9);
        const Bytes b = chain_gif(Record(8), {}, {fixture::filler_block(2, 30), cut}, 0, {}, false);
        ASSERT_EQ(probe(b), 0);
        EXPECT_EQ(flags(), (Flags{1, 0, 0}));
    }
    // Inside a passed-over block's data.
    {
        Bytes cut = fixture::filler_block(2, 200);
        cut.resize(100);
        const Bytes b = chain_gif(Record(8), {}, {cut}, 0, {}, false);
        ASSERT_EQ(probe(b), 0);
        EXPECT_EQ(flags(), (Flags{1, 0, 0}));
    }
    // Inside block 1 itself: the record is cut where the file ends.
    {
        Record rec(8);
        rec.set(field::type, i16(3));
        Bytes b = chain_gif(rec, {}, {}, 0, {}, false);
        b.resize(b.size() - 352 + 200);  // 200 record bytes left
        ASSERT_EQ(probe(b), 0);
        EXPECT_EQ(found.record_offset, -200);
        for (std::size_t i = 0; i < 350; ++i)
            ASSERT_EQ(found.record[i], i < 200 ? rec.bytes[i] : 0) << "byte " << i;
    }
    // A record of version 4 so close to the start that its block would
    // begin before the file: the move is not made and the walk goes on from
    // where the search left the position.
    {
        Bytes b = plain_gif({}, 360 - 14);
        place(b, Record(4), 353);
        ASSERT_EQ(probe(b), 0);
        EXPECT_EQ(found.record_offset, -353);
        EXPECT_EQ(flags(), (Flags{0, 0, 0}));
    }
}

TEST(ProbeWalk, NameBlock) {
    struct Case {
        const char* what;
        Bytes data;
        std::size_t chunk;
        std::string name;
    };
    const std::string name_25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    Bytes padded(40, 0);
    std::memcpy(padded.data(), name_25.data(), name_25.size());
    const Case cases[] = {
        {"25 characters keep 18", padded, 255, name_25.substr(0, 18)},
        {"up to the first NUL", text_bytes(std::string_view("SHORT\0REST", 10)), 255, "SHORT"},
        {"fewer than 18 bytes, no NUL", text_bytes("TENLETTERS"), 255, "TENLETTERS"},
        {"exactly 18 bytes, no NUL", text_bytes(name_25.substr(0, 18)), 255, name_25.substr(0, 18)},
        {"60 bytes, no NUL", Bytes(60, 'Z'), 255, std::string(18, 'Z')},
        {"split into sub-blocks of 5", text_bytes("SPLITNAME"), 5, "SPLITNAME"},
        {"empty", {}, 255, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes b = chain_gif(Record(8), {fixture::fractint_block(3, c.data, c.chunk)});
        ASSERT_EQ(probe(b), 0);
        EXPECT_EQ(flags(), (Flags{0, 1, 0}));
        EXPECT_EQ(text(names.formula_name), c.name);
    }
    // An empty block 3 after a named one empties the name.
    const Bytes b =
        chain_gif(Record(8), {fixture::name_block("FIRST"), fixture::fractint_block(3, Bytes{})});
    ASSERT_EQ(probe(b), 0);
    EXPECT_TRUE(s.has_name_block);
    EXPECT_EQ(text(names.formula_name), "");
}

TEST(ProbeWalk, NameBufferByType) {
    enum Target { formula, lsystem, ifs };
    const std::pair<int, Target> cases[] = {
        {26, ifs},      {27, ifs},      {107, lsystem}, {25, formula}, {28, formula},
        {106, formula}, {108, formula}, {0, formula},   {-1, formula}, {7, formula},
    };
    for (const auto& [type, target] : cases) {
        SCOPED_TRACE(type);
        const Bytes b =
            fixture::fractint_gif(Record(8).set(field::type, i16(type)), {3, 1}, "THENAME");
        ASSERT_EQ(probe(b), 0);
        EXPECT_EQ(text(names.formula_name), target == formula ? "THENAME" : "");
        EXPECT_EQ(text(names.lsystem_name), target == lsystem ? "THENAME" : "");
        EXPECT_EQ(text(names.ifs_name), target == ifs ? "THENAME" : "");
    }
}

#ifndef _WIN32  // Windows: windows/platform_test.cpp
TEST(ProbeWalk, SparseFileLargerThan4GiB) {
    fixture::TempDir dir;
    const std::string path = dir.path() + "/huge.gif";
    Record rec(8);
    rec.set(field::type, i16(107));
    GifHeader h;
    h.width = 1024;
    h.height = 768;
    const Bytes small = fixture::fractint_gif(rec, {2, 3, 4, 1}, "HUGE", h, 0);
    const Bytes header(small.begin(), small.begin() + 13);
    const Bytes tail(small.begin() + 13, small.end());
    const off_t size = (off_t{5} << 30) + 12345;

    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const bool made =
        ::pwrite(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size()) &&
        ::ftruncate(fd, size) == 0 &&
        ::pwrite(fd, tail.data(), tail.size(), size - static_cast<off_t>(tail.size())) ==
            static_cast<ssize_t>(tail.size());
    const int error = errno;
    ::close(fd);
    if (!made)
        GTEST_SKIP() << "the file system refused a sparse file of 5 GiB: " << std::strerror(error);

    ASSERT_EQ(probe_path(path), 0);
    EXPECT_EQ(found.record_offset, -353);
    EXPECT_EQ(s.xdots, 1024);
    EXPECT_EQ(s.ydots, 768);
    EXPECT_EQ(flags(), (Flags{1, 1, 1}));
    EXPECT_EQ(text(names.lsystem_name), "HUGE");
    EXPECT_EQ(get(found.record, field::type), 107);
}

#endif

}  // namespace
