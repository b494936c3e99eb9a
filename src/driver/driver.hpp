// The command-line driver: options, the loop over files, the file prompt,
// the farewell line and the exit status.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <span>

#include "zephin/zephin.hpp"

namespace driver {

// Longest name held, the ".gif" the driver may append included (the
// system's path limit, terminator included).
inline constexpr std::size_t file_name_size = 4096;

// How the driver reads a file: zephin::read_file, or a test's stand-in.
using ReadFile = zephin::Result (*)(const char* name);

// What the driver reads from and writes to. The defaults are the
// program's own: standard output and error, and the console's typed line
// and keys; a test puts its own streams and input in their place.
struct Io {
    std::FILE* out = stdout;  // the report and every message
    std::FILE* err = stderr;  // why a file could not be read
    // The next byte of the answer to the file prompt, and one key at a page
    // break; -1 when input has ended. nullptr: the console's.
    int (*line_byte)(void* context) = nullptr;
    int (*key)(void* context) = nullptr;
    void* context = nullptr;
    ReadFile read_file = zephin::read_file;
    // The report in UTF-8 (the record's code page 437 bytes as their
    // characters), for a terminal whose character set is UTF-8; otherwise
    // zephin's bytes as they have always been.
    bool utf8_report = false;
};

// Runs the program over `io` and returns its exit status: 0 after the
// usage text and after the farewell line, 1 after a rejected option or a
// file that could not be reported without the file prompt. A run whose
// output could not be written whole returns 1, after one line on `io.err`
// that says so.
int run_driver(int argc, char** argv, const Io& io = {});

// How reading one line ended.
enum class LineRead { ok, ended, too_long };

// Reads one line through `io.line_byte` into `line`, without its line end
// (a carriage return before the line feed goes too), NUL-terminated.
// `length` is the line's true length. A line that does not fit, its
// terminator included, is read to its end and refused whole: `line` then
// holds its start, and nothing is written past it.
LineRead read_line(const Io& io, std::span<char> line, std::size_t& length);

}  // namespace driver
