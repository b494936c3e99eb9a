// Read errors: a read that fails is never taken for the end of the file. A
// damaged medium is stood in for by a reader whose reads fail at a chosen
// byte, wherever the probe meets it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/driver.hpp"
#include "driver_run.hpp"
#include "fault_reader.hpp"
#include "fixture.hpp"
#include "io/file.hpp"
#include "probe/fractal_info.hpp"
#include "zephin/zephin.hpp"

namespace {

using fixture::Bytes;
using fixture::Record;
using fixture::TempDir;

// A FRACTINT GIF whose resume block is far longer than the read-ahead
// window, so that the walk back to the first block reads on its own: the
// header, the record at the end and the chain are three separate reads.
Bytes gif_with_long_resume_block() {
    const Bytes block2 = fixture::filler_block(2, 3000);
    const Bytes block3 = fixture::name_block("Spiral");
    Record r(8);
    const Bytes block1 = fixture::info_block(r);
    r.set(zephin::probe::field::extension_length,
          static_cast<std::int32_t>(block2.size() + block3.size() + block1.size()));
    return fixture::concat({fixture::gif_header({}), fixture::image_data(4000), block2, block3,
                            fixture::info_block(r), Bytes{';'}});
}
constexpr std::int64_t long_gif_block2_at = 13 + 4000;

Bytes small_gif() {
    return fixture::fractint_gif(Record(8), {2, 3, 1}, "Spiral");
}
Bytes small_targa() {
    Record r(8);
    r.set(zephin::probe::field::xdots, std::int16_t{640})
        .set(zephin::probe::field::ydots, std::int16_t{480});
    return fixture::targa(640, 480, r);
}

struct FaultCase {
    const char* name;
    Bytes (*make)();
    // Where the bad stretch begins: from the start, or (when negative)
    // counted back from the end of the file.
    std::int64_t at;
    bool probe_fails;
};

const FaultCase fault_cases[] = {
    {"gif_header", small_gif, 0, true},
    {"gif_record_at_the_end", gif_with_long_resume_block, -353, true},
    {"gif_chain_walk", gif_with_long_resume_block, long_gif_block2_at + 5, true},
    {"targa_record", small_targa, 18 + 100, true},
    // Image data that nothing reads: the file reports as a sound one does.
    {"gif_unread_image_data", gif_with_long_resume_block, 2000, false},
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadFault : public ::testing::TestWithParam<FaultCase> {};

// Reads `bytes` through a reader that misbehaves at byte `at`.
zephin::Result read_with_fault(const Bytes& bytes, std::int64_t at, fixture::FaultReader::Kind kind,
                               int error = EIO) {
    const zephin::io::Memory memory{bytes.data(), bytes.size()};
    fixture::FaultReader faulty{zephin::io::memory_reader(memory), at, kind, error};
    return zephin::read(faulty.reader());
}

TEST_P(ReadFault, FailsTheReadWhereverItIsMet) {
    const FaultCase& c = GetParam();
    const Bytes bytes = c.make();
    // The same file reads cleanly without the fault.
    const zephin::Result sound = zephin::read_bytes(bytes.data(), bytes.size());
    ASSERT_EQ(sound.status, zephin::Status::ok);

    const std::int64_t at = c.at >= 0 ? c.at : static_cast<std::int64_t>(bytes.size()) + c.at;
    for (const int error : {EIO, ENXIO, ESTALE}) {
        const zephin::Result r =
            read_with_fault(bytes, at, fixture::FaultReader::Kind::fails, error);
        if (c.probe_fails) {
            EXPECT_EQ(r.status, zephin::Status::read_error);
            EXPECT_EQ(r.error, error);
        } else {
            EXPECT_EQ(r.status, zephin::Status::ok);
            EXPECT_EQ(r.image.has_resume_block, sound.image.has_resume_block);
            EXPECT_EQ(r.record.offset, sound.record.offset);
        }
    }
    // Interrupted once, the read is taken up again and finds what a sound
    // read finds.
    const zephin::Result again =
        read_with_fault(bytes, at, fixture::FaultReader::Kind::interrupted_once);
    EXPECT_EQ(again.status, zephin::Status::ok);
    EXPECT_EQ(again.record.offset, sound.record.offset);
    EXPECT_EQ(again.settings.type, sound.settings.type);
    EXPECT_STREQ(again.names.formula_name.data(), sound.names.formula_name.data());
}

INSTANTIATE_TEST_SUITE_P(Places, ReadFault, ::testing::ValuesIn(fault_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ReadFault, TheLongGifWalksItsWholeChainWhenSound) {
    const Bytes bytes = gif_with_long_resume_block();
    const zephin::Result r = zephin::read_bytes(bytes.data(), bytes.size());
    ASSERT_EQ(r.status, zephin::Status::ok);
    EXPECT_TRUE(r.image.has_resume_block);
    EXPECT_TRUE(r.image.has_name_block);
    EXPECT_STREQ(r.names.formula_name.data(), "Spiral");
}

// A reader that is interrupted at every call gives up instead of hanging.
TEST(ReadFault, EndlessInterruptsFail) {
    const Bytes bytes = small_gif();
    const zephin::io::Memory memory{bytes.data(), bytes.size()};
    fixture::FaultReader faulty{zephin::io::memory_reader(memory), 0,
                                fixture::FaultReader::Kind::fails, EINTR};
    const zephin::Result r = zephin::read(faulty.reader());
    EXPECT_EQ(r.status, zephin::Status::read_error);
    EXPECT_EQ(r.error, EINTR);
    EXPECT_LT(faulty.reads, 100);
}

// Data that ends before its size said (a file that shrank after it was
// opened) is read to its new end: not an error, but a copy cut short.
TEST(ReadFault, DataThatEndsEarlyIsReadToItsEnd) {
    const Bytes bytes = gif_with_long_resume_block();
    const zephin::Result cut = read_with_fault(bytes, 5000, fixture::FaultReader::Kind::ends_early);
    EXPECT_EQ(cut.status, zephin::Status::ok);
    EXPECT_FALSE(cut.record.found);   // the record lay beyond the new end
    EXPECT_EQ(cut.settings.type, 7);  // so the default PLASMA record stands
    EXPECT_TRUE(cut.image.truncated);

    const Bytes tga = small_targa();
    // A Targa file cut inside its record: what its header says, no record.
    const zephin::Result targa = read_with_fault(tga, 100, fixture::FaultReader::Kind::ends_early);
    EXPECT_EQ(targa.status, zephin::Status::ok);
    EXPECT_FALSE(targa.record.found);
    EXPECT_EQ(targa.image.container, zephin::Container::targa);
}

TEST(LoadFailure, SaysWhyAFileCouldNotBeLoaded) {
    TempDir dir;
    const std::string good = dir.write("good.gif", small_gif());
    const std::string junk = dir.write("junk.gif", Bytes(400, 'x'));

    zephin::Result r = zephin::read_file((dir.path() + "/none.gif").c_str());
    EXPECT_EQ(r.status, zephin::Status::not_found);
    EXPECT_EQ(r.error, ENOENT);

    EXPECT_EQ(zephin::read_file(junk.c_str()).status, zephin::Status::not_decodable);
    EXPECT_EQ(zephin::read_file(dir.path().c_str()).status, zephin::Status::not_decodable);
    EXPECT_EQ(zephin::read_file(good.c_str()).status, zephin::Status::ok);

    // The file's own reader, failing at its first byte.
    zephin::io::FileHandle file;
    ASSERT_EQ(file.open(good.c_str()), zephin::io::OpenResult::ok);
    fixture::FaultReader faulty{file.reader(), 0};
    r = zephin::read(faulty.reader());
    EXPECT_EQ(r.status, zephin::Status::read_error);
    EXPECT_EQ(r.error, EIO);
}

// The driver reads each file through this: the file's own reader with a
// bad byte at fault_at.
std::int64_t fault_at = 0;
zephin::Result read_file_with_fault(const char* name) {
    zephin::io::FileHandle file;
    if (file.open(name) != zephin::io::OpenResult::ok) return zephin::read_file(name);
    fixture::FaultReader faulty{file.reader(), fault_at};
    return zephin::read(faulty.reader());
}

// Runs the driver, each file read with the bad byte in place, feeding
// `input` on standard input.
driver_run::DriverRun run_driver_with_fault(const std::vector<std::string>& args, std::int64_t at,
                                            const std::string& input = "") {
    fault_at = at;
    driver::Io io;
    io.read_file = read_file_with_fault;
    return driver_run::run_driver(args, input, ".", io);
}

TEST(ReadFault, EndsARunWithTheDecodeMessageAndTheReason) {
    TempDir dir;
    const std::string bad = dir.write("bad.gif", small_gif());
    const driver_run::DriverRun r = run_driver_with_fault({bad, "\\N"}, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Sorry, " + bad + " Isn't A File I Can Decode.\n\n");
    EXPECT_EQ(r.err, "zephin: " + bad + ": Input/output error\n");

    // A line feed or an escape in the name stays out of the reason's line.
    const std::string odd = dir.write("bad\n\x1b[2J.gif", small_gif());
    const driver_run::DriverRun o = run_driver_with_fault({odd, "\\N"}, 0);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "zephin: " + dir.path() + "/bad\\n\\x1b[2J.gif: Input/output error\n");
}

TEST(ReadFault, PromptModeGoesOnWithTheNextFile) {
    TempDir dir;
    // Only the first file is long enough to reach the bad stretch.
    const std::string bad = dir.write("bad.gif", gif_with_long_resume_block());
    const std::string good = dir.write("good.gif", small_gif());
    const driver_run::DriverRun r =
        run_driver_with_fault({bad, "\\M", "\\N"}, long_gif_block2_at + 5, good + "\n\n");
    EXPECT_EQ(r.status, 0);
    const std::string prompt =
        "\nEnter Name Of Next File To Process Followed By 'CR'\nor Just Hit 'CR' to Exit\n\n-> ";
    const std::string failed = "Sorry, " + bad + " Isn't A File I Can Decode.\n\n" + prompt;
    EXPECT_EQ(r.out.substr(0, failed.size()), failed);
    EXPECT_NE(r.out.find("FormName              Spiral           |    Videomodecx"),
              std::string::npos);
    const std::string end = prompt + "\nThank You For Using ZEPHIN\n";
    ASSERT_GE(r.out.size(), end.size());
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
    EXPECT_EQ(r.err, "zephin: " + bad + ": Input/output error\n");
}

}  // namespace
