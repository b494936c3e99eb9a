// Standard output of the exporter: one large buffer of whole lines. Every
// write ends at the end of a line, so that exporters writing into one file
// at once (xargs -P) never tear each other's lines; only a single line
// longer than the buffer goes out in more than one write.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <span>

namespace exporter {

class Output {
  public:
    // `file` is made unbuffered: this buffer decides where writes end.
    explicit Output(std::FILE* file);
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Adds one line made by `format(dst)`, which writes into dst and returns
    // the line's length even when that is more than dst.size(); `write(file)`
    // writes the same line straight to the stream for a line longer than
    // the whole buffer.
    template <typename Format, typename Write>
    void line(Format format, Write write) {
        std::size_t n = format(free_space());
        if (n <= free_space().size()) {
            len_ += n;
            return;
        }
        flush();
        n = format(free_space());
        if (n <= free_space().size()) {
            len_ += n;
            return;
        }
        write(file_);
        if (std::ferror(file_) != 0) note_failure();
    }

    // Writes out what is buffered. Returns false when any write so far has
    // failed (even one that a later write got past); error() says why.
    bool flush();
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }

  private:
    std::span<char> free_space() { return std::span<char>(buffer_).subspan(len_); }
    void note_failure();

    std::FILE* file_;
    std::size_t len_ = 0;
    int error_ = 0;
    std::array<char, 65536> buffer_{};
};

}  // namespace exporter
