// Where the report's and the exporter's text goes: a buffer that, when
// full, is either written to a stream and used again, or, with no stream,
// left as it is while the length is counted on (as snprintf counts).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "report/text.hpp"

namespace zephin::report {

// How a sink writes the bytes above 0x7F that it is given.
enum class HighBytes : unsigned char {
    as_is,  // the bytes as they are: the report's own bytes, the lines' UTF-8
    cp437,  // each as the UTF-8 of its code page 437 character: the report in UTF-8
};

// Where a marked text went: its first byte's offset in all that was put,
// its length, and its id.
struct Mark {
    std::size_t offset;
    std::size_t length;
    std::uint16_t id;
};

class Sink {
  public:
    Sink(std::span<char> buffer, std::FILE* out, HighBytes high = HighBytes::as_is)
        : buffer_(buffer), out_(out), cp437_(high == HighBytes::cp437) {}
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    void put(char c) {
        if (cp437_ && static_cast<unsigned char>(c) >= 0x80) {
            raw(cp437_utf8(static_cast<unsigned char>(c)).view());
            return;
        }
        if (used_ == buffer_.size() && out_ != nullptr) flush();
        if (used_ < buffer_.size()) buffer_[used_++] = c;
        ++total_;
    }

    void write(std::string_view text) {
        if (!cp437_) {
            raw(text);
            return;
        }
        while (!text.empty()) {
            std::size_t ascii = 0;
            while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
            raw(text.substr(0, ascii));
            if (ascii == text.size()) return;
            put(text[ascii]);
            text.remove_prefix(ascii + 1);
        }
    }

    // A name the caller gave, UTF-8 by the interface's rule: as it is, but
    // that a sink in UTF-8 writes each byte that is no part of well-formed
    // UTF-8 as U+FFFD, so that what it writes is UTF-8 throughout.
    void write_name(std::string_view name) {
        if (!cp437_) {
            raw(name);
            return;
        }
        while (!name.empty()) {
            const std::size_t n = utf8_sequence(name);
            raw(n == 0 ? replacement : name.substr(0, n));
            name.remove_prefix(n == 0 ? 1 : n);
        }
    }

    // The bytes as they are, whatever the sink makes of those above 0x7F.
    void raw(std::string_view text) {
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

    // Notes where a marked text went: the first `marks.size()` of them go
    // into `marks`, and every one is counted.
    void keep_marks(std::span<Mark> marks) { marks_ = marks; }
    void mark(std::size_t offset, std::size_t length, std::uint16_t id) {
        if (mark_count_ < marks_.size()) marks_[mark_count_] = {offset, length, id};
        ++mark_count_;
    }
    std::size_t mark_count() const { return mark_count_; }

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
    bool cp437_;
    std::span<Mark> marks_{};
    std::size_t mark_count_ = 0;
};

}  // namespace zephin::report
