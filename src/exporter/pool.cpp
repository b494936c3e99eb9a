#include "exporter/pool.hpp"

#include <cerrno>

namespace exporter {

zephin::Result read_named(const std::string& name) {
    // A name with a NUL in it (possible in a line of standard input) names
    // no file: opening it would open the file named by its first part.
    if (name.find('\0') == std::string::npos) return zephin::read_file(name.c_str());
    zephin::Result result;
    result.status = zephin::Status::not_found;
    result.error = ENOENT;
    return result;
}

ReadPool::ReadPool(int jobs) : slots_(static_cast<std::size_t>(jobs) * 4) {
    threads_.reserve(static_cast<std::size_t>(jobs));
    for (int i = 0; i < jobs; ++i) threads_.emplace_back([this] { work(); });
}

ReadPool::~ReadPool() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_to_do_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void ReadPool::push(const std::string& name) {
    {
        const std::lock_guard lock(mutex_);
        Slot& slot = slots_[tail_ % slots_.size()];
        slot.name = name;
        slot.ready = false;
        ++tail_;
    }
    work_to_do_.notify_one();
}

const zephin::Result& ReadPool::front() {
    Slot& slot = slots_[head_ % slots_.size()];
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return slot.ready; });
    return slot.result;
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
        const std::size_t file = next_read_++;
        Slot& slot = slots_[file % slots_.size()];
        // The owner neither reuses nor reads this slot before it is ready.
        lock.unlock();
        slot.result = read_named(slot.name);
        lock.lock();
        slot.ready = true;
        if (file == head_) done_.notify_one();
    }
}

}  // namespace exporter
