// libFuzzer target: the input bytes are the content of one image file,
// read from memory by the library as it reads a file: the header probe (GIF
// or Targa, as the first bytes decide), the record search, the extension
// block walk, the loader, and all five report pages into a sink. The
// exporter's writer then writes the file's JSON line, under a plain name
// and under a name made of the input's first bytes (any bytes at all), and
// its CSV row: each JSON line must parse as one JSON object, whatever the
// file, and a line that fits its buffer must come out the same through a
// stream. Read again through a reader whose size says more than the input
// holds, it must give what it gave read whole.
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
        r.image.truncated != whole.image.truncated ||
        r.image.has_resume_block != whole.image.has_resume_block ||
        r.image.has_name_block != whole.image.has_name_block ||
        r.image.has_ranges_block != whole.image.has_ranges_block)
        std::abort();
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
    check_shrunk_read({data, size}, result);
    return 0;
}
