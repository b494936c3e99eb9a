// The pause between pages. Without a controlling terminal the key comes
// from standard input, and the prompt and its wipe are part of the output.
// In a pseudo-terminal that the test owns, the key is read from the
// terminal without echo and without Enter, and the terminal's mode is back
// afterwards: after a key, after ESC, and when a signal ends the run at the
// pause.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fixture.hpp"

namespace {

using fixture::Bytes;

const std::string prompt = "\nPress 'ESC' To Quit, Any Other Key To Continue\r";
// The prompt, then 71 blanks and a carriage return that wipe it.
const std::string pause_text = prompt + std::string(71, ' ') + "\r";
const std::string bye = "\nThank You For Using ZEPHIN\n";

Bytes plasma_gif() {
    return fixture::concat({fixture::gif_header({}), fixture::image_data(200), Bytes{';'}});
}

// The five pages of the file's report as the program prints it with "\N"
// (the title goes with page 1), cut where pages 2 to 5 begin.
std::array<std::string, 5> pages_of(const std::string& dir, const std::string& file) {
    const fixture::RunResult r = fixture::run_zephin({file, "\\N"}, "", dir);
    std::string text = r.out;
    std::array<std::string, 5> pages;
    if (text.size() < bye.size() || text.substr(text.size() - bye.size()) != bye) {
        ADD_FAILURE() << "no farewell after the report";
        return pages;
    }
    text.resize(text.size() - bye.size());
    const char* starts[] = {
        "                        Continuous Potential\n",
        "                             Parameters\n",
        "Parameter              Value                Parameter              Value\n",
        "                                 3D Parameters\n",
    };
    std::size_t from = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t at = text.find(starts[k], from);
        if (at == std::string::npos) {
            ADD_FAILURE() << "page " << k + 2 << " not found";
            return pages;
        }
        pages[k] = text.substr(from, at - from);
        from = at;
    }
    pages[4] = text.substr(from);
    return pages;
}

// The output of a paused run that stops after page `last` (1 to 5): the
// pages with a pause after each of pages 1 to 4 that was reached.
std::string paused_output(const std::array<std::string, 5>& pages, int last) {
    std::string out;
    for (int k = 0; k < last; ++k) {
        out += pages[static_cast<std::size_t>(k)];
        if (k < 4) out += pause_text;
    }
    return out;
}

class Pause : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("plasma.gif", plasma_gif());
        pages = pages_of(dir.path(), "plasma");
    }
    fixture::TempDir dir;
    std::array<std::string, 5> pages;
};

// ---------------------------------------------------------------------------
// No controlling terminal: the keys come from standard input.

TEST_F(Pause, KeysFromStandardInput) {
    struct Case {
        const char* name;
        std::string input;
        int last_page;  // the page after which the run ends
    } cases[] = {
        {"four letters", "abcd", 5},
        {"Enter, space, a letter, Enter", "\n x\n", 5},
        {"end of input counts as any key", "", 5},
        {"input ends after the first key", "a", 5},
        {"ESC after page 1", "\x1b", 1},
        {"ESC after page 2", "a\x1b", 2},
        {"ESC after page 3", "ab\x1b", 3},
        {"ESC after page 4", "abc\x1b", 4},
        {"only the first character of the input is read at a pause", "a\x1b\x1b\x1b\x1b", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fixture::RunResult r = fixture::run_zephin({"plasma"}, c.input, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, paused_output(pages, c.last_page) + bye);
    }
}

// ESC ends the whole run, also when the file prompt would come next.
TEST_F(Pause, EscEndsThePromptModeRun) {
    const fixture::RunResult r =
        fixture::run_zephin({"plasma", "\\M"}, "\x1b" "plasma\n", dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, paused_output(pages, 1) + bye);
}

// ---------------------------------------------------------------------------
// A pseudo-terminal as the controlling terminal.

enum class Stream { terminal, pipe };

// What the test does at the n-th pause, once the prompt is out and the
// terminal is in its key-reading mode: type a key, or send a signal.
struct Action {
    char key = 0;
    int signal = 0;     // sent with kill() when non-zero
    bool stops = false;  // the key stops the program: continue it, and the
                         // next action is for the same pause
};

struct PtyRun {
    bool timed_out = false;
    int status = -1;               // exit status, or 128 + signal number
    std::string terminal_out;      // what the program wrote to the terminal
    std::string pipe_out;          // standard output, when it is a pipe
    tcflag_t lflag_before = 0;     // the terminal's local modes before the run
    tcflag_t lflag_after = 0;      // ... and after it
    std::vector<tcflag_t> lflag_at_pause;  // while each key was awaited
    std::vector<tcflag_t> lflag_stopped;   // while the program was stopped
};

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

void drain(int fd, std::string& into) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return;
        into.append(buf, static_cast<std::size_t>(n));
    }
}

// Waits until the process is stopped (state T in /proc), at most until
// `deadline`.
bool wait_until_stopped(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream stat(path);
        std::string line;
        std::getline(stat, line);
        const std::size_t paren = line.rfind(')');
        if (paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'T')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the program did not stop";
    return false;
}

// Runs the program as the leader of a new session whose controlling
// terminal is a fresh pseudo-terminal. Standard output goes to the terminal
// or to a pipe; standard input comes from the terminal or from a pipe that
// holds `stdin_data`. The test keeps the terminal's other side open, so
// that its mode can be read after the program has ended. With
// `job_control`, the session leader acts as a shell: the program runs in a
// process group of its own in the terminal's foreground, so that Ctrl-Z
// stops it (a session leader's own group is orphaned, and the terminal's
// stop signals are not delivered to it).
PtyRun run_in_pty(const std::vector<std::string>& args, const std::string& cwd,
                  const std::vector<Action>& actions, Stream out, Stream in,
                  const std::string& stdin_data = "", bool job_control = false) {
    PtyRun run;
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty failed";
        return run;
    }
    termios mode{};
    ::tcgetattr(slave, &mode);
    mode.c_oflag &= static_cast<tcflag_t>(~OPOST);  // bytes reach the test as written
    mode.c_lflag |= ECHO | ICANON | ISIG;
    ::tcsetattr(slave, TCSANOW, &mode);
    run.lflag_before = mode.c_lflag;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    int out_pipe[2] = {-1, -1}, in_pipe[2] = {-1, -1}, pid_pipe[2] = {-1, -1};
    if (::pipe(pid_pipe) != 0) return run;
    if (out == Stream::pipe && ::pipe(out_pipe) != 0) return run;
    if (in == Stream::pipe && ::pipe(in_pipe) != 0) return run;

    fixture::ProgramArgv argv(args);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(in == Stream::pipe ? in_pipe[0] : slave, 0);
        ::dup2(out == Stream::pipe ? out_pipe[1] : slave, 1);
        ::dup2(slave, 2);
        for (int fd : {master, slave, out_pipe[0], out_pipe[1], in_pipe[0], in_pipe[1], pid_pipe[0]})
            if (fd > 2) ::close(fd);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        pid_t program_pid = ::getpid();
        if (job_control) {
            program_pid = ::fork();
            if (program_pid == 0) {
                // Into the foreground in a group of its own, then run.
                ::setpgid(0, 0);
                ::signal(SIGTTOU, SIG_IGN);
                ::tcsetpgrp(2, ::getpid());
                ::signal(SIGTTOU, SIG_DFL);
                ::close(pid_pipe[1]);
                ::execv(argv.data()[0], argv.data());
                ::_exit(127);
            }
        }
        if (::write(pid_pipe[1], &program_pid, sizeof program_pid) != sizeof program_pid) ::_exit(125);
        ::close(pid_pipe[1]);
        if (job_control) {
            // The shell passes the program's end on as its own.
            int st = 0;
            while (::waitpid(program_pid, &st, 0) < 0 && errno == EINTR) {
            }
            ::_exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
        }
        ::execv(argv.data()[0], argv.data());
        ::_exit(127);
    }
    ::close(pid_pipe[1]);
    pid_t program_pid = -1;
    if (::read(pid_pipe[0], &program_pid, sizeof program_pid) != sizeof program_pid) program_pid = pid;
    ::close(pid_pipe[0]);
    if (out_pipe[1] >= 0) ::close(out_pipe[1]);
    if (in_pipe[0] >= 0) ::close(in_pipe[0]);
    if (in_pipe[1] >= 0) {
        // A few bytes: they fit the pipe at once.
        if (!stdin_data.empty() &&
            ::write(in_pipe[1], stdin_data.data(), stdin_data.size()) < 0) {
            ADD_FAILURE() << "cannot feed standard input";
        }
        ::close(in_pipe[1]);
    }
    if (out_pipe[0] >= 0) ::fcntl(out_pipe[0], F_SETFL, ::fcntl(out_pipe[0], F_GETFL) | O_NONBLOCK);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t next = 0;
    std::size_t pause = 0;  // pauses answered so far
    int wstatus = 0;
    for (;;) {
        pollfd fds[2] = {{master, POLLIN, 0}, {out_pipe[0], POLLIN, 0}};
        ::poll(fds, out_pipe[0] >= 0 ? 2 : 1, 5);
        drain(master, run.terminal_out);
        if (out_pipe[0] >= 0) drain(out_pipe[0], run.pipe_out);

        const std::string& shown = out == Stream::pipe ? run.pipe_out : run.terminal_out;
        if (next < actions.size() && count(shown, prompt) > pause) {
            termios now{};
            ::tcgetattr(slave, &now);
            if ((now.c_lflag & ICANON) == 0) {  // the key read has begun
                run.lflag_at_pause.push_back(now.c_lflag);
                const Action& a = actions[next++];
                if (a.signal != 0) {
                    ::kill(program_pid, a.signal);
                } else if (::write(master, &a.key, 1) != 1) {
                    ADD_FAILURE() << "cannot type on the terminal";
                }
                if (!a.stops) {
                    ++pause;
                } else if (wait_until_stopped(program_pid, deadline)) {
                    ::tcgetattr(slave, &now);
                    run.lflag_stopped.push_back(now.c_lflag);
                    ::kill(program_pid, SIGCONT);
                }
            }
        }
        const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            run.timed_out = true;
            if (program_pid != pid) ::kill(program_pid, SIGKILL);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            break;
        }
    }
    drain(master, run.terminal_out);
    if (out_pipe[0] >= 0) {
        drain(out_pipe[0], run.pipe_out);
        ::close(out_pipe[0]);
    }
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    termios after{};
    ::tcgetattr(slave, &after);
    run.lflag_after = after.c_lflag;
    ::close(master);
    ::close(slave);
    return run;
}

Action key(char c) { return Action{c, 0, false}; }
Action ctrl_z() { return Action{'\x1a', 0, true}; }
Action send_signal(int s) { return Action{0, s, false}; }

// The terminal's mode while a key is awaited, and after the run.
void expect_modes(const PtyRun& run, std::size_t pauses) {
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.lflag_at_pause.size(), pauses);
    for (tcflag_t lflag : run.lflag_at_pause) {
        EXPECT_EQ(lflag & (ECHO | ICANON), 0u) << "the key is read without echo and Enter";
        EXPECT_NE(lflag & ISIG, 0u) << "Ctrl-C must still interrupt";
    }
    EXPECT_NE(run.lflag_after & ECHO, 0u);
    EXPECT_NE(run.lflag_after & ICANON, 0u);
    EXPECT_EQ(run.lflag_after, run.lflag_before);
}

TEST_F(Pause, TerminalKeysContinueOrQuit) {
    struct Case {
        const char* name;
        std::vector<Action> actions;
        int last_page;
    } cases[] = {
        {"a letter, space, Enter and a letter continue",
         {key('q'), key(' '), key('\r'), key('x')}, 5},
        {"ESC after page 1", {key('\x1b')}, 1},
        {"ESC after page 3", {key('a'), key('b'), key('\x1b')}, 3},
        {"ESC after page 4", {key('a'), key('b'), key('c'), key('\x1b')}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PtyRun run =
            run_in_pty({"plasma"}, dir.path(), c.actions, Stream::terminal, Stream::terminal);
        EXPECT_EQ(run.status, 0);
        // No typed key is echoed: the terminal shows exactly the report.
        EXPECT_EQ(run.terminal_out, paused_output(pages, c.last_page) + bye);
        expect_modes(run, c.actions.size());
    }
}

// With standard input and output redirected, the keys still come from the
// terminal: the ESC bytes waiting on standard input are never read, the
// report goes to standard output, and nothing appears on the terminal.
TEST_F(Pause, KeysComeFromTheTerminalWhenStandardInputIsRedirected) {
    const PtyRun run = run_in_pty({"plasma"}, dir.path(), {key('a'), key('b'), key('c'), key('d')},
                                  Stream::pipe, Stream::pipe, "\x1b\x1b\x1b\x1b");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.pipe_out, paused_output(pages, 5) + bye);
    EXPECT_EQ(run.terminal_out, "");
    expect_modes(run, 4);
}

// A signal at the pause ends the run as the signal would, and the terminal
// is left as it was found.
TEST_F(Pause, SignalAtThePauseRestoresTheTerminal) {
    struct Case {
        const char* name;
        std::vector<Action> actions;
        int expected_status;
        int last_page;
    } cases[] = {
        {"Ctrl-C typed at the first pause", {key('\x03')}, 128 + SIGINT, 1},
        {"Ctrl-C typed at the third pause", {key('a'), key('b'), key('\x03')}, 128 + SIGINT, 3},
        {"SIGINT sent at the second pause", {key('a'), send_signal(SIGINT)}, 128 + SIGINT, 2},
        {"SIGTERM at the first pause", {send_signal(SIGTERM)}, 128 + SIGTERM, 1},
        {"SIGHUP at the fourth pause", {key('a'), key('b'), key('c'), send_signal(SIGHUP)},
         128 + SIGHUP, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PtyRun run =
            run_in_pty({"plasma"}, dir.path(), c.actions, Stream::terminal, Stream::terminal);
        EXPECT_EQ(run.status, c.expected_status);
        // The pages up to the pause and its prompt; no wipe, no farewell.
        std::string shown = paused_output(pages, c.last_page);
        shown.resize(shown.size() - pause_text.size());
        EXPECT_EQ(run.terminal_out, shown + prompt);
        expect_modes(run, c.actions.size());
    }
}

// Ctrl-Z at the pause gives the terminal back while the program is stopped;
// after it is continued it waits for the key again, in the same mode, and
// the report goes on as if nothing had happened.
TEST_F(Pause, CtrlZAtThePauseRestoresTheTerminalUntilContinued) {
    const std::vector<Action> actions = {key('a'), ctrl_z(), key('b'), key('c'), ctrl_z(),
                                         key('\x1b')};
    const PtyRun run = run_in_pty({"plasma"}, dir.path(), actions, Stream::terminal,
                                  Stream::terminal, "", true);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.terminal_out, paused_output(pages, 4) + bye);
    ASSERT_EQ(run.lflag_stopped.size(), 2u);
    for (tcflag_t lflag : run.lflag_stopped) EXPECT_EQ(lflag, run.lflag_before);
    expect_modes(run, actions.size());
}

}  // namespace
