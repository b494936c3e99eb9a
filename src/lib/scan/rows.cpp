#include "scan/rows.hpp"

#include <algorithm>
#include <array>

namespace zephin::scan {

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

// FRACTINT's own endings beside .gif and .tga: .pot for a continuous
// potential image (a GIF), .fra for a saved fractal.
constexpr std::array<std::string_view, 4> image_endings{".gif", ".tga", ".pot", ".fra"};

// The compressions Unix archives kept a single file in: gzip, bzip2, xz
// and compress.
constexpr std::array<std::string_view, 4> compression_endings{".gz", ".bz2", ".xz", ".z"};

}  // namespace

bool is_image_name(std::string_view name) {
    return std::any_of(image_endings.begin(), image_endings.end(),
                       [&](std::string_view e) { return ends_with_folded(name, e); });
}

bool is_archive_name(std::string_view name) {
    return std::any_of(archive_endings.begin(), archive_endings.end(),
                       [&](std::string_view e) { return ends_with_folded(name, e); });
}

std::string_view compression_ending(std::string_view name) {
    if (is_archive_name(name)) return {};
    for (const std::string_view ending : compression_endings)
        if (name.size() > ending.size() && ends_with_folded(name, ending))
            return name.substr(name.size() - ending.size());
    return {};
}

std::optional<Kind> kind_of_found(std::string_view name, const Rules& rules) {
    if (is_archive_name(name)) return Kind::archive;
    const std::string_view ending = compression_ending(name);
    if (!ending.empty() && is_image_name(name.substr(0, name.size() - ending.size())))
        return Kind::compressed;
    if (rules.all_files) return Kind::any;
    if (is_image_name(name)) return Kind::image;
    return std::nullopt;
}

std::optional<Kind> kind_of_entry(std::string_view name, const Rules& rules) {
    if (is_archive_name(name)) return Kind::archive;
    if (rules.all_files) return Kind::any;
    if (is_image_name(name)) return Kind::image;
    return std::nullopt;
}

int compare_paths(std::string_view a, std::string_view b) {
    // std::string_view compares chars by char_traits<char>, which compares
    // as unsigned char: byte order.
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::string error_words(int error) {
    Result failed;
    failed.status = Status::read_error;
    failed.error = error;
    return reason_text(failed);
}

Row failed_row(std::string file, std::optional<std::string> entry, Status status,
               std::string reason) {
    Row row{std::move(file), std::move(entry), {}, std::move(reason), {}};
    row.result.status = status;
    return row;
}

}  // namespace zephin::scan
