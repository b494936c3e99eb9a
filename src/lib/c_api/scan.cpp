// The C interface's scanner: each zephin_scan is one scan::Scanner, and
// each row it hands out one zephin_result, made as the C reads make theirs.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "c_api/result.hpp"
#include "scan/archive.hpp"
#include "scan/rows.hpp"
#include "scan/scanner.hpp"
#include "zephin.h"
#include "zephin/zephin.hpp"

// The C functions here turn a caller's names, callback or reader into one scanner and hand its
// finds out row by row. The three openers share new_scan and options_of, and each leaves a scanner
// ready in the zephin_scan. Each zephin_scan_next then pulls a find into `made` and moves it into
// the scan's single `row`, which the zephin_row functions read, so a row and its texts last only
// until the next call or the close. zephin_scan_entries stands apart: it runs a scanner of its own
// to its end and passes whole entries to a sink.
struct zephin_row {
    std::optional<zephin_result> result;
    std::string file;
    std::optional<std::string> entry;
    zephin::scan::Stat stat;
    std::size_t place = 0;
};

struct zephin_scan {
    std::vector<std::string> names;  // zephin_scan_open's, copied
    std::size_t at = 0;
    zephin::Reader reader{};  // zephin_scan_reader's, copied
    // Declared after names, at and reader, so it is destroyed before them: its name source may
    // point back into this struct. Empty once memory has run out in zephin_scan_next.
    std::optional<zephin::scan::Scanner> scanner;
    zephin::scan::Row made;
    zephin_row row;
    int error = 0;
};

namespace {

// The defaults stand for a null struct and for each field beyond given->size: with a size that
// ends before jobs, o.jobs is left as Options sets it.
zephin::scan::Options options_of(const zephin_scan_options* given) {
    zephin::scan::Options o;
    if (given == nullptr) return o;
    // Only the fields within the caller's size: a struct of an older
    // header is shorter.
    const auto has = [&](std::size_t offset) { return given->size >= offset + sizeof(int); };
    if (has(offsetof(zephin_scan_options, all_files))) o.rules.all_files = given->all_files != 0;
    if (has(offsetof(zephin_scan_options, follow))) o.rules.follow = given->follow != 0;
    if (has(offsetof(zephin_scan_options, jobs))) o.jobs = given->jobs;
    const zephin_file_check check =
        given->size >= offsetof(zephin_scan_options, check) + sizeof(zephin_file_check)
            ? given->check
            : nullptr;
    // Measured apart from check, since a size may take in the function and not its context; the
    // function then gets null.
    void* const context =
        given->size >= offsetof(zephin_scan_options, check_context) + sizeof(void*)
            ? given->check_context
            : nullptr;
    const auto has_int = [&](std::size_t offset) { return given->size >= offset + sizeof(int); };
    if (has_int(offsetof(zephin_scan_options, shares)) && given->shares > 1) {
        o.rules.shares = given->shares;
        o.rules.share = given->share;
    }
    // The pointers are kept, not what they point to, so the context must stay valid as long as the
    // scan runs. With no check given, o.check stays unset.
    if (check != nullptr)
        o.check = [check, context](const std::string& path, const zephin::scan::Stat& stat) {
            return check(context, path.c_str(), stat.size, stat.mtime) != 0;
        };
    return o;
}

// A reader that has nothing to read with: every read fails for EINVAL.
std::int64_t invalid_read(void*, std::uint8_t*, std::size_t, std::int64_t, int* error) {
    *error = EINVAL;
    return -1;
}

// A new scan, filled by `fill`; NULL when memory runs out on the way, the
// scan made so far freed with it.
template <typename Fill>
zephin_scan* new_scan(Fill fill) {
#if defined(__cpp_exceptions)
    try {
#endif
        // Made at its final address before `fill` runs, because a name source may keep a pointer
        // to the scan. The nothrow form also gives NULL in a build without exceptions.
        std::unique_ptr<zephin_scan> scan(new (std::nothrow) zephin_scan);
        if (scan == nullptr) return nullptr;
        fill(*scan);
        return scan.release();
#if defined(__cpp_exceptions)
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
#endif
}

}  // namespace

extern "C" {

zephin_scan* zephin_scan_open(const char* const* names, size_t count,
                              const zephin_scan_options* options) {
    return new_scan([&](zephin_scan& scan) {
        scan.names.reserve(count);
        // A null name becomes an empty one rather than being dropped, so a count of 3 with one
        // null still gives three names in their order.
        for (size_t i = 0; i < count; ++i)
            scan.names.emplace_back(names != nullptr && names[i] != nullptr ? names[i] : "");
        scan.scanner.emplace(
            [s = &scan](std::string& name) {
                // Each name is moved out once; when `at` reaches the end, every further call says
                // there are no more.
                if (s->at == s->names.size()) return false;
                name = std::move(s->names[s->at++]);
                return true;
            },
            options_of(options));
    });
}

zephin_scan* zephin_scan_names(zephin_name_source next_name, void* context,
                               const zephin_scan_options* options) {
    return new_scan([&](zephin_scan& scan) {
        scan.scanner.emplace(
            [next_name, context](std::string& name) {
                const char* bytes = nullptr;
                size_t size = 0;
                // Only a return of 1 gives a name; 0, a negative or any other value ends the
                // names.
                if (next_name == nullptr || next_name(context, &bytes, &size) != 1) return false;
                // Copied by its size, so the name needs no terminator; null bytes give an empty
                // name whatever the size says.
                name.assign(bytes != nullptr ? bytes : "", bytes != nullptr ? size : 0);
                return true;
            },
            options_of(options));
    });
}

zephin_scan* zephin_scan_reader(const zephin_reader* reader, const char* name,
                                const zephin_scan_options* options) {
    return new_scan([&](zephin_scan& scan) {
        // A missing read function still makes a scan, whose reads fail for EINVAL; NULL is kept
        // for running out of memory.
        if (reader != nullptr && reader->read_at != nullptr)
            scan.reader = zephin::Reader{reader->context, reader->read_at, reader->size};
        else
            scan.reader = zephin::Reader{nullptr, invalid_read, 1};
        scan.scanner.emplace(scan.reader, name != nullptr ? name : "", options_of(options));
    });
}

// NULL means either the end or a failure, which zephin_scan_error tells apart: 0 at the end,
// ENOMEM when memory ran out.
const zephin_row* zephin_scan_next(zephin_scan* scan) {
    if (scan == nullptr || !scan->scanner) return nullptr;
#if defined(__cpp_exceptions)
    try {
#endif
        zephin::scan::Row& made = scan->made;
        if (!scan->scanner->next(made)) {
            scan->row.result.reset();
            return nullptr;
        }
        zephin_row& row = scan->row;
        // Built anew for each row, which also frees the last row's reason, so none carries over.
        row.result.emplace(made.result);
        if (!made.reason.empty()) {
            // One byte more for the terminator, which own_reason needs to find the end: a reason
            // of 6 bytes takes 7.
            row.result->reason = std::make_unique<char[]>(made.reason.size() + 1);
            std::memcpy(row.result->reason.get(), made.reason.c_str(), made.reason.size() + 1);
        }
        row.file = std::move(made.file);
        row.entry = std::move(made.entry);
        row.stat = made.stat;
        row.place = made.place;
        return &row;
#if defined(__cpp_exceptions)
    } catch (const std::bad_alloc&) {
        scan->error = ENOMEM;
        // The row may be half filled by now, so the scan ends here: later calls find no scanner
        // and return NULL, and the error stays.
        scan->scanner.reset();
        return nullptr;
    }
#endif
}

int zephin_scan_error(const zephin_scan* scan) {
    return scan != nullptr ? scan->error : 0;
}

void zephin_scan_close(zephin_scan* scan) {
    delete scan;
}

const char* zephin_row_file(const zephin_row* row) {
    return row != nullptr ? row->file.c_str() : nullptr;
}

size_t zephin_row_file_size(const zephin_row* row) {
    return row != nullptr ? row->file.size() : 0;
}

// NULL when the row has no entry, which differs from an entry with an empty name.
const char* zephin_row_entry(const zephin_row* row) {
    return row != nullptr && row->entry ? row->entry->c_str() : nullptr;
}

const zephin_result* zephin_row_result(const zephin_row* row) {
    return row != nullptr && row->result ? &*row->result : nullptr;
}

// A negative size marks a row without a stat: 0 is returned and neither output is touched. A size
// of 0 is a real one, and either pointer may be null.
int zephin_row_stat(const zephin_row* row, int64_t* size, int64_t* mtime) {
    if (row == nullptr || row->stat.size < 0) return 0;
    if (size != nullptr) *size = row->stat.size;
    if (mtime != nullptr) *mtime = row->stat.mtime;
    return 1;
}

size_t zephin_row_place(const zephin_row* row) {
    return row != nullptr ? row->place : 0;
}

int zephin_scan_kind(const char* name, int all_files) {
    if (name == nullptr) return ZEPHIN_NAME_PASSED_OVER;
    zephin::scan::Rules rules;
    rules.all_files = all_files != 0;
    const std::optional<zephin::scan::Kind> kind = zephin::scan::kind_of_found(name, rules);
    if (!kind) return ZEPHIN_NAME_PASSED_OVER;
    switch (*kind) {
        case zephin::scan::Kind::image:
            return ZEPHIN_NAME_IMAGE;
        case zephin::scan::Kind::archive:
            return ZEPHIN_NAME_ARCHIVE;
        case zephin::scan::Kind::compressed:
            return ZEPHIN_NAME_COMPRESSED;
        case zephin::scan::Kind::any:
            break;
    }
    return ZEPHIN_NAME_ANY;
}

int zephin_path_compare(const char* a, const char* b) {
    return zephin::scan::compare_paths(a != nullptr ? a : "", b != nullptr ? b : "");
}

void zephin_sort_paths(const char** paths, size_t count) {
    if (paths == nullptr) return;
    // Only the pointers move, not the texts; a null among them sorts as an empty path.
    std::sort(paths, paths + count,
              [](const char* a, const char* b) { return zephin_path_compare(a, b) < 0; });
}

int zephin_scan_entries(const zephin_reader* reader, const char* name, const char* const* entries,
                        size_t count, size_t limit, zephin_entry_sink sink, void* context) {
    if (reader == nullptr || reader->read_at == nullptr || (entries == nullptr && count > 0) ||
        sink == nullptr)
        return EINVAL;
#if defined(__cpp_exceptions)
    try {
#endif
        zephin::scan::WholeEntries whole;
        for (size_t i = 0; i < count; ++i)
            whole.paths.emplace_back(entries[i] != nullptr ? entries[i] : "");
        // Entries run parallel to paths, so one index serves both, `given` and the sink.
        whole.entries.resize(count);
        whole.limit = limit;
        std::vector<bool> given(count, false);
        // Every entry's path is found, whichever rules its scan had.
        zephin::scan::Options options;
        options.rules.all_files = true;
        options.rules.whole = &whole;
        options.jobs = 1;
        const zephin::Reader from{reader->context, reader->read_at, reader->size};
        zephin::scan::Scanner scanner(from, name != nullptr ? name : "", options);
        zephin::scan::Row row;
        std::size_t left = count;
        // Stops as soon as every entry asked for has been given, without reading the remaining
        // rows.
        while (left > 0 && scanner.next(row)) {
            if (!row.entry) continue;
            const std::size_t i = whole.find(*row.entry);
            // Passes over a path not asked for, one already given, and one whose bytes were not
            // found, so the sink hears of an index once.
            if (i == count || given[i] || !whole.entries[i].found) continue;
            const zephin::scan::WholeEntries::Entry& e = whole.entries[i];
            // Too large wins over failed, and bytes go out only with status 0.
            const int status = e.too_large ? EFBIG : e.failed ? EIO : 0;
            sink(context, i, status, status == 0 ? e.bytes.data() : nullptr,
                 status == 0 ? e.bytes.size() : 0);
            // Drops the bytes once the sink returns, so it must copy what it keeps, and large
            // entries do not pile up.
            whole.entries[i] = {};
            given[i] = true;
            --left;
        }
        // What the scan never gave is reported last, as ENOENT. The 0 returned after it means that
        // every index had its status, not that every entry was read.
        for (size_t i = 0; i < count; ++i)
            if (!given[i]) sink(context, i, ENOENT, nullptr, 0);
        return 0;
#if defined(__cpp_exceptions)
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
#endif
}

int zephin_scan_archives(void) {
    return zephin::scan::archives_supported() ? 1 : 0;
}

}  // extern "C"
