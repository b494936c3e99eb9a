// Runs the built program, or a function standing for it, in a child
// process set up the way a test asks: standard input from bytes, from the
// test as the run goes on, or from a terminal; standard output on a pipe
// (blocking or not), a file, closed, or a terminal; standard error captured
// whole or write by write, or sent where standard output goes; a
// pseudo-terminal as the controlling terminal, or none at all; another
// user, a limit on open files, signals ignored. A run that does not end in
// time is killed and says so.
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

enum class Input { bytes, terminal, closed };
enum class Output { pipe, file, closed, terminal };

class Session;

struct RunOptions {
    std::string program;  // the program run_program starts; empty: zephin
    std::string cwd = ".";
    Input in = Input::bytes;
    std::string input;  // standard input, a pipe, when `in` is bytes
    // With bytes: standard input stays open after `input`, for what the
    // watch function gives, until it ends the input.
    bool input_from_watch = false;
    Output out = Output::pipe;
    std::string out_file;  // opened (created, emptied) for Output::file
    // On Output::pipe, the reader goes away after this many bytes (0: before
    // the first); the bytes read are the run's `out`.
    std::size_t out_limit = std::string::npos;
    // On Output::pipe: the program's end of the pipe is non-blocking, so a
    // write to a full pipe fails (EAGAIN) instead of waiting.
    bool out_nonblocking = false;
    // On Output::pipe: standard output is a SOCK_SEQPACKET socket, whose
    // reads return one write each: the run's `out_writes` holds every write
    // apart.
    bool out_writes = false;
    // Standard error goes where standard output goes (`2>&1`); the run's
    // `err` stays empty.
    bool err_to_out = false;
    // Standard error is a SOCK_SEQPACKET socket, whose reads return one
    // write each: the run's `err_writes` holds every write apart.
    bool err_writes = false;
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
    std::string out;                      // standard output, when it is a pipe
    std::vector<std::string> out_writes;  // ... write by write, with `out_writes`
    std::string err;                      // standard error
    std::vector<std::string> err_writes;  // ... write by write, with `err_writes`
    std::string terminal;                 // what the program wrote to the terminal
    tcflag_t lflag_before = 0;            // the terminal's local modes before the run
    tcflag_t lflag_after = 0;             // ... and after it
};

class Run;

// The running program, as a `watch` function sees it.
class Session {
  public:
    const std::string& out() const;
    const std::string& terminal() const;
    // The terminal's local modes now.
    tcflag_t lflag() const;
    // Types `key` on the terminal; false when it could not be written.
    bool type(char key) const;
    // Sends `signal` to the program.
    void send(int signal) const;
    // Waits until the program is stopped; false when the run's time is up
    // first.
    bool wait_until_stopped() const;
    // The program's state as the system shows it: 'R' running, 'S' waiting
    // (for input, say), 'T' stopped, ...; 0 once it is gone.
    char state() const;
    // How many descriptors the program has open.
    int open_descriptors() const;
    // With `input_from_watch`: more standard input, and its end.
    void give(std::string_view input) const;
    void end_input() const;
    // True when all standard input given so far has been read.
    bool input_taken() const;
    // Standard output's pipe: left unread while held, so that it fills.
    void hold_output(bool held) const;

  private:
    friend class Run;
    Session(Run& run, pid_t program, std::chrono::steady_clock::time_point deadline)
        : run_(run), program_(program), deadline_(deadline) {}
    Run& run_;
    pid_t program_;
    std::chrono::steady_clock::time_point deadline_;
};

// Runs the built program (zephin, or options.program) with `args` (argv[1]
// onwards).
RunResult run_program(const std::vector<std::string>& args, const RunOptions& options = {});
// Runs `body` in the child in place of the program; its result is the
// child's exit status (standard output is flushed first).
RunResult run_function(const std::function<int()>& body, const RunOptions& options = {});

// A watch for a run with `input_from_watch` and `out_nonblocking`, whose
// output fails for a while and then recovers: gives `first` on standard
// input and leaves standard output unread until the program has read all
// of it and waits for more (so when what it wrote meanwhile is more than
// the pipe holds, a write of it has failed); then reads it again, gives
// `rest` and ends the input.
std::function<void(Session&)> fill_then_drain(std::string first, std::string rest);

// The common case: the program with `args` in `cwd`, `input` on standard
// input, no controlling terminal.
RunResult run_zephin(const std::vector<std::string>& args, std::string_view input = "",
                     const std::string& cwd = ".");

}  // namespace fixture

#endif
