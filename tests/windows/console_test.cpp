// The file prompt on a Windows console: the typed line is read from the
// console, and Ctrl-Z then Enter, Windows' end of input there, ends the run
// as an empty answer does. The keys are put into the console's input, as
// typing them would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.hpp"
#include "runner.hpp"

namespace {

const std::string prompt =
    "\nEnter Name Of Next File To Process Followed By 'CR'\nor Just Hit 'CR' to Exit\n\n-> ";
const std::string bye = "\nThank You For Using ZEPHIN\n";

std::string not_found(const std::string& name) {
    return "\nSorry, Couldn't Find <" + name + ">\n\n";
}

// Run in a pseudo-terminal by the test windows_console_keys, where wine
// gives the test program a console.
TEST(WindowsConsole, CtrlZThenEnterAtThePromptEndsTheRun) {
    if (!fixture::has_console_input()) GTEST_SKIP() << "no console here";
    fixture::TempDir dir;
    const struct Case {
        const char* what;
        std::wstring keys;
        std::string out;
    } cases[] = {
        {"at the first prompt", L"\x1a\r", not_found("missing.gif") + prompt + bye},
        {"after a typed name", L"other\r\x1a\r",
         not_found("missing.gif") + prompt + not_found("other.gif") + prompt + bye},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fixture::ProcessRun run = fixture::run_on_console(
            ZEPHIN_BINARY, {"missing", "\\N", "\\M"}, c.keys, dir.path(), 20000);
        EXPECT_EQ(run.status, 0) << "-1: the run did not end";
        bool lone_lf = false;
        EXPECT_EQ(fixture::lf_line_ends(run.out, lone_lf), c.out);
        EXPECT_FALSE(lone_lf);
        EXPECT_EQ(run.err, "");
    }
}

}  // namespace
