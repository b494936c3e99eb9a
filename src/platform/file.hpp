// A read-only image file: one RAII handle over a POSIX descriptor or a
// Win32 file handle.
//
// Positions are 64-bit, so files beyond 4 GiB read like small ones. Reads go
// through one fixed read-ahead window; a read near the end of the file fills
// it with the file's tail, so the header, the record probe, the window
// search and a short extension chain cost two or three system calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

enum class OpenResult : std::uint8_t {
    ok,
    failed,       // the system refused to open it: File::error() says why
    not_regular,  // a directory, FIFO, device or socket
};

class File {
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { close(); }

    // Opens a regular file for reading. Anything else (a directory, a FIFO,
    // a device) is refused without reading it, so it can neither block nor
    // read forever.
    OpenResult open(const char* path);
    void close();
    bool is_open() const { return handle_ != no_handle; }

    std::int64_t size() const { return size_; }
    std::int64_t tell() const { return pos_; }
    // True once a read has failed (as ferror tells): from then on every read
    // finds nothing, like the end of the file, and error() gives the reason.
    bool failed() const { return error_ != 0; }
    // The errno of the failed open or read; 0 when none failed.
    int error() const { return error_; }

    // Reads up to dst.size() bytes at the position and moves past them.
    // Returns the count read: fewer at the end of the file or after a read
    // that failed.
    std::size_t read(std::span<std::uint8_t> dst);
    // Reads one byte; -1 at the end of the file. A byte inside the window
    // is taken straight from it: the extension chain is read byte by byte.
    int read_byte() {
        const std::int64_t rel = pos_ - window_start_;
        if (rel >= 0 && rel < static_cast<std::int64_t>(window_len_) && pos_ < size_) {
            ++pos_;
            return window_[static_cast<std::size_t>(rel)];
        }
        return read_byte_slow();
    }

    // Moves relative to the end or the current position. A move that would
    // end before the start of the file is not made (returns false). Moving
    // past the end is allowed; reads there find the end of the file.
    bool seek_end(std::int64_t offset);
    bool seek_cur(std::int64_t offset);

private:
    bool fill(std::int64_t at);
    int read_byte_slow();

    static constexpr std::size_t window_size = 1024;
    // A descriptor, or a HANDLE; -1 (INVALID_HANDLE_VALUE) when closed.
    static constexpr std::intptr_t no_handle = -1;
    std::intptr_t handle_ = no_handle;
    std::int64_t size_ = 0;
    std::int64_t pos_ = 0;
    std::int64_t window_start_ = 0;
    std::size_t window_len_ = 0;
    int error_ = 0;
    std::array<std::uint8_t, window_size> window_{};
};

// True when a file system entry of that name exists (it is not opened).
bool exists(const char* path);

// Whether an open that failed with `error` means that nothing of that name
// is there.
bool is_not_found(int error);

// The text of an errno value, for a message to the user.
const char* error_text(int error);

// A damaged medium, for tests: every read that covers a byte of the
// `length` bytes from `offset` fails with `error`, as a read over a bad
// sector does. A length of 0 ends the fault.
void inject_read_fault(std::int64_t offset, std::int64_t length, int error);

}  // namespace platform
