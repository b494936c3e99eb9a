#include "driver/driver.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "console/console.hpp"
#include "console/line.hpp"
#include "zephin/zephin.hpp"

namespace driver {

namespace {

constexpr int esc_key = 27;
// Wipes the page-break prompt.
constexpr const char* blank_line =
    "                                                                       ";

// The answer to the file prompt: one whole line, however long. One byte
// more than a name, for the carriage return of a line ended by CR LF.
using TypedLine = std::array<char, file_name_size + 1>;

// One run's state, from the command line to the last file.
struct Run {
    const Io& io;
    bool pause_enabled = true;
    bool prompt_mode = false;
    bool first_pass = true;
    // The current file name, the ".gif" the driver may append included;
    // NUL-terminated, and `file_name_length` long (a name typed at the
    // prompt may hold a NUL of its own).
    std::array<char, file_name_size> file_name{};
    std::size_t file_name_length = 0;
};

// What became of one file.
enum class Done { reported, failed, quit };

int next_line_byte(const Io& io) {
    return io.line_byte != nullptr ? io.line_byte(io.context) : console::read_line_byte();
}

int next_key(const Io& io) {
    return io.key != nullptr ? io.key(io.context) : console::read_key();
}

void print_usage(std::FILE* out) {
    std::fprintf(out,
                 "\n                          ZEPHIN   Ver %s\n"
                 "          Extracts Fractal Info From FRACTINT Created Images\n"
                 "                 Valid Through Ver 16.73 Of FRACTINT\n",
                 zephin::report_version);
    std::fprintf(
        out,
        "\nSyntax:\n\n  ZEPHIN [d:][path] Filename[.ext] [Options ...]\n\n    .GIF Assumed\n"
        "    \\N = No Pause At End Of Each Screen (For Redirecting To A File)\n"
        "    \\M = To Be Prompted For Next File Name At End Of Each Pass\n");
    // "Extention" is kept as the usage text has always spelt it.
    std::fprintf(out,
                 "\n     Files With No FRACTAL Extention Block Are Interpreted\n"
                 "     As Created By FRACTINT Ver 11.00 With Type = PLASMA\n");
}

bool is_option(const char* arg, char lower, char upper) {
    return arg[0] == '\\' && (arg[1] == lower || arg[1] == upper) && arg[2] == '\0';
}

void refuse_long_name(std::FILE* out, std::size_t length) {
    std::fprintf(out, "\nSorry, File Name Too Long (%zu Characters, At Most %zu)\n\n", length,
                 file_name_size - 1);
}

// Puts `name` into the run's file name, with ".gif" when it has no "."
// anywhere. Returns false, after saying so, when the result would not fit.
bool take_file_name(Run& run, std::string_view name) {
    const bool add_gif = name.find('.') == std::string_view::npos;
    const std::size_t total = name.size() + (add_gif ? 4 : 0);
    if (total >= run.file_name.size()) {
        refuse_long_name(run.io.out, total);
        return false;
    }
    std::memcpy(run.file_name.data(), name.data(), name.size());
    if (add_gif) std::memcpy(run.file_name.data() + name.size(), ".gif", 4);
    run.file_name[total] = '\0';
    run.file_name_length = total;
    return true;
}

// The reason behind a file that could not be read, on the error stream:
// the report's own message says only that it could not be decoded.
void tell_reason(const Io& io, std::string_view name, const zephin::Result& why) {
    switch (why.status) {
        case zephin::Status::not_found:
        case zephin::Status::cannot_open:
        case zephin::Status::read_error:
            std::fflush(io.out);  // the message first, where both go to one place
            // A control character in the name is escaped: the reason stays
            // one line, and no terminal sequence reaches the screen.
            console::Line(io.err)
                .text("zephin: ")
                .name(name)
                .text(": ")
                .text(zephin::reason_text(why))
                .end();
            break;
        case zephin::Status::ok:
        case zephin::Status::not_decodable:
            break;
    }
}

// A copy cut short inside its record: the report shows its missing fields
// as the zeros the record holds there, so the error stream says which
// they are, in one line.
void tell_missing(const Io& io, std::string_view name, const zephin::Result& result) {
    std::array<const char*, 192> keys{};
    const std::size_t n = std::min(zephin::missing_keys(keys, result), keys.size());
    if (n == 0) return;
    std::fflush(io.out);
    console::Line line(io.err);
    line.text("zephin: ")
        .name(name)
        .text(
            ": the file is cut short inside its record; these fields are missing, and the report shows zeros for them: ");
    for (std::size_t i = 0; i < n; ++i) line.text(i > 0 ? ", " : "").text(keys[i]);
    line.end();
}

// The pause at the end of a page: prompt, one key, wipe the prompt.
zephin::Pause page_break(std::FILE* out, void* context) {
    const Io& io = static_cast<const Run*>(context)->io;
    std::fprintf(out, "\nPress 'ESC' To Quit, Any Other Key To Continue\r");
    std::fflush(out);
    // The end of input counts as any other key: the report goes on.
    const bool esc = next_key(io) == esc_key;
    std::fprintf(out, "%s\r", blank_line);
    return esc ? zephin::Pause::quit : zephin::Pause::go_on;
}

// The report refuses what it cannot report: a file that was not read, and
// a Targa image without a record.
bool can_report(const zephin::Result& result) {
    if (result.status != zephin::Status::ok) return false;
    return result.record.found || result.image.container != zephin::Container::targa;
}

// One file: exists, loads and is reported.
Done process_file(Run& run, std::string_view name) {
    const Io& io = run.io;
    run.first_pass = false;
    if (!take_file_name(run, name)) return Done::failed;
    const std::string_view file(run.file_name.data(), run.file_name_length);
    // A name with a NUL in it (possible in a typed line) names no file:
    // opening it would open the file named by its first part.
    const bool has_nul = file.find('\0') != std::string_view::npos;
    if (has_nul || !console::exists(run.file_name.data())) {
        std::fputs("\nSorry, Couldn't Find <", io.out);
        std::fwrite(file.data(), 1, file.size(), io.out);
        std::fputs(">\n\n", io.out);
        if (has_nul) {
            zephin::Result none;
            none.status = zephin::Status::not_found;
            none.error = ENOENT;
            tell_reason(io, file, none);
        }
        return Done::failed;
    }
    const zephin::Result result = io.read_file(run.file_name.data());
    if (!can_report(result)) {
        std::fprintf(io.out, "Sorry, %s Isn't A File I Can Decode.\n\n", run.file_name.data());
        tell_reason(io, file, result);
        return Done::failed;
    }
    tell_missing(io, file, result);
    const zephin::PageBreak pause = run.pause_enabled ? page_break : nullptr;
    const auto write = io.utf8_report ? zephin::write_report_utf8 : zephin::write_report;
    if (write(io.out, result, run.file_name.data(), pause, &run) == zephin::ReportEnd::quit)
        return Done::quit;
    return Done::reported;
}

// The end of a run: `status` once the output is written out. A report that
// could not be written is not a success: it is said once on the error
// stream and the status becomes 1.
int finish(const Io& io, int status) {
    errno = 0;
    const bool flush_failed = std::fflush(io.out) != 0;
    const int error = errno;
    if (!flush_failed && std::ferror(io.out) == 0) return status;
    console::Line(io.err)
        .text("zephin: could not write standard output: ")
        .text(error != 0 ? console::error_text(error) : "write error")
        .end();
    return 1;
}

int say_goodbye(const Io& io) {
    std::fprintf(io.out, "\nThank You For Using ZEPHIN\n");
    return finish(io, 0);
}

}  // namespace

LineRead read_line(const Io& io, std::span<char> line, std::size_t& length) {
    std::size_t len = 0;
    length = 0;
    bool any = false;
    bool too_long = false;
    int c = 0;
    int last = 0;
    while ((c = next_line_byte(io)) != -1) {
        any = true;
        if (c == '\n') break;
        ++length;
        last = c;
        if (len + 1 < line.size())
            line[len++] = static_cast<char>(c);
        else
            too_long = true;
    }
    // A carriage return last is part of the line end, not of the name.
    if (last == '\r') {
        --length;
        if (!too_long) --len;
    }
    line[len] = '\0';
    if (!any) return LineRead::ended;
    return too_long ? LineRead::too_long : LineRead::ok;
}

int run_driver(int argc, char** argv, const Io& io) {
    Run run{io};
    // The options every Unix program takes, as the only argument: --help
    // and -h print the usage, --version the library's release. "--" first
    // makes the next argument the file name whatever it is, so that a file
    // named so is reached.
    if (argc == 2) {
        const std::string_view only = argv[1];
        if (only == "--help" || only == "-h") {
            print_usage(io.out);
            return finish(io, 0);
        }
        if (only == "--version") {
            std::fprintf(io.out, "zephin %s\n", zephin::version);
            return finish(io, 0);
        }
    }
    const bool name_marked = argc > 2 && std::strcmp(argv[1], "--") == 0;
    if (name_marked) {
        --argc;
        ++argv;
    }
    if (argc < 2 || (!name_marked && std::strcmp(argv[1], "\\?") == 0)) {
        print_usage(io.out);
        return finish(io, 0);
    }
    if (argc > 4) std::fprintf(io.out, "\nIgnoring Extra Parameters\n\n");
    const int last_option = argc > 4 ? 3 : argc - 1;
    bool bad_option = false;
    for (int i = 2; i <= last_option; ++i) {
        if (is_option(argv[i], 'n', 'N')) {
            run.pause_enabled = false;
        } else if (is_option(argv[i], 'm', 'M')) {
            run.prompt_mode = true;
        } else {
            std::fprintf(io.out, "\nOops! Couldn't Understand The Parameter <%s>\n", argv[i]);
            bad_option = true;
        }
    }
    if (bad_option) return finish(io, 1);

    TypedLine typed_line{};
    std::string_view name = argv[1];
    for (;;) {
        if (run.prompt_mode && !run.first_pass) {
            std::fprintf(io.out,
                         "\nEnter Name Of Next File To Process Followed By 'CR'\n"
                         "or Just Hit 'CR' to Exit\n\n-> ");
            std::fflush(io.out);
            std::size_t length = 0;
            const LineRead got = read_line(io, typed_line, length);
            if (got == LineRead::ended || length == 0) return say_goodbye(io);
            if (got == LineRead::too_long) {
                refuse_long_name(io.out, length);
                continue;
            }
            name = std::string_view(typed_line.data(), length);
        }
        const Done done = process_file(run, name);
        if (done == Done::quit) return say_goodbye(io);
        if (!run.prompt_mode) return done == Done::reported ? say_goodbye(io) : finish(io, 1);
    }
}

}  // namespace driver
