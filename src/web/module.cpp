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
// What it keeps between calls is what the page needs: the files and the
// archives' entries read (for their reports and the export), the name of
// the next one, and the last output with where its lines end.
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
// read the file, -2 when the file is no longer there, -3 when the bytes
// asked for are of an archive's entry and were not kept.
extern "C" __attribute__((import_module("page"), import_name("read_at"))) double page_read_at(
    std::uint8_t* dst, std::size_t count, double offset);

namespace web {

namespace {

// An entry of an archive keeps its first 4 KiB and its last 256 KiB: the
// words zephin-export gives a GIF whose reading needed a byte between them.
constexpr const char* not_kept =
    "its extension blocks begin more than 256 KiB before its end, farther back than an "
    "entry of an archive is kept";

// A file read, or an entry of an archive (`file` the archive).
struct Entry {
    std::string file;
    std::string entry;
    bool in_archive;
    zephin_result* result;

    const char* entry_or_null() const { return in_archive ? entry.c_str() : nullptr; }
    // The name the report gives it: the entry's path for an entry.
    const char* report_name() const { return in_archive ? entry.c_str() : file.c_str(); }
};

// What the page keeps in the module between its calls.
struct Files {
    std::vector<Entry> entries;  // every file and entry read since the last clear, in order
    // Written by the page before it asks for a read: the file's name, the
    // entry's path (for an entry), the reason of a failure it makes.
    std::string pending_name;
    std::string pending_entry;
    bool pending_in_archive = false;
    std::string pending_reason;
    bool missed = false;  // the last read asked for bytes of an entry not kept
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
    if (got == -3) files().missed = true;
    *error = got == -2 ? ENOENT : got == -3 ? EFBIG : EIO;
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

// Room for a name of `size` bytes (UTF-8, no terminator), for the next
// read: a file's, or an archive's for the entry written next.
PAGE_EXPORT(name_buffer) char* name_buffer(std::size_t size) {
    web::Files& f = web::files();
    f.pending_in_archive = false;
    f.pending_name.assign(size, '\0');
    return f.pending_name.data();
}

// Room for the path of an entry of the archive last named (any bytes but
// NUL), for the next read or failure.
PAGE_EXPORT(entry_buffer) char* entry_buffer(std::size_t size) {
    web::Files& f = web::files();
    f.pending_in_archive = true;
    f.pending_entry.assign(size, '\0');
    return f.pending_entry.data();
}

// Room for the reason of the next failure (UTF-8).
PAGE_EXPORT(reason_buffer) char* reason_buffer(std::size_t size) {
    web::files().pending_reason.assign(size, '\0');
    return web::files().pending_reason.data();
}

namespace web {
namespace {

// Keeps a result under the names last written and writes its JSON line as
// the output. Returns its index, or -1 when nothing could be written.
int keep(zephin_result* result) {
    Files& f = files();
    if (result == nullptr) return -1;
    f.entries.push_back({f.pending_name, f.pending_in_archive ? f.pending_entry : std::string(),
                         f.pending_in_archive, result});
    const Entry& e = f.entries.back();
    f.output_size = 0;
    if (!append([&](char* dst, std::size_t room) {
            return zephin_format_json_entry(dst, room, e.result, e.file.c_str(), e.entry_or_null());
        }))
        return -1;
    return static_cast<int>(f.entries.size() - 1);
}

}  // namespace
}  // namespace web

// Reads the current file, or entry, of `size` bytes under the names last
// written; writes its JSON line as the output. Returns its index, or -1
// when nothing could be written.
PAGE_EXPORT(read_file) int read_file(double size) {
    web::Files& f = web::files();
    const zephin_reader reader{nullptr, web::read_through_page, static_cast<std::int64_t>(size)};
    f.missed = false;
    zephin_result* result = zephin_read(&reader);
    // An entry read past what was kept of it: zephin-export's words.
    if (result != nullptr && f.missed && zephin_status(result) != ZEPHIN_OK) {
        zephin_result* failed =
            zephin_failed(zephin_status(result), zephin_error(result), web::not_kept);
        zephin_free(result);
        result = failed;
    }
    return web::keep(result);
}

// Keeps a file or entry that could not be read, with the status (one of
// zephin.h's) and the reason last written, and writes its JSON line as the
// output. Returns its index, or -1.
PAGE_EXPORT(fail_file) int fail_file(int status) {
    return web::keep(zephin_failed(status, 0, web::files().pending_reason.c_str()));
}

// Forgets the file read last: a file that is no image the page reads as
// an archive, whose entries take its place.
PAGE_EXPORT(drop_last) void drop_last() {
    std::vector<web::Entry>& entries = web::files().entries;
    if (entries.empty()) return;
    zephin_free(entries.back().result);
    entries.pop_back();
}

// The status (one of zephin.h's) of file `index`, -1 for no such file.
PAGE_EXPORT(status_of) int status_of(int index) {
    const web::Entry* e = web::entry(index);
    return e != nullptr ? zephin_status(e->result) : -1;
}

// Writes the report of file `index` as the output, in UTF-8: the record's
// code page 437 bytes as their characters. Returns 1, 0 when the file has
// none (it could not be read, or holds no record of FRACTINT's to report),
// -1 on a failure.
PAGE_EXPORT(write_report) int write_report(int index) {
    const web::Entry* e = web::entry(index);
    if (e == nullptr) return -1;
    web::files().output_size = 0;
    if (!web::append([&](char* dst, std::size_t room) {
            return zephin_format_report_utf8(dst, room, e->result, e->report_name());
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
            const char* entry = e.entry_or_null();
            return format == 1
                       ? zephin_format_csv_entry(dst, room, e.result, e.file.c_str(), entry)
                       : zephin_format_json_entry(dst, room, e.result, e.file.c_str(), entry);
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

// What the key last written by name_buffer means, and its unit ("" for
// none): the field table's static texts, NUL-terminated, for the page's
// explanations of its columns; NULL for no such key.
PAGE_EXPORT(key_meaning) const char* key_meaning() {
    return zephin_key_meaning(web::files().pending_name.c_str());
}
PAGE_EXPORT(key_unit) const char* key_unit() {
    return zephin_key_unit(web::files().pending_name.c_str());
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
