// The command-line driver: options, the loop over files, the file prompt,
// the farewell line and the exit status.
#pragma once

#include <array>
#include <cstddef>

namespace driver {

// Longest name held, the ".gif" the driver may append included (the
// system's path limit, terminator included).
inline constexpr std::size_t file_name_size = 4096;

extern std::array<char, file_name_size> file_name;

// The program's entry; ends the program with status 0 or 1.
[[noreturn]] void run_driver(int argc, char** argv);

// Prints the farewell line and ends the program with `status`.
[[noreturn]] void say_goodbye(int status);

// Ends the program with `status` once standard output is written out. A
// report that could not be written is not a success: it is said once on
// standard error and the status becomes 1.
[[noreturn]] void end_run(int status);

}  // namespace driver
