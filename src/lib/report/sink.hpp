// Where the report's and the exporter's text goes: a buffer that, when
// full, is either written to a stream and used again, or, with no stream,
// left as it is while the length is counted on (as snprintf counts).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

namespace zephin::report {

class Sink {
  public:
    Sink(std::span<char> buffer, std::FILE* out) : buffer_(buffer), out_(out) {}
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    void put(char c) {
        if (used_ == buffer_.size() && out_ != nullptr) flush();
        if (used_ < buffer_.size()) buffer_[used_++] = c;
        ++total_;
    }

    void write(std::string_view text) {
        while (!text.empty()) {
            if (used_ == buffer_.size() && out_ != nullptr) flush();
            const std::size_t n = std::min(text.size(), buffer_.size() - used_);
            if (n > 0) std::memcpy(buffer_.data() + used_, text.data(), n);  // data() may be null
            used_ += n;
            total_ += n;
            text.remove_prefix(n);
            if (out_ == nullptr) {
                total_ += text.size();
                return;
            }
        }
    }

    void fill(char c, std::size_t count) {
        while (count > 0) {
            if (used_ == buffer_.size() && out_ != nullptr) flush();
            const std::size_t n = std::min(count, buffer_.size() - used_);
            if (n > 0) std::memset(buffer_.data() + used_, c, n);
            used_ += n;
            total_ += n;
            count -= n;
            if (out_ == nullptr) {
                total_ += count;
                return;
            }
        }
    }

    // Writes out what the buffer holds; nothing without a stream.
    void flush() {
        if (out_ == nullptr) return;
        if (used_ > 0 && std::fwrite(buffer_.data(), 1, used_, out_) != used_) failed_ = true;
        used_ = 0;
    }

    // Whether a write to the stream took fewer bytes than it was given.
    bool failed() const { return failed_; }

    // The length of everything put, whether it fitted or not.
    std::size_t total() const { return total_; }

  private:
    std::span<char> buffer_;
    std::FILE* out_;
    std::size_t used_ = 0;
    std::size_t total_ = 0;
    bool failed_ = false;
};

}  // namespace zephin::report
