// Runs a Windows program as a process, for the tests: its arguments and
// standard input given, both of its outputs taken whole. (The POSIX runner
// in runner.hpp also sets up terminals, users and signals, which the tests
// that need them do not run here.)
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fixture {

struct ProcessRun {
    int status = -1;  // the exit code; -1 when the program did not end in time
    std::string out;  // standard output, as written (CR LF line ends)
    std::string err;  // standard error, as written
};

// Starts `program` with `args` (UTF-8) in `cwd`; `input` goes in through a
// pipe, which is closed after it. A program that has not ended after 60 s is
// ended and gives -1.
ProcessRun run_process(const std::string& program, const std::vector<std::string>& args,
                       std::string_view input, const std::string& cwd);

// True when the test has a console whose input it can write. Under wine,
// only a program whose standard input is a terminal has one.
bool has_console_input();

// Starts `program` as run_process does, but on the test's console: the
// program's standard input is the console, where `keys` wait typed (each
// pressed and let go; a control character with Ctrl held, "\r" as Enter);
// its outputs are pipes. A program that has not ended after `timeout_ms`
// is ended and gives -1.
ProcessRun run_on_console(const std::string& program, const std::vector<std::string>& args,
                          std::wstring_view keys, const std::string& cwd, unsigned long timeout_ms);

// `text` with each CR LF as LF. `lone_lf` becomes true when a line feed
// without its carriage return was found (it is kept).
std::string lf_line_ends(const std::string& text, bool& lone_lf);

struct RunResult {
    int status = -1;  // exit status
    std::string out;  // standard output, LF line ends
    std::string err;  // standard error, LF line ends
};

// The built program with `args` in `cwd`, `input` on standard input (a
// pipe, so a page break reads its key from it).
RunResult run_zephin(const std::vector<std::string>& args, std::string_view input = "",
                     const std::string& cwd = ".");

}  // namespace fixture
