// The reader seam as a caller's zephin::Reader sees it: what the library
// does with a reader that is interrupted, that fails without saying why,
// that claims more than it was asked, or whose data ends before its size;
// and the read-ahead window's own promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>

#include "fixture.hpp"
#include "io/file.hpp"
#include "probe/fractal_info.hpp"
#include "zephin/zephin.hpp"

namespace {

using fixture::Bytes;
using fixture::Record;
namespace field = zephin::probe::field;

Bytes read_sample(const std::string& name) {
    std::ifstream in(std::string(ZEPHIN_EXAMPLES_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The sound read of `bytes`: what every misbehaving reader below is held to.
std::int64_t sound_read(const Bytes& bytes, std::uint8_t* dst, std::size_t count,
                        std::int64_t offset) {
    if (offset < 0 || static_cast<std::size_t>(offset) >= bytes.size()) return 0;
    const std::size_t n = std::min(count, bytes.size() - static_cast<std::size_t>(offset));
    std::memcpy(dst, bytes.data() + offset, n);
    return static_cast<std::int64_t>(n);
}

// A caller's reader whose every call is the test's own function.
struct Scripted {
    using Call = std::function<std::int64_t(std::uint8_t*, std::size_t, std::int64_t, int*)>;
    Call call;
    std::int64_t size;
    int calls = 0;

    zephin::Reader reader() { return {this, &read_at, size}; }
    static std::int64_t read_at(void* context, std::uint8_t* dst, std::size_t count,
                                std::int64_t offset, int* error) {
        auto& self = *static_cast<Scripted*>(context);
        ++self.calls;
        return self.call(dst, count, offset, error);
    }
};

// mandel.gif's blocks in the order 2, 2, 2, 4, 3, 1 after 3,000 bytes of
// image data: the chain is longer than the read-ahead window, so the walk
// back to the first block 2 reads on its own.
Bytes long_chain_gif() {
    Record r(8);
    r.set(field::maxiter, std::int16_t{1234});
    return fixture::fractint_gif(r, {2, 2, 2, 4, 3, 1}, "Spiral", {}, 3000);
}

// What a sound read of the same file found, in the parts a caller sees.
void expect_same_as_sound(const zephin::Result& r, const Bytes& bytes) {
    const zephin::Result sound = zephin::read_bytes(bytes.data(), bytes.size());
    ASSERT_EQ(sound.status, zephin::Status::ok);
    ASSERT_TRUE(sound.record.found);
    EXPECT_EQ(r.status, zephin::Status::ok);
    EXPECT_EQ(r.error, 0);
    EXPECT_TRUE(r.record.found);
    EXPECT_EQ(r.record.offset, sound.record.offset);
    EXPECT_EQ(r.record.bytes, sound.record.bytes);
    EXPECT_EQ(r.settings.maxiter, sound.settings.maxiter);
    EXPECT_EQ(r.image.has_resume_block, sound.image.has_resume_block);
    EXPECT_EQ(r.image.has_name_block, sound.image.has_name_block);
    EXPECT_EQ(r.image.has_ranges_block, sound.image.has_ranges_block);
    EXPECT_STREQ(r.names.formula_name.data(), sound.names.formula_name.data());
    EXPECT_FALSE(r.image.truncated);
}

// A file cut after it was opened: the reader's size is larger than its
// data by 1 byte to 2 KiB. The record is found at the data's real end,
// exactly as in the whole file.
TEST(ReaderSeam, DataEndingBeforeItsSizeIsReadAtItsRealEnd) {
    struct Sample {
        const char* name;
        Bytes bytes;
    };
    const Sample samples[] = {
        {"mandel.gif", read_sample("mandel.gif")},        // record 353 bytes before the end
        {"lambdasin.gif", read_sample("lambdasin.gif")},  // record after the trailer
        {"julia.tga", read_sample("julia.tga")},          // record after the header
        {"long chain", long_chain_gif()},
    };
    for (const Sample& sample : samples) {
        const Bytes& bytes = sample.bytes;
        for (std::int64_t more = 1; more <= 2048; ++more) {
            Scripted shrunk{[&](std::uint8_t* dst, std::size_t count, std::int64_t offset, int*) {
                                return sound_read(bytes, dst, count, offset);
                            },
                            static_cast<std::int64_t>(bytes.size()) + more};
            const zephin::Result r = zephin::read(shrunk.reader());
            SCOPED_TRACE(std::string(sample.name) + ", " + std::to_string(more) + " bytes more");
            expect_same_as_sound(r, bytes);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// Data that shrinks again each time its end is looked for (a file being
// cut while it is read) is given up on after a few readings: a read error,
// never a record read at a place that is no longer the end.
TEST(ReaderSeam, DataThatKeepsShrinkingIsAReadError) {
    const Bytes bytes = read_sample("mandel.gif");
    auto end = static_cast<std::int64_t>(bytes.size());
    Scripted shrinking{
        [&](std::uint8_t* dst, std::size_t count, std::int64_t offset, int*) -> std::int64_t {
            if (offset >= end) {
                end -= 7;  // each look at the end finds it earlier
                return 0;
            }
            count = std::min(count, static_cast<std::size_t>(end - offset));
            return sound_read(bytes, dst, count, offset);
        },
        static_cast<std::int64_t>(bytes.size()) + 100};
    const zephin::Result r = zephin::read(shrinking.reader());
    EXPECT_EQ(r.status, zephin::Status::read_error);
    EXPECT_EQ(r.error, EIO);
    EXPECT_LT(shrinking.calls, 200);
}

// A read that fails while the real end is looked for fails the whole read.
TEST(ReaderSeam, FailureWhileLookingForTheRealEnd) {
    const Bytes bytes = read_sample("mandel.gif");
    Scripted failing{
        [&](std::uint8_t* dst, std::size_t count, std::int64_t offset, int* error) -> std::int64_t {
            if (count == 1 && offset >= 1024) {  // the search's reads
                *error = ENXIO;
                return -1;
            }
            return sound_read(bytes, dst, count, offset);
        },
        static_cast<std::int64_t>(bytes.size()) + 3000};
    const zephin::Result r = zephin::read(failing.reader());
    EXPECT_EQ(r.status, zephin::Status::read_error);
    EXPECT_EQ(r.error, ENXIO);
}

// An interrupted read is tried again 16 times in a row; the 17th
// interruption fails the read.
TEST(ReaderSeam, InterruptedAsOftenAsAllowedStillReads) {
    const Bytes bytes = long_chain_gif();
    for (const std::int64_t at : {std::int64_t{0}, static_cast<std::int64_t>(bytes.size()) - 353}) {
        for (const int interruptions : {16, 17}) {
            int given = 0;
            Scripted reader{[&](std::uint8_t* dst, std::size_t count, std::int64_t offset,
                                int* error) -> std::int64_t {
                                const bool covers =
                                    offset <= at && at < offset + static_cast<std::int64_t>(count);
                                if (covers && given < interruptions) {
                                    ++given;
                                    *error = EINTR;
                                    return -1;
                                }
                                return sound_read(bytes, dst, count, offset);
                            },
                            static_cast<std::int64_t>(bytes.size())};
            const zephin::Result r = zephin::read(reader.reader());
            SCOPED_TRACE("at " + std::to_string(at) + ", " + std::to_string(interruptions) +
                         " interruptions");
            if (interruptions == 16) {
                expect_same_as_sound(r, bytes);
            } else {
                EXPECT_EQ(r.status, zephin::Status::read_error);
                EXPECT_EQ(r.error, EINTR);
            }
        }
    }
}

// A reader that fails without setting *error has still failed: a read
// error of EIO, never a file taken for undecodable.
TEST(ReaderSeam, FailureWithoutAnErrnoIsAnIoError) {
    const Bytes gif = long_chain_gif();
    const Bytes tga = read_sample("julia.tga");
    struct Case {
        const Bytes* bytes;
        std::int64_t at;  // the first byte whose reads fail
    };
    const Case cases[] = {
        {&gif, 0},
        {&gif, static_cast<std::int64_t>(gif.size()) - 353},
        {&gif, 3100},  // the first block 2, reached by the walk alone
        {&tga, 100},
    };
    for (const Case& c : cases) {
        Scripted reader{
            [&](std::uint8_t* dst, std::size_t count, std::int64_t offset, int*) -> std::int64_t {
                if (offset <= c.at && c.at < offset + static_cast<std::int64_t>(count)) return -1;
                return sound_read(*c.bytes, dst, count, offset);
            },
            static_cast<std::int64_t>(c.bytes->size())};
        const zephin::Result r = zephin::read(reader.reader());
        EXPECT_EQ(r.status, zephin::Status::read_error) << "at " << c.at;
        EXPECT_EQ(r.error, EIO) << "at " << c.at;
    }
}

// A reader that says it read more than it was asked is taken at what it
// was asked: every block of the chain is still found where it is.
TEST(ReaderSeam, ReaderClaimingMoreIsHeldToTheAsk) {
    const Bytes bytes = long_chain_gif();
    Scripted boastful{
        [&](std::uint8_t* dst, std::size_t count, std::int64_t offset, int*) -> std::int64_t {
            const std::int64_t n = sound_read(bytes, dst, count, offset);
            return n > 0 ? n + 700 : 0;
        },
        static_cast<std::int64_t>(bytes.size())};
    const zephin::Result r = zephin::read(boastful.reader());
    expect_same_as_sound(r, bytes);
    EXPECT_TRUE(r.image.has_resume_block);
    EXPECT_TRUE(r.image.has_name_block);
    EXPECT_TRUE(r.image.has_ranges_block);
    EXPECT_STREQ(r.names.formula_name.data(), "Spiral");
    EXPECT_EQ(r.settings.maxiter, 1234);
}

// Block 1 with 360 data bytes: its first 350 are the record, the other 10
// are read and dropped without being stored anywhere.
TEST(ReaderSeam, BlockOneLongerThanTheRecord) {
    Record r(8);
    r.set(field::maxiter, std::int16_t{4321});
    const Bytes block2 = fixture::filler_block(2, 30);
    auto block1 = [](const Record& rec) {
        Bytes data(rec.bytes.begin(), rec.bytes.end());
        data.resize(360, 0);  // zeros, as a stray store of them would wipe what follows
        return fixture::fractint_block(1, data);
    };
    r.set(field::extension_length, static_cast<std::int32_t>(block2.size() + block1(r).size()));
    const Bytes bytes = fixture::concat(
        {fixture::gif_header({}), fixture::image_data(200), block2, block1(r), Bytes{';'}});
    const zephin::Result result = zephin::read_bytes(bytes.data(), bytes.size());
    ASSERT_EQ(result.status, zephin::Status::ok);
    EXPECT_TRUE(result.record.found);
    // 360 data bytes, the size byte after the first 255, the terminator
    // and the trailer.
    EXPECT_EQ(result.record.offset, -363);
    EXPECT_EQ(result.settings.maxiter, 4321);
    EXPECT_TRUE(result.image.has_resume_block);
    EXPECT_EQ(result.record.bytes, r.bytes);
}

// The reader of memory copies what memory holds and nothing after it.
TEST(ReaderSeam, MemoryReaderStopsAtTheEndOfMemory) {
    Bytes backing(200, 0xEE);  // 100 bytes of memory, then bytes that are not its own
    for (std::size_t i = 0; i < 100; ++i) backing[i] = static_cast<std::uint8_t>(i);
    const zephin::io::Memory memory{backing.data(), 100};
    const zephin::Reader reader = zephin::io::memory_reader(memory);
    EXPECT_EQ(reader.size, 100);
    struct Case {
        std::int64_t offset;
        std::size_t count;
        std::int64_t expected;
    };
    for (const Case c : {Case{0, 100, 100}, Case{90, 50, 10}, Case{99, 2, 1}, Case{100, 10, 0},
                         Case{150, 10, 0}, Case{-1, 10, 0}}) {
        Bytes dst(64, 0x55);
        int error = 0;
        const std::int64_t n = reader.read_at(reader.context, dst.data(),
                                              std::min(c.count, dst.size()), c.offset, &error);
        const std::int64_t expected = std::min<std::int64_t>(c.expected, 64);
        EXPECT_EQ(n, expected) << "at " << c.offset;
        EXPECT_EQ(error, 0);
        for (std::int64_t i = 0; i < expected; ++i)
            EXPECT_EQ(dst[static_cast<std::size_t>(i)], c.offset + i) << "at " << c.offset;
        for (std::size_t i = static_cast<std::size_t>(expected); i < dst.size(); ++i)
            ASSERT_EQ(dst[i], 0x55) << "byte " << i << " written, at " << c.offset;
    }
}

// A read that fails leaves nothing behind in the window: neither the part
// it read before failing nor what an earlier read put there is taken for
// data afterwards.
TEST(ReaderSeam, FailedReadLeavesNoWindowBehind) {
    Bytes bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
    Scripted reader{
        [&](std::uint8_t* dst, std::size_t count, std::int64_t offset, int* error) -> std::int64_t {
            // Reads at 2000 and after give 500 bytes, then fail.
            if (offset >= 2500) {
                *error = EIO;
                return -1;
            }
            if (offset >= 2000) count = std::min<std::size_t>(count, 500);
            return sound_read(bytes, dst, count, offset);
        },
        static_cast<std::int64_t>(bytes.size())};
    zephin::io::File file(reader.reader());
    std::array<std::uint8_t, 4> got{};
    ASSERT_EQ(file.read(got), 4u);  // the first window, from the start
    EXPECT_EQ(got[3], 3);
    ASSERT_TRUE(file.seek_end(-3000));  // 2000: 500 bytes, then the failure
    EXPECT_EQ(file.read(got), 0u);
    EXPECT_TRUE(file.failed());
    EXPECT_EQ(file.error(), EIO);
    EXPECT_EQ(file.read_byte(), -1);  // the partial window's first byte
    ASSERT_TRUE(file.seek_end(-4999));
    EXPECT_EQ(file.read_byte(), -1);  // a byte of the first window
    EXPECT_EQ(file.read(got), 0u);
}

}  // namespace

namespace {

// Whether a copy is cut short costs the same few reads whatever its size:
// a Targa image is judged by its header and the last byte its pixels need,
// a GIF by its tail.
TEST(ReaderSeam, TellingACutCopyReadsOnlyTheHeadAndTheTail) {
    const auto reads_of = [](const Bytes& bytes, bool& truncated) {
        std::int64_t read = 0;
        Scripted reader{[&](std::uint8_t* dst, std::size_t count, std::int64_t offset, int*) {
                            const std::int64_t n = sound_read(bytes, dst, count, offset);
                            read += n > 0 ? n : 0;
                            return n;
                        },
                        static_cast<std::int64_t>(bytes.size())};
        const zephin::Result r = zephin::read(reader.reader());
        EXPECT_EQ(r.status, zephin::Status::ok);
        truncated = r.image.truncated;
        return std::pair{reader.calls, read};
    };
    // A Targa image of 1000 x 1000 pixels of 3 bytes, whole and cut in half,
    // against one of 10 x 10.
    Record r(8);
    r.set(field::xdots, std::int16_t{1000}).set(field::ydots, std::int16_t{1000});
    const Bytes big =
        fixture::concat({fixture::targa_header(1000, 1000, 24),
                         Bytes(r.bytes.begin(), r.bytes.end()), Bytes(3000000 - 350, 0x22)});
    const Bytes half(big.begin(), big.begin() + 1500000);
    Record s(8);
    s.set(field::xdots, std::int16_t{10}).set(field::ydots, std::int16_t{10});
    const Bytes small =
        fixture::concat({fixture::targa_header(10, 10, 24), Bytes(s.bytes.begin(), s.bytes.end())});
    bool cut = false;
    const auto small_cost = reads_of(small, cut);
    EXPECT_FALSE(cut);
    const auto big_cost = reads_of(big, cut);
    EXPECT_FALSE(cut);
    // One read of the window at the start, and one of the last 1 KiB the
    // pixels need unless the first held it, whatever the size; a copy
    // shorter than its pixels need is told by its size.
    EXPECT_EQ(small_cost.first, 1);
    EXPECT_EQ(big_cost, (std::pair{2, std::int64_t{2048}}));
    EXPECT_EQ(reads_of(half, cut), (std::pair{1, std::int64_t{1024}}));
    EXPECT_TRUE(cut);
    // The half, under a reader that still gives the whole one's size (a
    // file cut after it was opened), is cut short all the same.
    Scripted shrunk{[&](std::uint8_t* dst, std::size_t count, std::int64_t offset, int*) {
                        return sound_read(half, dst, count, offset);
                    },
                    static_cast<std::int64_t>(big.size())};
    const zephin::Result read_shrunk = zephin::read(shrunk.reader());
    EXPECT_EQ(read_shrunk.status, zephin::Status::ok);
    EXPECT_TRUE(read_shrunk.record.found);
    EXPECT_TRUE(read_shrunk.image.truncated);
    // A GIF of 3 MB of image data: its tail alone, a few KiB.
    const Bytes gif = fixture::fractint_gif(Record(8), {1}, "", {640, 480, 0x00, 0}, 3000000);
    const auto gif_cost = reads_of(gif, cut);
    EXPECT_FALSE(cut);
    EXPECT_LE(gif_cost.first, 4);
    EXPECT_LE(gif_cost.second, 8192);
}

}  // namespace

namespace {

// A read near the end of the data fills the window with its last 1 KiB
// (the window moves back from where the read was asked), so that the
// record's place, the window search for it, the trailer and the blocks
// before the record are one read: plasma.gif (no record) and mandel.gif
// (a record and its blocks) cost their header's read and that one.
TEST(ReaderSeam, OneReadServesTheTail) {
    for (const auto& [name, most] : {std::pair{"plasma.gif", 2}, std::pair{"mandel.gif", 2}}) {
        SCOPED_TRACE(name);
        const Bytes bytes = read_sample(name);
        Scripted reader{[&](std::uint8_t* dst, std::size_t count, std::int64_t offset, int*) {
                            return sound_read(bytes, dst, count, offset);
                        },
                        static_cast<std::int64_t>(bytes.size())};
        const zephin::Result r = zephin::read(reader.reader());
        EXPECT_EQ(r.status, zephin::Status::ok);
        EXPECT_EQ(reader.calls, most);
    }
}

}  // namespace
