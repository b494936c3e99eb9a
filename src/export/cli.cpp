#include "export/cli.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/line.hpp"
#include "export/output.hpp"
#include "platform/file.hpp"
#include "zephin/zephin.hpp"

namespace exporter {

namespace {

enum class Format : unsigned char { jsonl, csv };

constexpr const char* usage =
    "Usage: zephin-export [--format=jsonl|csv] [--null] [--] [FILE...]\n"
    "Writes the parameters FRACTINT stored in each GIF or Targa FILE: one JSON\n"
    "object a line (jsonl, the default), or a CSV header row and one row a file.\n"
    "With no FILE, the names are read from standard input, one a line.\n"
    "\n"
    "  --format=jsonl|csv  the output format\n"
    "  --null              names on standard input end in NUL, not a line feed\n"
    "  --help              print this text and exit\n"
    "  --version           print the version and exit\n"
    "\n"
    "Exit status: 0 when every file was read, 1 when any could not be, 2 for a\n"
    "wrong option.\n";

struct Run {
    Format format = Format::jsonl;
    bool failed = false;
    Output out{stdout};
};

zephin::Result read_named(const std::string& name) {
    // A name with a NUL in it (possible in a line of standard input) names
    // no file: opening it would open the file named by its first part.
    if (name.find('\0') == std::string::npos) return zephin::read_file(name.c_str());
    zephin::Result result;
    result.status = zephin::Status::not_found;
    result.error = ENOENT;
    return result;
}

void export_file(Run& run, const std::string& name) {
    const zephin::Result result = read_named(name);
    if (run.format == Format::csv)
        run.out.line(
            [&](std::span<char> dst) { return zephin::format_csv_row(dst, name, result); },
            [&](std::FILE* file) { zephin::write_csv_row(file, name, result); });
    else
        run.out.line(
            [&](std::span<char> dst) { return zephin::format_json_line(dst, name, result); },
            [&](std::FILE* file) { zephin::write_json_line(file, name, result); });
    if (result.status != zephin::Status::ok) {
        run.failed = true;
        cli::Line(stderr)
            .text("zephin-export: ")
            .name(name)
            .text(": ")
            .text(zephin::reason_text(result))
            .end();
    }
}

// Standard input in blocks; the names are cut out of them.
class NameReader {
public:
    explicit NameReader(char end) : end_(end) {}

    // The next name without its end (and, for line-ended names, without a
    // carriage return before the line feed). False at the end of the input.
    bool next(std::string& name) {
        name.clear();
        bool any = false;
        for (;;) {
            if (pos_ == len_ && !refill()) break;
            any = true;
            const char* start = block_.data() + pos_;
            const void* hit = std::memchr(start, end_, len_ - pos_);
            if (hit == nullptr) {
                name.append(start, len_ - pos_);
                pos_ = len_;
                continue;
            }
            const auto n = static_cast<std::size_t>(static_cast<const char*>(hit) - start);
            name.append(start, n);
            pos_ += n + 1;
            if (end_ == '\n' && !name.empty() && name.back() == '\r') name.pop_back();
            return true;
        }
        if (end_ == '\n' && !name.empty() && name.back() == '\r') name.pop_back();
        return any;
    }
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }

private:
    bool refill() {
        pos_ = 0;
        len_ = std::fread(block_.data(), 1, block_.size(), stdin);
        if (len_ == 0 && std::ferror(stdin)) error_ = errno != 0 ? errno : EIO;
        return len_ > 0;
    }

    char end_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    int error_ = 0;
    std::array<char, 16384> block_{};
};

// A text on standard error in one write.
void put_error_text(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// The line that says standard output could not be written, with the
// system's reason.
void tell_output_failed(int error) {
    cli::Line(stderr)
        .text("zephin-export: could not write standard output: ")
        .text(platform::error_text(error != 0 ? error : EIO))
        .end();
}

// An option that is not understood: named first, then the usage.
int bad_usage(std::string_view arg) {
    cli::Line(stderr).text("zephin-export: unknown option '").name(arg).text("'").end();
    put_error_text(usage);
    return 2;
}

// The end of a run that only printed a text (--help, --version), errno
// cleared before it: a text that could not be written is a failure like
// any other output.
int end_text_run() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        tell_output_failed(errno);
        return 2;
    }
    return 0;
}

}  // namespace

int run_export(int argc, char** argv) {
    Run run;
    bool null_ended = false;
    bool options_done = false;
    int files = 0;
    // Options first: an unknown one ends the run before anything is written.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            ++files;
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--format=jsonl") {
            run.format = Format::jsonl;
        } else if (arg == "--format=csv") {
            run.format = Format::csv;
        } else if (arg == "--null") {
            null_ended = true;
        } else if (arg == "--help") {
            errno = 0;
            std::fputs(usage, stdout);
            return end_text_run();
        } else if (arg == "--version") {
            errno = 0;
            std::printf("zephin-export %s\n", zephin::version);
            return end_text_run();
        } else {
            return bad_usage(arg);
        }
    }

    if (run.format == Format::csv)
        run.out.line([](std::span<char> dst) { return zephin::format_csv_header(dst); },
                     [](std::FILE* file) { zephin::write_csv_header(file); });
    std::string name;
    if (files > 0) {
        options_done = false;
        for (int i = 1; i < argc; ++i) {
            const std::string_view arg = argv[i];
            if (!options_done && arg == "--") {
                options_done = true;
                continue;
            }
            if (!options_done && arg.size() >= 2 && arg[0] == '-') continue;
            name.assign(arg);
            export_file(run, name);
        }
    } else {
        NameReader reader(null_ended ? '\0' : '\n');
        // An empty name names no file: blank lines and a final separator
        // are passed over.
        while (reader.next(name))
            if (!name.empty()) export_file(run, name);
        if (reader.failed()) {
            cli::Line(stderr)
                .text("zephin-export: could not read standard input: ")
                .text(platform::error_text(reader.error()))
                .end();
            run.failed = true;
        }
    }

    if (!run.out.flush()) {
        tell_output_failed(run.out.error());
        return 1;
    }
    return run.failed ? 1 : 0;
}

}  // namespace exporter
