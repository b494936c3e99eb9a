// What the exporter reads and what it writes for it: a target (a file
// named, a file found in a folder) gives one row, an archive a row for each
// image inside it, a folder the rows of everything below it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "zephin/zephin.hpp"

namespace exporter {

// How a target's name says to read it.
enum class Kind : unsigned char {
    image,    // read as an image whatever its bytes
    archive,  // its name is an archive's: read as one first
    any,      // named by the user, or --all-files: an image, else an archive
};

struct Target {
    std::string path;
    Kind kind = Kind::any;
};

// One line of output.
struct Row {
    std::string file;                  // the path as it was given or found
    std::optional<std::string> entry;  // the entry's path inside an archive
    zephin::Result result;
    std::string reason;      // when set, the reason in place of the result's own
    bool directory = false;  // a folder, walked where this row stands
};

using RowSink = std::function<void(Row&&)>;

// What decides which names are read.
struct Rules {
    bool all_files = false;  // every file and entry, not only .gif, .tga and archives
    bool follow = false;     // links to folders are walked
};

// True for a name that ends in .gif or .tga, in any case.
bool is_image_name(std::string_view name);
// True for a name that ends as an archive's does (.zip, .7z, .tar.gz, ...).
bool is_archive_name(std::string_view name);
// The kind a name found in a folder or an archive is read as, or nothing
// when it is passed over.
std::optional<Kind> kind_of_found(std::string_view name, const Rules& rules);

// A row for a file that could not be read, with its own reason.
Row failed_row(std::string file, std::optional<std::string> entry, zephin::Status status,
               std::string reason);

// Reads one target and gives its rows; safe to call from any thread.
void read_target(const Target& target, const Rules& rules, const RowSink& emit);

}  // namespace exporter
