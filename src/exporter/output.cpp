/*
 * Sends the buffered lines to the stream and keeps the first failure, which later successful
 * writes do not clear.
 */
#include "exporter/output.hpp"

#include <cerrno>

namespace exporter {

Output::Output(std::FILE* file) : file_(file) {
    std::setvbuf(file_, nullptr, _IONBF, 0);
}

void Output::note_failure() {
    // EIO stands in for a zero errno, since error_ == 0 means no failure.
    if (error_ == 0) error_ = errno != 0 ? errno : EIO;
}

bool Output::flush() {
    if (len_ > 0) {
        errno = 0;
        if (std::fwrite(buffer_.data(), 1, len_, file_) != len_) note_failure();
        // Emptied even after a failed write, so that line() gets the whole buffer again.
        len_ = 0;
    }
    if (std::ferror(file_) != 0) note_failure();
    return error_ == 0;
}

}  // namespace exporter
