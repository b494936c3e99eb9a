// Lists what libarchive reads of one archive, entry by entry: the formats
// and filters, each entry's names, type, mode, sizes, times, owners and
// encryption, a hash of its data and where that data sits, and every
// failure with libarchive's words. Built twice, natively against Debian's
// libarchive13 and for WebAssembly against the page's own build of it
// (web/deps/build), so that web/tests/libarchive.cjs can hold the two
// listings to each other byte for byte.
//
// It reads as the page does: through read, skip and seek callbacks over one
// read_at(offset, count), in blocks of 1 MiB, with the archive formats and
// filters zephin-export reads, in its UTF-8 locale. Natively read_at is pread(2) on the file
// named; in WebAssembly it is the page's import page.read_at, which the
// node test answers from the file.
//
//   archive-list FILE        (native)
//   archive-list SIZE        (WebAssembly; the bytes come through read_at)
#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cinttypes>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef __wasm__
extern "C" __attribute__((import_module("page"), import_name("read_at"))) double page_read_at(
    std::uint8_t* dst, std::size_t count, double offset);
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr std::size_t block_size = std::size_t{1} << 20;

struct Source {
    std::int64_t size = 0;
    std::int64_t offset = 0;
    std::vector<std::uint8_t> block = std::vector<std::uint8_t>(block_size);
#ifndef __wasm__
    int fd = -1;
#endif
};

// The bytes at `offset`: the count read, 0 at the end, -1 on a failure.
std::int64_t read_at(Source& s, std::uint8_t* dst, std::size_t count, std::int64_t offset) {
#ifdef __wasm__
    (void)s;
    const double got = page_read_at(dst, count, static_cast<double>(offset));
    return got < 0 ? -1 : static_cast<std::int64_t>(got);
#else
    const ssize_t got = pread(s.fd, dst, count, static_cast<off_t>(offset));
    return got < 0 ? -1 : static_cast<std::int64_t>(got);
#endif
}

la_ssize_t on_read(archive* a, void* data, const void** buffer) {
    Source& s = *static_cast<Source*>(data);
    const std::int64_t got = read_at(s, s.block.data(), s.block.size(), s.offset);
    if (got < 0) {
        archive_set_error(a, EIO, "the file could not be read");
        return -1;
    }
    s.offset += got;
    *buffer = s.block.data();
    return static_cast<la_ssize_t>(got);
}

la_int64_t on_skip(archive*, void* data, la_int64_t request) {
    Source& s = *static_cast<Source*>(data);
    const std::int64_t room = s.size - s.offset;
    const std::int64_t skipped = request < room ? request : room;
    s.offset += skipped;
    return skipped;
}

la_int64_t on_seek(archive*, void* data, la_int64_t offset, int whence) {
    Source& s = *static_cast<Source*>(data);
    const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.offset : s.size;
    const std::int64_t to = base + offset;
    if (to < 0) return ARCHIVE_FATAL;
    s.offset = to;
    return to;
}

// errno values differ between Linux and WASI: the listing names them.
const char* errno_name(int e) {
    struct Name {
        int value;
        const char* name;
    };
    static constexpr Name names[] = {
        {0, "0"},           {EPERM, "EPERM"},         {ENOENT, "ENOENT"},   {EIO, "EIO"},
        {ENOMEM, "ENOMEM"}, {EFAULT, "EFAULT"},       {EINVAL, "EINVAL"},   {EFBIG, "EFBIG"},
        {ENOSPC, "ENOSPC"}, {ESPIPE, "ESPIPE"},       {ERANGE, "ERANGE"},   {ENOSYS, "ENOSYS"},
        {EILSEQ, "EILSEQ"}, {ECHILD, "ECHILD"},       {ENOTSUP, "ENOTSUP"}, {EAGAIN, "EAGAIN"},
        {-1, "MISC"},       {EOVERFLOW, "EOVERFLOW"}, {EBADMSG, "EBADMSG"}, {EPIPE, "EPIPE"},
    };
    for (const Name& n : names)
        if (n.value == e) return n.name;
    static char other[32];
    std::snprintf(other, sizeof other, "E#%d", e);
    return other;
}

// A text with every byte outside printable ASCII, and the backslash, as \xNN.
std::string escaped(const char* text) {
    if (text == nullptr) return "-";
    std::string out = "\"";
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c >= 0x7f || c == '\\' || c == '"') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void say(archive* a, const char* what, int r) {
    std::printf("%s: %d %s %s\n", what, r, errno_name(archive_errno(a)),
                escaped(archive_error_string(a)).c_str());
}

// FNV-1a, 64 bits, of the data and the offsets it came at.
struct Hash {
    std::uint64_t value = 0xcbf29ce484222325u;
    void add(const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < size; ++i) value = (value ^ p[i]) * 0x100000001b3u;
    }
};

void list_entry(archive* a, archive_entry* e) {
    std::printf("entry: format=%s filters=", escaped(archive_format_name(a)).c_str());
    for (int i = 0; i < archive_filter_count(a); ++i)
        std::printf("%s%s", i == 0 ? "" : ",", archive_filter_name(a, i));
    std::printf("\n  path=%s utf8=%s\n", escaped(archive_entry_pathname(e)).c_str(),
                escaped(archive_entry_pathname_utf8(e)).c_str());
    std::printf("  type=%o mode=%o", static_cast<unsigned>(archive_entry_filetype(e)),
                static_cast<unsigned>(archive_entry_mode(e)));
    if (archive_entry_size_is_set(e) != 0)
        std::printf(" size=%" PRId64, static_cast<std::int64_t>(archive_entry_size(e)));
    else
        std::printf(" size=-");
    if (archive_entry_mtime_is_set(e) != 0)
        std::printf(" mtime=%lld.%09ld", static_cast<long long>(archive_entry_mtime(e)),
                    static_cast<long>(archive_entry_mtime_nsec(e)));
    std::printf(" uid=%" PRId64 " gid=%" PRId64 " uname=%s gname=%s",
                static_cast<std::int64_t>(archive_entry_uid(e)),
                static_cast<std::int64_t>(archive_entry_gid(e)),
                escaped(archive_entry_uname(e)).c_str(), escaped(archive_entry_gname(e)).c_str());
    std::printf(" symlink=%s hardlink=%s encrypted=%d,%d\n",
                escaped(archive_entry_symlink(e)).c_str(),
                escaped(archive_entry_hardlink(e)).c_str(), archive_entry_is_data_encrypted(e),
                archive_entry_is_metadata_encrypted(e));
    Hash hash;
    std::int64_t total = 0;
    std::int64_t end = 0;
    for (;;) {
        const void* data = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(a, &data, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) {
            say(a, "  data", r);
            break;
        }
        if (r != ARCHIVE_OK) say(a, "  data warning", r);
        hash.add(&offset, sizeof offset);
        hash.add(data, size);
        total += static_cast<std::int64_t>(size);
        end = offset + static_cast<std::int64_t>(size);
    }
    std::printf("  data: %" PRId64 " bytes to %" PRId64 " hash=%016" PRIx64 "\n", total, end,
                hash.value);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: archive-list FILE\n");
        return 2;
    }
    // Read in a UTF-8 locale, as zephin-export reads archives: libarchive
    // gives paths in the locale's character set.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    Source source;
#ifdef __wasm__
    source.size = std::strtoll(argv[1], nullptr, 10);
#else
    source.fd = open(argv[1], O_RDONLY);
    if (source.fd < 0) {
        std::perror(argv[1]);
        return 2;
    }
    source.size = lseek(source.fd, 0, SEEK_END);
#endif
    archive* a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_7zip(a);
    archive_read_support_format_cab(a);
    archive_read_support_format_cpio(a);
    archive_read_support_format_iso9660(a);
    archive_read_support_format_lha(a);
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    archive_read_support_format_tar(a);
    archive_read_support_format_xar(a);
    archive_read_support_format_zip(a);
    archive_read_set_callback_data(a, &source);
    archive_read_set_read_callback(a, on_read);
    archive_read_set_skip_callback(a, on_skip);
    archive_read_set_seek_callback(a, on_seek);
    const int opened = archive_read_open1(a);
    say(a, "open", opened);
    if (opened == ARCHIVE_OK) {
        for (int count = 0;; ++count) {
            archive_entry* e = nullptr;
            const int r = archive_read_next_header(a, &e);
            if (r == ARCHIVE_EOF) {
                std::printf("end: %d entries\n", count);
                break;
            }
            if (r < ARCHIVE_WARN) {
                say(a, "header", r);
                // A header to retry is tried again, a bounded number of times.
                if (r == ARCHIVE_FATAL || count > 100000) break;
                continue;
            }
            if (r != ARCHIVE_OK) say(a, "header warning", r);
            list_entry(a, e);
        }
    }
    archive_read_free(a);
    return 0;
}
