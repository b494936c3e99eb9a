// zephin-fields: a program of one's own on the ZEPHIN library. Reads each
// FILE by name, prints its fractal type and iteration limit, then its
// report; with --memory it reads the bytes itself and hands them over; with
// --threads=N it reads every file from N threads at once, many times, and
// checks that each read gives what a read on its own gives.
//
//   cmake -S examples/library -B build/fields && cmake --build build/fields
//   c++ -std=c++20 main.cpp $(pkg-config --cflags --libs zephin++) -o zephin-fields
// (the C++ interface is in the static library alone: zephin::zephin, or
// zephin++.pc, never the shared libzephin.so.2).
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include <zephin/zephin.hpp>

namespace {

zephin::Result read_into_memory(const char* name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return zephin::read_file(name);  // the library says why
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    return zephin::read_bytes(bytes.data(), bytes.size());
}

// Every field of a result, as zephin-export's JSON line.
std::string json_of(const char* name, const zephin::Result& result) {
    std::array<char, 16384> line{};
    const std::size_t n = zephin::format_json_line(line, name, result);
    return std::string(line.data(), n < line.size() ? n : line.size());
}

int check_threads(int threads, const std::vector<const char*>& names) {
    std::vector<std::string> expected;
    for (const char* name : names) expected.push_back(json_of(name, zephin::read_file(name)));
    std::atomic<int> wrong{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                for (std::size_t i = 0; i < names.size(); ++i) {
                    const std::size_t k = (i + static_cast<std::size_t>(t)) % names.size();
                    if (json_of(names[k], zephin::read_file(names[k])) != expected[k]) ++wrong;
                }
        });
    for (std::thread& th : pool) th.join();
    std::printf("%d threads, %zu files, 20 rounds: %d wrong\n", threads, names.size(),
                wrong.load());
    return wrong == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool memory = false;
    int threads = 0;
    std::vector<const char*> names;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--memory") == 0)
            memory = true;
        else if (std::strncmp(argv[i], "--threads=", 10) == 0)
            threads = std::atoi(argv[i] + 10);
        else
            names.push_back(argv[i]);
    }
    if (names.empty()) {
        std::fprintf(stderr, "usage: zephin-fields [--memory | --threads=N] FILE...\n");
        return 2;
    }
    if (threads > 0) return check_threads(threads, names);

    int status = 0;
    for (const char* name : names) {
        const zephin::Result r = memory ? read_into_memory(name) : zephin::read_file(name);
        if (r.status != zephin::Status::ok) {
            std::fprintf(stderr, "zephin-fields: %s: %s\n", name, zephin::reason_text(r));
            status = 1;
            continue;
        }
        const std::string_view type = zephin::type_name(r.settings.type).value_or("unknown");
        std::printf("%s: %.*s, maxiter %d\n", name, static_cast<int>(type.size()), type.data(),
                    r.settings.maxiter);
        zephin::write_report(stdout, r, name);
    }
    return status;
}
