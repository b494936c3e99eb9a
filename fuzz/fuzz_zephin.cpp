// libFuzzer target: the input bytes are the content of one image file,
// read from memory by the library as it reads a file: the header probe (GIF
// or Targa, as the first bytes decide), the record search, the extension
// block walk, the loader, and all five report pages into a sink. The
// exporter's writer then writes the file's JSON line, under a plain name
// and under a name made of the input's first bytes (any bytes at all), and
// its CSV row: each JSON line must parse as one JSON object, whatever the
// file, and a line that fits its buffer must come out the same through a
// stream. Read again through a reader whose size says more than the input
// holds, it must give what it gave read whole. The same bytes go through
// the library's scanner twice, through a reader, as a file named by the
// user is read (an image, else an archive of any format libarchive reads,
// or one compressed file), every entry read: as they are, and as the one
// entry of a ZIP built around them, which must read as the bytes
// themselves do.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <vector>

#if defined(ZEPHIN_FUZZ_CATALOGUE)
#include <unistd.h>

#include <memory>
#include <string>

#include "catalogue/catalogue.hpp"
#endif
#include "zephin.h"
#include "zephin/zephin.hpp"

namespace {

std::FILE* sink = nullptr;
std::array<char, 1 << 16> line_buffer{};

// One JSON object and its line feed, and nothing else.
void check_json_line(std::string_view name, const zephin::Result& result) {
    const std::size_t n = zephin::format_json_line(line_buffer, name, result);
    if (n > line_buffer.size()) std::abort();  // names here are short
    const std::string_view text(line_buffer.data(), n);
    if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1) std::abort();
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object() || !parsed.contains("file") || !parsed.contains("status")) std::abort();
    // Too small a buffer still gives the whole length, and its first bytes.
    std::array<char, 16> small{};
    if (zephin::format_json_line(small, name, result) != n) std::abort();
    if (std::string_view(small.data(), small.size()) != text.substr(0, small.size())) std::abort();
}

// What the scanner gave of one row.
struct Row {
    zephin::Result result;
};

// The bytes as the scanner reads one file named by the user: through a
// reader, as an image or else as an archive of any format libarchive
// reads, with every entry. Each row's JSON line parses; every row is
// kept.
#if defined(ZEPHIN_FUZZ_CATALOGUE)
// zephin-export's catalogue in an SQLite file of the run's own: every row
// of the scanner goes in, its values bound, in batches.
std::unique_ptr<catalogue::Writer> catalogue_writer;
std::string catalogue_folder;

// At the end of the run the catalogue goes, its file and folder with it.
void remove_catalogue() {
    catalogue_writer.reset();
    for (const char* end : {"", "-wal", "-shm"})
        std::remove((catalogue_folder + "/catalogue.db" + end).c_str());
    rmdir(catalogue_folder.c_str());
}
#endif

void check_rows(std::span<const std::uint8_t> data, std::vector<Row>& rows) {
    rows.clear();
    struct Bytes {
        std::span<const std::uint8_t> data;
        static std::int64_t read_at(void* context, std::uint8_t* dst, std::size_t count,
                                    std::int64_t offset, int*) {
            const auto& self = *static_cast<const Bytes*>(context);
            const auto at = static_cast<std::size_t>(offset);
            if (at >= self.data.size()) return 0;
            const std::size_t n = std::min(count, self.data.size() - at);
            std::memcpy(dst, self.data.data() + at, n);
            return static_cast<std::int64_t>(n);
        }
    } bytes{data};
    const zephin::Reader reader{&bytes, Bytes::read_at, static_cast<std::int64_t>(data.size())};
    zephin::ScanOptions options;
    options.all_files = true;
    zephin::Scan scan(reader, "input.zip", options);
    for (const zephin::ScanRow row : scan) {
        const std::size_t n = zephin::format_json_line(line_buffer, row.name(), row.result());
        if (n > line_buffer.size()) std::abort();
        const nlohmann::json parsed = nlohmann::json::parse(std::string_view(line_buffer.data(), n),
                                                            nullptr, /*allow_exceptions=*/false);
        if (!parsed.is_object()) std::abort();
#if defined(ZEPHIN_FUZZ_CATALOGUE)
        if (!catalogue_writer->row(row)) std::abort();
#endif
        rows.push_back(Row{row.result()});
    }
}

la_ssize_t append(archive*, void* out, const void* data, std::size_t size) {
    auto& bytes = *static_cast<std::vector<std::uint8_t>*>(out);
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    return static_cast<la_ssize_t>(size);
}

// A ZIP whose one stored entry, input.gif, holds `data`.
std::vector<std::uint8_t> zip_of(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_options(a, "zip:compression=store");
    archive_write_open(a, &out, nullptr, append, nullptr);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "input.gif");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(size));
    archive_write_header(a, entry);
    archive_write_data(a, data, size);
    archive_entry_free(entry);
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// The input as a file cut after it was opened: a reader whose size says
// `more` bytes beyond the data.
struct Shrunk {
    std::span<const std::uint8_t> data;
    static std::int64_t read_at(void* context, std::uint8_t* dst, std::size_t count,
                                std::int64_t offset, int*) {
        const std::span<const std::uint8_t> d = static_cast<Shrunk*>(context)->data;
        if (offset < 0 || static_cast<std::size_t>(offset) >= d.size()) return 0;
        const std::size_t n = std::min(count, d.size() - static_cast<std::size_t>(offset));
        std::memcpy(dst, d.data() + offset, n);
        return static_cast<std::int64_t>(n);
    }
};

// Read through such a reader, the input gives what it gives read whole.
void check_shrunk_read(std::span<const std::uint8_t> data, const zephin::Result& whole) {
    Shrunk shrunk{data};
    const std::int64_t more = static_cast<std::int64_t>(data.size() % 2048) + 1;
    const zephin::Reader reader{&shrunk, &Shrunk::read_at,
                                static_cast<std::int64_t>(data.size()) + more};
    const zephin::Result r = zephin::read(reader);
    if (r.status != whole.status || r.record.found != whole.record.found ||
        r.record.offset != whole.record.offset || r.record.bytes != whole.record.bytes ||
        r.record.size != whole.record.size || r.image.truncated != whole.image.truncated ||
        r.image.has_resume_block != whole.image.has_resume_block ||
        r.image.has_name_block != whole.image.has_name_block ||
        r.image.has_ranges_block != whole.image.has_ranges_block)
        std::abort();
}

// Whether `text` is well-formed UTF-8: no stray continuation byte, no
// overlong form, surrogate or code point above U+10FFFF.
bool well_formed(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
        const unsigned char lead = b(i);
        std::size_t n = lead < 0x80   ? 1
                        : lead < 0xC2 ? 0
                        : lead < 0xE0 ? 2
                        : lead < 0xF0 ? 3
                        : lead < 0xF5 ? 4
                                      : 0;
        if (n == 0 || i + n > text.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((b(i + k) & 0xC0) != 0x80) return false;
        if ((lead == 0xE0 && b(i + 1) < 0xA0) || (lead == 0xED && b(i + 1) > 0x9F) ||
            (lead == 0xF0 && b(i + 1) < 0x90) || (lead == 0xF4 && b(i + 1) > 0x8F))
            return false;
        i += n;
    }
    return true;
}

// The report in UTF-8 is UTF-8 whatever the file and its name hold, and as
// long as the byte form with a byte of 2 or 3 for each byte above 0x7F.
void check_utf8_report(const zephin::Result& result, const char* name) {
    static std::array<char, 65536> bytes{}, utf8{};
    const std::size_t b = zephin::format_report(bytes, result, name);
    const std::size_t u = zephin::format_report_utf8(utf8, result, name);
    if (b > bytes.size() || u > utf8.size() || u < b) std::abort();
    if (!well_formed(std::string_view(utf8.data(), u))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sink = std::fopen("/dev/null", "w");
    if (sink == nullptr) std::abort();
#if defined(ZEPHIN_FUZZ_CATALOGUE)
    catalogue_folder = "/tmp/zephin-fuzz-XXXXXX";
    if (mkdtemp(catalogue_folder.data()) == nullptr) std::abort();
    std::atexit(remove_catalogue);
    catalogue::Settings settings;
    settings.target = catalogue_folder + "/catalogue.db";
    settings.batch = 64;
    std::string error;
    catalogue_writer = catalogue::open(settings, error);
    if (!catalogue_writer) std::abort();
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const zephin::Result result = zephin::read_bytes(data, size);
    (void)zephin::write_report(sink, result, "input.gif");
    check_utf8_report(result, "input.gif");
    {
        // A name of the input's own bytes, up to its first NUL.
        std::array<char, 41> name{};
        std::memcpy(name.data(), data, std::min<std::size_t>(size, 40));
        check_utf8_report(result, name.data());
    }
    check_json_line("input.gif", result);
    check_json_line({reinterpret_cast<const char*>(data), size < 40 ? size : 40}, result);
    zephin::write_csv_row(sink, "input.gif", result);

    check_shrunk_read({data, size}, result);

    std::vector<Row> rows;
    check_rows({data, size}, rows);
    if (zephin_scan_archives() == 0) return 0;
    const std::vector<std::uint8_t> zip = zip_of(data, size);
    check_rows(zip, rows);
    // The entry reads as the bytes do: the inputs are shorter than what an
    // entry keeps of its start and its end.
    if (rows.size() != 1 || rows[0].result.status != result.status ||
        rows[0].result.record.bytes != result.record.bytes ||
        rows[0].result.record.offset != result.record.offset ||
        rows[0].result.image.truncated != result.image.truncated)
        std::abort();
    return 0;
}
