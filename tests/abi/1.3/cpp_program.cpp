// A C++20 program written for release 1.3.0's C++ interface (it compiles
// against tests/abi/1.3/include): what c_program.c prints, through
// zephin::Result and the C++ writers. In 2.0 it is rebuilt against the new
// headers and linked with libzephin.a, where the C++ interface lives, and
// prints the same. Its first line names the header it was built with.
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "zephin/zephin.hpp"

namespace {

std::string json_line(const zephin::Name& name, const zephin::Result& r) {
    std::string text(zephin::format_json_line({}, name, r), '\0');
    zephin::format_json_line(text, name, r);
    return text;
}

std::string report(const zephin::Result& r, const char* name) {
    std::string text(zephin::format_report({}, r, name), '\0');
    zephin::format_report(text, r, name);
    return text;
}

void print_one(const zephin::Result& r, const zephin::Name& name, const char* file) {
    const bool read = r.status == zephin::Status::ok;
    std::printf("%s: %s, record %d\n", file, zephin::status_word(r.status),
                read && r.record.found ? 1 : 0);
    if (read && r.record.found)
        std::printf("  maxiter %d\n", r.settings.maxiter);
    else
        std::printf("  maxiter null\n");
    // Written by length: the report may hold a NUL (a record's "passes" of none).
    const std::string line = json_line(name, r);
    const std::string text = report(r, file);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("header %s\n", zephin::version);
    for (int i = 1; i < argc; ++i) print_one(zephin::read_file(argv[i]), argv[i], argv[i]);
    // A file the caller read itself and could not: its own reason.
    zephin::Result broken;
    broken.status = zephin::Status::read_error;
    broken.error = EIO;
    print_one(broken, zephin::Name("broken.gif", std::nullopt, "damaged entry"), "broken.gif");
    return 0;
}
