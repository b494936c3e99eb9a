/*
 * Keeps the start and the end of a byte stream whose middle may be dropped, and serves reads at
 * any offset from what is left. Each added block goes to the head until that is full and also to
 * the tail ring, so a short stream lies in both. The running size ties them together: it gives the
 * next ring slot when adding and the bounds of what is kept when reading.
 */
#include "scan/entry_bytes.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zephin::scan {

void EntryBytes::add(std::span<const std::uint8_t> bytes) {
    // An empty block may come without any bytes behind it (a null pointer).
    if (bytes.empty()) return;
    // The head takes bytes only while nothing has passed beyond it, so it stays an unbroken prefix
    // of the entry.
    if (head_len_ < head_.size() && size_ == head_len_) {
        const std::size_t n = std::min(bytes.size(), head_.size() - head_len_);
        std::memcpy(head_.data() + head_len_, bytes.data(), n);
        head_len_ += n;
    }
    add_to_tail(bytes);
}

void EntryBytes::add_to_tail(std::span<const std::uint8_t> bytes) {
    // Only the last tail_size bytes of what comes can stay.
    if (bytes.size() > tail_.size()) {
        // The skipped bytes still count, which keeps offset p at slot p % tail_size: 262154 bytes
        // added at size 0 move the size to 10, and the last 262144 start at slot 10 and wrap.
        size_ += bytes.size() - tail_.size();
        bytes = bytes.last(tail_.size());
    }
    while (!bytes.empty()) {
        const std::size_t at = static_cast<std::size_t>(size_ % tail_.size());
        const std::size_t n = std::min(bytes.size(), tail_.size() - at);
        std::memcpy(tail_.data() + at, bytes.data(), n);
        size_ += n;
        bytes = bytes.subspan(n);
    }
}

void EntryBytes::add_zeros(std::uint64_t count) {
    static constexpr std::array<std::uint8_t, 4096> zeros{};
    if (head_len_ < head_.size() && size_ == head_len_) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, head_.size() - head_len_));
        std::memset(head_.data() + head_len_, 0, n);
        head_len_ += n;
    }
    // A huge hole costs at most one ring's worth of copying, since older zeros would be
    // overwritten anyway.
    if (count > tail_.size()) {
        size_ += count - tail_.size();
        count = tail_.size();
    }
    while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, zeros.size()));
        add_to_tail(std::span(zeros).first(n));
        count -= n;
    }
}

zephin::Reader EntryBytes::reader() {
    return {this, read_at, static_cast<std::int64_t>(size_)};
}

std::int64_t EntryBytes::read_at(void* context, std::uint8_t* dst, std::size_t count,
                                 std::int64_t offset, int* error) {
    auto& self = *static_cast<EntryBytes*>(context);
    const auto size = self.size_;
    if (offset < 0) {
        *error = EINVAL;
        return -1;
    }
    auto at = static_cast<std::uint64_t>(offset);
    if (at >= size) return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - at));
    const std::uint64_t tail_start = size - std::min<std::uint64_t>(size, self.tail_.size());
    // Bytes neither in the head nor in the tail were not kept.
    if (self.head_len_ < tail_start && at < tail_start && at + count > self.head_len_) {
        self.missed_ = true;
        *error = EFBIG;
        return -1;
    }
    std::size_t done = 0;
    while (done < count) {
        if (at < self.head_len_) {
            const auto n = std::min(count - done, self.head_len_ - static_cast<std::size_t>(at));
            std::memcpy(dst + done, self.head_.data() + at, n);
            done += n;
            at += n;
        } else {
            const auto ring = static_cast<std::size_t>(at % self.tail_.size());
            const auto n = std::min(count - done, self.tail_.size() - ring);
            std::memcpy(dst + done, self.tail_.data() + ring, n);
            done += n;
            at += n;
        }
    }
    return static_cast<std::int64_t>(done);
}

}  // namespace zephin::scan
