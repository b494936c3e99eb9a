// The file system over POSIX: open, fstat, pread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/file.hpp"
#include "io/file_os.hpp"

namespace zephin::io {

namespace os {

OpenResult open_file(const char* path, std::intptr_t& handle, std::int64_t& size, int& error) {
    // O_NONBLOCK: opening a FIFO with no writer must not wait for one.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = errno;
        return OpenResult::failed;
    }
    // The open descriptor is asked, not the path, so type and size belong to the file that was
    // opened even if its name now leads elsewhere.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved before close, which may set errno itself.
        error = errno;
        ::close(fd);
        return OpenResult::failed;
    }
    // A directory opens read-only without an error, so it is turned away here; `error`, `handle`
    // and `size` stay untouched.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return OpenResult::not_regular;
    }
    handle = fd;
    size = static_cast<std::int64_t>(st.st_size);
    return OpenResult::ok;
}

void close_file(std::intptr_t handle) {
    ::close(static_cast<int>(handle));
}

std::int64_t read_at(std::intptr_t handle, std::uint8_t* dst, std::size_t count,
                     std::int64_t offset, int& error) {
    for (;;) {
        const ssize_t n = ::pread(static_cast<int>(handle), dst, count, static_cast<off_t>(offset));
        if (n >= 0) return n;
        // pread moves no position, so an interrupted call is repeated with the same arguments.
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

}  // namespace os

}  // namespace zephin::io
