#include "exporter/cli.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "catalogue/catalogue.hpp"
#include "console/console.hpp"
#include "console/line.hpp"
#include "exporter/output.hpp"
#include "zephin/zephin.hpp"

namespace exporter {

namespace {

enum class Format : unsigned char { jsonl, csv, sql };

constexpr const char* usage =
    "Usage: zephin-export [--format=jsonl|csv|sql] [--table=NAME] [--fields=LIST]\n"
    "                     [--null] [--jobs=N] [--all-files] [--follow] [--summary]\n"
    "                     [--quiet] [--] [FILE... | -]\n"
    "       zephin-export --list-keys\n"
    "       zephin-export --catalogue=DB [--table=NAME] [--prune] [--batch=N]\n"
    "                     [--jobs=N] [--all-files] [--follow] [--summary] [FILE...]\n"
    "Writes the parameters FRACTINT stored in each GIF or Targa FILE: one JSON\n"
    "object a line (jsonl, the default), a CSV header row and one row a file, or\n"
    "an SQL script that sqlite3 and psql load.\n"
    "A folder is walked: every .gif, .tga, .pot and .fra file below it, and\n"
    "every archive (ZIP, 7z, tar, LZH, ...) and compressed image (.gif.gz, ...),\n"
    "whose images are read where they are.\n"
    "With no FILE, or -, the names are read from standard input, one a line.\n"
    "\n"
    "  -f, --format=FORMAT the output format: jsonl, csv or sql\n"
    "  --table=NAME        the SQL table (default: images)\n"
    "  --fields=LIST       only these keys, comma-separated, in this order\n"
    "                      (--list-keys prints every key)\n"
    "  --catalogue=DB      keep the rows in a table of an SQLite file DB (or a\n"
    "                      PostgreSQL database: a postgresql:// URI or key=value\n"
    "                      words) and bring it up to date: unchanged files are\n"
    "                      not read again, changed ones read and their rows\n"
    "                      replaced, the rows of files no longer there marked gone\n"
    "  --prune             with --catalogue: delete those rows, not mark them\n"
    "  --batch=N           with --catalogue: rows a transaction holds (1000)\n"
    "  --null              names on standard input end in NUL, not a line feed\n"
    "  -j, --jobs=N        read up to N files at once (default: automatic)\n"
    "  --all-files         read every file in folders and archives, not only\n"
    "                      images (.gif, .tga, .pot, .fra) and archives\n"
    "  --follow            walk the folders that links in a folder lead to\n"
    "  --summary           end with a count of the files on standard error (with\n"
    "                      --catalogue, of the rows added, changed, unchanged, gone)\n"
    "  --quiet             no line on standard error for a file that failed\n"
    "  --list-keys         print the keys, one a line, and exit\n"
    "  -h, --help          print this text and exit\n"
    "  --version           print the version and exit\n"
    "A long option's value follows it after '=' or as the next argument, a\n"
    "short one's right after it or as the next argument (-j8, -j 8).\n"
    "\n"
    "Exit status: 0 when every file was read, 1 when any could not be, 2 for a\n"
    "wrong option.\n";

constexpr int max_jobs = ZEPHIN_SCAN_MAX_JOBS;
constexpr const char* jobs_range = "--jobs takes a number from 1 to 256";

struct Options {
    Format format = Format::jsonl;
    std::string_view table = "images";
    bool null_ended = false;
    bool names_from_input = false;  // "-": the names of standard input
    bool summary = false;
    bool quiet = false;
    zephin::ScanOptions scan;  // --all-files, --follow, --jobs (0: automatic)
    zephin::Fields fields;
    bool fields_chosen = false;
    bool format_chosen = false;
    std::vector<std::string_view> names;
    std::optional<catalogue::Settings> catalogue;
    bool prune = false;
    long batch = catalogue::default_batch;
};

struct Run {
    const Options& options;
    catalogue::Writer* catalogue = nullptr;
    bool failed_write = false;  // the scan or the catalogue's writes ended early
    Output out{stdout};
    bool failed = false;
    long long files = 0, with_record = 0, without_record = 0, cut_short = 0, unread = 0;
};

// Writes one row's line (or its row of the catalogue), and its failure
// line when its file was not read; false when the catalogue could not be
// written.
bool write_row(Run& run, const zephin::ScanRow& row) {
    const zephin::Fields& fields = run.options.fields;
    const zephin::Result& result = row.result();
    const std::string_view table = run.options.table;
    const zephin::Name name = row.name();
    if (run.catalogue != nullptr) {
        if (!run.catalogue->row(row)) return false;
    } else if (run.options.format == Format::sql)
        run.out.line(
            [&](std::span<char> dst) {
                return zephin::format_sql_row(dst, table, name, result, fields);
            },
            [&](std::FILE* file) { zephin::write_sql_row(file, table, name, result, fields); });
    else if (run.options.format == Format::csv)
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
    if (row.reason().empty() && result.status == zephin::Status::ok) {
        ++(result.record.found ? run.with_record : run.without_record);
        if (result.image.truncated) ++run.cut_short;  // every row that says so
        return true;
    }
    ++run.unread;
    run.failed = true;
    if (run.options.quiet) return true;
    console::Line line(stderr);
    line.text("zephin-export: ").name(row.file(), console::Line::Backslash::doubled);
    if (const auto entry = row.entry())
        line.text(", entry ").name(*entry, console::Line::Backslash::doubled);
    line.text(": ").text(row.reason()).end();
    return true;
}

// Standard input in blocks of what it holds at the time; the names are
// cut out of them.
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
    // Once the input has ended it is not read again: at a terminal, the
    // end (Ctrl-D) that ended a short block would otherwise have to be
    // typed once more.
    bool refill() {
        pos_ = 0;
        len_ = 0;
        if (ended_) return false;
#if defined(_WIN32)
        len_ = std::fread(block_.data(), 1, block_.size(), stdin);
        if (len_ == 0 && std::ferror(stdin)) error_ = errno != 0 ? errno : EIO;
        ended_ = std::feof(stdin) != 0 || error_ != 0;
#else
        // What the pipe or the terminal holds now, not a whole block: the
        // names are taken as they come (a catalogue fed by a slow find
        // writes each batch as its names arrive).
        ssize_t n = 0;
        do {
            n = ::read(STDIN_FILENO, block_.data(), block_.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) error_ = errno != 0 ? errno : EIO;
        len_ = n > 0 ? static_cast<std::size_t>(n) : 0;
        ended_ = n <= 0;
#endif
        return len_ > 0;
    }

    char end_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    int error_ = 0;
    bool ended_ = false;
    std::array<char, 16384> block_{};
};

// The names from standard input, as the scanner asks for them. An empty
// name names no file: blank lines and a final separator are passed over.
struct InputNames {
    NameReader reader;
    std::string current;

    static int next(void* context, const char** name, std::size_t* size) {
        auto& self = *static_cast<InputNames*>(context);
        while (self.reader.next(self.current)) {
            if (self.current.empty()) continue;
            *name = self.current.data();
            *size = self.current.size();
            return 1;
        }
        return 0;
    }
};

// Every row of the scan, written in order.
bool export_all(Run& run, zephin::Scan& scan) {
    for (const zephin::ScanRow row : scan) {
        if (write_row(run, row)) continue;
        console::Line(stderr)
            .text("zephin-export: --catalogue: ")
            .text(run.catalogue->error())
            .end();
        run.failed_write = true;
        return false;
    }
    if (!scan.good()) run.failed_write = true;
    if (scan.good()) return true;
    console::Line(stderr).text("zephin-export: ").text(console::error_text(scan.error())).end();
    return false;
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

// The value of the option `name` when `arg` is it: "--name=V", or "--name"
// and V as the next argument (then taken, so that it is not a name).
// Nothing when `arg` is another option; `missing` when the value is not
// there.
struct Value {
    bool matched = false;
    bool missing = false;
    std::string_view text;
};
Value option_value(std::string_view arg, std::string_view name, int argc, char** argv, int& i) {
    Value v;
    if (arg == name) {
        v.matched = true;
        v.missing = i + 1 >= argc;
        if (!v.missing) v.text = argv[++i];
    } else if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
        v.matched = true;
        v.text = arg.substr(name.size() + 1);
    }
    return v;
}

// The same for a short option `name` ("-j"): "-j8", or "-j" and 8 as the
// next argument.
Value short_value(std::string_view arg, std::string_view name, int argc, char** argv, int& i) {
    Value v;
    if (arg == name) {
        v.matched = true;
        v.missing = i + 1 >= argc;
        if (!v.missing) v.text = argv[++i];
    } else if (arg.size() > name.size() && arg.starts_with(name)) {
        v.matched = true;
        v.text = arg.substr(name.size());
    }
    return v;
}

// The keys --fields takes, one a line, from the table of fields.
void print_keys() {
    std::array<const char*, 256> keys{};
    const std::size_t n = std::min(zephin::export_keys(keys), keys.size());
    for (std::size_t i = 0; i < n; ++i) std::printf("%s\n", keys[i]);
}

// A value of --format that is not one.
int bad_format(const Value& v) {
    console::Line line(stderr);
    line.text("zephin-export: --format: ");
    if (v.missing)
        line.text("no format given");
    else
        line.text("unknown format '").name(v.text).text("'");
    line.text(" (jsonl, csv or sql)").end();
    return 2;
}

// Reads the command line into `options`; an exit status when the run ends
// here (help, version, a wrong option or value).
std::optional<int> parse(int argc, char** argv, Options& options) {
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options_done || arg.empty() || arg[0] != '-') {
            options.names.push_back(arg);
            continue;
        }
        if (arg == "-") {
            options.names_from_input = true;
            continue;
        }
        Value v = option_value(arg, "--format", argc, argv, i);
        if (!v.matched) v = short_value(arg, "-f", argc, argv, i);
        if (v.matched) {
            options.format_chosen = true;
            if (v.text == "jsonl" && !v.missing)
                options.format = Format::jsonl;
            else if (v.text == "csv")
                options.format = Format::csv;
            else if (v.text == "sql")
                options.format = Format::sql;
            else
                return bad_format(v);
        } else if (const Value f = option_value(arg, "--fields", argc, argv, i); f.matched) {
            if (f.missing) return bad_value("--fields: no key given");
            const std::optional<zephin::Fields> fields = chosen_fields(f.text);
            if (!fields) return 2;
            options.fields = *fields;
            options.fields_chosen = true;
        } else if (const Value c = option_value(arg, "--catalogue", argc, argv, i); c.matched) {
            if (c.missing || c.text.empty()) return bad_value("--catalogue: no database given");
            options.catalogue.emplace();
            options.catalogue->target = std::string(c.text);
        } else if (const Value b = option_value(arg, "--batch", argc, argv, i); b.matched) {
            long n = 0;
            const auto [end, error] =
                std::from_chars(b.text.data(), b.text.data() + b.text.size(), n);
            if (b.missing || error != std::errc{} || end != b.text.data() + b.text.size() ||
                n < 1 || n > 1000000)
                return bad_value("--batch takes a number from 1 to 1000000");
            options.batch = n;
        } else if (arg == "--prune") {
            options.prune = true;
        } else if (const Value t = option_value(arg, "--table", argc, argv, i); t.matched) {
            if (t.missing || !zephin::is_sql_name(t.text)) {
                console::Line line(stderr);
                line.text("zephin-export: --table: ");
                if (t.missing)
                    line.text("no name given");
                else
                    line.text("'").name(t.text).text("' is not an SQL name");
                line.text(" (a letter or _, then letters, digits or _; 63 at most)").end();
                return 2;
            }
            options.table = t.text;
        } else if (const Value j = arg.starts_with("--")
                                       ? option_value(arg, "--jobs", argc, argv, i)
                                       : short_value(arg, "-j", argc, argv, i);
                   j.matched) {
            const std::optional<int> n = j.missing ? std::nullopt : job_count(j.text);
            if (!n) return bad_value(jobs_range);
            options.scan.jobs = *n;
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--null") {
            options.null_ended = true;
        } else if (arg == "--all-files") {
            options.scan.all_files = true;
        } else if (arg == "--follow") {
            options.scan.follow = true;
        } else if (arg == "--summary") {
            options.summary = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--help" || arg == "-h") {
            errno = 0;
            std::fputs(usage, stdout);
            return end_text_run();
        } else if (arg == "--version") {
            errno = 0;
            std::printf("zephin-export %s\n", zephin::version);
            return end_text_run();
        } else if (arg == "--list-keys") {
            errno = 0;
            print_keys();
            return end_text_run();
        } else {
            return bad_usage(arg);
        }
    }
    // "-" stands for the names of standard input: in place of names on the
    // command line, not among them.
    if (options.names_from_input && !options.names.empty())
        return bad_value("- (the names from standard input) cannot be given with other names");
    if (options.catalogue) {
        // The catalogue holds every key, typed: it is no script.
        if (options.format_chosen)
            return bad_value("--catalogue writes a database, not a --format");
        if (options.fields_chosen) return bad_value("--catalogue keeps every key: no --fields");
        options.catalogue->table = std::string(options.table);
        options.catalogue->prune = options.prune;
        options.catalogue->batch = options.batch;
    } else if (options.prune || options.batch != catalogue::default_batch) {
        return bad_value("--prune and --batch go with --catalogue");
    }
    return std::nullopt;
}

}  // namespace

int run_export(int argc, char** argv) {
    Options options;
    // Options first: a wrong one ends the run before anything is written.
    if (const std::optional<int> status = parse(argc, argv, options)) return *status;

    Run run{options};
    std::unique_ptr<catalogue::Writer> writer;
    if (options.catalogue) {
        std::string error;
        writer = catalogue::open(*options.catalogue, error);
        if (!writer) {
            console::Line(stderr).text("zephin-export: --catalogue: ").text(error).end();
            return 2;
        }
        run.catalogue = writer.get();
        // A file the catalogue holds as it is now is not opened.
        options.scan.check = [](void* context, const char* path, std::int64_t size,
                                std::int64_t mtime) {
            return static_cast<catalogue::Writer*>(context)->check(path, size, mtime) ? 1 : 0;
        };
        options.scan.check_context = writer.get();
    }
    if (run.catalogue != nullptr) {
    } else if (options.format == Format::csv)
        run.out.line(
            [&](std::span<char> dst) { return zephin::format_csv_header(dst, options.fields); },
            [&](std::FILE* file) { zephin::write_csv_header(file, options.fields); });
    if (options.format == Format::sql)
        run.out.line(
            [&](std::span<char> dst) {
                return zephin::format_sql_header(dst, options.table, options.fields);
            },
            [&](std::FILE* file) {
                zephin::write_sql_header(file, options.table, options.fields);
            });
    if (!options.names.empty()) {
        std::vector<const char*> names;
        names.reserve(options.names.size());
        for (const std::string_view name : options.names) names.push_back(name.data());
        zephin::Scan scan(names, options.scan);
        if (!export_all(run, scan)) run.failed = true;
    } else {
        // Names typed at a terminal: say how they end, or the run seems to
        // hang.
        if (console::input_is_terminal())
            console::Line(stderr)
                .text("zephin-export: reading file names from the terminal, one a line; ")
                .text(console::end_of_input_keys())
                .text(" ends them")
                .end();
        InputNames input{NameReader(options.null_ended ? '\0' : '\n'), {}};
        zephin::Scan scan(InputNames::next, &input, options.scan);
        if (!export_all(run, scan)) run.failed = true;
        if (input.reader.failed()) {
            console::Line(stderr)
                .text("zephin-export: could not read standard input: ")
                .text(console::error_text(input.reader.error()))
                .end();
            run.failed = true;
        }
    }

    bool stored = true;
    if (run.catalogue != nullptr && !run.failed_write) {
        // Names from standard input are not known all at once: nothing is
        // marked gone.
        stored = run.catalogue->finish(options.names);
        if (!stored)
            console::Line(stderr)
                .text("zephin-export: --catalogue: ")
                .text(run.catalogue->error())
                .end();
    }
    if (run.catalogue != nullptr) {
    } else if (options.format == Format::sql) {
        constexpr std::string_view commit = "COMMIT;\n";
        run.out.line(
            [&](std::span<char> dst) {
                commit.copy(dst.data(), std::min(dst.size(), commit.size()));
                return commit.size();
            },
            [&](std::FILE* file) { std::fwrite(commit.data(), 1, commit.size(), file); });
    }
    const bool written = run.out.flush();
    if (!written) tell_output_failed(run.out.error());
    if (options.summary) {
        // "files" even for one file: the line is the same for every count.
        std::array<char, 160> line{};
        std::snprintf(line.data(), line.size(),
                      "zephin-export: %lld files: %lld with a record, %lld without, %lld failed; "
                      "%lld of them cut short",
                      run.files, run.with_record, run.without_record, run.unread, run.cut_short);
        console::Line(stderr).text(line.data()).end();
        if (run.catalogue != nullptr) {
            const catalogue::Counts& c = run.catalogue->counts();
            std::snprintf(line.data(), line.size(),
                          "zephin-export: catalogue: %lld rows added, %lld changed, %lld "
                          "unchanged, %lld gone",
                          c.added, c.changed, c.unchanged, c.gone);
            console::Line(stderr).text(line.data()).end();
        }
    }
    if (!written || !stored) return 1;
    return run.failed ? 1 : 0;
}

}  // namespace exporter
