// The WebAssembly module each of the web page's workers runs: the core reads
// each file through the page's reader (a File's bytes, sliced and read on
// demand) by the library's C interface, keeps one result a file, and
// writes the report and the exports with the library's own writers into
// memory, where the page takes them.
//
// The module is a WASI reactor: the page calls _initialize once, then the
// functions exported here. It imports one function of the page's own,
// page.read_at, and the few WASI calls the C library makes.
//
// What it keeps between calls is what the page needs: the files read (for
// their reports and the export), the name of the next one, and the last
// output with where its lines end.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "zephin.h"

#define PAGE_EXPORT(name) __attribute__((export_name(#name)))

// Reads up to `count` bytes of the current file at `offset` into `dst`.
// Returns the count read (0 at the end), -1 when the browser could not
// read the file, -2 when the file is no longer there.
extern "C" __attribute__((import_module("page"), import_name("read_at"))) double page_read_at(
    std::uint8_t* dst, std::size_t count, double offset);

namespace web {

namespace {

struct Entry {
    std::string name;
    zephin_result* result;
};

// What the page keeps in the module between its calls.
struct Files {
    std::vector<Entry> entries;  // every file read since the last clear, in order
    std::string pending_name;    // written by the page before it asks for a read
    // The text of the last write, handed to the page (malloc'd, so that
    // running out of memory is an answer and not an abort).
    char* output = nullptr;
    std::size_t output_size = 0;
    std::size_t output_room = 0;
    std::vector<std::uint32_t> line_ends;  // where each line of write_lines ends
};

Files& files() {
    static Files kept;
    return kept;
}

std::int64_t read_through_page(void*, std::uint8_t* dst, std::size_t count, std::int64_t offset,
                               int* error) {
    const double got = page_read_at(dst, count, static_cast<double>(offset));
    if (got >= 0) return static_cast<std::int64_t>(got);
    *error = got == -2 ? ENOENT : EIO;
    return -1;
}

// Adds what `format(dst, size)` writes, snprintf-style, to the output;
// false when there was no memory for it.
template <typename Format>
bool append(Format format) {
    Files& f = files();
    const std::size_t length = format(nullptr, 0);
    const std::size_t needed = f.output_size + length + 1;  // and format's NUL
    if (needed > f.output_room) {
        const std::size_t room = needed > 2 * f.output_room ? needed : 2 * f.output_room;
        auto* grown = static_cast<char*>(std::realloc(f.output, room));
        if (grown == nullptr) return false;
        f.output = grown;
        f.output_room = room;
    }
    format(f.output + f.output_size, length + 1);
    f.output_size += length;
    return true;
}

const Entry* entry(int index) {
    const std::vector<Entry>& entries = files().entries;
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) return nullptr;
    return &entries[static_cast<std::size_t>(index)];
}

}  // namespace

}  // namespace web

extern "C" {

// Room for a name of `size` bytes (UTF-8, no terminator), for the next read.
PAGE_EXPORT(name_buffer) char* name_buffer(std::size_t size) {
    web::files().pending_name.assign(size, '\0');
    return web::files().pending_name.data();
}

// Reads the current file, of `size` bytes, under the name last written;
// writes its JSON line as the output. Returns the file's index, or -1 when
// nothing could be written.
PAGE_EXPORT(read_file) int read_file(double size) {
    web::Files& f = web::files();
    const zephin_reader reader{nullptr, web::read_through_page, static_cast<std::int64_t>(size)};
    zephin_result* result = zephin_read(&reader);
    if (result == nullptr) return -1;
    f.entries.push_back({f.pending_name, result});
    const web::Entry& e = f.entries.back();
    f.output_size = 0;
    if (!web::append([&](char* dst, std::size_t room) {
            return zephin_format_json_line(dst, room, e.result, e.name.c_str());
        }))
        return -1;
    return static_cast<int>(f.entries.size() - 1);
}

// Writes the report of file `index` as the output. Returns 1, 0 when the
// file has none (it could not be read, or holds no record of FRACTINT's
// to report), -1 on a failure.
PAGE_EXPORT(write_report) int write_report(int index) {
    const web::Entry* e = web::entry(index);
    if (e == nullptr) return -1;
    web::files().output_size = 0;
    if (!web::append([&](char* dst, std::size_t room) {
            return zephin_format_report(dst, room, e->result, e->name.c_str());
        }))
        return -1;
    return web::files().output_size > 0 ? 1 : 0;
}

// Writes every file's export line, in the order read, as the output: JSON
// Lines (format 0) or CSV rows (format 1); line_ends() then gives where
// each file's line ends, so that the page can put the lines of several
// workers in the order the files were given. Returns 0, or -1.
PAGE_EXPORT(write_lines) int write_lines(int format) {
    web::Files& f = web::files();
    f.output_size = 0;
    f.line_ends.clear();
    for (const web::Entry& e : f.entries) {
        const bool written = web::append([&](char* dst, std::size_t room) {
            return format == 1 ? zephin_format_csv_row(dst, room, e.result, e.name.c_str())
                               : zephin_format_json_line(dst, room, e.result, e.name.c_str());
        });
        if (!written) return -1;
        f.line_ends.push_back(static_cast<std::uint32_t>(f.output_size));
    }
    return 0;
}

PAGE_EXPORT(line_ends) const std::uint32_t* line_ends() {
    return web::files().line_ends.data();
}

// Writes the CSV header row as the output. Returns 0, or -1.
PAGE_EXPORT(write_csv_header) int write_csv_header() {
    web::files().output_size = 0;
    return web::append(
               [](char* dst, std::size_t room) { return zephin_format_csv_header(dst, room); })
               ? 0
               : -1;
}

PAGE_EXPORT(output_data) const char* output_data() {
    return web::files().output;
}
PAGE_EXPORT(output_length) std::size_t output_length() {
    return web::files().output_size;
}

// Forgets every file read.
PAGE_EXPORT(clear) void clear() {
    web::Files& f = web::files();
    for (const web::Entry& e : f.entries) zephin_free(e.result);
    f.entries.clear();
    f.entries.shrink_to_fit();
    f.line_ends.clear();
    f.line_ends.shrink_to_fit();
}

}  // extern "C"
