// Runs the built zephin-export for the end-to-end tests, and cuts its
// output into lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner.hpp"

namespace export_run {

struct ExportRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the built exporter in `cwd` with `args`, `input` on standard input
// and standard output into `out_path` (a pipe unless given).
inline ExportRun run_export(const std::vector<std::string>& args, const std::string& input = "",
                            const std::string& cwd = ".", const std::string& out_path = "") {
    fixture::RunOptions options;
    options.program = ZEPHIN_EXPORT_BINARY;
    options.cwd = cwd;
    options.input = input;
    if (!out_path.empty()) {
        options.out = fixture::Output::file;
        options.out_file = out_path;
    }
    const fixture::RunResult r = fixture::run_program(args, options);
    EXPECT_EQ(r.setup_error, "");
    EXPECT_FALSE(r.timed_out);
    return {r.status, r.out, r.err};
}

// The lines of `text`, each without its line feed; the last must have one.
inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
        lines.push_back(text.substr(start, at - start));
    EXPECT_EQ(start, text.size()) << "output does not end in a line feed";
    return lines;
}

}  // namespace export_run
