// libFuzzer target: the input bytes are the content of one image file, and
// the file takes the whole road a file takes through the program: the clear
// of the settings record, the header probe (GIF or Targa, as the first bytes
// decide), the record search, the extension block walk, the loader, and all
// five report pages into a sink with the pause off.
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
    if (settings::load_settings(memory_path) == 0)
        (void)report::print_report(sink, memory_path, /*pause_enabled=*/false);
    return 0;
}
