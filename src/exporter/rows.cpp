#include "exporter/rows.hpp"

#include <array>
#include <cerrno>

#include "exporter/archive.hpp"
#include "exporter/walk.hpp"

namespace exporter {

namespace {

bool ends_with_folded(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    name.remove_prefix(name.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// The endings of the archives libarchive reads, compressed tar files
// among them.
constexpr std::array<std::string_view, 23> archive_endings{
    ".zip",    ".7z",    ".tar", ".tar.gz", ".tar.bz2", ".tar.xz", ".tar.lzma", ".tar.zst",
    ".tar.lz", ".tar.z", ".tgz", ".taz",    ".tbz",     ".tbz2",   ".txz",      ".tlz",
    ".tzst",   ".lzh",   ".lha", ".rar",    ".cab",     ".iso",    ".cpio",
};

// Reads the file `name`; a name with a NUL in it (possible in a line of
// standard input) names no file: opening it would open the file named by
// its first part.
zephin::Result read_named(const std::string& name) {
    if (name.find('\0') == std::string::npos) return zephin::read_file(name.c_str());
    zephin::Result result;
    result.status = zephin::Status::not_found;
    result.error = ENOENT;
    return result;
}

Row image_row(const Target& target, zephin::Result result) {
    return Row{target.path, std::nullopt, result, {}, false};
}

}  // namespace

bool is_image_name(std::string_view name) {
    return ends_with_folded(name, ".gif") || ends_with_folded(name, ".tga");
}

bool is_archive_name(std::string_view name) {
    for (const std::string_view ending : archive_endings)
        if (ends_with_folded(name, ending)) return true;
    return false;
}

std::optional<Kind> kind_of_found(std::string_view name, const Rules& rules) {
    if (is_archive_name(name)) return Kind::archive;
    if (rules.all_files) return Kind::any;
    if (is_image_name(name)) return Kind::image;
    return std::nullopt;
}

Row failed_row(std::string file, std::optional<std::string> entry, zephin::Status status,
               std::string reason) {
    Row row{std::move(file), std::move(entry), {}, std::move(reason), false};
    row.result.status = status;
    return row;
}

void read_target(const Target& target, const Rules& rules, const RowSink& emit) {
    if (target.kind == Kind::archive) {
        if (read_archive(target.path, rules, emit)) return;
        emit(image_row(target, read_named(target.path)));
        return;
    }
    zephin::Result result = read_named(target.path);
    const bool unknown = result.status == zephin::Status::not_decodable &&
                         result.image.container == zephin::Container::unknown;
    if (target.kind == Kind::any && unknown) {
        // Anything but a regular file is not read as an archive either: a
        // FIFO could block.
        const PathType type = path_type(target.path);
        if (type == PathType::folder) {
            Row row = image_row(target, result);
            row.directory = true;
            emit(std::move(row));
            return;
        }
        if (type == PathType::file && (archives_supported() || is_archive_name(target.path)) &&
            read_archive(target.path, rules, emit))
            return;
    }
    emit(image_row(target, result));
}

}  // namespace exporter
