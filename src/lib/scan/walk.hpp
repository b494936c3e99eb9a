// Walking a folder: every file below it in the byte order of the paths,
// each named by the folder's path as given and the names on the way
// ("DIR/sub/name.gif"), with a row for a folder that cannot be listed, for
// a link that leads back into the walk and for a link that leads nowhere.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "scan/rows.hpp"

namespace zephin::scan {

// One name in a folder.
struct Found {
    enum class Type : unsigned char {
        file,
        folder,
        link_to_folder,
        broken,  // a link that leads nowhere: dangling, to itself, a loop of links
        other,
    };
    std::string name;
    Type type;
};

// The names in the folder `path` (not "." nor ".."), in no order. False,
// with the system's reason, when it cannot be listed.
bool list_folder(const std::string& path, std::vector<Found>& found, std::string& reason);
// What a path names, links followed.
enum class PathType : unsigned char { file, folder, other };
PathType path_type(const std::string& path);
// The size and modification time of a regular file, links followed;
// false for anything else or a path that cannot be looked at.
bool file_stat(const std::string& path, Stat& stat);
// Whether list_folder tells every link to a folder from the folder (POSIX:
// yes; Windows: not a Unix link under wine, which it shows as a folder).
#if defined(_WIN32)
inline constexpr bool links_are_known = false;
#else
inline constexpr bool links_are_known = true;
#endif
// What tells one folder from every other (the device and the inode on
// POSIX, the volume and the file index on Windows), however it is reached;
// empty when it cannot be known.
std::string folder_identity(const std::string& path);

// What a walk gives next: a file to read, or a row made already.
struct Item {
    Target target;
    std::optional<Row> row;
};

class FolderWalk {
  public:
    FolderWalk(std::string root, const Rules& rules);
    // The next item; false at the end of the walk.
    bool next(Item& item);

  private:
    struct Level {
        std::string path;
        std::vector<Found> names;
        std::size_t at = 0;
        std::string identity;  // with --follow, or where links may pass for folders
    };
    // Lists a folder and puts it on the stack, or gives the row that says
    // why it is not walked.
    bool enter(const std::string& path, Item& item);

    const Rules& rules_;
    std::string root_;
    bool started_ = false;
    std::vector<Level> stack_;
};

}  // namespace zephin::scan
