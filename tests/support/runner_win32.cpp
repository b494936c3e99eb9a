// The tests' temporary directory and program run on Windows.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include "runner_win32.hpp"

#include <windows.h>

#include <array>
#include <atomic>
#include <cwctype>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "fixture.hpp"

namespace fixture {

namespace {

// Starts a child process with redirected standard handles, gathers both of its outputs on threads,
// and makes the temporary directories the tests work in. run_process gives run_child a pipe to
// feed, while run_on_console first queues key events and then gives it the console itself, with no
// write end. run_child starts the child, drops its own copies of the output write ends, waits for
// the exit or the timeout, and only then joins the threads. run_zephin goes through run_process
// and reduces CR LF to LF.
std::wstring wide(std::string_view text) {
    // The conversion call fails on a length of zero, so empty text is answered here.
    if (text.empty()) return {};
    // With no buffer the call only measures. The length is passed explicitly, so no ending zero is
    // counted: "é" is two bytes in and one wide character out.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
    return w;
}

// One argument as the C library's command-line parser splits it again:
// quoted when it holds blanks or quotes, backslashes doubled only before a
// quote.
void append_argument(std::wstring& line, const std::wstring& arg) {
    // An empty argument must be quoted too, or it would vanish from the line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes 1 * 2 + 1 = 3, which the parser reads as one
        // backslash and a literal quote. Before other characters the count stays as it was.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // The closing quote comes next, so trailing backslashes are doubled. Otherwise the last one
    // would escape that quote and the argument would run on into the next.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// The read fails once every write end of the pipe is closed, and that ends the loop. The caller
// must therefore not keep a write end open itself.
void read_all(HANDLE from, std::string& into) {
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(from, buf, sizeof buf, &got, nullptr) != 0 && got > 0) into.append(buf, got);
}

}  // namespace

TempDir::TempDir() {
    // The process number keeps test programs running side by side apart, and this counter keeps
    // the directories of one program apart.
    static std::atomic<unsigned> count{0};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path p =
            base / ("zephin-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(count++));
        std::error_code ec;
        // False means an error or a directory that already exists, perhaps left by an earlier
        // process with the same number; either way the next count is tried.
        if (std::filesystem::create_directory(p, ec)) {
            path_ = p.generic_string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary directory");
}

namespace {

// Starts `program` with `args` in `cwd`, its standard input `in` (fed from
// `in_write` with `input` when that is not null), and takes both outputs
// whole. A program that has not ended after `timeout_ms` is ended and
// gives -1.
ProcessRun run_child(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, HANDLE in, HANDLE in_write, std::string_view input,
                     DWORD creation_flags, DWORD timeout_ms) {
    // The child must inherit the write ends, so the pipes are made inheritable and the read ends
    // lose that again below.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    if (CreatePipe(&out_read, &out_write, &inherit, 0) == 0 ||
        CreatePipe(&err_read, &err_write, &inherit, 0) == 0)
        throw std::runtime_error("CreatePipe failed");
    // The test's own ends stay here.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

    std::array<wchar_t, 32768> full{};
    const std::wstring wide_program = wide(program);
    // A relative program name is resolved against the test's own current directory, not against
    // `cwd`.
    if (GetFullPathNameW(wide_program.c_str(), static_cast<DWORD>(full.size()), full.data(),
                         nullptr) == 0)
        throw std::runtime_error("no full path for " + program);
    std::wstring line;
    append_argument(line, full.data());
    for (const std::string& a : args) {
        line += L' ';
        append_argument(line, wide(a));
    }
    std::array<wchar_t, 32768> work_dir{};
    GetFullPathNameW(wide(cwd).c_str(), static_cast<DWORD>(work_dir.size()), work_dir.data(),
                     nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION child{};
    // The command line goes in as a writable buffer, because CreateProcessW may change it. TRUE
    // lets the child inherit the handles named in `startup`.
    if (CreateProcessW(full.data(), line.data(), nullptr, nullptr, TRUE, creation_flags, nullptr,
                       work_dir.data(), &startup, &child) == 0)
        throw std::runtime_error("cannot start " + program);
    // The child holds its own copies now. With these left open the readers would never see the end
    // of the output, and the joins below would hang.
    CloseHandle(out_write);
    CloseHandle(err_write);

    ProcessRun result;
    // Input and both outputs at once, so that no pipe fills up.
    std::thread feeder([&] {
        // On the console the keys are already queued, so there is nothing to feed.
        if (in_write == nullptr) return;
        std::string_view pending = input;
        DWORD put = 0;
        while (!pending.empty() &&
               WriteFile(in_write, pending.data(), static_cast<DWORD>(pending.size()), &put,
                         nullptr) != 0)
            pending.remove_prefix(put);
        // Closing the write end is what gives the child its end of input. The feeder does it, so
        // run_process must not close the handle again after a normal return.
        CloseHandle(in_write);
    });
    // Each reader fills a string of its own and the main thread sets only the status, so no lock
    // is needed.
    std::thread err_reader([&] { read_all(err_read, result.err); });
    std::thread out_reader([&] { read_all(out_read, result.out); });

    DWORD code = 0;
    if (WaitForSingleObject(child.hProcess, timeout_ms) != WAIT_OBJECT_0) {
        TerminateProcess(child.hProcess, 255);
        // TerminateProcess returns before the process is gone, so its end is waited for as well.
        WaitForSingleObject(child.hProcess, INFINITE);
        result.status = -1;
    } else if (GetExitCodeProcess(child.hProcess, &code) != 0) {
        result.status = static_cast<int>(code);
    }
    // The threads hold references to `result` and to the pipe handles, so they must end before
    // either is given up.
    out_reader.join();
    err_reader.join();
    feeder.join();
    CloseHandle(out_read);
    CloseHandle(err_read);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return result;
}

// One key pressed and let go, as the console's input holds it.
void add_key(std::vector<INPUT_RECORD>& events, wchar_t c) {
    INPUT_RECORD event{};
    event.EventType = KEY_EVENT;
    KEY_EVENT_RECORD& key = event.Event.KeyEvent;
    key.wRepeatCount = 1;
    key.uChar.UnicodeChar = c;
    // Enter is tested first because '\r' is also below 0x20 and would otherwise be sent as Ctrl-M.
    if (c == L'\r') {
        key.wVirtualKeyCode = VK_RETURN;
    } else if (c < 0x20) {
        // L'@' is 0x40, so 0x1a gives 0x5a, the key code of Z.
        key.wVirtualKeyCode = static_cast<WORD>(L'@' + c);  // Ctrl-Z: 'Z' with Ctrl
        key.dwControlKeyState = LEFT_CTRL_PRESSED;
    } else {
        key.wVirtualKeyCode = static_cast<WORD>(std::towupper(c));
    }
    key.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(key.wVirtualKeyCode, MAPVK_VK_TO_VSC));
    key.bKeyDown = TRUE;
    events.push_back(event);
    // `key` refers into `event` and push_back copies it, so the second record differs only in
    // being a release.
    key.bKeyDown = FALSE;
    events.push_back(event);
}

}  // namespace

ProcessRun run_process(const std::string& program, const std::vector<std::string>& args,
                       std::string_view input, const std::string& cwd) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in_read = nullptr, in_write = nullptr;
    if (CreatePipe(&in_read, &in_write, &inherit, 0) == 0)
        throw std::runtime_error("CreatePipe failed");
    // A child that inherited this end would itself keep the pipe open and never reach the end of
    // its input.
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    try {
        ProcessRun result =
            run_child(program, args, cwd, in_read, in_write, input, CREATE_NO_WINDOW, 60000);
        CloseHandle(in_read);
        return result;
    } catch (...) {
        // When the child could not be started no feeder has run, so both ends are still open here.
        CloseHandle(in_read);
        CloseHandle(in_write);
        throw;
    }
}

namespace {

// CONIN$ names the console's input even when standard input is redirected. Write access is needed
// to put keys into it, and an inheritable handle to pass it to a child.
HANDLE open_console_input(bool inheritable) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, inheritable ? TRUE : FALSE};
    return CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

bool has_console_input() {
    const HANDLE console = open_console_input(false);
    if (console == INVALID_HANDLE_VALUE) return false;
    DWORD events = 0;
    const bool usable = GetNumberOfConsoleInputEvents(console, &events) != 0;
    CloseHandle(console);
    return usable;
}

ProcessRun run_on_console(const std::string& program, const std::vector<std::string>& args,
                          std::wstring_view keys, const std::string& cwd,
                          unsigned long timeout_ms) {
    const HANDLE console = open_console_input(true);
    if (console == INVALID_HANDLE_VALUE) throw std::runtime_error("no console input");
    // Events left over from earlier would be read as this run's keys, so they are dropped before
    // the new ones go in.
    FlushConsoleInputBuffer(console);
    std::vector<INPUT_RECORD> events;
    for (const wchar_t c : keys) add_key(events, c);
    DWORD put = 0;
    // All keys are queued before the child starts; a partial write counts as a failure, since the
    // program could wait for the missing ones.
    if (WriteConsoleInputW(console, events.data(), static_cast<DWORD>(events.size()), &put) == 0 ||
        put != events.size()) {
        CloseHandle(console);
        throw std::runtime_error("cannot type on the console");
    }
    try {
        // Creation flags of 0 leave the child on the test's console, where CREATE_NO_WINDOW would
        // take it off.
        ProcessRun result = run_child(program, args, cwd, console, nullptr, {}, 0, timeout_ms);
        CloseHandle(console);
        return result;
    } catch (...) {
        CloseHandle(console);
        throw;
    }
}

std::string lf_line_ends(const std::string& text, bool& lone_lf) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a '\r' directly before '\n' is dropped: "a\r\nb\nc" becomes "a\nb\nc" and sets
        // `lone_lf`. The flag is never cleared, so one variable can collect over several calls.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) lone_lf = true;
        out += text[i];
    }
    return out;
}

// Windows writes its text files with CR LF: the tests shared with POSIX
// read the outputs with LF line ends.
RunResult run_zephin(const std::vector<std::string>& args, std::string_view input,
                     const std::string& cwd) {
    const ProcessRun run = run_process(ZEPHIN_BINARY, args, input, cwd);
    // The call needs the flag, but its value is not passed on. Tests that check for CR call
    // run_process and lf_line_ends themselves.
    bool lone_lf = false;
    RunResult result;
    result.status = run.status;
    result.out = lf_line_ends(run.out, lone_lf);
    result.err = lf_line_ends(run.err, lone_lf);
    return result;
}

}  // namespace fixture
