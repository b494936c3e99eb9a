// Folders over POSIX: opendir and readdir, whose entry types spare a stat
// for every name but links (and file systems that give no type).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "scan/walk.hpp"

namespace zephin::scan {

namespace {

struct CloseFolder {
    void operator()(DIR* d) const { closedir(d); }
};

Found::Type type_of(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return Found::Type::file;
    if (S_ISDIR(st.st_mode)) return Found::Type::folder;
    return Found::Type::other;
}

// Where a link leads: a dangling one, one to itself and a loop of links
// lead nowhere.
Found::Type link_type(int folder, const char* name) {
    struct stat st {};
    if (fstatat(folder, name, &st, 0) != 0)
        return errno == ENOENT || errno == ELOOP ? Found::Type::broken : Found::Type::other;
    const Found::Type type = type_of(st);
    return type == Found::Type::folder ? Found::Type::link_to_folder : type;
}

}  // namespace

bool list_folder(const std::string& path, std::vector<Found>& found, std::string& reason) {
    found.clear();
    const std::unique_ptr<DIR, CloseFolder> folder(opendir(path.c_str()));
    if (folder == nullptr) {
        reason = error_words(errno);
        return false;
    }
    const int fd = dirfd(folder.get());
    for (;;) {
        errno = 0;
        // Each walk reads a folder stream of its own, which readdir may do
        // in any number of threads at once.
        const dirent* d = readdir(folder.get());  // NOLINT(concurrency-mt-unsafe)
        if (d == nullptr) {
            if (errno == 0) return true;
            reason = error_words(errno);
            return false;
        }
        const std::string_view name = d->d_name;
        if (name == "." || name == "..") continue;
        Found f{std::string(name), Found::Type::other};
        struct stat st {};
        switch (d->d_type) {
            case DT_REG:
                f.type = Found::Type::file;
                break;
            case DT_DIR:
                f.type = Found::Type::folder;
                break;
            case DT_LNK:
                f.type = link_type(fd, d->d_name);
                break;
            case DT_UNKNOWN:
                if (fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) break;
                f.type = S_ISLNK(st.st_mode) ? link_type(fd, d->d_name) : type_of(st);
                break;
            default:
                break;
        }
        found.push_back(std::move(f));
    }
}

PathType path_type(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return PathType::other;
    if (S_ISREG(st.st_mode)) return PathType::file;
    return S_ISDIR(st.st_mode) ? PathType::folder : PathType::other;
}

bool file_stat(const std::string& path, Stat& stat) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    stat.size = static_cast<std::int64_t>(st.st_size);
    stat.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

std::string folder_identity(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return {};
    return std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino);
}

}  // namespace zephin::scan
