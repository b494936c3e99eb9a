// The report: a title line and five pages describing how one file's image
// was made, printed from the result of reading it.
#pragma once

#include <cstdio>

#include "zephin/zephin.hpp"

namespace zephin::report {

using zephin::Pause;

// Prints the whole report for `result` (read from the file `file_name`)
// into `out`. After pages 1 to 4 it calls `page_break` when there is one;
// Pause::quit there stops the report on the spot and is returned.
[[nodiscard]] Pause print_report(std::FILE* out, const zephin::Result& result,
                                 const char* file_name, zephin::PageBreak page_break,
                                 void* context);

}  // namespace zephin::report
