// Read errors: a read that fails is never taken for the end of the file. A
// damaged medium is stood in for by a bad stretch of bytes whose reads fail
// with EIO, wherever the probe meets it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/driver.hpp"
#include "fixture.hpp"
#include "runner.hpp"
#include "image/probe.hpp"
#include "platform/file.hpp"
#include "settings/loader.hpp"

namespace {

using fixture::Bytes;
using fixture::Record;
using fixture::TempDir;

// Ends the injected fault however a test ends.
struct BadStretch {
    BadStretch(std::int64_t offset, std::int64_t length) {
        platform::inject_read_fault(offset, length, EIO);
    }
    ~BadStretch() { platform::inject_read_fault(0, 0, 0); }
    BadStretch(const BadStretch&) = delete;
    BadStretch& operator=(const BadStretch&) = delete;
};

// A FRACTINT GIF whose resume block is far longer than the read-ahead
// window, so that the walk back to the first block reads on its own: the
// header, the record at the end and the chain are three separate reads.
Bytes gif_with_long_resume_block() {
    const Bytes block2 = fixture::filler_block(2, 3000);
    const Bytes block3 = fixture::name_block("Spiral");
    Record r(8);
    const Bytes block1 = fixture::info_block(r);
    r.set(image::field::extension_length,
          static_cast<std::int32_t>(block2.size() + block3.size() + block1.size()));
    return fixture::concat({fixture::gif_header({}), fixture::image_data(4000), block2, block3,
                            fixture::info_block(r), Bytes{';'}});
}
constexpr std::int64_t long_gif_block2_at = 13 + 4000;

Bytes small_gif() { return fixture::fractint_gif(Record(8), {2, 3, 1}, "Spiral"); }
Bytes small_targa() {
    Record r(8);
    r.set(image::field::xdots, std::int16_t{640}).set(image::field::ydots, std::int16_t{480});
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

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class ReadFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ReadFault, FailsTheProbeWhereverItIsMet) {
    const FaultCase& c = GetParam();
    TempDir dir;
    const Bytes bytes = c.make();
    const std::string path = dir.write("image.gif", bytes);

    // The same file reads cleanly without the fault.
    ASSERT_EQ(image::probe_image(path.c_str(), image::record_buffer, image::facts), 0);
    const image::ImageFacts sound = image::facts;

    const std::int64_t at = c.at >= 0 ? c.at : static_cast<std::int64_t>(bytes.size()) + c.at;
    BadStretch bad(at, 1);
    const int result = image::probe_image(path.c_str(), image::record_buffer, image::facts);
    if (c.probe_fails) {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(image::facts.failure, image::ProbeFailure::read_error);
        EXPECT_EQ(image::facts.error, EIO);
    } else {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(image::facts.failure, image::ProbeFailure::none);
        EXPECT_EQ(image::facts.has_resume_block, sound.has_resume_block);
        EXPECT_EQ(image::facts.record_offset, sound.record_offset);
    }
}

INSTANTIATE_TEST_SUITE_P(Places, ReadFault, ::testing::ValuesIn(fault_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ReadFault, TheLongGifWalksItsWholeChainWhenSound) {
    TempDir dir;
    const std::string path = dir.write("image.gif", gif_with_long_resume_block());
    ASSERT_EQ(image::probe_image(path.c_str(), image::record_buffer, image::facts), 0);
    EXPECT_EQ(image::facts.has_resume_block, 1);
    EXPECT_EQ(image::facts.has_name_block, 1);
    EXPECT_STREQ(image::facts.names.formula_name.data(), "Spiral");
}

TEST(LoadFailure, SaysWhyAFileCouldNotBeLoaded) {
    TempDir dir;
    const std::string good = dir.write("good.gif", small_gif());
    const std::string junk = dir.write("junk.gif", Bytes(400, 'x'));

    settings::LoadResult r = settings::read_settings((dir.path() + "/none.gif").c_str());
    EXPECT_EQ(r.status, settings::LoadStatus::not_found);
    EXPECT_EQ(r.error, ENOENT);

    r = settings::read_settings(junk.c_str());
    EXPECT_EQ(r.status, settings::LoadStatus::not_decodable);

    r = settings::read_settings(dir.path().c_str());
    EXPECT_EQ(r.status, settings::LoadStatus::not_decodable);

    {
        BadStretch bad(0, 1);
        r = settings::read_settings(good.c_str());
        EXPECT_EQ(r.status, settings::LoadStatus::read_error);
        EXPECT_EQ(r.error, EIO);
    }
    r = settings::read_settings(good.c_str());
    EXPECT_EQ(r.status, settings::LoadStatus::ok);
}

// Runs the driver itself in a child process with the bad stretch in place
// (a fault injected here cannot reach an exec'd program), feeding `input`
// on standard input.
fixture::RunResult run_driver_with_fault(std::vector<std::string> args, std::int64_t at,
                                         const std::string& input = "") {
    fixture::RunOptions options;
    options.input = input;
    return fixture::run_function(
        [&] {
            platform::inject_read_fault(at, 1, EIO);
            args.insert(args.begin(), "zephin");
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            driver::run_driver(static_cast<int>(args.size()), argv.data());
            return 2;  // run_driver ends the process itself
        },
        options);
}

TEST(ReadFault, EndsARunWithTheDecodeMessageAndTheReason) {
    TempDir dir;
    const std::string bad = dir.write("bad.gif", small_gif());
    const fixture::RunResult r = run_driver_with_fault({bad, "\\N"}, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Sorry, " + bad + " Isn't A File I Can Decode.\n\n");
    EXPECT_EQ(r.err, "zephin: " + bad + ": Input/output error\n");
}

TEST(ReadFault, PromptModeGoesOnWithTheNextFile) {
    TempDir dir;
    // Only the first file is long enough to reach the bad stretch.
    const std::string bad = dir.write("bad.gif", gif_with_long_resume_block());
    const std::string good = dir.write("good.gif", small_gif());
    const fixture::RunResult r = run_driver_with_fault({bad, "\\M", "\\N"}, long_gif_block2_at + 5, good + "\n\n");
    EXPECT_EQ(r.status, 0);
    const std::string prompt =
        "\nEnter Name Of Next File To Process Followed By 'CR'\nor Just Hit 'CR' to Exit\n\n-> ";
    const std::string failed = "Sorry, " + bad + " Isn't A File I Can Decode.\n\n" + prompt;
    EXPECT_EQ(r.out.substr(0, failed.size()), failed);
    EXPECT_NE(r.out.find("FormName              Spiral           |    Videomodecx"), std::string::npos);
    const std::string end = prompt + "\nThank You For Using ZEPHIN\n";
    ASSERT_GE(r.out.size(), end.size());
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
    EXPECT_EQ(r.err, "zephin: " + bad + ": Input/output error\n");
}

}  // namespace
