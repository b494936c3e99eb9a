// What io::File asks of the operating system: the POSIX calls in
// file_posix.cpp, the Win32 calls in file_win32.cpp. Errors are errno
// values on both, so that error_text and is_not_found read them alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/file.hpp"

namespace zephin::io::os {

// Opens `path` (UTF-8) for reading. A regular file gives ok, its handle and
// its size; anything else is closed again and gives not_regular; a refusal
// gives failed and the errno value in `error`.
OpenResult open_file(const char* path, std::intptr_t& handle, std::int64_t& size, int& error);
void close_file(std::intptr_t handle);

// Reads up to `count` bytes at `offset` without moving any file position.
// Returns the count read, 0 at the end of the file, or -1 with the errno
// value in `error`. An interrupted read is taken up again.
std::int64_t read_at(std::intptr_t handle, std::uint8_t* dst, std::size_t count,
                     std::int64_t offset, int& error);

}  // namespace zephin::io::os
