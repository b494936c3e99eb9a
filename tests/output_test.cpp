// Standard output that cannot be written: a report that was not written is
// no success. The run ends with status 1 and says so once on standard
// error, in one write, on the report path, in prompt mode and on the usage
// path alike, and also when the output failed only for a while. A reader
// that goes away early (`| head -c 10`) ends the run quietly through
// SIGPIPE, as for any filter. Where both outputs go to one file, a message
// comes before its reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
// Standard error is taken write by write.
fixture::RunResult run_with_output(const std::vector<std::string>& args, fixture::Output out,
                                   const std::string& input = "", const std::string& out_file = "",
                                   std::size_t out_limit = std::string::npos) {
    fixture::RunOptions o;
    o.out = out;
    o.out_file = out_file;
    o.out_limit = out_limit;
    o.input = input;
    o.ignored_signals = {SIGPIPE};
    o.err_writes = true;
    return fixture::run_program(args, o);
}

std::string gif(const TempDir& d) {
    return d.write("out.gif", fixture::fractint_gif(fixture::Record(8), {2, 3, 1}, "Name"));
}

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
        const fixture::RunResult r =
            run_with_output(c.args, fixture::Output::file, c.input, "/dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err_writes, std::vector<std::string>{full_disk}) << "one line, one write";
    }
}

// Output that fails for a while (a non-blocking pipe, full while its reader
// waits) and then takes writes again was still not written whole.
TEST(Output, OutputThatFailsForAWhileFails) {
    TempDir d;
    const std::string name = gif(d);
    // Forty reports of about 4.5 KB: far more than the output buffer and
    // the pipe hold together. They are asked for in one piece, so that the
    // program waits for the next name only once all of them are written.
    std::string first;
    for (int i = 0; i < 40; ++i) first += name + "\n";
    fixture::RunOptions o;
    o.input_from_watch = true;
    o.out_nonblocking = true;
    o.watch = fixture::fill_then_drain(first, name + "\n\n");
    const fixture::RunResult r = fixture::run_program({name, "\\N", "\\M"}, o);
    ASSERT_EQ(r.setup_error, "");
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zephin: could not write standard output: write error\n");
    // What was written after the pipe drained is there, to the farewell.
    const std::string bye = "\nThank You For Using ZEPHIN\n";
    ASSERT_GE(r.out.size(), bye.size());
    EXPECT_EQ(r.out.substr(r.out.size() - bye.size()), bye);
}

// Where standard output and error go to one file (`> out 2>&1`), the
// message on standard output comes before the reason on standard error.
TEST(Output, MessageComesBeforeItsReason) {
    TempDir d;
    const std::string good = gif(d);
    const std::string locked = d.write("locked.gif", fixture::fractint_gif(fixture::Record(8)));
    ::chmod(locked.c_str(), 0);
    ::chmod(d.path().c_str(), 0755);  // the other user may look in
    const std::string reason = "zephin: " + locked + ": Permission denied\n";
    const std::string decode = "Sorry, " + locked + " Isn't A File I Can Decode.\n\n";
    const std::string prompt =
        "\nEnter Name Of Next File To Process Followed By 'CR'\nor Just Hit 'CR' to Exit\n\n-> ";
    const struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string tail;  // how the file ends
    } cases[] = {
        {"the one file", {locked, "\\N"}, "", 1, decode + reason},
        {"typed at the prompt",
         {good, "\\N", "\\M"},
         locked + "\n\n",
         0,
         prompt + decode + reason + prompt + "\nThank You For Using ZEPHIN\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = d.path() + "/out.txt";
        fixture::RunOptions o;
        o.out = fixture::Output::file;
        o.out_file = out;
        o.err_to_out = true;
        o.input = c.input;
        if (::geteuid() == 0) o.user = 65534;  // nobody: root reads any file
        const fixture::RunResult r = fixture::run_program(c.args, o);
        if (o.user >= 0 && !r.setup_error.empty())
            GTEST_SKIP() << "cannot run as the user nobody: " << r.setup_error;
        ASSERT_EQ(r.setup_error, "");
        EXPECT_EQ(r.status, c.status);
        std::ifstream f(out, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(f)),
                               std::istreambuf_iterator<char>());
        ASSERT_GE(text.size(), c.tail.size()) << text;
        EXPECT_EQ(text.substr(text.size() - c.tail.size()), c.tail);
    }
}

// A report into a pipe goes out in one write, the farewell line with it.
TEST(Output, ReportIntoAPipeIsOneWrite) {
    TempDir d;
    fixture::RunOptions o;
    o.out_writes = true;
    const fixture::RunResult r = fixture::run_program({gif(d), "\\N"}, o);
    ASSERT_EQ(r.setup_error, "");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.out_writes.size(), 1u);
    EXPECT_EQ(r.out_writes[0].rfind("\n                               ZEPHIN   Ver 1.1\n", 0), 0u);
    EXPECT_EQ(r.out_writes[0].substr(r.out_writes[0].size() - 28),
              "\nThank You For Using ZEPHIN\n");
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
