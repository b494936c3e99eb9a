// Folders over Windows, through std::filesystem: names are UTF-16 there,
// UTF-8 here.
#include <filesystem>
#include <system_error>

#include "scan/walk.hpp"

namespace zephin::scan {

namespace {

namespace fs = std::filesystem;

fs::path path_of(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

bool list_folder(const std::string& path, std::vector<Found>& found, std::string& reason) {
    found.clear();
    std::error_code ec;
    fs::directory_iterator it(path_of(path), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        Found f{utf8_of(entry.path().filename()), Found::Type::other};
        std::error_code type_ec;
        const bool link = entry.is_symlink(type_ec);
        if (entry.is_regular_file(type_ec))
            f.type = Found::Type::file;
        else if (entry.is_directory(type_ec))
            f.type = link ? Found::Type::link_to_folder : Found::Type::folder;
        found.push_back(std::move(f));
    }
    if (ec) {
        reason = ec.message();
        return false;
    }
    return true;
}

PathType path_type(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path_of(path), ec);
    if (ec) return PathType::other;
    if (fs::is_regular_file(status)) return PathType::file;
    return fs::is_directory(status) ? PathType::folder : PathType::other;
}

std::string folder_identity(const std::string& path) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(path_of(path), ec);
    return ec ? std::string() : utf8_of(canonical);
}

}  // namespace zephin::scan
