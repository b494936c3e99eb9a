#include "exporter/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "exporter/entry_bytes.hpp"

namespace exporter {

namespace {

constexpr std::size_t block_size = 65536;
// A nested archive up to this size is held in memory while it is read.
constexpr std::uint64_t held_size = 8u << 20;

constexpr const char* nested_too_deep = "an archive nested more than 8 deep is not read";
constexpr const char* not_kept =
    "its extension blocks begin more than 256 KiB before its end, farther back than an "
    "entry of an archive is kept";

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// A reader of the archive formats libarchive knows, under any of its
// compressions. Not its formats that are no archives of files (mtree, a
// text format that takes any text file for one; raw; empty).
ArchivePtr new_reader() {
    ArchivePtr a(archive_read_new());
    if (a == nullptr) return a;
    archive* r = a.get();
    archive_read_support_filter_all(r);
    archive_read_support_format_7zip(r);
    archive_read_support_format_cab(r);
    archive_read_support_format_cpio(r);
    archive_read_support_format_iso9660(r);
    archive_read_support_format_lha(r);
    archive_read_support_format_rar(r);
    archive_read_support_format_rar5(r);
    archive_read_support_format_tar(r);
    archive_read_support_format_xar(r);
    archive_read_support_format_zip(r);
    return a;
}

std::string error_of(archive* a) {
    const char* text = archive_error_string(a);
    if (text == nullptr) return "the archive could not be read";
    // Some of libarchive's messages end in a line feed of their own: a
    // reason is one line.
    std::string reason(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    return reason;
}

// libarchive gives an entry's path in the character set of the locale: in
// the C locale (the program never sets one) a path that is not ASCII (a
// ZIP's UTF-8 name, every non-ASCII 7z name) cannot be converted, and its
// entry would be passed over. An archive is read in a UTF-8 locale, in its
// reading thread only; a path with no character set of its own (a ZIP's
// name without its UTF-8 flag) still gives its bytes as stored. The locale
// is made once and kept for the program's life: threads share it.
class Utf8Names {
  public:
    Utf8Names() {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
        if (utf8 != locale_t{}) before_ = uselocale(utf8);
    }
    ~Utf8Names() {
        if (before_ != locale_t{}) uselocale(before_);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

  private:
    locale_t before_ = locale_t{};
};

// What one archive file's reading shares, nested archives included.
struct Walk {
    const std::string& file;
    const Rules& rules;
    const RowSink& emit;
    EntryBytes& bytes;
};

// An archive inside an archive: its bytes are the outer entry's data, read
// as the inner reader asks for them.
struct Nested {
    archive* outer;
    bool outer_failed = false;
    std::array<std::uint8_t, block_size> block{};
};

la_ssize_t read_nested(archive* inner, void* context, const void** block) {
    auto& nested = *static_cast<Nested*>(context);
    const la_ssize_t n = archive_read_data(nested.outer, nested.block.data(), nested.block.size());
    if (n < 0) {
        nested.outer_failed = true;
        archive_set_error(inner, archive_errno(nested.outer), "%s", error_of(nested.outer).c_str());
        return ARCHIVE_FATAL;
    }
    *block = nested.block.data();
    return n;
}

// The entry's path, as UTF-8 where libarchive can give it so, else its
// bytes as stored.
std::string entry_path(archive_entry* entry) {
    const char* path = archive_entry_pathname_utf8(entry);
    if (path == nullptr) path = archive_entry_pathname(entry);
    return path != nullptr ? path : "";
}

enum class Next : unsigned char { go_on, stop };

Next read_entries(archive* a, const Walk& walk, const std::string& prefix, int depth);

// An image entry, streamed through: its row.
Next read_image(archive* a, archive_entry* entry, const Walk& walk, std::string name) {
    EntryBytes& bytes = walk.bytes;
    bytes.clear();
    for (;;) {
        const void* data = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(a, &data, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        // A warning here is damage to the entry's data (a bad CRC): what was
        // read is not the entry, so it is not read as if it were.
        if (r <= ARCHIVE_WARN) {
            walk.emit(
                failed_row(walk.file, std::move(name), zephin::Status::read_error, error_of(a)));
            return r == ARCHIVE_FATAL ? Next::stop : Next::go_on;
        }
        // A hole of a sparse entry reads as zeros.
        if (offset > 0 && static_cast<std::uint64_t>(offset) > bytes.size())
            bytes.add_zeros(static_cast<std::uint64_t>(offset) - bytes.size());
        bytes.add(std::span(static_cast<const std::uint8_t*>(data), size));
    }
    if (archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) > 0 &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) > bytes.size())
        bytes.add_zeros(static_cast<std::uint64_t>(archive_entry_size(entry)) - bytes.size());
    Row row{walk.file, std::move(name), zephin::read(bytes.reader()), {}, false};
    if (bytes.missed()) row.reason = not_kept;
    walk.emit(std::move(row));
    return Next::go_on;
}

// An archive entry that is an archive: the rows of its entries. One of up
// to held_size bytes is read into memory first, so that a format that
// seeks in its archive (7z, a ZIP's central directory) reads it as it reads
// a file; a larger one is read as a stream, as it is inflated.
Next read_inner(archive* outer, archive_entry* entry, const Walk& walk, const std::string& name,
                int depth) {
    if (depth > max_archive_depth) {
        walk.emit(failed_row(walk.file, name, zephin::Status::not_decodable, nested_too_deep));
        return Next::go_on;
    }
    const auto nested = std::make_unique<Nested>();
    nested->outer = outer;
    const ArchivePtr inner = new_reader();
    if (inner == nullptr) {
        walk.emit(failed_row(walk.file, name, zephin::Status::read_error, "out of memory"));
        return Next::stop;
    }
    std::vector<std::uint8_t> held;
    int opened = ARCHIVE_OK;
    const la_int64_t size = archive_entry_size_is_set(entry) != 0 ? archive_entry_size(entry) : -1;
    if (size >= 0 && static_cast<std::uint64_t>(size) <= held_size) {
        held.resize(static_cast<std::size_t>(size));
        std::size_t got = 0;
        while (got < held.size()) {
            const la_ssize_t n = archive_read_data(outer, held.data() + got, held.size() - got);
            if (n < 0) {
                walk.emit(failed_row(walk.file, name, zephin::Status::read_error, error_of(outer)));
                return Next::stop;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        held.resize(got);
        opened = archive_read_open_memory(inner.get(), held.data(), held.size());
    } else {
        opened = archive_read_open(inner.get(), nested.get(), nullptr, read_nested, nullptr);
    }
    if (opened != ARCHIVE_OK) {
        const bool broken = nested->outer_failed;
        walk.emit(failed_row(walk.file, name,
                             broken ? zephin::Status::read_error : zephin::Status::not_decodable,
                             error_of(inner.get())));
        return broken ? Next::stop : Next::go_on;
    }
    read_entries(inner.get(), walk, name + "/", depth);
    return nested->outer_failed ? Next::stop : Next::go_on;
}

// Every entry from the reader's position on. `prefix` is the path of the
// archive entry this archive is, with a slash, or empty for the file.
Next read_entries(archive* a, const Walk& walk, const std::string& prefix, int depth) {
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF) return Next::go_on;
        if (r < ARCHIVE_WARN) {
            std::optional<std::string> where;
            if (!prefix.empty()) where = prefix.substr(0, prefix.size() - 1);
            walk.emit(
                failed_row(walk.file, std::move(where), zephin::Status::read_error, error_of(a)));
            return Next::stop;
        }
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        const std::string path = entry_path(entry);
        const std::optional<Kind> kind = kind_of_found(path, walk.rules);
        if (!kind) continue;
        const Next next = *kind == Kind::archive
                              ? read_inner(a, entry, walk, prefix + path, depth + 1)
                              : read_image(a, entry, walk, prefix + path);
        if (next == Next::stop) return next;
    }
}

}  // namespace

bool archives_supported() {
    return true;
}

namespace {

// Reads the archive `a` was opened on, the file `path`; false when it is
// no archive.
bool read_opened(archive* a, int opened, const std::string& path, const Rules& rules,
                 const RowSink& emit) {
    if (opened != ARCHIVE_OK) {
        // libarchive's errno for a file no format of it recognises (it keeps
        // the name, ARCHIVE_ERRNO_FILE_FORMAT, to itself).
        if (archive_errno(a) == EILSEQ) return false;
        emit(failed_row(path, std::nullopt, zephin::Status::read_error, error_of(a)));
        return true;
    }
    const auto bytes = std::make_unique<EntryBytes>();
    const Walk walk{path, rules, emit, *bytes};
    read_entries(a, walk, "", 1);
    return true;
}

}  // namespace

bool read_archive(const std::string& path, const Rules& rules, const RowSink& emit) {
    const Utf8Names utf8;
    const ArchivePtr a = new_reader();
    if (a == nullptr) {
        emit(failed_row(path, std::nullopt, zephin::Status::read_error, "out of memory"));
        return true;
    }
    return read_opened(a.get(), archive_read_open_filename(a.get(), path.c_str(), block_size), path,
                       rules, emit);
}

bool read_archive_bytes(std::span<const std::uint8_t> data, const std::string& name,
                        const Rules& rules, const RowSink& emit) {
    const Utf8Names utf8;
    const ArchivePtr a = new_reader();
    if (a == nullptr) {
        emit(failed_row(name, std::nullopt, zephin::Status::read_error, "out of memory"));
        return true;
    }
    return read_opened(a.get(), archive_read_open_memory(a.get(), data.data(), data.size()), name,
                       rules, emit);
}

}  // namespace exporter
