// The WebAssembly module each of the web page's workers runs: the core reads
// each file through the page's reader (a File's bytes, sliced and read on
// demand), keeps one Result a file, and writes the report and the exports
// with the library's own writers into memory, where the page takes them.
//
// The module is a WASI reactor: the page calls _initialize once, then the
// functions exported here. It imports one function of the page's own,
// page.read_at, and the few WASI calls the C library makes for stdio.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zephin/zephin.hpp"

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
    zephin::Result result;
};

// Every file read since the last clear, in the order given.
std::vector<Entry> entries;

// A name the page writes before it asks for a read.
std::string pending_name;

// The text of the last write, handed to the page.
char* output = nullptr;
std::size_t output_size = 0;
// Where each file's line ends in the output of write_lines.
std::vector<std::uint32_t> line_ends;

std::int64_t read_through_page(void*, std::uint8_t* dst, std::size_t count, std::int64_t offset,
                               int* error) {
    const double got = page_read_at(dst, count, static_cast<double>(offset));
    if (got >= 0) return static_cast<std::int64_t>(got);
    *error = got == -2 ? ENOENT : EIO;
    return -1;
}

// A memory stream for one output; the previous output is dropped.
std::FILE* open_output() {
    std::free(output);
    output = nullptr;
    output_size = 0;
    return open_memstream(&output, &output_size);
}

// Closes the stream; false when it could not hold what was written.
bool close_output(std::FILE* out) {
    const bool failed = std::ferror(out) != 0;
    return std::fclose(out) == 0 && !failed;
}

}  // namespace

}  // namespace web

extern "C" {

// Room for a name of `size` bytes (UTF-8, no terminator), for the next read.
PAGE_EXPORT(name_buffer) char* name_buffer(std::size_t size) {
    web::pending_name.assign(size, '\0');
    return web::pending_name.data();
}

// Reads the current file, of `size` bytes, under the name last written;
// writes its JSON line as the output. Returns the file's index, or -1 when
// nothing could be written.
PAGE_EXPORT(read_file) int read_file(double size) {
    const zephin::Reader reader{nullptr, web::read_through_page, static_cast<std::int64_t>(size)};
    web::entries.push_back({web::pending_name, zephin::read(reader)});
    const web::Entry& e = web::entries.back();
    std::FILE* out = web::open_output();
    if (out == nullptr) return -1;
    zephin::write_json_line(out, e.name, e.result);
    if (!web::close_output(out)) return -1;
    return static_cast<int>(web::entries.size() - 1);
}

// Writes the report of file `index` as the output. Returns 1, 0 when the
// file has none (it could not be read, or holds no record of FRACTINT's
// to report), -1 on a failure.
PAGE_EXPORT(write_report) int write_report(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= web::entries.size()) return -1;
    const web::Entry& e = web::entries[static_cast<std::size_t>(index)];
    std::FILE* out = web::open_output();
    if (out == nullptr) return -1;
    zephin::write_report(out, e.result, e.name.c_str());
    if (!web::close_output(out)) return -1;
    return web::output_size > 0 ? 1 : 0;
}

// Writes every file's export line, in the order read, as the output: JSON
// Lines (format 0) or CSV rows (format 1); line_ends() then gives where
// each file's line ends, so that the page can put the lines of several
// workers in the order the files were given. Returns 0, or -1.
PAGE_EXPORT(write_lines) int write_lines(int format) {
    std::FILE* out = web::open_output();
    if (out == nullptr) return -1;
    web::line_ends.clear();
    for (const web::Entry& e : web::entries) {
        if (format == 1)
            zephin::write_csv_row(out, e.name, e.result);
        else
            zephin::write_json_line(out, e.name, e.result);
        // The stream's position is what has been written so far.
        web::line_ends.push_back(static_cast<std::uint32_t>(std::ftell(out)));
    }
    return web::close_output(out) ? 0 : -1;
}

PAGE_EXPORT(line_ends) const std::uint32_t* line_ends() {
    return web::line_ends.data();
}

// Writes the CSV header row as the output. Returns 0, or -1.
PAGE_EXPORT(write_csv_header) int write_csv_header() {
    std::FILE* out = web::open_output();
    if (out == nullptr) return -1;
    zephin::write_csv_header(out);
    return web::close_output(out) ? 0 : -1;
}

PAGE_EXPORT(output_data) const char* output_data() {
    return web::output;
}
PAGE_EXPORT(output_length) std::size_t output_length() {
    return web::output_size;
}

// Forgets every file read.
PAGE_EXPORT(clear) void clear() {
    web::entries.clear();
    web::entries.shrink_to_fit();
    web::line_ends.clear();
    web::line_ends.shrink_to_fit();
}

}  // extern "C"
