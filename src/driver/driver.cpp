#include "driver/driver.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.hpp"
#include "console/line.hpp"
#include "zephin/zephin.hpp"

namespace driver {

namespace {

// The current file name, the ".gif" the driver may append included.
std::array<char, file_name_size> file_name{};

constexpr int esc_key = 27;
// Wipes the page-break prompt.
constexpr const char* blank_line =
    "                                                                       ";

// Run state.
bool pause_enabled = true;
bool prompt_mode = false;
bool bad_option = false;
bool first_pass = true;
ReadFile read_one = zephin::read_file;

// The answer to the file prompt: one whole line, however long. One byte
// more than a name, for the carriage return of a line ended by CR LF.
using TypedLine = std::array<char, file_name_size + 1>;
TypedLine typed_line{};

// Standard output's buffer when it is not a terminal: a whole report (about
// 4.5 KiB) goes out in one write, and stdio allocates nothing.
std::array<char, 16384> output_buffer{};

enum class LineRead { ok, ended, too_long };

void print_usage() {
    std::printf(
        "\n                          ZEPHIN   Ver %s\n"
        "          Extracts Fractal Info From FRACTINT Created Images\n"
        "                 Valid Through Ver 16.73 Of FRACTINT\n",
        zephin::report_version);
    std::printf(
        "\nSyntax:\n\n  ZEPHIN [d:][path] Filename[.ext] [Options ...]\n\n    .GIF Assumed\n"
        "    \\N = No Pause At End Of Each Screen (For Redirecting To A File)\n"
        "    \\M = To Be Prompted For Next File Name At End Of Each Pass\n");
    // "Extention" is kept as the usage text has always spelt it.
    std::printf(
        "\n     Files With No FRACTAL Extention Block Are Interpreted\n"
        "     As Created By FRACTINT Ver 11.00 With Type = PLASMA\n");
}

bool is_option(const char* arg, char lower, char upper) {
    return arg[0] == '\\' && (arg[1] == lower || arg[1] == upper) && arg[2] == '\0';
}

// Reads one line from standard input without its line end (a carriage
// return before the line feed goes too). A line longer than the buffer is
// read to its end and refused whole, never split into several names.
LineRead read_line(TypedLine& line, std::size_t& length) {
    std::size_t len = 0;
    length = 0;
    bool any = false;
    bool too_long = false;
    int c = 0;
    int last = 0;
    while ((c = console::read_line_byte()) != -1) {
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

void refuse_long_name(std::size_t length) {
    std::printf("\nSorry, File Name Too Long (%zu Characters, At Most %zu)\n\n", length,
                file_name_size - 1);
}

// Puts `name` into file_name, with ".gif" when it has no "." anywhere.
// Returns false, after saying so, when the result would not fit.
bool take_file_name(const char* name) {
    const std::size_t len = std::strlen(name);
    const bool add_gif = std::strchr(name, '.') == nullptr;
    const std::size_t total = len + (add_gif ? 4 : 0);
    if (total >= file_name.size()) {
        refuse_long_name(total);
        return false;
    }
    std::memcpy(file_name.data(), name, len);
    file_name[len] = '\0';
    if (add_gif) std::memcpy(file_name.data() + len, ".gif", 5);
    return true;
}

// The reason behind a file that could not be read, on standard error: the
// report's own message says only that it could not be decoded.
void tell_reason(const char* name, const zephin::Result& why) {
    switch (why.status) {
        case zephin::Status::not_found:
        case zephin::Status::cannot_open:
        case zephin::Status::read_error:
            std::fflush(stdout);  // the message first, where both go to one place
            // A control character in the name is escaped: the reason stays
            // one line, and no terminal sequence reaches the screen.
            console::Line(stderr)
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

// The pause at the end of a page: prompt, one key, wipe the prompt.
zephin::Pause page_break(std::FILE* out, void*) {
    std::fprintf(out, "\nPress 'ESC' To Quit, Any Other Key To Continue\r");
    std::fflush(out);
    // The end of input counts as any other key: the report goes on.
    const bool esc = console::read_key() == esc_key;
    std::fprintf(out, "%s\r", blank_line);
    return esc ? zephin::Pause::quit : zephin::Pause::go_on;
}

// One file: exists, loads and is reported. Returns false when it failed.
bool process_file(const char* name) {
    first_pass = false;
    if (!take_file_name(name)) return false;
    if (!console::exists(file_name.data())) {
        std::printf("\nSorry, Couldn't Find <%s>\n\n", file_name.data());
        return false;
    }
    const zephin::Result result = read_one(file_name.data());
    if (result.status != zephin::Status::ok) {
        std::printf("Sorry, %s Isn't A File I Can Decode.\n\n", file_name.data());
        tell_reason(file_name.data(), result);
        return false;
    }
    if (zephin::write_report(stdout, result, file_name.data(),
                             pause_enabled ? page_break : nullptr) == zephin::ReportEnd::quit)
        say_goodbye(0);
    return true;
}

}  // namespace

void end_run(int status) {
    errno = 0;
    const bool flush_failed = std::fflush(stdout) != 0;
    const int error = errno;
    if (flush_failed || std::ferror(stdout) != 0) {
        console::Line(stderr)
            .text("zephin: could not write standard output: ")
            .text(error != 0 ? std::strerror(error) : "write error")
            .end();
        console::restore_console();
        std::_Exit(1);
    }
    std::exit(status);
}

void say_goodbye(int status) {
    std::printf("\nThank You For Using ZEPHIN\n");
    end_run(status);
}

void run_driver(int argc, char** argv, ReadFile read_file) {
    read_one = read_file;
    console::start_console();
    // A terminal keeps stdio's own line buffering.
    if (!console::output_is_terminal())
        std::setvbuf(stdout, output_buffer.data(), _IOFBF, output_buffer.size());

    if (argc < 2 || std::strcmp(argv[1], "\\?") == 0) {
        print_usage();
        end_run(0);
    }
    if (argc > 4) std::printf("\nIgnoring Extra Parameters\n\n");
    const int last_option = argc > 4 ? 3 : argc - 1;
    for (int i = 2; i <= last_option; ++i) {
        if (is_option(argv[i], 'n', 'N')) {
            pause_enabled = false;
        } else if (is_option(argv[i], 'm', 'M')) {
            prompt_mode = true;
        } else {
            std::printf("\nOops! Couldn't Understand The Parameter <%s>\n", argv[i]);
            bad_option = true;
        }
    }
    if (bad_option) end_run(1);

    const char* name = argv[1];
    for (;;) {
        if (prompt_mode && !first_pass) {
            typed_line[0] = '\0';
            std::printf(
                "\nEnter Name Of Next File To Process Followed By 'CR'\n"
                "or Just Hit 'CR' to Exit\n\n-> ");
            std::fflush(stdout);
            std::size_t length = 0;
            const LineRead got = read_line(typed_line, length);
            if (got == LineRead::ended || typed_line[0] == '\0') say_goodbye(0);
            if (got == LineRead::too_long) {
                refuse_long_name(length);
                continue;
            }
            name = typed_line.data();
        }
        const bool done = process_file(name);
        if (!prompt_mode) {
            if (!done) end_run(1);
            say_goodbye(0);
        }
    }
}

}  // namespace driver
