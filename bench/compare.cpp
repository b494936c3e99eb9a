// Whole-process comparison: runs `zephin FILE '\N' > /dev/null` against a
// minimal reader and, when installed, giftext and gifsicle, pair by pair
// (baseline, candidate, baseline, candidate ...), and prints a table of the
// median time ratio to the minimal reader, system calls (strace -c -f),
// bytes read (rchar of /proc/<pid>/io) and peak memory (ru_maxrss).
//
// Then ZEPHIN's prompt mode and the exporter, each over 10,000 files.
//
//   zephin_compare [--pairs N] [--quick] [--many-only]
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bench_record.hpp"
#include "fixture.hpp"
#include "image_bytes.hpp"
#include "probe/fractal_info.hpp"

extern char** environ;

namespace {

using fixture::Bytes;

// ---------------------------------------------------------------- files

// A valid LZW stream for `pixels` pixels of a 16-colour image: literal
// codes only, 5 bits wide, a clear code before the table would widen them.
// Every GIF reader can walk (and decode) it; it is about 0.68 bytes a pixel.
Bytes lzw_literals(std::size_t pixels) {
    constexpr unsigned clear = 16, eoi = 17, width = 5, run = 12;
    fixture::CodePacker codes(pixels * 7 / 10 + 16);
    for (std::size_t i = 0; i < pixels; ++i) {
        if (i % run == 0) codes.put(clear, width);
        codes.put(static_cast<unsigned>((i / 7) % 16), width);
    }
    codes.put(eoi, width);
    return codes.finish();
}

// Image descriptor, minimum code size and the LZW data in sub-blocks.
Bytes gif_image(std::uint16_t w, std::uint16_t h) {
    return fixture::gif_image(w, h, 4, lzw_literals(std::size_t{w} * h));
}

Bytes colour_table() {
    Bytes t;
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) t.push_back(static_cast<std::uint8_t>(i * 16 + c * 5));
    return t;
}

// The GIF header and screen descriptor (13 bytes), and the FRACTINT chain
// (blocks 2, 3, 4, 1) with the trailer, for an image of w x h.
struct Parts {
    Bytes header;
    Bytes tail;
};
Parts fractint_parts(std::uint16_t w, std::uint16_t h) {
    fixture::GifHeader gh;
    gh.width = w;
    gh.height = h;
    gh.packed = 0x83;  // global colour table of 16 entries
    const Bytes whole =
        fixture::fractint_gif(bench_record(w, h, 16), {2, 3, 4, 1}, "MANDELBROT", gh, 0);
    return {Bytes(whole.begin(), whole.begin() + 13), Bytes(whole.begin() + 13, whole.end())};
}

// A FRACTINT GIF whose image data is a real (if dull) LZW image.
Bytes real_gif(std::uint16_t w, std::uint16_t h, std::size_t* chain_length) {
    Parts p = fractint_parts(w, h);
    *chain_length = p.tail.size();
    return fixture::concat({p.header, colour_table(), gif_image(w, h), p.tail});
}

// A sparse file of `total` bytes: header, colour table and the start of an
// image, a hole, then the FRACTINT chain and the trailer at the very end.
bool sparse_gif(const std::string& path, std::int64_t total, std::size_t* chain_length) {
    Parts p = fractint_parts(640, 480);
    *chain_length = p.tail.size();
    const Bytes head =
        fixture::concat({p.header, colour_table(), fixture::image_descriptor(640, 480, 4)});
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const std::int64_t at = total - static_cast<std::int64_t>(p.tail.size());
    const bool ok =
        ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
        ::ftruncate(fd, static_cast<off_t>(total)) == 0 &&
        ::pwrite(fd, p.tail.data(), p.tail.size(), static_cast<off_t>(at)) ==
            static_cast<ssize_t>(p.tail.size());
    return ::close(fd) == 0 && ok;
}

// ---------------------------------------------------------------- runs

struct Command {
    std::string label;
    std::vector<std::string> argv;
    std::string stdin_path = "/dev/null";
};

struct Sample {
    double seconds = 0;
    long long rchar = -1;
    long max_rss_kib = 0;
    int status = 0;
};

// Runs the command once through the launcher, which times it and reads its
// bytes read and peak memory (see launch.c).
Sample run_once(const Command& c) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::exit(1);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    std::vector<char*> argv;
    std::string launcher = LAUNCHER;
    argv.push_back(launcher.data());
    argv.push_back(const_cast<char*>(c.stdin_path.c_str()));
    for (const std::string& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot run %s\n", argv[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    std::string line;
    char buf[256];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) line.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    Sample s;
    if (std::sscanf(line.c_str(), "%lf %lld %ld %d", &s.seconds, &s.rchar, &s.max_rss_kib,
                    &s.status) != 4) {
        std::fprintf(stderr, "cannot run %s\n", c.argv[0].c_str());
        std::exit(1);
    }
    return s;
}

// System calls of one run, all processes, as `strace -c -f` counts them:
// the total and the calls of one kind (empty: the total alone).
struct SyscallCount {
    long total = -1;
    long of_kind = 0;
};
SyscallCount count_syscalls_of(const Command& c, const std::string& scratch, const char* kind) {
    Command traced = c;
    traced.argv = {"/usr/bin/strace", "-c", "-f", "-o", scratch, "--"};
    traced.argv.insert(traced.argv.end(), c.argv.begin(), c.argv.end());
    run_once(traced);
    SyscallCount count;
    std::FILE* f = std::fopen(scratch.c_str(), "r");
    if (f == nullptr) return count;
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        // "100.00    0.000150           2        64         3 total", the
        // errors column only where some call failed.
        double pct = 0, secs = 0;
        long per = 0, n = 0;
        if (std::sscanf(line, "%lf %lf %ld %ld", &pct, &secs, &per, &n) != 4) continue;
        char name[64] = {};
        const char* last = std::strrchr(line, ' ');
        if (last == nullptr || std::sscanf(last, " %63s", name) != 1) continue;
        if (std::strcmp(name, "total") == 0) count.total = n;
        if (kind != nullptr && std::strcmp(name, kind) == 0) count.of_kind = n;
    }
    std::fclose(f);
    return count;
}

long count_syscalls(const Command& c, const std::string& scratch) {
    return count_syscalls_of(c, scratch, nullptr).total;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct PairResult {
    double ratio = 0;   // median of candidate / baseline
    double base_s = 0;  // median baseline time
    double cand_s = 0;  // median candidate time
    Sample last;        // the candidate's last run
};

PairResult run_pairs(const Command& base, const Command& cand, int pairs) {
    std::vector<double> ratios, tb, tc;
    PairResult r;
    run_once(base);  // warm the page cache and the loader
    run_once(cand);
    for (int i = 0; i < pairs; ++i) {
        const Sample a = run_once(base);
        const Sample b = run_once(cand);
        ratios.push_back(b.seconds / a.seconds);
        tb.push_back(a.seconds);
        tc.push_back(b.seconds);
        r.last = b;
    }
    r.ratio = median(ratios);
    r.base_s = median(tb);
    r.cand_s = median(tc);
    return r;
}

bool installed(const char* path) {
    return ::access(path, X_OK) == 0;
}

std::string human_bytes(long long n) {
    char buf[32];
    if (n < 0) return "?";
    if (n < 10 * 1024)
        std::snprintf(buf, sizeof buf, "%lld", n);
    else if (n < 10LL * 1024 * 1024)
        std::snprintf(buf, sizeof buf, "%.1f KiB", static_cast<double>(n) / 1024);
    else if (n < 10LL * 1024 * 1024 * 1024)
        std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(n) / (1024 * 1024));
    else
        std::snprintf(buf, sizeof buf, "%.1f GiB", static_cast<double>(n) / (1024.0 * 1024 * 1024));
    return buf;
}

struct Row {
    std::string file, program;
    double ms = 0, ratio = 0;
    long syscalls = 0;
    long long rchar = 0;
    long rss = 0;
    int status = 0;
};

void print_row(const Row& r) {
    const std::string calls = r.syscalls < 0 ? "-" : std::to_string(r.syscalls);
    const std::string note = r.status == 0 ? "" : "exit " + std::to_string(r.status);
    std::printf("| %-11s | %-22s | %9.3f | %7.2f | %8s | %10s | %8ld | %s |\n", r.file.c_str(),
                r.program.c_str(), r.ms, r.ratio, calls.c_str(), human_bytes(r.rchar).c_str(),
                r.rss, note.c_str());
    std::fflush(stdout);
}

// Many files in one run: ZEPHIN's prompt mode (the first name on the
// command line, 9,999 on standard input) against the exporter (all 10,000
// names on standard input), each also over one file; the difference over
// 9,999 is the cost of one more file. The four runs take turns, so both
// programs see the same state of the machine.
void many_files(const fixture::TempDir& dir, const std::string& scratch, bool quick,
                bool have_strace) {
    constexpr int many = 10000;
    const std::string zephin = ZEPHIN_BINARY;
    const std::string exporter = ZEPHIN_EXPORT_BINARY;
    const Bytes one =
        fixture::fractint_gif(bench_record(640, 480, 16), {2, 3, 4, 1}, "MANDELBROT", {}, 2000);
    std::string first;
    const std::string names_path = dir.path() + "/names.txt";  // all but the first
    const std::string all_names_path = dir.path() + "/all-names.txt";
    // The first 1,000 files, for the peak memory.
    const std::string names_1000_path = dir.path() + "/names-1000.txt";
    const std::string all_1000_path = dir.path() + "/all-names-1000.txt";
    {
        std::FILE* names = std::fopen(names_path.c_str(), "w");
        std::FILE* all = std::fopen(all_names_path.c_str(), "w");
        std::FILE* names_1000 = std::fopen(names_1000_path.c_str(), "w");
        std::FILE* all_1000 = std::fopen(all_1000_path.c_str(), "w");
        for (int i = 0; i < many; ++i) {
            // Built by appending: g++ 12 warns falsely (-Wrestrict) on "f" + string.
            std::string name = "f";
            name += std::to_string(i);
            name += ".gif";
            const std::string path = dir.write(name, one);
            std::fprintf(all, "%s\n", path.c_str());
            if (i < 1000) std::fprintf(all_1000, "%s\n", path.c_str());
            if (i == 0) {
                first = path;
            } else {
                std::fprintf(names, "%s\n", path.c_str());
                if (i < 1000) std::fprintf(names_1000, "%s\n", path.c_str());
            }
        }
        for (std::FILE* f : {names, all, names_1000, all_1000}) std::fclose(f);
    }

    struct Mode {
        std::string label;
        Command one, many, thousand;
        std::vector<double> t1 = {}, tn = {};
        double per_file_us = 0;
    };
    std::vector<Mode> modes = {
        {"zephin prompt mode",
         {"prompt 1", {zephin, first, "\\N", "\\M"}},
         {"prompt 10000", {zephin, first, "\\N", "\\M"}, names_path},
         {"prompt 1000", {zephin, first, "\\N", "\\M"}, names_1000_path}},
        {"zephin-export",
         {"export 1", {exporter, first}},
         {"export 10000", {exporter}, all_names_path},
         {"export 1000", {exporter}, all_1000_path}},
        {"zephin-export --format=csv",
         {"csv 1", {exporter, "--format=csv", first}},
         {"csv 10000", {exporter, "--format=csv"}, all_names_path},
         {"csv 1000", {exporter, "--format=csv"}, all_1000_path}},
    };
    const int runs = quick ? 3 : 11;
    for (Mode& m : modes) {  // warm the page cache
        run_once(m.one);
        run_once(m.many);
    }
    for (int i = 0; i < runs; ++i) {
        for (Mode& m : modes) {
            m.t1.push_back(run_once(m.one).seconds);
            m.tn.push_back(run_once(m.many).seconds);
        }
    }
    std::printf("\nMany files in one run (%d files, median of %d runs):\n\n", many, runs);
    std::printf(
        "| program                    | all ms | µs per file | × prompt mode | syscalls per file | pread64 per file | peak KiB, 1 / 1000 / 10000 files |\n");
    std::printf(
        "|----------------------------|-------:|------------:|--------------:|------------------:|-----------------:|--------------------------------:|\n");
    const double base_us = (median(modes[0].tn) - median(modes[0].t1)) / (many - 1) * 1e6;
    for (Mode& m : modes) {
        m.per_file_us = (median(m.tn) - median(m.t1)) / (many - 1) * 1e6;
        double calls = -1, preads = -1;
        if (have_strace) {
            const SyscallCount c1 = count_syscalls_of(m.one, scratch, "pread64");
            const SyscallCount cn = count_syscalls_of(m.many, scratch, "pread64");
            calls = static_cast<double>(cn.total - c1.total) / (many - 1);
            preads = static_cast<double>(cn.of_kind - c1.of_kind) / (many - 1);
        }
        // Peak memory over 1, 1,000 and 10,000 files: the last two the same
        // when memory does not grow with the number of files.
        const Sample s1 = run_once(m.one);
        const Sample sk = run_once(m.thousand);
        const Sample sn = run_once(m.many);
        std::printf(
            "| %-26s | %6.1f | %11.2f | %13.2f | %17.2f | %16.2f | %9ld / %5ld / %5ld      |\n",
            m.label.c_str(), median(m.tn) * 1e3, m.per_file_us, m.per_file_us / base_us, calls,
            preads, s1.max_rss_kib, sk.max_rss_kib, sn.max_rss_kib);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int pairs = 51;
    int peer_pairs_huge = 3;
    bool quick = false;
    bool many_only = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pairs") == 0 && i + 1 < argc) pairs = std::atoi(argv[++i]);
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        if (std::strcmp(argv[i], "--many-only") == 0) many_only = true;
    }
    if (quick) {
        pairs = 7;
        peer_pairs_huge = 1;
    }
    const bool have_strace = installed("/usr/bin/strace");

    fixture::TempDir dir;
    const std::string scratch = dir.path() + "/strace.out";
    if (many_only) {
        many_files(dir, scratch, quick, have_strace);
        return 0;
    }
    std::size_t chain_small = 0, chain_large = 0, chain_huge = 0;
    const std::string small = dir.write("small.gif", real_gif(640, 480, &chain_small));
    const std::string large = dir.write("large.gif", real_gif(4000, 3000, &chain_large));
    const std::string huge = dir.path() + "/huge.gif";
    const std::int64_t huge_size = std::int64_t{8} << 30;
    if (!sparse_gif(huge, huge_size, &chain_huge)) {
        std::fprintf(stderr, "cannot write the sparse file %s\n", huge.c_str());
        return 1;
    }
    struct stat st_small {
    }, st_large{};
    ::stat(small.c_str(), &st_small);
    ::stat(large.c_str(), &st_large);

    std::printf(
        "Files: small.gif 640x480 %s, large.gif 4000x3000 %s, huge.gif sparse %s;\n"
        "FRACTINT chain (blocks 2, 3, 4, 1 and the trailer): %zu bytes.\n"
        "Median of %d pairs (3 for peers on the 8 GiB file); ratio = time / minimal "
        "reader's time in the same pair.\n\n",
        human_bytes(st_small.st_size).c_str(), human_bytes(st_large.st_size).c_str(),
        human_bytes(huge_size).c_str(), chain_small, pairs);

    const std::string reader = MINIMAL_READER;
    const std::string reader_static = MINIMAL_READER_STATIC;
    const std::string zephin = ZEPHIN_BINARY;
    struct Program {
        std::string label;
        std::vector<std::string> argv_before, argv_after;
    };
    std::vector<Program> programs = {
        {"zephin", {zephin}, {"\\N"}},
        {"minimal reader, static", {reader_static}, {}},
    };
    if (installed("/usr/bin/giftext")) programs.push_back({"giftext", {"/usr/bin/giftext"}, {}});
    if (installed("/usr/bin/gifsicle"))
        programs.push_back({"gifsicle --xinfo", {"/usr/bin/gifsicle", "--xinfo"}, {}});

    std::printf(
        "| file        | program                |   time ms | × reader | syscalls | bytes read | peak KiB | note |\n");
    std::printf(
        "|-------------|------------------------|----------:|--------:|---------:|-----------:|---------:|------|\n");

    struct Case {
        std::string name, path;
    };
    const std::vector<Case> cases = {
        {"small.gif", small}, {"large.gif", large}, {"huge.gif 8G", huge}};
    std::vector<Row> zephin_rows, reader_rows;
    for (const Case& c : cases) {
        const Command base{"minimal reader", {reader, c.path}};
        Row rb{c.name, "minimal reader", 0, 1.0, 0, 0, 0, 0};
        {
            std::vector<double> t;
            Sample s;
            for (int i = 0; i < pairs; ++i) t.push_back((s = run_once(base)).seconds);
            rb.ms = median(t) * 1e3;
            rb.rchar = s.rchar;
            rb.rss = s.max_rss_kib;
            rb.status = s.status;
            rb.syscalls = have_strace ? count_syscalls(base, scratch) : -1;
        }
        print_row(rb);
        reader_rows.push_back(rb);
        for (const Program& p : programs) {
            Command cmd{p.label, p.argv_before};
            cmd.argv.push_back(c.path);
            cmd.argv.insert(cmd.argv.end(), p.argv_after.begin(), p.argv_after.end());
            const bool slow_peer =
                &c == &cases.back() && p.label != "zephin" && p.label.rfind("minimal", 0) != 0;
            const PairResult pr = run_pairs(base, cmd, slow_peer ? peer_pairs_huge : pairs);
            Row r{c.name, p.label,       pr.cand_s * 1e3,     pr.ratio,
                  0,      pr.last.rchar, pr.last.max_rss_kib, pr.last.status};
            r.syscalls = have_strace && !slow_peer ? count_syscalls(cmd, scratch) : -1;
            print_row(r);
            if (p.label == "zephin") zephin_rows.push_back(r);
        }
    }

    // Size independence: zephin on the 8 GiB file against the small one.
    const Command z_small{"zephin", {zephin, small, "\\N"}};
    const Command z_huge{"zephin", {zephin, huge, "\\N"}};
    const PairResult size_pr = run_pairs(z_small, z_huge, pairs);
    // And against the floor without a dynamic loader.
    const PairResult static_pr =
        run_pairs(Command{"minimal reader, static", {reader_static, small}}, z_small, pairs);

    many_files(dir, scratch, quick, have_strace);

    std::printf("\nFigures for zephin (one file, whole process):\n");
    std::printf("  8 GiB file against the small file: %.3f x (median of %d pairs)\n", size_pr.ratio,
                pairs);
    std::printf("  small file against the static minimal reader: %.2f x time\n", static_pr.ratio);
    for (std::size_t i = 0; i < zephin_rows.size(); ++i) {
        const Row& z = zephin_rows[i];
        const Row& m = reader_rows[i];
        const std::size_t chain = i == 0 ? chain_small : i == 1 ? chain_large : chain_huge;
        std::printf(
            "  %-11s %.2f x time, %+ld system calls, %lld bytes read beyond the %zu-byte "
            "chain, %.2f x peak memory\n",
            z.file.c_str(), z.ratio, z.syscalls - m.syscalls,
            z.rchar - static_cast<long long>(chain), chain,
            static_cast<double>(z.rss) / static_cast<double>(m.rss));
    }
    return 0;
}
