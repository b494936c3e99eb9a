// Reading several files at once: worker threads read the targets queued in
// a fixed ring of slots, and the one thread that owns the pool takes their
// rows back in the order the targets went in. Where each open and read
// waits (a network share, a slow disk), the waits overlap; the output is
// the same as that of one file after the other. An archive is one target:
// its rows come back together, held until they are written.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "exporter/rows.hpp"
#include "exporter/walk.hpp"

namespace exporter {

// The rows of one item: its row made already, or those of its target.
void read_item(const Item& item, const Rules& rules, std::vector<Row>& rows);

class ReadPool {
  public:
    // `jobs` threads, each reading one target at a time; room for a few
    // targets a thread, read ahead of the one the owner waits for.
    ReadPool(int jobs, const Rules& rules);
    ~ReadPool();
    ReadPool(const ReadPool&) = delete;
    ReadPool& operator=(const ReadPool&) = delete;

    bool full() const { return tail_ - head_ == slots_.size(); }
    bool empty() const { return tail_ == head_; }
    // Queues an item to be read.
    void push(Item&& item);
    // Waits for the oldest queued item, and gives its rows, which stay
    // valid until pop().
    std::vector<Row>& front();
    void pop();

  private:
    struct Slot {
        Item item;
        std::vector<Row> rows;
        bool ready = false;
    };
    void work();

    const Rules& rules_;
    std::vector<Slot> slots_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_to_do_;  // an item was queued, or the pool ends
    std::condition_variable done_;        // a read has ended
    // Counters of items, not wrapped: the slot of item i is i % size.
    std::size_t head_ = 0;       // the oldest item not yet taken back
    std::size_t tail_ = 0;       // the next item to be queued
    std::size_t next_read_ = 0;  // the next item a thread takes up
    bool stopping_ = false;
};

}  // namespace exporter
