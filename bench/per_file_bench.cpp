// The per-file work inside the process: probe, record search, extension
// walk and loader, and the whole report into a null sink, for the three
// kinds of file that cost differently.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_record.hpp"
#include "fixture.hpp"
#include "probe/fractal_info.hpp"
#include "zephin/zephin.hpp"

namespace {

// Written once, removed when the program ends.
struct Files {
    fixture::TempDir dir;
    std::string gif_chain;
    std::string gif_plain;
    std::string targa;
    std::FILE* sink = nullptr;

    Files() {
        // Blocks 2, 3, 4 and then 1: the walk steps back over all four.
        gif_chain =
            dir.write("chain.gif", fixture::fractint_gif(bench_record(640, 480, 256), {2, 3, 4, 1},
                                                         "MANDELBROT", {}, 4000));
        // No tag anywhere: the fixed probe and all eight windows miss.
        gif_plain = dir.write("plain.gif",
                              fixture::concat({fixture::gif_header({}), fixture::image_data(4000),
                                               fixture::Bytes{';'}}));
        targa = dir.write("image.tga", fixture::targa(640, 480, bench_record(640, 480, 256), 4000));
        sink = std::fopen("/dev/null", "w");
    }
    ~Files() {
        if (sink != nullptr) std::fclose(sink);
    }
};

Files& files() {
    static Files f;
    return f;
}

zephin::Result load(const std::string& path) {
    const zephin::Result result = zephin::read_file(path.c_str());
    if (result.status != zephin::Status::ok) std::abort();
    return result;
}

void BM_Load(benchmark::State& state, const std::string& (*path)()) {
    const std::string& p = path();
    for (auto _ : state) {
        const zephin::Result result = load(p);
        benchmark::DoNotOptimize(result);
    }
}

void BM_Report(benchmark::State& state, const std::string& (*path)()) {
    const std::string& p = path();
    const zephin::Result result = load(p);
    for (auto _ : state) (void)zephin::write_report(files().sink, result, p.c_str());
}

void BM_LoadAndReport(benchmark::State& state, const std::string& (*path)()) {
    const std::string& p = path();
    for (auto _ : state) (void)zephin::write_report(files().sink, load(p), p.c_str());
}

// The exporter's writer alone, and with the load, into the null sink.
void BM_Export(benchmark::State& state, const std::string& (*path)()) {
    const std::string& p = path();
    const zephin::Result result = load(p);
    for (auto _ : state) zephin::write_json_line(files().sink, p, result);
}

void BM_LoadAndExport(benchmark::State& state, const std::string& (*path)()) {
    const std::string& p = path();
    for (auto _ : state) {
        zephin::write_json_line(files().sink, p, zephin::read_file(p.c_str()));
    }
}

const std::string& chain() {
    return files().gif_chain;
}
const std::string& plain() {
    return files().gif_plain;
}
const std::string& targa() {
    return files().targa;
}

}  // namespace

BENCHMARK_CAPTURE(BM_Load, gif_v8_chain, chain);
BENCHMARK_CAPTURE(BM_Load, gif_no_record, plain);
BENCHMARK_CAPTURE(BM_Load, targa, targa);
BENCHMARK_CAPTURE(BM_Report, gif_v8_chain, chain);
BENCHMARK_CAPTURE(BM_Report, gif_no_record, plain);
BENCHMARK_CAPTURE(BM_Report, targa, targa);
BENCHMARK_CAPTURE(BM_LoadAndReport, gif_v8_chain, chain);
BENCHMARK_CAPTURE(BM_LoadAndReport, gif_no_record, plain);
BENCHMARK_CAPTURE(BM_LoadAndReport, targa, targa);

BENCHMARK_CAPTURE(BM_Export, gif_v8_chain, chain);
BENCHMARK_CAPTURE(BM_Export, gif_no_record, plain);
BENCHMARK_CAPTURE(BM_Export, targa, targa);
BENCHMARK_CAPTURE(BM_LoadAndExport, gif_v8_chain, chain);
BENCHMARK_CAPTURE(BM_LoadAndExport, gif_no_record, plain);
BENCHMARK_CAPTURE(BM_LoadAndExport, targa, targa);

BENCHMARK_MAIN();
