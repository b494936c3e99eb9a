// Runs the built program, or a function standing for it, in a child
// process set up the way a test asks: standard input from bytes or from a
// terminal; standard output on a pipe, a file, closed, or a terminal;
// standard error always captured; a pseudo-terminal as the controlling
// terminal, or none at all; another user, a limit on open files, signals
// ignored. A run that does not end in time is killed and says so.
#pragma once

#ifdef _WIN32
#include "runner_win32.hpp"
#else

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fixture {

enum class Input { bytes, terminal };
enum class Output { pipe, file, closed, terminal };

class Session;

struct RunOptions {
    std::string program;  // the program run_program starts; empty: zephin
    std::string cwd = ".";
    Input in = Input::bytes;
    std::string input;  // standard input, a pipe, when `in` is bytes
    Output out = Output::pipe;
    std::string out_file;  // opened (created, emptied) for Output::file
    // On Output::pipe, the reader goes away after this many bytes (0: before
    // the first); the bytes read are the run's `out`.
    std::size_t out_limit = std::string::npos;
    // A fresh pseudo-terminal as the child's controlling terminal. A
    // terminal stream implies it; without it the child has no controlling
    // terminal, so a page break reads its key from standard input.
    bool terminal = false;
    // With a terminal: the child acts as a shell and runs the program in a
    // process group of its own in the terminal's foreground, so that Ctrl-Z
    // stops it (a session leader's own group is orphaned, and the terminal's
    // stop signals are not delivered to it).
    bool job_control = false;
    // Runs as this user, and the group of the same number, root giving up
    // root first (-1: as the test's own user).
    int user = -1;
    int max_open_files = 0;            // RLIMIT_NOFILE when above 0
    std::vector<int> ignored_signals;  // set to SIG_IGN before the program starts
    std::chrono::milliseconds timeout{30000};
    // Called every few milliseconds while the program runs.
    std::function<void(Session&)> watch;
};

struct RunResult {
    int status = -1;         // exit status, or 128 + signal number
    bool timed_out = false;  // killed for taking longer than the timeout
    // Why the child could not start the program ("setuid: ...", "execv:
    // ..."); empty when it started. status is then -1.
    std::string setup_error;
    std::string out;       // standard output, when it is a pipe
    std::string err;       // standard error
    std::string terminal;  // what the program wrote to the terminal
    tcflag_t lflag_before = 0;  // the terminal's local modes before the run
    tcflag_t lflag_after = 0;   // ... and after it
};

// The running program, as a `watch` function sees it.
class Session {
public:
    const std::string& out() const { return result_.out; }
    const std::string& terminal() const { return result_.terminal; }
    // The terminal's local modes now.
    tcflag_t lflag() const;
    // Types `key` on the terminal; false when it could not be written.
    bool type(char key) const;
    // Sends `signal` to the program.
    void send(int signal) const;
    // Waits until the program is stopped; false when the run's time is up
    // first.
    bool wait_until_stopped() const;

private:
    friend class Run;
    Session(const RunResult& result, int master, int slave, pid_t program,
            std::chrono::steady_clock::time_point deadline)
        : result_(result), master_(master), slave_(slave), program_(program),
          deadline_(deadline) {}
    const RunResult& result_;
    int master_, slave_;
    pid_t program_;
    std::chrono::steady_clock::time_point deadline_;
};

// Runs the built program (zephin, or options.program) with `args` (argv[1]
// onwards).
RunResult run_program(const std::vector<std::string>& args, const RunOptions& options = {});
// Runs `body` in the child in place of the program; its result is the
// child's exit status (standard output is flushed first).
RunResult run_function(const std::function<int()>& body, const RunOptions& options = {});

// The common case: the program with `args` in `cwd`, `input` on standard
// input, no controlling terminal.
RunResult run_zephin(const std::vector<std::string>& args, std::string_view input = "",
                     const std::string& cwd = ".");

}  // namespace fixture

#endif
