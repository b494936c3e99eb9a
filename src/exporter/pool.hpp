// Reading several files at once: worker threads read the files named in a
// fixed ring of slots, and the one thread that owns the pool takes the
// results back in the order the names went in. Where each open and read
// waits (a network share, a slow disk), the waits overlap; the output is
// the same as that of one file after the other.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zephin/zephin.hpp"

namespace exporter {

// Reads the file `name`; safe to call from any thread.
zephin::Result read_named(const std::string& name);

class ReadPool {
  public:
    // `jobs` threads, each reading one file at a time; room for a few files
    // a thread, read ahead of the one the owner waits for.
    explicit ReadPool(int jobs);
    ~ReadPool();
    ReadPool(const ReadPool&) = delete;
    ReadPool& operator=(const ReadPool&) = delete;

    bool full() const { return tail_ - head_ == slots_.size(); }
    bool empty() const { return tail_ == head_; }
    // Queues the file `name` to be read.
    void push(const std::string& name);
    // Waits for the oldest queued file, and gives its name and result.
    // The two stay valid until pop().
    const std::string& front_name() const { return slots_[head_ % slots_.size()].name; }
    const zephin::Result& front();
    void pop();

  private:
    struct Slot {
        std::string name;
        zephin::Result result;
        bool ready = false;
    };
    void work();

    std::vector<Slot> slots_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_to_do_;  // a name was queued, or the pool ends
    std::condition_variable done_;        // a read has ended
    // Counters of files, not wrapped: the slot of file i is i % size.
    std::size_t head_ = 0;       // the oldest file not yet taken back
    std::size_t tail_ = 0;       // the next file to be queued
    std::size_t next_read_ = 0;  // the next file a thread takes up
    bool stopping_ = false;
};

}  // namespace exporter
