#include "io/file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/file_os.hpp"

namespace zephin::io {

namespace {

std::int64_t read_os_file(void* context, std::uint8_t* dst, std::size_t count, std::int64_t offset,
                          int* error) {
    return os::read_at(reinterpret_cast<std::intptr_t>(context), dst, count, offset, *error);
}

std::int64_t read_memory(void* context, std::uint8_t* dst, std::size_t count, std::int64_t offset,
                         int*) {
    const auto* memory = static_cast<const Memory*>(context);
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= memory->size) return 0;
    const auto at = static_cast<std::size_t>(offset);
    const std::size_t n = std::min(count, memory->size - at);
    std::memcpy(dst, memory->data + at, n);
    return static_cast<std::int64_t>(n);
}

}  // namespace

FileHandle::~FileHandle() {
    if (handle_ != no_handle) os::close_file(handle_);
}

OpenResult FileHandle::open(const char* path) {
    if (handle_ != no_handle) os::close_file(handle_);
    handle_ = no_handle;
    size_ = 0;
    error_ = 0;
    std::intptr_t handle = no_handle;
    std::int64_t size = 0;
    const OpenResult result = os::open_file(path, handle, size, error_);
    if (result != OpenResult::ok) return result;
    handle_ = handle;
    size_ = size;
    return OpenResult::ok;
}

zephin::Reader FileHandle::reader() {
    // The handle travels in the context pointer: nothing else is needed.
    return {reinterpret_cast<void*>(handle_), read_os_file, size_};
}

zephin::Reader memory_reader(const Memory& memory) {
    return {const_cast<Memory*>(&memory), read_memory, static_cast<std::int64_t>(memory.size)};
}

// One call of the reader, taken up again after an interruption a few
// times: a reader that is never let through fails rather than holding the
// caller forever. Returns the count read (held to `count` when the reader
// claims more), 0 at the end of the data, or -1 after remembering why the
// read failed.
std::int64_t File::read_at(std::uint8_t* dst, std::size_t count, std::int64_t from) {
    for (int interrupts = 0;;) {
        int error = 0;
        const std::int64_t n = reader_.read_at(reader_.context, dst, count, from, &error);
        if (n < 0 && error == EINTR && ++interrupts <= max_interrupts) continue;
        if (n < 0) {
            // A reader that fails without saying why still failed.
            error_ = error != 0 ? error : EIO;
            return -1;
        }
        const auto got = static_cast<std::int64_t>(std::min(static_cast<std::size_t>(n), count));
        if (got > 0) known_end_ = std::max(known_end_, from + got);
        return got;
    }
}

// The data ended at `from` or before it, although its size said more: a
// file that shrank. Its real end lies between the last byte read and
// `from`; a search of one-byte reads finds it in a few dozen calls at
// most, whatever the size.
void File::shrink_to_end_before(std::int64_t from) {
    // Bytes read before and now gone (data cut again while it is read) say
    // nothing of the end any more.
    known_end_ = std::min(known_end_, from);
    std::int64_t lo = known_end_;  // every byte before it was read
    std::int64_t hi = from;        // no byte at it
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        std::uint8_t byte = 0;
        const std::int64_t n = read_at(&byte, 1, mid);
        if (n < 0) return;
        if (n == 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    size_ = lo;
}

// Fills the window so that it holds the byte at `at`: from `at` onwards, or,
// near the end, the whole tail. Returns false when nothing there can be
// read. Data that ends before its size makes the size its real end (the
// caller sees size() change); a read that fails is remembered and ends
// every later read too, and leaves nothing of itself in the window.
bool File::fill(std::int64_t at) {
    if (reader_.read_at == nullptr || error_ != 0 || at < 0 || at >= size_) return false;
    std::int64_t start = at;
    if (size_ - start < static_cast<std::int64_t>(window_size))
        start = std::max<std::int64_t>(0, size_ - static_cast<std::int64_t>(window_size));
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(window_size), size_ - start));
    window_len_ = 0;
    std::size_t got = 0;
    while (got < want) {
        const std::int64_t from = start + static_cast<std::int64_t>(got);
        const std::int64_t n = read_at(window_.data() + got, want - got, from);
        if (n < 0) return false;
        if (n == 0) {
            shrink_to_end_before(from);
            if (error_ != 0) return false;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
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
        const std::size_t n =
            std::min(dst.size() - done, window_len_ - static_cast<std::size_t>(rel));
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
    // Both values are well inside 64 bits: a data size and a 32-bit step.
    const std::int64_t target = pos_ + offset;
    if (target < 0) return false;
    pos_ = target;
    return true;
}

bool is_not_found(int error) {
    return error == ENOENT || error == ENOTDIR;
}

const char* error_text(int error) {
#ifdef __GLIBC__
    // glibc's strerror writes the text of a number it does not know into
    // one buffer that every thread shares; its descriptions themselves are
    // static, and are what strerror gives in the C locale.
    const char* text = strerrordesc_np(error);
    return text != nullptr ? text : "Unknown error";
#else
    // musl (WASI) gives static texts, and the Windows C runtime keeps one
    // buffer for each thread.
    return std::strerror(error);  // NOLINT(concurrency-mt-unsafe)
#endif
}

}  // namespace zephin::io
