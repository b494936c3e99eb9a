// The file system over Win32: CreateFileW, GetFileSizeEx, ReadFile at an
// offset, GetFileAttributesW. Names arrive in UTF-8 and are opened through
// their UTF-16 form. Windows' error codes become errno values, so that
// is_not_found and error_text read them as on POSIX.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <array>
#include <cerrno>
#include <climits>

#include "io/file.hpp"
#include "io/file_os.hpp"

namespace zephin::io {

namespace {

// The longest name Windows opens without the \\?\ prefix is far shorter;
// the driver's own limit on a name fits here whole.
using WideName = std::array<wchar_t, 4100>;

// UTF-8 to UTF-16; false for a name that is not UTF-8 or does not fit.
bool widen(const char* path, WideName& wide) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(),
                                      static_cast<int>(wide.size()));
    return n > 0;
}

int errno_of(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_INVALID_NAME:
        case ERROR_DIRECTORY:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        default:
            return EIO;
    }
}

HANDLE handle_of(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

namespace os {

OpenResult open_file(const char* path, std::intptr_t& handle, std::int64_t& size, int& error) {
    WideName wide{};
    if (!widen(path, wide)) {
        error = EINVAL;
        return OpenResult::failed;
    }
    // A directory cannot be opened as a file at all: say what it is.
    const DWORD attributes = GetFileAttributesW(wide.data());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return OpenResult::not_regular;
    // Others may go on writing or even deleting the file while it is read.
    const HANDLE h = CreateFileW(wide.data(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = errno_of(GetLastError());
        return OpenResult::failed;
    }
    // NUL, CON, COM1 and pipes are no files to read an image from.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return OpenResult::not_regular;
    }
    LARGE_INTEGER length{};
    if (GetFileSizeEx(h, &length) == 0) {
        error = errno_of(GetLastError());
        CloseHandle(h);
        return OpenResult::failed;
    }
    handle = reinterpret_cast<std::intptr_t>(h);
    size = static_cast<std::int64_t>(length.QuadPart);
    return OpenResult::ok;
}

void close_file(std::intptr_t handle) {
    CloseHandle(handle_of(handle));
}

std::int64_t read_at(std::intptr_t handle, std::uint8_t* dst, std::size_t count,
                     std::int64_t offset, int& error) {
    // The window is 1 KiB; one ReadFile takes at most 4 GiB - 1 bytes.
    const DWORD want = count > UINT_MAX ? UINT_MAX : static_cast<DWORD>(count);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD got = 0;
    if (ReadFile(handle_of(handle), dst, want, &got, &at) == 0) {
        const DWORD code = GetLastError();
        if (code == ERROR_HANDLE_EOF) return 0;
        error = errno_of(code);
        return -1;
    }
    return static_cast<std::int64_t>(got);
}

}  // namespace os

}  // namespace zephin::io
