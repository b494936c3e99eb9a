// Standard output that cannot be written: a report that was not written is
// no success. The run ends with status 1 and says so once on standard
// error, on the report path, in prompt mode and on the usage path alike. A
// reader that goes away early (`| head -c 10`) ends the run quietly through
// SIGPIPE, as for any filter.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "runner.hpp"

namespace {

using fixture::Bytes;
using fixture::TempDir;

// Runs the program with standard output as `out` and `input` on standard
// input. The child starts with SIGPIPE ignored, as some parents leave it.
fixture::RunResult run_with_output(const std::vector<std::string>& args, fixture::Output out,
                                   const std::string& input = "", const std::string& out_file = "",
                                   std::size_t out_limit = std::string::npos) {
    fixture::RunOptions o;
    o.out = out;
    o.out_file = out_file;
    o.out_limit = out_limit;
    o.input = input;
    o.ignored_signals = {SIGPIPE};
    return fixture::run_program(args, o);
}

std::string gif(const TempDir& d) { return d.write("out.gif", fixture::fractint_gif(fixture::Record(8), {2, 3, 1}, "Name")); }

const std::string full_disk = "zephin: could not write standard output: No space left on device\n";

TEST(Output, FullDeviceFailsOnceOnEveryPath) {
    TempDir d;
    const std::string name = gif(d);
    const std::string bad = d.write("bad.gif", Bytes(20, 'x'));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
    };
    const std::vector<Case> cases = {
        // The whole report, then the farewell line.
        {"report", {name, "\\N"}, ""},
        // The report with pauses: the prompts go to the full device too;
        // the keys come from standard input.
        {"report with pauses", {name}, "    "},
        // Prompt mode: the report, the file prompt, an empty answer.
        {"prompt mode", {name, "\\N", "\\M"}, "\n"},
        // Prompt mode over two files, the second missing.
        {"prompt mode, second file missing", {name, "\\N", "\\M"}, "missing.gif\n\n"},
        // The usage text.
        {"usage", {}, ""},
        {"usage by \\?", {"\\?"}, ""},
        // A file that cannot be decoded: status 1 either way, still said once.
        {"undecodable file", {bad, "\\N"}, ""},
        // A rejected option.
        {"bad option", {name, "\\X"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fixture::RunResult r = run_with_output(c.args, fixture::Output::file, c.input, "/dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, full_disk);
    }
}

TEST(Output, ClosedStandardOutputFails) {
    TempDir d;
    const fixture::RunResult r = run_with_output({gif(d), "\\N"}, fixture::Output::closed);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zephin: could not write standard output: Bad file descriptor\n");
}

TEST(Output, WrittenReportSucceedsSilently) {
    TempDir d;
    const std::string out = d.path() + "/report.txt";
    const fixture::RunResult r = run_with_output({gif(d), "\\N"}, fixture::Output::file, "", out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::ifstream f(out, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind("\n                               ZEPHIN   Ver 1.1\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 28), "\nThank You For Using ZEPHIN\n");
}

TEST(Output, ReaderGoneBeforeTheFirstByteIsQuiet) {
    TempDir d;
    const fixture::RunResult r = run_with_output({gif(d), "\\N"}, fixture::Output::pipe, "", "", 0);
    EXPECT_EQ(r.status, 128 + SIGPIPE);
    EXPECT_EQ(r.err, "");
}

TEST(Output, ReaderGoneAfterTenBytesIsQuiet) {
    TempDir d;
    const std::string name = gif(d);
    // Forty reports in prompt mode are far more than a pipe holds, so the
    // program is still writing when the reader goes.
    std::string input;
    for (int i = 0; i < 40; ++i) input += name + "\n";
    const fixture::RunResult r =
        run_with_output({name, "\\N", "\\M"}, fixture::Output::pipe, input, "", 10);
    EXPECT_EQ(r.out, "\n         ");  // the title line's first 10 bytes
    EXPECT_EQ(r.status, 128 + SIGPIPE);
    EXPECT_EQ(r.err, "");
}

}  // namespace
