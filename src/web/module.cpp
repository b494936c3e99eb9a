// The WebAssembly module each of the web page's workers runs: the library's
// scanner reads each file given through the page's reader (a File's bytes,
// sliced and read on demand), an image or an archive of any kind libarchive
// reads, nested ones included, and hands its rows on one at a time, as
// zephin-export reads a file named on its command line. The module keeps
// each row (for its report and the export), writes its JSON line, the
// report, where the report's labels stand, the report's text of the
// calculation time and the exports with the library's own writers into
// memory, where the page takes them, and gives the page the library's
// rules for a folder chosen: which of its files are read, and in which
// order. The page keeps no rule of the library's: whether a row was read
// and holds a record, each label's key and every text come from here.
//
// The module is a WASI reactor: the page calls _initialize once, then the
// functions exported here. It imports one function of the page's own,
// page.read_at, and the few WASI calls the C library makes.
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zephin.h"
#include "zephin/zephin.hpp"

#define PAGE_EXPORT(name) __attribute__((export_name(#name)))

// Reads up to `count` bytes of the current file at `offset` into `dst`.
// Returns the count read (0 at the end), -1 when the browser could not
// read the file, -2 when the file is no longer there.
extern "C" __attribute__((import_module("page"), import_name("read_at"))) double page_read_at(
    std::uint8_t* dst, std::size_t count, double offset);

namespace web {

namespace {

// The page reads a File in blocks of at least this size: each read is a
// Blob.slice and a FileReaderSync call, which costs about 3 ms whatever its
// size (in Chromium, 24 MB took 85 ms in blocks of 1 MiB, 50 ms in blocks
// of 4 MiB, 35 ms in blocks of 16 MiB), so an archive read in libarchive's
// smaller blocks goes through one block of the file at a time, and a block
// that follows the one before it is twice as large, up to largest_block.
constexpr std::size_t block_size = std::size_t{1} << 20;
constexpr std::size_t largest_block = std::size_t{4} << 20;

struct FreeResult {
    void operator()(zephin_result* r) const { zephin_free(r); }
};

// A row kept: its names, its result (the C interface's copy of the row's)
// and the reason it gives.
struct Kept {
    std::string file;
    std::string entry;
    bool in_archive;
    std::unique_ptr<zephin_result, FreeResult> handle;
    std::string reason;  // the scanner's own reason for a row that failed, or ""

    const zephin::Result& result() const { return zephin::result_of(handle.get()); }
    zephin::Name name() const {
        return {file, in_archive ? std::optional<std::string_view>(entry) : std::nullopt, reason};
    }
    // The name the report gives it: the entry's path for an entry.
    const char* report_name() const { return in_archive ? entry.c_str() : file.c_str(); }
};

// One block of the file read: its bytes at `at`, and when it was last used.
struct Block {
    std::int64_t at = 0;
    std::vector<std::uint8_t> bytes;
    std::uint64_t used = 0;
};

// The file being read: the page's bytes, a block at a time. A scan keeps
// one block (its memory stays the same however large the file); the
// pictures of an archive's entries keep a few, since a list scrolled
// reads the same archive again and again for them.
struct Source {
    std::int64_t size = 0;
    std::vector<Block> blocks;
    std::size_t most = 1;  // blocks kept at most
    bool grows = true;     // whether blocks read in order grow
    std::uint64_t clock = 0;
    std::int64_t last_end = -1;     // where the block read last ends
    std::size_t next = block_size;  // the size of the next block read

    void forget() {
        blocks.clear();
        blocks.shrink_to_fit();
        last_end = -1;
        next = block_size;
    }
};

// Blocks kept for the pictures of an archive's entries, which are read
// here and there in it: 16 of 1 MiB.
constexpr std::size_t picture_blocks = 16;

// What the page keeps in the module between its calls.
struct Files {
    std::vector<Kept> rows;  // every row since the last clear, in order
    // Written by the page before a scan, a name's kind or entries' bytes.
    std::string pending_name;
    // The file being scanned, and the archive read for pictures (between
    // two rows of a scan, as the page asks for them).
    Source scanned;
    Source pictures;
    zephin_scan* scan = nullptr;
    // Paths for sort_paths and entries_bytes, each ended by a NUL, and the
    // order sort_paths found.
    std::vector<char> paths;
    std::vector<std::uint32_t> order;
    // The text of the last write, handed to the page (malloc'd, so that
    // running out of memory is an answer and not an abort).
    char* output = nullptr;
    std::size_t output_size = 0;
    std::size_t output_room = 0;
    std::vector<std::uint32_t> line_ends;    // where each line of write_lines ends
    std::vector<std::uint32_t> entry_table;  // what entries_bytes found of each entry
    // Where each label of the last report asked about stands (its first
    // byte and its length) and the key it labels: label_count of them, the
    // vectors kept as large as the most labels a report had, so that the
    // library is asked once a report.
    std::vector<std::size_t> label_offsets;
    std::vector<std::size_t> label_lengths;
    std::vector<const char*> label_keys;
    std::size_t label_count = 0;
    std::vector<std::uint32_t> label_table;  // the labels for the page: offset, length
};

Files& files() {
    static Files kept;
    return kept;
}

// The page's read of `count` bytes at `offset` into `dst`, as the reader
// answers: the count read, or -1 with the errno value.
std::int64_t page_read(std::uint8_t* dst, std::size_t count, std::int64_t offset, int* error) {
    const double got = page_read_at(dst, count, static_cast<double>(offset));
    if (got >= 0) return static_cast<std::int64_t>(got);
    *error = got == -2 ? ENOENT : EIO;
    return -1;
}

// The library's reader over the current file: a read within a block kept
// is copied from it (a block read to the file's end holds the rest of the
// file); any other read of less than a block reads the block that begins
// at it, in place of the block used longest ago when as many are kept as
// may be.
std::int64_t read_through_page(void* context, std::uint8_t* dst, std::size_t count,
                               std::int64_t offset, int* error) {
    Source& s = *static_cast<Source*>(context);
    const auto end = offset + static_cast<std::int64_t>(count);
    for (Block& b : s.blocks) {
        const std::int64_t held_end = b.at + static_cast<std::int64_t>(b.bytes.size());
        const bool to_file_end = held_end >= s.size;
        if (offset < b.at || offset > held_end || (end > held_end && !to_file_end)) continue;
        const std::size_t n = static_cast<std::size_t>(std::min(end, held_end) - offset);
        std::memcpy(dst, b.bytes.data() + (offset - b.at), n);
        b.used = ++s.clock;
        return static_cast<std::int64_t>(n);
    }
    if (count >= largest_block) return page_read(dst, count, offset, error);
    // Reading on where the last block ended: a larger block; else a small one.
    s.next = s.grows && offset == s.last_end ? std::min(2 * s.next, largest_block) : block_size;
    const std::size_t size = std::max(s.next, count);
    Block* into = nullptr;
    if (s.blocks.size() < s.most) {
        into = &s.blocks.emplace_back();
    } else {
        into = &*std::min_element(s.blocks.begin(), s.blocks.end(),
                                  [](const Block& a, const Block& b) { return a.used < b.used; });
    }
    into->bytes.resize(size);
    const std::int64_t got = page_read(into->bytes.data(), size, offset, error);
    if (got < 0) {
        into->bytes.clear();
        into->at = 0;
        s.last_end = -1;
        return got;
    }
    into->bytes.resize(static_cast<std::size_t>(got));
    into->at = offset;
    into->used = ++s.clock;
    s.last_end = offset + got;
    const std::size_t n = std::min(count, static_cast<std::size_t>(got));
    std::memcpy(dst, into->bytes.data(), n);
    return static_cast<std::int64_t>(n);
}

// Starts reading a file of `size` bytes through the page, its blocks kept
// in `s`.
zephin_reader page_reader(Source& s, double size) {
    s.size = static_cast<std::int64_t>(size);
    return zephin_reader{&s, read_through_page, s.size};
}

// Adds what `format(dst)` writes (its whole length returned, as
// snprintf's, with no terminator) to the output; false when there was no
// memory for it.
template <typename Format>
bool append(Format format) {
    Files& f = files();
    const std::size_t length = format(std::span<char>());
    const std::size_t needed = f.output_size + length + 1;
    if (needed > f.output_room) {
        const std::size_t room = needed > 2 * f.output_room ? needed : 2 * f.output_room;
        auto* grown = static_cast<char*>(std::realloc(f.output, room));
        if (grown == nullptr) return false;
        f.output = grown;
        f.output_room = room;
    }
    format(std::span<char>(f.output + f.output_size, length));
    f.output_size += length;
    return true;
}

// Finds where the labels of `k`'s report stand (Files' label_ vectors).
void find_labels(const Kept& k) {
    Files& f = files();
    for (;;) {
        const std::size_t room = f.label_keys.size();
        f.label_count =
            zephin_report_labels(f.label_offsets.data(), f.label_lengths.data(),
                                 f.label_keys.data(), room, k.handle.get(), k.report_name());
        if (f.label_count <= room) return;
        f.label_offsets.resize(f.label_count);
        f.label_lengths.resize(f.label_count);
        f.label_keys.resize(f.label_count);
    }
}

const Kept* row(int index) {
    const std::vector<Kept>& rows = files().rows;
    if (index < 0 || static_cast<std::size_t>(index) >= rows.size()) return nullptr;
    return &rows[static_cast<std::size_t>(index)];
}

}  // namespace

}  // namespace web

extern "C" {

// Room for a name of `size` bytes (UTF-8, no terminator): a file's, for the
// next scan or name_kind; a key's, for key_meaning and key_unit.
PAGE_EXPORT(name_buffer) char* name_buffer(std::size_t size) {
    web::files().pending_name.assign(size, '\0');
    return web::files().pending_name.data();
}

// Begins the scan of the current file, of `size` bytes, under the name last
// written: every entry of an archive with `all_files`, only its images and
// archives without. Returns 0, or -1 when there was no memory for it.
PAGE_EXPORT(scan_open) int scan_open(double size, int all_files) {
    web::Files& f = web::files();
    // The scanner reads an archive in a UTF-8 locale of its own; WASI's C
    // library converts an entry's name (a Shift JIS one of an LHA archive,
    // say) as glibc does only when its global locale is one too.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    zephin_scan_close(f.scan);
    f.scanned.forget();
    f.scanned.most = 1;
    const zephin_reader reader = web::page_reader(f.scanned, size);
    const zephin_scan_options options{
        sizeof(zephin_scan_options), all_files != 0 ? 1 : 0, 0, 1, nullptr, nullptr, 0, 0};
    f.scan = zephin_scan_reader(&reader, f.pending_name.c_str(), &options);
    return f.scan != nullptr ? 0 : -1;
}

// Keeps the next row of the scan and writes its JSON line as the output.
// Returns its index; -1 at the end of the scan; -2 when memory ran out (the
// scan ended early, or the row could not be kept).
PAGE_EXPORT(scan_next) int scan_next() {
    web::Files& f = web::files();
    if (f.scan == nullptr) return -1;
    const zephin_row* r = zephin_scan_next(f.scan);
    if (r == nullptr) return zephin_scan_error(f.scan) != 0 ? -2 : -1;
    const zephin_result* result = zephin_row_result(r);
    const char* entry = zephin_row_entry(r);
    std::unique_ptr<zephin_result, web::FreeResult> copy(zephin_copy(result));
    if (copy == nullptr) return -2;
    const bool failed = zephin_status(result) != ZEPHIN_OK;
    f.rows.push_back({std::string(zephin_row_file(r), zephin_row_file_size(r)),
                      entry != nullptr ? std::string(entry) : std::string(), entry != nullptr,
                      std::move(copy),
                      failed ? std::string(zephin_reason(result)) : std::string()});
    const web::Kept& kept = f.rows.back();
    f.output_size = 0;
    if (!web::append([&](std::span<char> dst) {
            return zephin::format_json_line(dst, kept.name(), kept.result());
        }))
        return -2;
    return static_cast<int>(f.rows.size() - 1);
}

// Ends the scan (the next scan_open does too).
PAGE_EXPORT(scan_close) void scan_close() {
    web::Files& f = web::files();
    zephin_scan_close(f.scan);
    f.scan = nullptr;
    f.scanned.forget();
}

// Whether row `index` is an entry of an archive: 1, 0, or -1 for no such row.
PAGE_EXPORT(in_archive) int in_archive(int index) {
    const web::Kept* k = web::row(index);
    return k != nullptr ? (k->in_archive ? 1 : 0) : -1;
}

// Whether row `index` was read (its status is ZEPHIN_OK): 1, 0, or -1 for
// no such row.
PAGE_EXPORT(row_read) int row_read(int index) {
    const web::Kept* k = web::row(index);
    return k != nullptr ? (zephin_status(k->handle.get()) == ZEPHIN_OK ? 1 : 0) : -1;
}

// Whether row `index` holds FRACTINT's record: 1, 0, or -1 for no such row.
PAGE_EXPORT(row_record) int row_record(int index) {
    const web::Kept* k = web::row(index);
    return k != nullptr ? zephin_has_record(k->handle.get()) : -1;
}

// How a walk reads the file named last (a name, not a path): one of
// zephin.h's ZEPHIN_NAME_ kinds, ZEPHIN_NAME_PASSED_OVER for a file a
// folder's walk passes over.
PAGE_EXPORT(name_kind) int name_kind(int all_files) {
    return zephin_scan_kind(web::files().pending_name.c_str(), all_files);
}

// Room for `size` bytes of paths, each ended by a NUL, for sort_paths or
// entries_bytes.
PAGE_EXPORT(paths_buffer) char* paths_buffer(std::size_t size) {
    web::Files& f = web::files();
    f.paths.assign(size, '\0');
    return f.paths.data();
}

// Sorts the `count` paths of paths_buffer in the order of a folder's walk:
// returns the paths' indexes in that order (`count` of them), or NULL.
PAGE_EXPORT(sort_paths) const std::uint32_t* sort_paths(std::size_t count) {
    web::Files& f = web::files();
    std::vector<const char*> paths;
    paths.reserve(count);
    for (std::size_t at = 0; at < f.paths.size() && paths.size() < count;) {
        paths.push_back(f.paths.data() + at);
        at += std::strlen(f.paths.data() + at) + 1;
    }
    if (paths.size() != count) return nullptr;
    std::vector<const char*> sorted = paths;
    zephin_sort_paths(sorted.data(), sorted.size());
    // Each path's index, by where it begins (paths are apart in the buffer).
    std::vector<std::pair<const char*, std::uint32_t>> index(count);
    for (std::size_t i = 0; i < count; ++i) index[i] = {paths[i], static_cast<std::uint32_t>(i)};
    f.order.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto at = std::lower_bound(index.begin(), index.end(), sorted[i],
                                         [](const std::pair<const char*, std::uint32_t>& p,
                                            const char* s) { return p.first < s; });
        f.order[i] = at->second;
    }
    return f.order.data();
}

// Writes the whole bytes of `count` entries of the current file (an archive
// of `size` bytes under the name last written), whose paths paths_buffer
// holds, as the output, for their pictures; entry_table() then gives, for
// each entry in turn, three numbers: 0 and where its bytes begin in the
// output and their length; 1 when it holds more than `limit` bytes; 2 when
// the file has no such entry or it could not be read. With `same` (the
// archive read for pictures last time) the blocks kept of it are used
// again. Returns 0, or -1.
PAGE_EXPORT(entries_bytes)
int entries_bytes(double size, std::size_t count, double limit, int same) {
    web::Files& f = web::files();
    if (same == 0) f.pictures.forget();
    f.pictures.most = web::picture_blocks;
    f.pictures.grows = false;
    std::vector<const char*> entries;
    for (std::size_t at = 0; at < f.paths.size() && entries.size() < count;) {
        entries.push_back(f.paths.data() + at);
        at += std::strlen(f.paths.data() + at) + 1;
    }
    if (entries.size() != count) return -1;
    const zephin_reader reader = web::page_reader(f.pictures, size);
    f.output_size = 0;
    f.entry_table.assign(3 * count, 0);
    const int status = zephin_scan_entries(
        &reader, f.pending_name.c_str(), entries.data(), count, static_cast<std::size_t>(limit),
        [](void*, std::size_t index, int found, const void* data, std::size_t length) {
            web::Files& k = web::files();
            std::uint32_t* row = &k.entry_table[3 * index];
            const std::size_t start = k.output_size;
            if (found == 0 && web::append([&](std::span<char> dst) {
                    if (!dst.empty()) std::memcpy(dst.data(), data, length);
                    return length;
                })) {
                row[0] = 0;
                row[1] = static_cast<std::uint32_t>(start);
                row[2] = static_cast<std::uint32_t>(length);
            } else {
                row[0] = found == EFBIG ? 1 : 2;
            }
        },
        nullptr);
    return status == 0 ? 0 : -1;
}

PAGE_EXPORT(entry_table) const std::uint32_t* entry_table() {
    return web::files().entry_table.data();
}

// Writes the report of row `index` as the output, in UTF-8: the record's
// code page 437 bytes as their characters. Returns 1, 0 when the row has
// none (it could not be read, or holds no record of FRACTINT's to report),
// -1 on a failure.
PAGE_EXPORT(write_report) int write_report(int index) {
    const web::Kept* k = web::row(index);
    if (k == nullptr) return -1;
    web::files().output_size = 0;
    if (!web::append([&](std::span<char> dst) {
            // The C writer ends its text with a NUL, which append leaves room for.
            return zephin_format_report_utf8(dst.data(), dst.empty() ? 0 : dst.size() + 1,
                                             k->handle.get(), k->report_name());
        }))
        return -1;
    return web::files().output_size > 0 ? 1 : 0;
}

// Finds where the labels of row `index`'s report stand, in the report that
// write_report writes; label_table() then gives two numbers a label, its
// first byte in the report and its length, and label_key(i) the key that
// label i labels. Returns how many labels there are (0 for a row without
// a report), or -1 when there was no memory for them.
PAGE_EXPORT(report_labels) int report_labels(int index) {
    web::Files& f = web::files();
    const web::Kept* k = web::row(index);
    if (k == nullptr) return -1;
    web::find_labels(*k);
    f.label_table.resize(2 * f.label_count);
    for (std::size_t i = 0; i < f.label_count; ++i) {
        f.label_table[2 * i] = static_cast<std::uint32_t>(f.label_offsets[i]);
        f.label_table[2 * i + 1] = static_cast<std::uint32_t>(f.label_lengths[i]);
    }
    return static_cast<int>(f.label_count);
}

PAGE_EXPORT(label_table) const std::uint32_t* label_table() {
    return web::files().label_table.data();
}

// The key label `at` of the last report_labels labels (static, NUL-ended).
PAGE_EXPORT(label_key) const char* label_key(std::size_t at) {
    const web::Files& f = web::files();
    return at < f.label_count ? f.label_keys[at] : nullptr;
}

// Writes the report's own text of row `index`'s calculation time as the
// output: what its report shows after the label of "calctime", to the
// end of that line, without the spaces around it. Returns 1, 0 when the
// report shows no time (no report, or a row without a record), -1 on a
// failure.
PAGE_EXPORT(write_time) int write_time(int index) {
    web::Files& f = web::files();
    const int has = write_report(index);
    if (has != 1) return has;
    const web::Kept* k = web::row(index);
    web::find_labels(*k);
    const std::string_view report(f.output, f.output_size);
    for (std::size_t i = 0; i < f.label_count; ++i) {
        if (std::string_view(f.label_keys[i]) != "calctime") continue;
        std::string_view value = report.substr(f.label_offsets[i] + f.label_lengths[i]);
        value = value.substr(0, value.find('\n'));
        value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
        value = value.substr(0, value.find_last_not_of(' ') + 1);
        std::memmove(f.output, value.data(), value.size());
        f.output_size = value.size();
        return 1;
    }
    f.output_size = 0;
    return 0;
}

// Writes every row's export line, in the order read, as the output: JSON
// Lines (format 0) or CSV rows (format 1); line_ends() then gives where
// each row's line ends, so that the page can put the lines of several
// workers in the order the files were given. Returns 0, or -1.
PAGE_EXPORT(write_lines) int write_lines(int format) {
    web::Files& f = web::files();
    f.output_size = 0;
    f.line_ends.clear();
    for (const web::Kept& k : f.rows) {
        const bool written = web::append([&](std::span<char> dst) {
            return format == 1 ? zephin::format_csv_row(dst, k.name(), k.result())
                               : zephin::format_json_line(dst, k.name(), k.result());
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
    return web::append([](std::span<char> dst) { return zephin::format_csv_header(dst); }) ? 0 : -1;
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

// Forgets every row read.
PAGE_EXPORT(clear) void clear() {
    web::Files& f = web::files();
    scan_close();
    f.pictures.forget();
    f.rows.clear();
    f.rows.shrink_to_fit();
    f.line_ends.clear();
    f.line_ends.shrink_to_fit();
}

}  // extern "C"
