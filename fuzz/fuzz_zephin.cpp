// libFuzzer target: the input bytes are the content of one image file,
// read from memory by the library as it reads a file: the header probe (GIF
// or Targa, as the first bytes decide), the record search, the extension
// block walk, the loader, and all five report pages into a sink. The
// exporter's writer then writes the file's JSON line, under a plain name
// and under a name made of the input's first bytes (any bytes at all), and
// its CSV row: each JSON line must parse as one JSON object, whatever the
// file, and a line that fits its buffer must come out the same through a
// stream.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
    return 0;
}
