// The report: a title line and five pages describing how one file's image
// was made, printed from the result of reading it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <span>

#include "report/sink.hpp"
#include "zephin/zephin.hpp"

namespace zephin::report {

using zephin::Pause;
using zephin::ReportEnd;

// The buffer the report is written through on its way to a stream: a page
// or two in one fwrite.
inline constexpr std::size_t stream_buffer_size = 4096;

// Prints the whole report for `result` (read from the file `file_name`)
// into `out`. After pages 1 to 4 it calls `page_break` when there is one,
// with `stream`, once what was printed has gone out of `out` into it;
// Pause::quit there stops the report on the spot and gives ReportEnd::quit.
[[nodiscard]] ReportEnd print_report(Sink& out, const zephin::Result& result, const char* file_name,
                                     std::FILE* stream, zephin::PageBreak page_break,
                                     void* context);

// Where the labels stand in the report in UTF-8 (format_report_utf8's
// text for the same result and name), in the report's order, each mark's
// id a fields::Label: the first marks.size() go into `marks`. Returns how
// many labels the report has (0 for a result zephin refuses).
std::size_t label_marks(std::span<Mark> marks, const zephin::Result& result, const char* name);

}  // namespace zephin::report
