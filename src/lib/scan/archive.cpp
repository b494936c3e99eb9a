#include "scan/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "scan/entry_bytes.hpp"

namespace zephin::scan {

namespace {

constexpr std::size_t block_size = 65536;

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
// the C locale (a program that never sets one) a path that is not ASCII (a
// ZIP's UTF-8 name, every non-ASCII 7z name) cannot be converted, and its
// entry would be passed over. An archive is read in a UTF-8 locale, made
// with its reader and used by the reading thread only while libarchive
// runs; a path with no character set of its own (a ZIP's name without its
// UTF-8 flag) still gives its bytes as stored.
class Utf8Locale {
  public:
    Utf8Locale() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{})) {}
    ~Utf8Locale() {
        if (utf8_ != locale_t{}) freelocale(utf8_);
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;
    locale_t get() const { return utf8_; }

  private:
    locale_t utf8_;
};

// The UTF-8 locale in this thread while it lives, the thread's own again
// after.
class InLocale {
  public:
    explicit InLocale(locale_t locale) {
        if (locale != locale_t{}) before_ = uselocale(locale);
    }
    ~InLocale() {
        if (before_ != locale_t{}) uselocale(before_);
    }
    InLocale(const InLocale&) = delete;
    InLocale& operator=(const InLocale&) = delete;

  private:
    locale_t before_ = locale_t{};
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

// A caller's bytes through its reader: read, skipped and sought by offset,
// so that a format that seeks (7z, a ZIP's central directory) reads them as
// it reads a file.
struct FromReader {
    Reader reader;
    std::int64_t at = 0;
    std::array<std::uint8_t, block_size> block{};
};

la_ssize_t read_reader(archive* a, void* context, const void** block) {
    auto& from = *static_cast<FromReader*>(context);
    *block = from.block.data();
    if (from.at >= from.reader.size) return 0;
    int error = 0;
    const std::int64_t n = from.reader.read_at(from.reader.context, from.block.data(),
                                               from.block.size(), from.at, &error);
    if (n < 0) {
        Result failed;
        failed.status = Status::read_error;
        failed.error = error != 0 ? error : EIO;
        archive_set_error(a, failed.error, "%s", reason_text(failed));
        return ARCHIVE_FATAL;
    }
    const auto got = std::min<std::int64_t>(n, static_cast<std::int64_t>(from.block.size()));
    from.at += got;
    return static_cast<la_ssize_t>(got);
}

la_int64_t skip_reader(archive*, void* context, la_int64_t request) {
    auto& from = *static_cast<FromReader*>(context);
    const la_int64_t skipped =
        std::max<la_int64_t>(0, std::min<la_int64_t>(request, from.reader.size - from.at));
    from.at += skipped;
    return skipped;
}

la_int64_t seek_reader(archive*, void* context, la_int64_t offset, int whence) {
    auto& from = *static_cast<FromReader*>(context);
    la_int64_t to = offset;
    if (whence == SEEK_CUR) to += from.at;
    if (whence == SEEK_END) to += from.reader.size;
    if (to < 0) return ARCHIVE_FATAL;
    from.at = to;
    return to;
}

// The entry's path, as UTF-8 where libarchive can give it so, else its
// bytes as stored.
std::string entry_path(archive_entry* entry) {
    const char* path = archive_entry_pathname_utf8(entry);
    if (path == nullptr) path = archive_entry_pathname(entry);
    return path != nullptr ? path : "";
}

// One archive being read: the file's, or one inside another entry.
struct Level {
    ArchivePtr reader;
    std::unique_ptr<Nested> nested;    // an inner archive's, read from its outer entry
    std::vector<std::uint8_t> held;    // an inner archive held in memory
    std::string prefix;                // the entry's path with a slash, or empty
    std::optional<std::string> where;  // the entry a failure of this archive names
};

}  // namespace

struct ArchiveReader::Impl {
    explicit Impl(const Rules& r) : rules(r) {}

    bool opened(archive* a, int status, const std::string& path);
    bool next(Row& row);
    // Ends the archive being read. An inner archive whose outer entry's
    // data failed ends its outer archive too.
    void end_level() {
        for (;;) {
            const bool outer_failed = levels.back().nested && levels.back().nested->outer_failed;
            levels.pop_back();
            if (!outer_failed || levels.empty()) return;
        }
    }
    // The entry's data, streamed through: its row; true when the archive
    // cannot be read on.
    bool read_image(archive* a, archive_entry* entry, std::string name, Row& row);
    // An entry that is an archive: true with a row when it is not read (and
    // then it may have ended the archive it is in), false when its reading
    // has begun.
    bool enter(archive* outer, archive_entry* entry, const std::string& name, Row& row);

    const Rules& rules;
    Utf8Locale utf8;
    std::string file;
    std::optional<std::string> single;  // the one entry's name of a compressed file
    std::unique_ptr<FromReader> from;
    std::unique_ptr<EntryBytes> bytes;
    std::optional<Row> pending;
    std::vector<Level> levels;
    std::size_t places = 0;  // the archive's own entries met so far
    std::size_t place = 0;   // the place of the one being read
};

bool ArchiveReader::Impl::opened(archive* a, int status, const std::string& path) {
    if (status != ARCHIVE_OK) {
        // libarchive's errno for a file no format of it recognises (it keeps
        // the name, ARCHIVE_ERRNO_FILE_FORMAT, to itself).
        if (archive_errno(a) == EILSEQ) {
            levels.clear();
            return false;
        }
        pending = failed_row(path, std::nullopt, Status::read_error, error_of(a));
        levels.clear();
        return true;
    }
    bytes = std::make_unique<EntryBytes>();
    return true;
}

bool ArchiveReader::Impl::read_image(archive* a, archive_entry* entry, std::string name, Row& row) {
    bytes->clear();
    // An entry a caller wants whole: all its bytes too, up to the limit.
    WholeEntries::Entry* whole = nullptr;
    if (rules.whole != nullptr) {
        const std::size_t at = rules.whole->find(name);
        if (at < rules.whole->paths.size()) whole = &rules.whole->entries[at];
    }
    const std::size_t limit = rules.whole != nullptr ? rules.whole->limit : 0;
    const auto keep_whole = [whole, limit](la_int64_t offset, const void* data, std::size_t size) {
        const auto at = static_cast<std::uint64_t>(offset);
        if (whole->too_large || at + size > limit) {
            whole->too_large = true;
            whole->bytes.clear();
            return;
        }
        if (at > whole->bytes.size()) whole->bytes.resize(static_cast<std::size_t>(at));
        const auto* first = static_cast<const std::uint8_t*>(data);
        whole->bytes.insert(whole->bytes.end(), first, first + size);
    };
    if (whole != nullptr) whole->found = true;
    for (;;) {
        const void* data = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(a, &data, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        // A warning here is damage to the entry's data (a bad CRC): what was
        // read is not the entry, so it is not read as if it were.
        if (r <= ARCHIVE_WARN) {
            if (whole != nullptr) whole->failed = true;
            row = failed_row(file, std::move(name), Status::read_error, error_of(a));
            return r == ARCHIVE_FATAL;
        }
        // A hole of a sparse entry reads as zeros.
        if (offset > 0 && static_cast<std::uint64_t>(offset) > bytes->size())
            bytes->add_zeros(static_cast<std::uint64_t>(offset) - bytes->size());
        bytes->add(std::span(static_cast<const std::uint8_t*>(data), size));
        if (whole != nullptr) keep_whole(offset, data, size);
    }
    if (archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) > 0 &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) > bytes->size())
        bytes->add_zeros(static_cast<std::uint64_t>(archive_entry_size(entry)) - bytes->size());
    if (whole != nullptr && !whole->too_large && bytes->size() > whole->bytes.size()) {
        if (bytes->size() > limit) {
            whole->too_large = true;
            whole->bytes.clear();
        } else {
            whole->bytes.resize(static_cast<std::size_t>(bytes->size()));
        }
    }
    row = Row{file, std::move(name), read(bytes->reader()), {}, {}};
    if (bytes->missed()) row.reason = not_kept;
    return false;
}

// An inner archive of up to held_size bytes is read into memory first, so
// that a format that seeks in its archive (7z, a ZIP's central directory)
// reads it as it reads a file; a larger one is read as a stream, as it is
// inflated.
bool ArchiveReader::Impl::enter(archive* outer, archive_entry* entry, const std::string& name,
                                Row& row) {
    if (static_cast<int>(levels.size()) + 1 > max_archive_depth) {
        row = failed_row(file, name, Status::not_decodable, nested_too_deep);
        return true;
    }
    Level level{new_reader(), std::make_unique<Nested>(), {}, name + "/", name};
    if (level.reader == nullptr) {
        row = failed_row(file, name, Status::read_error, "out of memory");
        end_level();
        return true;
    }
    level.nested->outer = outer;
    int status = ARCHIVE_OK;
    const la_int64_t size = archive_entry_size_is_set(entry) != 0 ? archive_entry_size(entry) : -1;
    if (size >= 0 && static_cast<std::uint64_t>(size) <= held_size) {
        level.held.resize(static_cast<std::size_t>(size));
        std::size_t got = 0;
        while (got < level.held.size()) {
            const la_ssize_t n =
                archive_read_data(outer, level.held.data() + got, level.held.size() - got);
            if (n < 0) {
                row = failed_row(file, name, Status::read_error, error_of(outer));
                end_level();
                return true;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        level.held.resize(got);
        status = archive_read_open_memory(level.reader.get(), level.held.data(), level.held.size());
    } else {
        status = archive_read_open(level.reader.get(), level.nested.get(), nullptr, read_nested,
                                   nullptr);
    }
    if (status != ARCHIVE_OK) {
        const bool broken = level.nested->outer_failed;
        row = failed_row(file, name, broken ? Status::read_error : Status::not_decodable,
                         error_of(level.reader.get()));
        if (broken) end_level();
        return true;
    }
    levels.push_back(std::move(level));
    return false;
}

bool ArchiveReader::Impl::next(Row& row) {
    if (pending) {
        row = std::move(*pending);
        pending.reset();
        return rules.mine(0);
    }
    const InLocale in_utf8(utf8.get());
    while (!levels.empty()) {
        archive* a = levels.back().reader.get();
        const bool top = levels.size() == 1;
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF) {
            end_level();
            continue;
        }
        if (r < ARCHIVE_WARN) {
            row = failed_row(file, levels.back().where, Status::read_error, error_of(a));
            row.place = top ? places : place;
            end_level();
            if (!rules.mine(row.place)) continue;  // another share gives it
            return true;
        }
        if (archive_entry_filetype(entry) != AE_IFREG && !single) continue;
        // A header warning goes on to the entry, but an entry whose name
        // libarchive cannot give (a ZIP name flagged as UTF-8 that is not
        // UTF-8) would otherwise vanish: its archive's row says why, and the
        // walk goes on to the next entry.
        if (r == ARCHIVE_WARN && !single && archive_entry_pathname_utf8(entry) == nullptr &&
            archive_entry_pathname(entry) == nullptr) {
            if (top) place = places++;
            if (!rules.mine(place)) continue;
            row = failed_row(file, levels.back().where, Status::read_error, error_of(a));
            row.place = place;
            return true;
        }
        std::string path = single ? *single : levels.back().prefix + entry_path(entry);
        const std::optional<Kind> kind =
            single ? Kind::image : kind_of_entry(entry_path(entry), rules);
        if (!kind) continue;
        // Entries wanted whole: only they, and the archives on the way.
        if (rules.whole != nullptr && !rules.whole->wanted(path, *kind == Kind::archive)) continue;
        if (top) place = places++;
        if (!rules.mine(place)) continue;  // its data is skipped with the next header
        if (*kind == Kind::archive) {
            if (enter(a, entry, path, row)) {
                row.place = place;
                return true;
            }
            continue;
        }
        const bool ends = read_image(a, entry, std::move(path), row);
        row.place = place;
        if (ends) end_level();
        return true;
    }
    return false;
}

bool archives_supported() {
    return true;
}

ArchiveReader::ArchiveReader(const Rules& rules) : rules_(rules) {}
ArchiveReader::~ArchiveReader() = default;

bool ArchiveReader::open(const std::string& path, const Reader* reader) {
    impl_ = std::make_unique<Impl>(rules_);
    Impl& in = *impl_;
    in.file = path;
    const InLocale in_utf8(in.utf8.get());
    Level top{new_reader(), nullptr, {}, {}, std::nullopt};
    if (top.reader == nullptr) {
        in.pending = failed_row(path, std::nullopt, Status::read_error, "out of memory");
        return true;
    }
    archive* a = top.reader.get();
    in.levels.push_back(std::move(top));
    if (reader == nullptr)
        return in.opened(a, archive_read_open_filename(a, path.c_str(), block_size), path);
    in.from = std::make_unique<FromReader>();
    in.from->reader = *reader;
    archive_read_set_callback_data(a, in.from.get());
    archive_read_set_read_callback(a, read_reader);
    archive_read_set_skip_callback(a, skip_reader);
    archive_read_set_seek_callback(a, seek_reader);
    return in.opened(a, archive_read_open1(a), path);
}

bool ArchiveReader::open_compressed(const std::string& path, const Reader* reader,
                                    std::string entry) {
    impl_ = std::make_unique<Impl>(rules_);
    Impl& in = *impl_;
    in.file = path;
    in.single = std::move(entry);
    const InLocale in_utf8(in.utf8.get());
    ArchivePtr raw(archive_read_new());
    if (raw == nullptr) {
        in.pending = failed_row(path, std::nullopt, Status::read_error, "out of memory");
        return true;
    }
    archive* a = raw.get();
    archive_read_support_filter_all(a);
    archive_read_support_format_raw(a);
    in.levels.push_back(Level{std::move(raw), nullptr, {}, {}, std::nullopt});
    int status = ARCHIVE_OK;
    if (reader == nullptr) {
        status = archive_read_open_filename(a, path.c_str(), block_size);
    } else {
        in.from = std::make_unique<FromReader>();
        in.from->reader = *reader;
        archive_read_set_callback_data(a, in.from.get());
        archive_read_set_read_callback(a, read_reader);
        archive_read_set_skip_callback(a, skip_reader);
        archive_read_set_seek_callback(a, seek_reader);
        status = archive_read_open1(a);
    }
    // The raw format takes any bytes: a file that no filter undoes is no
    // compressed file.
    if (status == ARCHIVE_OK && archive_filter_count(a) < 2) {
        in.levels.clear();
        return false;
    }
    return in.opened(a, status, path);
}

bool ArchiveReader::next(Row& row) {
    return impl_ != nullptr && impl_->next(row);
}

}  // namespace zephin::scan
