// The scanner: names in (files, folders and archives, or one caller's
// reader), rows out, one at a time and in order: the names in the order
// given, below a folder its paths in byte order, an archive's entries in
// the archive's order. Several targets may be read at once by worker
// threads; the rows are the same for every number of them. Memory is
// bounded by the threads, not by the entries: an archive's rows are handed
// on as they are made, and at most a fixed number wait for each thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "scan/rows.hpp"

namespace zephin::scan {

// The most threads a scan reads with.
inline constexpr int max_jobs = ZEPHIN_SCAN_MAX_JOBS;

struct Options {
    Rules rules;
    // Threads that read at once; 0: one at a time until the reads prove
    // slow (a network share, a disk that seeks), then automatic_jobs. A
    // build without threads (the web page) reads one at a time.
    int jobs = 0;
    // When set, asked of each regular file (a file named, a file a walk
    // found) before it is read, with its path and its stat: false passes
    // it over, with no row. Its rows then carry that stat. Called from the
    // thread that asks for rows.
    std::function<bool(const std::string& path, const Stat& stat)> check;
};

// Without a count of jobs, files are read one at a time until slow_reads
// reads of images in a row (a file's, an entry's) took slow_read or more
// each; then this many threads read.
inline constexpr int automatic_jobs = 16;
inline constexpr int slow_reads = 3;
inline constexpr auto slow_read = std::chrono::milliseconds(1);

// The automatic rule's count: a quick read starts it again, and an archive
// is as many reads as its images.
class SlowReads {
  public:
    // Notes one read's time; true from the read that proves the reads slow.
    bool note(std::chrono::steady_clock::duration took) {
        in_a_row_ = took >= slow_read ? in_a_row_ + 1 : 0;
        proved_ = proved_ || in_a_row_ >= slow_reads;
        return proved_;
    }

  private:
    int in_a_row_ = 0;
    bool proved_ = false;
};

// Gives the next name to scan (any bytes; a name with a NUL in it names no
// file), false at the end. Called from the thread that asks for rows.
using NameSource = std::function<bool(std::string& name)>;

class Scanner {
  public:
    Scanner(NameSource names, const Options& options);
    // One file whose bytes `reader` gives, read as a file named by the user
    // is (an image, else an archive), its rows named `name`, by the thread
    // that asks for the rows alone. The reader outlives the scanner.
    Scanner(const Reader& reader, std::string name, const Options& options);
    ~Scanner();
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // The next row; false at the end.
    bool next(Row& row);

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace zephin::scan
