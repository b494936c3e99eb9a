// Folders over Windows: FindFirstFileExW and FindNextFileW, whose entries
// say which names are reparse points. A symbolic link and a junction are
// links, as a symbolic link is on POSIX: followed to see where they lead,
// walked into only with --follow. Names are UTF-16 there, UTF-8 here.
#include <windows.h>

#include <string>
#include <system_error>

#include "scan/walk.hpp"

namespace zephin::scan {

namespace {

// The length is passed explicitly, so no terminator is counted in the result. Text that can't be
// converted comes back as an empty string.
std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// With a length of -1 the count includes the terminator, so 1 means empty text and 0 a failed
// conversion; both give an empty string.
std::string narrow(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.pop_back();  // the terminator
    return out;
}

std::string reason_of(DWORD error) {
    return std::error_code(static_cast<int>(error), std::system_category()).message();
}

// What a path leads to, links followed: its attributes and identity.
struct Followed {
    bool opened = false;
    DWORD error = 0;
    BY_HANDLE_FILE_INFORMATION info{};
};

// Asks for no access rights, as only metadata is read, and shares everything so that other users
// of the file are not disturbed. FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all, and
// leaving out FILE_FLAG_OPEN_REPARSE_POINT is what makes links be followed.
Followed follow(const std::string& path) {
    Followed t;
    const HANDLE h =
        CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        t.error = GetLastError();
        return t;
    }
    t.opened = GetFileInformationByHandle(h, &t.info) != 0;
    // The error must be taken before CloseHandle, which may replace it.
    if (!t.opened) t.error = GetLastError();
    CloseHandle(h);
    return t;
}

bool is_folder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string joined(const std::string& folder, const std::string& name) {
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder + name;
    return folder + '/' + name;
}

// Where a link leads: a dangling one and a loop of links lead nowhere.
Found::Type link_type(const std::string& path) {
    const Followed t = follow(path);
    if (!t.opened) {
        switch (t.error) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            case ERROR_CANT_RESOLVE_FILENAME:
            case ERROR_CANT_ACCESS_FILE:
                return Found::Type::broken;
            default:
                return Found::Type::other;
        }
    }
    // Only a link to a folder gets a type of its own; one to a file is listed as a plain file.
    return is_folder(t.info.dwFileAttributes) ? Found::Type::link_to_folder : Found::Type::file;
}

}  // namespace

// Lists one level, in the order the system gives. When the listing breaks off midway it returns
// false, and the names found so far stay in `found`.
bool list_folder(const std::string& path, std::vector<Found>& found, std::string& reason) {
    found.clear();
    WIN32_FIND_DATAW entry{};
    const HANDLE h = FindFirstFileExW(wide(joined(path, "*")).c_str(), FindExInfoBasic, &entry,
                                      FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return true;  // nothing at all in it
        reason = reason_of(error);
        return false;
    }
    do {
        const std::string name = narrow(entry.cFileName);
        // `continue` goes to the loop's condition, so the next entry is still fetched.
        if (name.empty() || name == "." || name == "..") continue;
        Found f{name, Found::Type::other};
        const DWORD attributes = entry.dwFileAttributes;
        // dwReserved0 holds the reparse tag only when the attribute is set, so the attribute is
        // tested first. Reparse points with other tags are typed by their folder attribute, like
        // ordinary entries.
        const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                          (entry.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
                           entry.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
        if (link)
            f.type = link_type(joined(path, name));
        else
            f.type = is_folder(attributes) ? Found::Type::folder : Found::Type::file;
        found.push_back(std::move(f));
    } while (FindNextFileW(h, &entry) != 0);
    // FindNextFileW returns 0 both at the end and on failure, and only the error code tells them
    // apart. It is read before FindClose can change it.
    const DWORD error = GetLastError();
    FindClose(h);
    if (error != ERROR_NO_MORE_FILES) {
        reason = reason_of(error);
        return false;
    }
    return true;
}

// Links are followed, so a link to a folder counts as a folder here. A path that can't be opened
// is `other`.
PathType path_type(const std::string& path) {
    const Followed t = follow(path);
    if (!t.opened) return PathType::other;
    return is_folder(t.info.dwFileAttributes) ? PathType::folder : PathType::file;
}

// On false, `stat` is left as it was.
bool file_stat(const std::string& path, Stat& stat) {
    const Followed t = follow(path);
    if (!t.opened || is_folder(t.info.dwFileAttributes)) return false;
    // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301. The high half is
    // widened before the shift, or its bits would be lost.
    stat.size = static_cast<std::int64_t>((std::uint64_t{t.info.nFileSizeHigh} << 32) |
                                          t.info.nFileSizeLow);
    // A FILETIME counts hundreds of nanoseconds since 1601.
    const std::uint64_t ticks = (std::uint64_t{t.info.ftLastWriteTime.dwHighDateTime} << 32) |
                                t.info.ftLastWriteTime.dwLowDateTime;
    // The subtraction moves the start from 1601 to 1970, and the factor turns ticks into
    // nanoseconds: 116444736010000000 ticks become 1000000000, one second after 1970.
    stat.mtime = (static_cast<std::int64_t>(ticks) - 116444736000000000) * 100;
    return true;
}

// Volume serial number and file index together name the folder itself, so two paths that lead to
// it, one through a link perhaps, give the same string. The colons keep 1 and 23 apart from 12 and
// 3. An empty string means the folder could not be opened, not an identity to compare.
std::string folder_identity(const std::string& path) {
    const Followed t = follow(path);
    if (!t.opened) return {};
    return std::to_string(t.info.dwVolumeSerialNumber) + ':' +
           std::to_string(t.info.nFileIndexHigh) + ':' + std::to_string(t.info.nFileIndexLow);
}

}  // namespace zephin::scan
