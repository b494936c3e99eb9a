// The report: a title line and five pages describing how the current file's
// image was made, printed from settings::current, the record buffer and the
// name buffers.
#pragma once

#include <cstdio>

namespace report {

// What the reader answered at a page break.
enum class Pause : unsigned char {
    go_on,  // any key but ESC, or the end of input
    quit,   // ESC: the run is to end
};

// Prints the whole report for the current file into `out`. With
// `pause_enabled`, waits for a key after pages 1 to 4; ESC there stops the
// report on the spot and returns Pause::quit, for the caller to end the run.
[[nodiscard]] Pause print_report(std::FILE* out, const char* file_name, bool pause_enabled);

// The pause at the end of a page: prompt, one key, wipe the prompt.
[[nodiscard]] Pause page_break(std::FILE* out, bool pause_enabled);

}  // namespace report
