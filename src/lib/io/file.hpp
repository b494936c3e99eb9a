// Reading an image's bytes: one small RAII handle over a POSIX descriptor
// or a Win32 file handle, a reader over memory, and a read-ahead window
// over any zephin::Reader, through which the probe does all its reads.
//
// Positions are 64-bit, so files beyond 4 GiB read like small ones. A read
// near the end fills the window with the data's tail, so the header, the
// record probe, the window search and a short extension chain cost two or
// three calls of the reader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "zephin/zephin.hpp"

namespace zephin::io {

enum class OpenResult : std::uint8_t {
    ok,
    failed,       // the system refused to open it: FileHandle::error() says why
    not_regular,  // a directory, FIFO, device or socket
};

// One open file, closed when the handle goes.
class FileHandle {
  public:
    FileHandle() = default;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    // Opens a regular file for reading. Anything else (a directory, a FIFO,
    // a device) is refused without reading it, so it can neither block nor
    // read forever.
    OpenResult open(const char* path);
    bool is_open() const { return handle_ != no_handle; }
    // The errno of a failed open; 0 when none failed.
    int error() const { return error_; }
    // A reader of the open file: pread, or ReadFile at an offset.
    zephin::Reader reader();

  private:
    static constexpr std::intptr_t no_handle = -1;  // or INVALID_HANDLE_VALUE
    std::intptr_t handle_ = no_handle;
    std::int64_t size_ = 0;
    int error_ = 0;
};

// Bytes in memory, and a reader of them; the bytes must outlive the reader.
struct Memory {
    const std::uint8_t* data;
    std::size_t size;
};
zephin::Reader memory_reader(const Memory& memory);

// A read-ahead window over a reader, with a position in the data.
class File {
  public:
    explicit File(const zephin::Reader& reader) : reader_(reader), size_(reader.size) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // The data's size: the reader's, until a read finds the data ending
    // before it (a file that shrank), then its real end.
    std::int64_t size() const { return size_; }
    std::int64_t tell() const { return pos_; }
    // True once a read has failed (as ferror tells): from then on every read
    // finds nothing, like the end of the data, and error() gives the reason.
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }

    // Reads up to dst.size() bytes at the position and moves past them.
    // Returns the count read: fewer at the end of the data or after a read
    // that failed.
    std::size_t read(std::span<std::uint8_t> dst);
    // Reads one byte; -1 at the end of the data. A byte inside the window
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
    // end before the start is not made (returns false). Moving past the end
    // is allowed; reads there find the end of the data.
    bool seek_end(std::int64_t offset);
    bool seek_cur(std::int64_t offset);

    // Back to the start of the data.
    void rewind() { pos_ = 0; }

    // How many times in a row a read may be interrupted (EINTR) and still
    // be taken up again.
    static constexpr int max_interrupts = 16;
    // The window's size: a read near the end fills it with the data's last
    // window_size bytes.
    static constexpr std::size_t window_size = 1024;

  private:
    std::int64_t read_at(std::uint8_t* dst, std::size_t count, std::int64_t from);
    void shrink_to_end_before(std::int64_t from);
    bool fill(std::int64_t at);
    int read_byte_slow();

    zephin::Reader reader_;
    std::int64_t size_;
    std::int64_t pos_ = 0;
    std::int64_t window_start_ = 0;
    std::size_t window_len_ = 0;
    std::int64_t known_end_ = 0;  // the data holds every byte before it
    int error_ = 0;
    std::array<std::uint8_t, window_size> window_{};
};

// Whether an open that failed with `error` means that nothing of that name
// is there.
bool is_not_found(int error);

// The text of an errno value, for a message to the user.
const char* error_text(int error);

}  // namespace zephin::io
