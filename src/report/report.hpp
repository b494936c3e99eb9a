// The report: a title line and five pages describing how the current file's
// image was made, printed from settings::current, the record buffer and the
// name buffers.
#pragma once

#include <cstdio>

namespace report {

// Prints the whole report for the current file into `out`. With
// `pause_enabled`, waits for a key after pages 1 to 4; ESC there ends the
// run through the driver's farewell and does not return.
void print_report(std::FILE* out, const char* file_name, bool pause_enabled);

// The pause at the end of a page: prompt, one key, wipe the prompt.
void page_break(std::FILE* out, bool pause_enabled);

}  // namespace report
