#include "platform/file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file_os.hpp"

namespace platform {

namespace {

// The injected bad stretch of the medium (none while its length is 0).
std::int64_t fault_offset = 0;
std::int64_t fault_length = 0;
int fault_error = 0;

bool hits_fault(std::int64_t from, std::size_t count) {
    return fault_length > 0 && from < fault_offset + fault_length &&
           fault_offset < from + static_cast<std::int64_t>(count);
}

}  // namespace

void inject_read_fault(std::int64_t offset, std::int64_t length, int error) {
    fault_offset = offset;
    fault_length = length;
    fault_error = error;
}

OpenResult File::open(const char* path) {
    close();
    std::intptr_t handle = no_handle;
    std::int64_t size = 0;
    const OpenResult result = os::open_file(path, handle, size, error_);
    if (result != OpenResult::ok) return result;
    handle_ = handle;
    size_ = size;
    pos_ = 0;
    window_start_ = 0;
    window_len_ = 0;
    return OpenResult::ok;
}

void File::close() {
    if (handle_ != no_handle) os::close_file(handle_);
    handle_ = no_handle;
    size_ = 0;
    pos_ = 0;
    window_len_ = 0;
    error_ = 0;
}

// Fills the window so that it holds the byte at `at`: from `at` onwards, or,
// near the end of the file, the whole tail. Returns false when nothing
// there can be read. A file that shrank since it was opened ends early; a
// read that fails is remembered and ends every later read too.
bool File::fill(std::int64_t at) {
    if (handle_ == no_handle || error_ != 0 || at < 0 || at >= size_) return false;
    std::int64_t start = at;
    if (size_ - start < static_cast<std::int64_t>(window_size))
        start = std::max<std::int64_t>(0, size_ - static_cast<std::int64_t>(window_size));
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(window_size), size_ - start));
    std::size_t got = 0;
    while (got < want) {
        const std::int64_t from = start + static_cast<std::int64_t>(got);
        if (hits_fault(from, want - got)) {
            error_ = fault_error;
            break;
        }
        int error = 0;
        const std::int64_t n = os::read_at(handle_, window_.data() + got, want - got, from, error);
        if (n < 0) {
            error_ = error != 0 ? error : EIO;
            break;
        }
        if (n == 0) break;  // the file shrank: its end came early
        got += static_cast<std::size_t>(n);
    }
    if (error_ != 0) got = 0;
    window_start_ = start;
    window_len_ = got;
    return at < window_start_ + static_cast<std::int64_t>(window_len_);
}

std::size_t File::read(std::span<std::uint8_t> dst) {
    std::size_t done = 0;
    while (done < dst.size() && pos_ < size_) {
        const std::int64_t rel = pos_ - window_start_;
        if (rel < 0 || rel >= static_cast<std::int64_t>(window_len_)) {
            if (!fill(pos_)) break;
            continue;
        }
        const std::size_t n = std::min(dst.size() - done,
                                       window_len_ - static_cast<std::size_t>(rel));
        std::memcpy(dst.data() + done, window_.data() + rel, n);
        done += n;
        pos_ += static_cast<std::int64_t>(n);
    }
    return done;
}

int File::read_byte_slow() {
    std::uint8_t b = 0;
    return read(std::span<std::uint8_t>(&b, 1)) == 1 ? b : -1;
}

bool File::seek_end(std::int64_t offset) {
    const std::int64_t target = size_ + offset;
    if (target < 0) return false;
    pos_ = target;
    return true;
}

bool File::seek_cur(std::int64_t offset) {
    // Both values are well inside 64 bits: a file size and a 32-bit step.
    const std::int64_t target = pos_ + offset;
    if (target < 0) return false;
    pos_ = target;
    return true;
}

bool is_not_found(int error) { return error == ENOENT || error == ENOTDIR; }

const char* error_text(int error) { return std::strerror(error); }

}  // namespace platform
