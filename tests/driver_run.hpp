// Runs zephin's driver in the test's own process: the arguments as the
// program gets them, standard input from bytes (the file prompt's lines
// and the page breaks' keys alike, as for a run without a terminal), and
// standard output and error into scratch files that are read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.hpp"

namespace driver_run {

struct DriverRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Bytes given one at a time; -1 after the last.
struct TextInput {
    std::string_view bytes;
    std::size_t at = 0;
    static int next(void* context) {
        auto& self = *static_cast<TextInput*>(context);
        if (self.at == self.bytes.size()) return -1;
        return static_cast<unsigned char>(self.bytes[self.at++]);
    }
};

// Everything written to `file` from its start.
inline std::string contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, n);
    return text;
}

// The working directory for as long as it lives.
class InDirectory {
  public:
    explicit InDirectory(const std::string& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InDirectory() { std::filesystem::current_path(old_); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

  private:
    std::filesystem::path old_;
};

// Runs the driver with `args` (argv[1] onwards) in `cwd`. `io` gives what
// the test sets itself (read_file, say); its streams and input are the
// run's own unless `io.out` or `io.err` is set.
inline DriverRun run_driver(const std::vector<std::string>& args, std::string_view input = "",
                            const std::string& cwd = ".", driver::Io io = {}) {
    std::vector<std::string> texts = {"zephin"};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);

    TextInput in{input};
    std::FILE* out = io.out == stdout ? std::tmpfile() : nullptr;
    std::FILE* err = io.err == stderr ? std::tmpfile() : nullptr;
    if (out != nullptr) io.out = out;
    if (err != nullptr) io.err = err;
    if (io.line_byte == nullptr) io.line_byte = &TextInput::next;
    if (io.key == nullptr) io.key = &TextInput::next;
    if (io.context == nullptr) io.context = &in;
    EXPECT_NE(io.out, nullptr);
    EXPECT_NE(io.err, nullptr);
    DriverRun r;
    if (io.out == nullptr || io.err == nullptr) return r;
    {
        const InDirectory here(cwd);
        r.status = driver::run_driver(static_cast<int>(texts.size()), argv.data(), io);
    }
    if (out != nullptr) {
        r.out = contents(out);
        std::fclose(out);
    }
    if (err != nullptr) {
        r.err = contents(err);
        std::fclose(err);
    }
    return r;
}

}  // namespace driver_run
