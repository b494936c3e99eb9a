// libFuzzer target: the input bytes are the content of one image file, and
// the file takes the whole road a file takes through the program: the clear
// of the settings record, the header probe (GIF or Targa, as the first bytes
// decide), the record search, the extension block walk, the loader, and all
// five report pages into a sink with the pause off. The exporter's writer
// then writes the file's JSON line, under the file's own name and under a
// name made of the input's first bytes (any bytes at all), and its CSV row:
// each JSON line must parse as one JSON object, whatever the file.
//
// The file is one memory file per process, rewritten for every input and
// opened by the probe through its /proc/self/fd name, so a campaign with
// several workers never shares a file and never touches the disk.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "export/writer.hpp"
#include "report/report.hpp"
#include "settings/loader.hpp"
#include "settings/settings.hpp"

namespace {

int memory_file = -1;
char memory_path[64];
std::FILE* sink = nullptr;

void write_all(const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(memory_file, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(memory_file, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
}

// The writer's output for one file, in memory.
class Captured {
public:
    Captured() : file_(open_memstream(&data_, &size_)) {
        if (file_ == nullptr) std::abort();
    }
    ~Captured() {
        if (file_ != nullptr) std::fclose(file_);
        std::free(data_);
    }
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;
    std::FILE* file() { return file_; }
    std::string_view text() {
        std::fflush(file_);
        return {data_, size_};
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

// One JSON object and its line feed, and nothing else.
void check_json_line(std::string_view name, const settings::LoadResult& why) {
    Captured line;
    exporter::write_json_line(line.file(), name, why);
    const std::string_view text = line.text();
    if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1) std::abort();
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object() || !parsed.contains("file") || !parsed.contains("status")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    memory_file = ::memfd_create("zephin-fuzz", MFD_CLOEXEC);
    if (memory_file < 0) std::abort();
    std::snprintf(memory_path, sizeof memory_path, "/proc/self/fd/%d", memory_file);
    sink = std::fopen("/dev/null", "w");
    if (sink == nullptr) std::abort();
    // The loader says "Sorry ..." on standard output for a file it cannot
    // decode; that goes to the sink too, not into the fuzzer's log.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    write_all(data, size);
    settings::clear(settings::current, settings::names);
    settings::LoadResult why;
    if (settings::load_settings(memory_path, why) == 0)
        (void)report::print_report(sink, memory_path, /*pause_enabled=*/false);
    check_json_line(memory_path, why);
    check_json_line({reinterpret_cast<const char*>(data), size < 40 ? size : 40}, why);
    exporter::write_csv_row(sink, memory_path, why);
    return 0;
}
