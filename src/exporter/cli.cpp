#include "exporter/cli.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.hpp"
#include "console/line.hpp"
#include "exporter/output.hpp"
#include "exporter/pool.hpp"
#include "zephin/zephin.hpp"

namespace exporter {

namespace {

enum class Format : unsigned char { jsonl, csv };

constexpr const char* usage =
    "Usage: zephin-export [--format=jsonl|csv] [--fields=LIST] [--null] [--jobs=N]\n"
    "                     [--summary] [--quiet] [--] [FILE...]\n"
    "Writes the parameters FRACTINT stored in each GIF or Targa FILE: one JSON\n"
    "object a line (jsonl, the default), or a CSV header row and one row a file.\n"
    "With no FILE, the names are read from standard input, one a line.\n"
    "\n"
    "  --format=jsonl|csv  the output format\n"
    "  --fields=LIST       only these keys, comma-separated, in this order\n"
    "  --null              names on standard input end in NUL, not a line feed\n"
    "  --jobs=N            read up to N files at once (default: automatic)\n"
    "  --summary           end with a count of the files on standard error\n"
    "  --quiet             no line on standard error for a file that failed\n"
    "  --help              print this text and exit\n"
    "  --version           print the version and exit\n"
    "\n"
    "Exit status: 0 when every file was read, 1 when any could not be, 2 for a\n"
    "wrong option.\n";

constexpr int max_jobs = 256;
constexpr const char* jobs_range = "--jobs takes a number from 1 to 256";
// Without --jobs, files are read one at a time until reads turn out to
// wait (a network share, a disk that seeks): after `slow_reads` reads of
// `slow_read` or more, this many files are read at once.
constexpr int automatic_jobs = 16;
constexpr int slow_reads = 3;
constexpr auto slow_read = std::chrono::milliseconds(1);

struct Options {
    Format format = Format::jsonl;
    bool null_ended = false;
    bool summary = false;
    bool quiet = false;
    int jobs = 0;  // 0: automatic
    zephin::Fields fields;
    std::vector<std::string_view> names;
};

struct Run {
    const Options& options;
    Output out{stdout};
    bool failed = false;
    long long files = 0, with_record = 0, without_record = 0, unread = 0;
};

// Writes one file's line, and its failure line when it was not read.
void write_result(Run& run, const std::string& name, const zephin::Result& result) {
    const zephin::Fields& fields = run.options.fields;
    if (run.options.format == Format::csv)
        run.out.line(
            [&](std::span<char> dst) { return zephin::format_csv_row(dst, name, result, fields); },
            [&](std::FILE* file) { zephin::write_csv_row(file, name, result, fields); });
    else
        run.out.line(
            [&](std::span<char> dst) {
                return zephin::format_json_line(dst, name, result, fields);
            },
            [&](std::FILE* file) { zephin::write_json_line(file, name, result, fields); });
    ++run.files;
    if (result.status == zephin::Status::ok) {
        ++(result.record.found ? run.with_record : run.without_record);
        return;
    }
    ++run.unread;
    run.failed = true;
    if (run.options.quiet) return;
    console::Line(stderr)
        .text("zephin-export: ")
        .name(name)
        .text(": ")
        .text(zephin::reason_text(result))
        .end();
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

// The names to read, from the command line or from standard input. An
// empty name names no file: blank lines and a final separator are passed
// over.
class Names {
  public:
    explicit Names(const Options& options)
        : options_(options), reader_(options.null_ended ? '\0' : '\n') {}

    bool next(std::string& name) {
        if (!options_.names.empty()) {
            if (at_ == options_.names.size()) return false;
            name.assign(options_.names[at_++]);
            return true;
        }
        while (reader_.next(name))
            if (!name.empty()) return true;
        return false;
    }
    const NameReader& reader() const { return reader_; }

  private:
    const Options& options_;
    std::size_t at_ = 0;
    NameReader reader_;
};

// Every named file, read and written in order: `jobs` files at once (one:
// each in turn), or, for 0, one at a time until the reads prove slow.
void export_all(Run& run, Names& names, int jobs) {
    std::string name;
    std::unique_ptr<ReadPool> pool;
    if (jobs > 1) pool = std::make_unique<ReadPool>(jobs);
    int slow = 0;
    while (pool == nullptr) {
        if (!names.next(name)) return;
        const auto start = std::chrono::steady_clock::now();
        const zephin::Result result = read_named(name);
        if (jobs == 0 && std::chrono::steady_clock::now() - start >= slow_read &&
            ++slow == slow_reads)
            pool = std::make_unique<ReadPool>(automatic_jobs);
        write_result(run, name, result);
    }
    bool more = true;
    for (;;) {
        while (more && !pool->full()) {
            more = names.next(name);
            if (more) pool->push(name);
        }
        if (pool->empty()) return;
        const zephin::Result& result = pool->front();
        write_result(run, pool->front_name(), result);
        pool->pop();
    }
}

// A text on standard error in one write.
void put_error_text(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// The line that says standard output could not be written, with the
// system's reason.
void tell_output_failed(int error) {
    console::Line(stderr)
        .text("zephin-export: could not write standard output: ")
        .text(console::error_text(error != 0 ? error : EIO))
        .end();
}

// An option that is not understood: named first, then the usage.
int bad_usage(std::string_view arg) {
    console::Line(stderr).text("zephin-export: unknown option '").name(arg).text("'").end();
    put_error_text(usage);
    return 2;
}

// A wrong value of an option: one line, status 2.
int bad_value(std::string_view what) {
    console::Line(stderr).text("zephin-export: ").text(what).end();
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

// N from 1 to max_jobs, or nothing.
std::optional<int> job_count(std::string_view text) {
    int n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc{} || end != text.data() + text.size() || n < 1 || n > max_jobs)
        return std::nullopt;
    return n;
}

// The keys LIST chooses; on a name that is no key, or a key named twice,
// says so and gives nothing.
std::optional<zephin::Fields> chosen_fields(std::string_view list) {
    const zephin::FieldsChoice choice = zephin::choose_fields(list);
    switch (choice.error) {
        case zephin::FieldsError::none:
            return choice.fields;
        case zephin::FieldsError::unknown_key:
            console::Line(stderr)
                .text("zephin-export: --fields: no such key: \"")
                .name(choice.key)
                .text("\"")
                .end();
            break;
        case zephin::FieldsError::repeated_key:
            console::Line(stderr)
                .text("zephin-export: --fields: ")
                .name(choice.key)
                .text(" is named twice")
                .end();
            break;
    }
    return std::nullopt;
}

// Reads the command line into `options`; an exit status when the run ends
// here (help, version, a wrong option).
std::optional<int> parse(int argc, char** argv, Options& options) {
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            options.names.push_back(arg);
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--format=jsonl") {
            options.format = Format::jsonl;
        } else if (arg == "--format=csv") {
            options.format = Format::csv;
        } else if (arg.starts_with("--fields=")) {
            const std::optional<zephin::Fields> fields = chosen_fields(arg.substr(9));
            if (!fields) return 2;
            options.fields = *fields;
        } else if (arg == "--jobs" || arg.starts_with("--jobs=")) {
            std::string_view value = arg.substr(arg.size() > 6 ? 7 : 6);
            if (arg.size() == 6) value = i + 1 < argc ? argv[++i] : "";
            const std::optional<int> n = job_count(value);
            if (!n) return bad_value(jobs_range);
            options.jobs = *n;
        } else if (arg == "--null") {
            options.null_ended = true;
        } else if (arg == "--summary") {
            options.summary = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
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
    return std::nullopt;
}

}  // namespace

int run_export(int argc, char** argv) {
    Options options;
    // Options first: a wrong one ends the run before anything is written.
    if (const std::optional<int> status = parse(argc, argv, options)) return *status;

    Run run{options};
    if (options.format == Format::csv)
        run.out.line(
            [&](std::span<char> dst) { return zephin::format_csv_header(dst, options.fields); },
            [&](std::FILE* file) { zephin::write_csv_header(file, options.fields); });
    Names names(options);
    export_all(run, names, options.jobs);
    if (names.reader().failed()) {
        console::Line(stderr)
            .text("zephin-export: could not read standard input: ")
            .text(console::error_text(names.reader().error()))
            .end();
        run.failed = true;
    }

    const bool written = run.out.flush();
    if (!written) tell_output_failed(run.out.error());
    if (options.summary) {
        // "files" even for one file: the line is the same for every count.
        std::array<char, 160> line{};
        std::snprintf(line.data(), line.size(),
                      "zephin-export: %lld files: %lld with a record, %lld without, %lld failed",
                      run.files, run.with_record, run.without_record, run.unread);
        console::Line(stderr).text(line.data()).end();
    }
    if (!written) return 1;
    return run.failed ? 1 : 0;
}

}  // namespace exporter
