/*
 * Three counters move over the ring of slots: push raises tail_, a worker raises next_read_ to
 * claim an item, and pop raises head_. A claimed item is read without the lock and marked ready
 * under it; front waits for that mark on the oldest item, which keeps the rows in queue order. The
 * owner must see that the pool is not full before push and not empty before front, as neither is
 * tested here.
 */
#include "exporter/pool.hpp"

namespace exporter {

void read_item(const Item& item, const Rules& rules, std::vector<Row>& rows) {
    rows.clear();
    if (item.row) {
        rows.push_back(*item.row);
        return;
    }
    read_target(item.target, rules, [&](Row&& row) { rows.push_back(std::move(row)); });
}

// Two jobs give 8 slots, so item 9 goes into slot 1 once item 1 has been popped.
ReadPool::ReadPool(int jobs, const Rules& rules)
    : rules_(rules), slots_(static_cast<std::size_t>(jobs) * 4) {
    threads_.reserve(static_cast<std::size_t>(jobs));
    for (int i = 0; i < jobs; ++i) threads_.emplace_back([this] { work(); });
}

// Workers leave only when nothing is queued, so this waits until every item already pushed has
// been read.
ReadPool::~ReadPool() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_to_do_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void ReadPool::push(Item&& item) {
    {
        const std::lock_guard lock(mutex_);
        Slot& slot = slots_[tail_ % slots_.size()];
        slot.item = std::move(item);
        slot.ready = false;
        ++tail_;
    }
    work_to_do_.notify_one();
}

std::vector<Row>& ReadPool::front() {
    // head_ can be read before locking because only the owner's own pop() changes it.
    Slot& slot = slots_[head_ % slots_.size()];
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return slot.ready; });
    return slot.rows;
}

void ReadPool::pop() {
    const std::lock_guard lock(mutex_);
    ++head_;
}

void ReadPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_to_do_.wait(lock, [&] { return stopping_ || next_read_ < tail_; });
        if (next_read_ >= tail_) return;  // stopping, with nothing queued
        const std::size_t item = next_read_++;
        Slot& slot = slots_[item % slots_.size()];
        // The owner neither reuses nor reads this slot before it is ready.
        lock.unlock();
        read_item(slot.item, rules_, slot.rows);
        lock.lock();
        slot.ready = true;
        // The owner waits for the oldest item alone. One that ends early just stays ready, and
        // front() finds it so without waiting.
        if (item == head_) done_.notify_one();
    }
}

}  // namespace exporter
