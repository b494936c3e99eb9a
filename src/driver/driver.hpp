// The command-line driver: options, the loop over files, the file prompt,
// the farewell line and the exit status.
#pragma once

#include <array>
#include <cstddef>

#include "zephin/zephin.hpp"

namespace driver {

// Longest name held, the ".gif" the driver may append included (the
// system's path limit, terminator included).
inline constexpr std::size_t file_name_size = 4096;

// How the driver reads a file: zephin::read_file, or a test's stand-in.
using ReadFile = zephin::Result (*)(const char* name);

// The program's entry; ends the program with status 0 or 1.
[[noreturn]] void run_driver(int argc, char** argv, ReadFile read_file = zephin::read_file);

// Prints the farewell line and ends the program with `status`.
[[noreturn]] void say_goodbye(int status);

// Ends the program with `status` once standard output is written out. A
// report that could not be written is not a success: it is said once on
// standard error and the status becomes 1.
[[noreturn]] void end_run(int status);

}  // namespace driver
