// A line for standard error, put together in a fixed buffer and written
// with one write: where several runs share one log (`xargs -P`), their
// lines never interleave mid-line. Standard error is unbuffered, so each
// std::fwrite to it is one write of the system; a line longer than the
// buffer goes out in more than one. Both programs' messages use it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <string_view>

namespace console {

class Line {
  public:
    explicit Line(std::FILE* to) : to_(to) {}
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Adds `text` as it is.
    Line& text(std::string_view text) {
        for (const char c : text) put(c);
        return *this;
    }

    // How a backslash in a name is written: as it is, or doubled, so that
    // every escaped name reads back to one name.
    enum class Backslash : unsigned char { as_is, doubled };

    // Adds a name, a control character (a line feed above all) written as
    // an escape, so that the message stays one line and no terminal
    // control sequence reaches the screen.
    Line& name(std::string_view name, Backslash backslash = Backslash::as_is) {
        constexpr std::string_view hex = "0123456789abcdef";
        for (const char c : name) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '\\' && backslash == Backslash::doubled) {
                text("\\\\");
            } else if (c == '\n') {
                text("\\n");
            } else if (c == '\r') {
                text("\\r");
            } else if (c == '\t') {
                text("\\t");
            } else if (byte < 0x20 || byte == 0x7F) {
                text("\\x");
                put(hex[byte >> 4]);
                put(hex[byte & 0xF]);
            } else {
                put(c);
            }
        }
        return *this;
    }

    // Ends the line with a line feed and writes it; false when it could
    // not be written whole.
    bool end() {
        put('\n');
        return flush();
    }

  private:
    void put(char c) {
        if (size_ == buffer_.size()) flush();
        buffer_[size_++] = c;
    }

    bool flush() {
        if (size_ > 0 && std::fwrite(buffer_.data(), 1, size_, to_) != size_) written_ = false;
        size_ = 0;
        return written_;
    }

    std::FILE* to_;
    std::size_t size_ = 0;
    bool written_ = true;
    // A pipe takes up to 4096 bytes in one piece (PIPE_BUF).
    std::array<char, 4096> buffer_{};
};

}  // namespace console
