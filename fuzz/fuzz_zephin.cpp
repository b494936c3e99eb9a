// libFuzzer target: the input bytes are the content of one image file,
// read from memory by the library as it reads a file: the header probe (GIF
// or Targa, as the first bytes decide), the record search, the extension
// block walk, the loader, and all five report pages into a sink. The
// exporter's writer then writes the file's JSON line, under a plain name
// and under a name made of the input's first bytes (any bytes at all), and
// its CSV row: each JSON line must parse as one JSON object, whatever the
// file, and a line that fits its buffer must come out the same through a
// stream. The same bytes go through the exporter's archive reading twice:
// as an archive of any format libarchive reads, and as the one entry of a
// ZIP built around them, which must read as the bytes themselves do.
#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <vector>

#include "exporter/archive.hpp"
#include "exporter/rows.hpp"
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

// Every row of the archive reading: its line, and for a row that was read,
// its JSON line parses too.
void check_rows(std::span<const std::uint8_t> data, std::vector<exporter::Row>& rows) {
    rows.clear();
    exporter::read_archive_bytes(data, "input.zip", exporter::Rules{true, false},
                                 [&](exporter::Row&& row) { rows.push_back(std::move(row)); });
    for (const exporter::Row& row : rows) {
        const std::size_t n =
            zephin::format_json_line(line_buffer, row.file, row.result, {}, row.reason);
        if (n > line_buffer.size()) std::abort();
        const nlohmann::json parsed = nlohmann::json::parse(std::string_view(line_buffer.data(), n),
                                                            nullptr, /*allow_exceptions=*/false);
        if (!parsed.is_object()) std::abort();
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sink = std::fopen("/dev/null", "w");
    if (sink == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const zephin::Result result = zephin::read_bytes(data, size);
    (void)zephin::write_report(sink, result, "input.gif");
    check_json_line("input.gif", result);
    check_json_line({reinterpret_cast<const char*>(data), size < 40 ? size : 40}, result);
    zephin::write_csv_row(sink, "input.gif", result);

    std::vector<exporter::Row> rows;
    check_rows({data, size}, rows);
    if (!exporter::archives_supported()) return 0;
    const std::vector<std::uint8_t> zip = zip_of(data, size);
    check_rows(zip, rows);
    // The entry reads as the bytes do: the inputs are shorter than what an
    // entry keeps of its start and its end.
    if (rows.size() != 1 || rows[0].result.status != result.status ||
        rows[0].result.record.bytes != result.record.bytes ||
        rows[0].result.record.offset != result.record.offset)
        std::abort();
    return 0;
}
