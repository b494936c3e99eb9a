// The console over Win32. Standard output redirected to a file or a pipe
// stays in the C library's text mode, as Windows console programs write it:
// each line feed goes out as CR LF, a lone CR stays a lone CR. A console
// gets the bytes as they are, in UTF-8.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: the headers below build on it.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/arguments.hpp"
#include "console/console.hpp"

namespace console {

namespace {

constexpr UINT no_code_page = 0;
// The console's output code page before the run; no_code_page when it was
// not changed. Read by the Ctrl-C handler's thread too.
volatile UINT saved_output_code_page = no_code_page;

bool is_console(HANDLE h) {
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

bool input_is_console() {
    return is_console(GetStdHandle(STD_INPUT_HANDLE));
}

void put_back_code_page() {
    const UINT old = saved_output_code_page;
    if (old == no_code_page) return;
    SetConsoleOutputCP(old);
    saved_output_code_page = no_code_page;
}

// Ctrl-C and Ctrl-Break, and closing the console window: put the console
// back, then let the default handler end the program. This runs on a
// thread of its own, so it leaves standard output's buffer alone.
BOOL WINAPI on_console_event(DWORD) {
    put_back_code_page();
    return FALSE;
}

// Standard output's buffer: on a console, and for the report when it is
// not one (buffer_output).
std::array<char, 16384> console_output{};

// The typed line from a console, as UTF-8, and how much of it is passed on.
std::array<char, 4 * 1024> typed{};
std::size_t typed_len = 0;
std::size_t typed_pos = 0;
bool typed_ended = false;

// Reads what the console has of the typed line (the whole of it, or as much
// as fits) and converts it to UTF-8. False at the end of input: the console
// is gone, or the line starts with Ctrl-Z, Windows' own end of input.
bool read_console_line() {
    std::array<wchar_t, 1024> wide{};
    static wchar_t held = 0;  // a high surrogate whose pair comes next time
    DWORD start = 0;
    if (held != 0) {
        wide[0] = held;
        held = 0;
        start = 1;
    }
    DWORD got = 0;
    if (ReadConsoleW(GetStdHandle(STD_INPUT_HANDLE), wide.data() + start,
                     static_cast<DWORD>(wide.size()) - start, &got, nullptr) == 0)
        return false;
    got += start;
    if (got == 0 || wide[0] == 0x1A) return false;
    if (wide[got - 1] >= 0xD800 && wide[got - 1] < 0xDC00) held = wide[--got];
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(got), typed.data(),
                                      static_cast<int>(typed.size()), nullptr, nullptr);
    typed_len = n > 0 ? static_cast<std::size_t>(n) : 0;
    typed_pos = 0;
    return typed_len > 0;
}

// One key from the console: the first key pressed that gives a character.
// Keys held before the pause count; shift, control and the like alone do
// not. The console's mode is not changed, so Ctrl-C stays Ctrl-C.
int read_console_key() {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    for (;;) {
        INPUT_RECORD event{};
        DWORD got = 0;
        if (ReadConsoleInputW(in, &event, 1, &got) == 0) return -1;
        if (got == 1 && event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown != 0 &&
            event.Event.KeyEvent.uChar.UnicodeChar != 0)
            return event.Event.KeyEvent.uChar.UnicodeChar;
    }
}

// The arguments in UTF-8: every text after the other, each with its
// terminator. The command line holds at most 32767 UTF-16 units, each of
// which takes at most three bytes, and at most one argument per two units.
std::array<char, 3 * 32768 + 16384> argument_texts{};
std::array<char*, 16384 + 1> argument_list{};

}  // namespace

bool exists(const char* path) {
    // A name that is not UTF-8, or longer than the system allows, is not there.
    std::array<wchar_t, 4100> wide{};
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(),
                                      static_cast<int>(wide.size()));
    return n > 0 && GetFileAttributesW(wide.data()) != INVALID_FILE_ATTRIBUTES;
}

const char* error_text(int error) {
    return std::strerror(error);
}

void start_console() {
    if (!input_is_console()) _setmode(_fileno(stdin), _O_BINARY);
    if (is_console(GetStdHandle(STD_OUTPUT_HANDLE))) {
        // The C library's text mode would take the UTF-8 bytes for the
        // locale's code page on their way to a console and garble every
        // non-ASCII name; the console itself starts a new line at LF. And
        // unbuffered, a character of two or more bytes would reach the
        // console a byte at a time, which it cannot decode: the output is
        // buffered, and written out at each pause and prompt and at the end.
        _setmode(_fileno(stdout), _O_BINARY);
        std::setvbuf(stdout, console_output.data(), _IOFBF, console_output.size());
        const UINT old = GetConsoleOutputCP();
        if (old != CP_UTF8 && SetConsoleOutputCP(CP_UTF8) != 0) {
            saved_output_code_page = old;
            std::atexit(restore_console);
            SetConsoleCtrlHandler(on_console_event, TRUE);
        }
    }
}

void buffer_output() {
    if (!output_is_terminal())
        std::setvbuf(stdout, console_output.data(), _IOFBF, console_output.size());
}

void binary_streams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

void restore_console() {
    if (saved_output_code_page == no_code_page) return;
    std::fflush(stdout);  // what is still buffered is UTF-8 too
    put_back_code_page();
}

bool output_is_terminal() {
    return is_console(GetStdHandle(STD_OUTPUT_HANDLE));
}

bool output_is_utf8_terminal() {
    return output_is_terminal() && GetConsoleOutputCP() == CP_UTF8;
}

bool input_is_terminal() {
    return input_is_console();
}

const char* end_of_input_keys() {
    return "Ctrl-Z and Enter";
}

int read_line_byte() {
    if (!input_is_console()) {
        const int c = std::getchar();
        return c == EOF ? -1 : c;
    }
    if (typed_pos == typed_len) {
        if (typed_ended || !read_console_line()) {
            typed_ended = true;
            return -1;
        }
    }
    return static_cast<unsigned char>(typed[typed_pos++]);
}

int read_key() {
    if (input_is_console()) return read_console_key();
    const int c = std::getchar();
    return c == EOF ? -1 : c;
}

void utf8_arguments(int& argc, char**& argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return;  // keep what the C library made of it
    std::size_t used = 0;
    int kept = 0;
    for (int i = 0; i < count && kept + 1 < static_cast<int>(argument_list.size()); ++i) {
        const int room = static_cast<int>(argument_texts.size() - used);
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, argument_texts.data() + used,
                                          room, nullptr, nullptr);
        if (n <= 0) break;
        argument_list[static_cast<std::size_t>(kept++)] = argument_texts.data() + used;
        used += static_cast<std::size_t>(n);
    }
    LocalFree(wide);
    argument_list[static_cast<std::size_t>(kept)] = nullptr;
    argc = kept;
    argv = argument_list.data();
}

}  // namespace console
