// Standard output that cannot be written: a report that was not written is
// no success. The run ends with status 1 and says so once on standard
// error, on the report path, in prompt mode and on the usage path alike. A
// reader that goes away early (`| head -c 10`) ends the run quietly through
// SIGPIPE, as for any filter.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace {

using fixture::Bytes;
using fixture::TempDir;

struct OutputRun {
    int status = -1;  // exit status, or 128 + signal number
    std::string err;
    std::string out_head;  // what was read from a pipe on standard output
};

enum class Out { file, closed, pipe_gone, pipe_read_10 };

// Runs the program with standard output on `out_path` (Out::file), closed,
// or on a pipe whose reader goes away before the first byte or after 10
// bytes. Standard input is `input`; standard error is captured. The child
// starts with SIGPIPE ignored, as some parents leave it.
OutputRun run_with_output(const std::vector<std::string>& args, Out how, const std::string& out_path = "",
                    const std::string& input = "") {
    int in_pipe[2], err_pipe[2], out_pipe[2] = {-1, -1};
    if (::pipe(in_pipe) != 0 || ::pipe(err_pipe) != 0) return {};
    if ((how == Out::pipe_gone || how == Out::pipe_read_10) && ::pipe(out_pipe) != 0) return {};
    fixture::ProgramArgv argv(args);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::signal(SIGPIPE, SIG_IGN);
        ::dup2(in_pipe[0], 0);
        ::dup2(err_pipe[1], 2);
        if (how == Out::file) {
            const int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) ::_exit(125);
            ::dup2(fd, 1);
            ::close(fd);
        } else if (how == Out::closed) {
            ::close(1);
        } else {
            ::dup2(out_pipe[1], 1);
        }
        for (int fd : {in_pipe[0], in_pipe[1], err_pipe[0], err_pipe[1], out_pipe[0], out_pipe[1]})
            if (fd > 2) ::close(fd);
        ::execv(argv.data()[0], argv.data());
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(err_pipe[1]);
    OutputRun run;
    if (out_pipe[1] >= 0) ::close(out_pipe[1]);
    if (how == Out::pipe_gone) ::close(out_pipe[0]);
    // The input is small: it fits the pipe whole.
    if (!input.empty() && ::write(in_pipe[1], input.data(), input.size()) < 0) return {};
    ::close(in_pipe[1]);
    if (how == Out::pipe_read_10) {
        char buf[10];
        std::size_t got = 0;
        pollfd p{out_pipe[0], POLLIN, 0};
        while (got < sizeof buf && ::poll(&p, 1, 30000) > 0) {
            const ssize_t n = ::read(out_pipe[0], buf + got, sizeof buf - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        run.out_head.assign(buf, got);
        ::close(out_pipe[0]);
    }
    pollfd p{err_pipe[0], POLLIN, 0};
    char buf[4096];
    bool hung = true;
    while (::poll(&p, 1, 30000) > 0) {
        const ssize_t n = ::read(err_pipe[0], buf, sizeof buf);
        if (n <= 0) {
            hung = false;
            break;
        }
        run.err.append(buf, static_cast<std::size_t>(n));
    }
    ::close(err_pipe[0]);
    if (hung) ::kill(pid, SIGKILL);  // fails the test through its status
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return run;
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
        const OutputRun r = run_with_output(c.args, Out::file, "/dev/full", c.input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, full_disk);
    }
}

TEST(Output, ClosedStandardOutputFails) {
    TempDir d;
    const OutputRun r = run_with_output({gif(d), "\\N"}, Out::closed);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zephin: could not write standard output: Bad file descriptor\n");
}

TEST(Output, WrittenReportSucceedsSilently) {
    TempDir d;
    const std::string out = d.path() + "/report.txt";
    const OutputRun r = run_with_output({gif(d), "\\N"}, Out::file, out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::ifstream f(out, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind("\n                               ZEPHIN   Ver 1.1\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 28), "\nThank You For Using ZEPHIN\n");
}

TEST(Output, ReaderGoneBeforeTheFirstByteIsQuiet) {
    TempDir d;
    const OutputRun r = run_with_output({gif(d), "\\N"}, Out::pipe_gone);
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
    const OutputRun r = run_with_output({name, "\\N", "\\M"}, Out::pipe_read_10, "", input);
    EXPECT_EQ(r.out_head, "\n         ");  // the title line's first 10 bytes
    EXPECT_EQ(r.status, 128 + SIGPIPE);
    EXPECT_EQ(r.err, "");
}

}  // namespace
