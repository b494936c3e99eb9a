// The pause between pages. Without a controlling terminal the key comes
// from standard input, and the prompt and its wipe are part of the output:
// the driver runs in the test's process. In a pseudo-terminal that the test
// owns, the key is read from the terminal without echo and without Enter,
// and the terminal's mode is back afterwards: after a key, after ESC, and
// when a signal ends the run at the pause. A signal the caller ignores
// stays ignored there, and a long session opens the terminal only once.
// Those runs are the built program's, in a child process with the
// terminal as its controlling terminal, signalled and stopped.

#include <gtest/gtest.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "driver_run.hpp"
#include "fixture.hpp"
#include "runner.hpp"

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
    const driver_run::DriverRun r = driver_run::run_driver({file, "\\N"}, "", dir);
    EXPECT_EQ(r.err, "");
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
        const driver_run::DriverRun r = driver_run::run_driver({"plasma"}, c.input, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, paused_output(pages, c.last_page) + bye);
        EXPECT_EQ(r.err, "");
    }
}

// ESC ends the whole run, also when the file prompt would come next.
TEST_F(Pause, EscEndsThePromptModeRun) {
    const driver_run::DriverRun r = driver_run::run_driver({"plasma", "\\M"},
                                                           "\x1b"
                                                           "plasma\n",
                                                           dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, paused_output(pages, 1) + bye);
    EXPECT_EQ(r.err, "");
}

// ---------------------------------------------------------------------------
// A pseudo-terminal as the controlling terminal.

enum class Stream { terminal, pipe, closed };

// What the test does at the n-th pause, once the prompt is out and the
// terminal is in its key-reading mode: type a key, or send a signal.
struct Action {
    char key = 0;
    int signal = 0;      // sent with kill() when non-zero
    bool stops = false;  // the key stops the program: continue it, and the
                         // next action is for the same pause
    bool stays = false;  // the program is still at the same pause after it
};

struct PtyRun {
    fixture::RunResult run;
    std::vector<tcflag_t> lflag_at_pause;  // while each key was awaited
    std::vector<tcflag_t> lflag_stopped;   // while the program was stopped
};

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Runs the program with a fresh pseudo-terminal as its controlling
// terminal, standard output on the terminal or a pipe, standard input from
// the terminal or from `stdin_data`, and plays `actions` at the pauses.
PtyRun run_in_pty(const std::vector<std::string>& args, const std::string& cwd,
                  const std::vector<Action>& actions, Stream out, Stream in,
                  const std::string& stdin_data = "", bool job_control = false,
                  std::vector<int> ignored_signals = {}) {
    PtyRun pty;
    std::size_t next = 0;
    std::size_t pause = 0;  // pauses answered so far
    fixture::RunOptions o;
    o.cwd = cwd;
    o.terminal = true;
    o.in = in == Stream::pipe     ? fixture::Input::bytes
           : in == Stream::closed ? fixture::Input::closed
                                  : fixture::Input::terminal;
    o.input = stdin_data;
    o.out = out == Stream::pipe ? fixture::Output::pipe : fixture::Output::terminal;
    o.job_control = job_control;
    o.ignored_signals = std::move(ignored_signals);
    o.timeout = std::chrono::seconds(10);
    o.watch = [&](fixture::Session& session) {
        const std::string& shown = out == Stream::pipe ? session.out() : session.terminal();
        if (next >= actions.size() || count(shown, prompt) <= pause) return;
        const tcflag_t lflag = session.lflag();
        if ((lflag & ICANON) != 0) return;  // the key read has not begun
        pty.lflag_at_pause.push_back(lflag);
        const Action& a = actions[next++];
        if (a.signal != 0) {
            session.send(a.signal);
        } else if (!session.type(a.key)) {
            ADD_FAILURE() << "cannot type on the terminal";
        }
        if (a.stays) return;  // the next action is for the same pause
        if (!a.stops) {
            ++pause;
        } else if (session.wait_until_stopped()) {
            pty.lflag_stopped.push_back(session.lflag());
            session.send(SIGCONT);
        } else {
            ADD_FAILURE() << "the program did not stop";
        }
    };
    pty.run = fixture::run_program(args, o);
    EXPECT_EQ(pty.run.setup_error, "");
    return pty;
}

Action key(char c) {
    return Action{c, 0, false, false};
}
Action ctrl_z() {
    return Action{'\x1a', 0, true, false};
}
Action send_signal(int s) {
    return Action{0, s, false, false};
}
// Ctrl-C that the program ignores: it is still at the same pause.
Action ignored_ctrl_c() {
    return Action{'\x03', 0, false, true};
}

// The terminal's mode while a key is awaited, and after the run.
void expect_modes(const PtyRun& pty, std::size_t pauses) {
    const fixture::RunResult& run = pty.run;
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(pty.lflag_at_pause.size(), pauses);
    for (tcflag_t lflag : pty.lflag_at_pause) {
        EXPECT_EQ(lflag & (ECHO | ICANON), 0u) << "the key is read without echo and Enter";
        EXPECT_NE(lflag & ISIG, 0u) << "Ctrl-C must still interrupt";
    }
    EXPECT_NE(run.lflag_after & ECHO, 0u);
    EXPECT_NE(run.lflag_after & ICANON, 0u);
    EXPECT_EQ(run.lflag_after, run.lflag_before);
    EXPECT_EQ(run.err, "");
}

TEST_F(Pause, TerminalKeysContinueOrQuit) {
    struct Case {
        const char* name;
        std::vector<Action> actions;
        int last_page;
    } cases[] = {
        {"a letter, space, Enter and a letter continue",
         {key('q'), key(' '), key('\r'), key('x')},
         5},
        {"ESC after page 1", {key('\x1b')}, 1},
        {"ESC after page 3", {key('a'), key('b'), key('\x1b')}, 3},
        {"ESC after page 4", {key('a'), key('b'), key('c'), key('\x1b')}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PtyRun pty =
            run_in_pty({"plasma"}, dir.path(), c.actions, Stream::terminal, Stream::terminal);
        EXPECT_EQ(pty.run.status, 0);
        // No typed key is echoed: the terminal shows exactly the report.
        EXPECT_EQ(pty.run.terminal, paused_output(pages, c.last_page) + bye);
        expect_modes(pty, c.actions.size());
    }
}

// The report's record bytes on a terminal: as their code page 437
// characters in UTF-8 where the locale's character set is UTF-8, as the
// bytes themselves under any other, and always the bytes into a pipe.
TEST(TerminalCharacterSet, AUtf8TerminalGetsTheReportInUtf8) {
    fixture::TempDir dir;
    fixture::Record r(8);
    r.bytes[200] = 0x8D;  // Passes: code page 437's i grave
    dir.write("p.gif", fixture::fractint_gif(r, {1}, "", {640, 480, 0x00, 0}));
    const char* const old = std::getenv("LC_ALL");
    const std::string kept = old != nullptr ? old : "";
    const auto run = [&](const char* locale, Stream out) {
        ::setenv("LC_ALL", locale, 1);
        const PtyRun pty = run_in_pty({"p.gif", "\\N"}, dir.path(), {}, out, Stream::terminal);
        EXPECT_EQ(pty.run.status, 0) << locale;
        return out == Stream::pipe ? pty.run.out : pty.run.terminal;
    };
    const std::string passes = "Passes (1/2/g/b/t)         ";
    const std::string utf8 = run("C.UTF-8", Stream::terminal);
    const std::string plain = run("C", Stream::terminal);
    const std::string piped = run("C.UTF-8", Stream::pipe);
    if (old != nullptr)
        ::setenv("LC_ALL", kept.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
    EXPECT_NE(utf8.find(passes + "\xC3\xAC"), std::string::npos) << utf8;
    EXPECT_NE(plain.find(passes + "\x8D"), std::string::npos) << plain;
    EXPECT_NE(piped.find(passes + "\x8D\n"), std::string::npos) << piped;
    EXPECT_EQ(utf8.find('\x8D'), std::string::npos);
}

// With standard input and output redirected, the keys still come from the
// terminal: the ESC bytes waiting on standard input are never read, the
// report goes to standard output, and nothing appears on the terminal.
TEST_F(Pause, KeysComeFromTheTerminalWhenStandardInputIsRedirected) {
    const PtyRun pty = run_in_pty({"plasma"}, dir.path(), {key('a'), key('b'), key('c'), key('d')},
                                  Stream::pipe, Stream::pipe, "\x1b\x1b\x1b\x1b");
    EXPECT_EQ(pty.run.status, 0);
    EXPECT_EQ(pty.run.out, paused_output(pages, 5) + bye);
    EXPECT_EQ(pty.run.terminal, "");
    expect_modes(pty, 4);
}

// With standard input closed, the terminal opened for the keys is
// descriptor 0, and it is still the terminal the keys come from.
TEST_F(Pause, KeysComeFromTheTerminalOpenedAsDescriptorZero) {
    const PtyRun pty = run_in_pty({"plasma"}, dir.path(), {key('a'), key('\x1b')}, Stream::terminal,
                                  Stream::closed);
    EXPECT_EQ(pty.run.status, 0);
    EXPECT_EQ(pty.run.terminal, paused_output(pages, 2) + bye);
    expect_modes(pty, 2);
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
        {"SIGHUP at the fourth pause",
         {key('a'), key('b'), key('c'), send_signal(SIGHUP)},
         128 + SIGHUP,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PtyRun pty =
            run_in_pty({"plasma"}, dir.path(), c.actions, Stream::terminal, Stream::terminal);
        EXPECT_EQ(pty.run.status, c.expected_status);
        // The pages up to the pause and its prompt; no wipe, no farewell.
        std::string shown = paused_output(pages, c.last_page);
        shown.resize(shown.size() - pause_text.size());
        EXPECT_EQ(pty.run.terminal, shown + prompt);
        expect_modes(pty, c.actions.size());
    }
}

// Ctrl-Z at the pause gives the terminal back while the program is stopped;
// after it is continued it waits for the key again, in the same mode, and
// the report goes on as if nothing had happened.
TEST_F(Pause, CtrlZAtThePauseRestoresTheTerminalUntilContinued) {
    const std::vector<Action> actions = {key('a'), ctrl_z(), key('b'),
                                         key('c'), ctrl_z(), key('\x1b')};
    const PtyRun pty =
        run_in_pty({"plasma"}, dir.path(), actions, Stream::terminal, Stream::terminal, "", true);
    EXPECT_EQ(pty.run.status, 0);
    EXPECT_EQ(pty.run.terminal, paused_output(pages, 4) + bye);
    ASSERT_EQ(pty.lflag_stopped.size(), 2u);
    for (tcflag_t lflag : pty.lflag_stopped) EXPECT_EQ(lflag, pty.run.lflag_before);
    expect_modes(pty, actions.size());
}

// A caller that ignores SIGINT (a job started with it ignored, as a shell
// leaves it for background jobs) keeps it ignored at the pause: Ctrl-C
// there does nothing, the next key goes on, and the run ends normally.
TEST_F(Pause, IgnoredSigintStaysIgnoredAtThePause) {
    const std::vector<Action> actions = {ignored_ctrl_c(), key('a'), key('b'),
                                         ignored_ctrl_c(), key('c'), key('d')};
    const PtyRun pty = run_in_pty({"plasma"}, dir.path(), actions, Stream::terminal,
                                  Stream::terminal, "", false, {SIGINT});
    EXPECT_EQ(pty.run.status, 0);
    EXPECT_EQ(pty.run.terminal, paused_output(pages, 5) + bye);
    expect_modes(pty, actions.size());
}

// A long session at the terminal (many files in prompt mode, a pause after
// each page) keeps its descriptors: the terminal is opened once, not again
// at each key.
TEST_F(Pause, LongSessionKeepsItsDescriptors) {
    const std::string file_prompt =
        "\nEnter Name Of Next File To Process Followed By 'CR'\nor Just Hit 'CR' to Exit\n\n-> ";
    constexpr int files = 12;
    fixture::RunOptions o;
    o.cwd = dir.path();
    o.terminal = true;
    for (int i = 1; i < files; ++i) o.input += "plasma\n";
    o.input += "\n";
    o.timeout = std::chrono::seconds(20);
    std::vector<int> open_at_pause;
    o.watch = [&](fixture::Session& session) {
        if (count(session.out(), prompt) <= open_at_pause.size()) return;
        if ((session.lflag() & ICANON) != 0) return;  // the key read has not begun
        open_at_pause.push_back(session.open_descriptors());
        if (!session.type('a')) ADD_FAILURE() << "cannot type on the terminal";
    };
    const fixture::RunResult r = fixture::run_program({"plasma", "\\M"}, o);
    ASSERT_EQ(r.setup_error, "");
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0);
    std::string expected;
    for (int i = 0; i < files; ++i) expected += paused_output(pages, 5) + file_prompt;
    EXPECT_EQ(r.out, expected + bye);
    ASSERT_EQ(open_at_pause.size(), 4u * files);
    EXPECT_EQ(open_at_pause, std::vector<int>(open_at_pause.size(), open_at_pause.front()));
}

}  // namespace
