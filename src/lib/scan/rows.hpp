// The scanner's rules, written once for every front end: which names a
// walk reads and how, what a row is, and the words of the rows the
// scanner makes itself. A target (a file named, a file found in a folder)
// gives one row, an archive a row for each image inside it, a folder the
// rows of everything below it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zephin/zephin.hpp"

namespace zephin::scan {

// How a target's name says to read it.
enum class Kind : unsigned char {
    image,       // read as an image whatever its bytes
    archive,     // its name is an archive's: read as one first
    compressed,  // one compressed image (mandel.gif.gz): its one entry
    any,         // named by the user, or every file: an image, else an archive
};

// A file's size in bytes and its modification time in nanoseconds since
// 1970 (UTC), as a stat gives them; a size of -1 when not known.
struct Stat {
    std::int64_t size = -1;
    std::int64_t mtime = 0;
};

// One target: a path, or the bytes of a caller's reader under a name.
struct Target {
    std::string path;
    Kind kind = Kind::any;
    const Reader* reader = nullptr;
    Stat stat;  // as the file was before it was read, when asked for
};

// One row: one line of zephin-export.
struct Row {
    std::string file;                  // the path as it was given or found
    std::optional<std::string> entry;  // the entry's path inside an archive
    Result result;
    std::string reason;  // when set, the reason in place of the result's own
    Stat stat;           // the file's (an archive's for its entries), when asked for
    // For a row of an archive, the place of the archive's own entry it
    // comes from (what is nested in one entry shares its place), counted
    // from 0; a failure of the archive has the place of the entry it
    // would have read next. 0 for any other row.
    std::size_t place = 0;
    // A failure that ended its archive: where a share's scan stops (a scan
    // of all entries would read no row after it).
    bool ends = false;
};

// Some entries' whole bytes, for a caller that shows them (the web page
// draws their pictures): their paths as their rows name them (inside
// nested archives too), how many bytes at most are kept of each, and what
// was found of each.
struct WholeEntries {
    struct Entry {
        std::vector<std::uint8_t> bytes;
        bool found = false;      // the entry was read
        bool too_large = false;  // it holds more than `limit` bytes
        bool failed = false;     // its data could not be read to its end
    };
    std::vector<std::string> paths;
    std::size_t limit = 0;
    std::vector<Entry> entries;  // by path
    std::size_t given = 0;       // the entries found and handed on so far

    // The index of `path` among the paths, or paths.size().
    std::size_t find(std::string_view path) const {
        std::size_t i = 0;
        while (i < paths.size() && paths[i] != path) ++i;
        return i;
    }
    // Whether an entry at `path` is wanted, or (an archive) holds one.
    bool wanted(std::string_view path, bool archive) const {
        if (find(path) < paths.size()) return true;
        if (!archive) return false;
        for (const std::string& p : paths)
            if (p.size() > path.size() && p.starts_with(path) && p[path.size()] == '/') return true;
        return false;
    }
};

// What decides which names are read.
// The places of an archive's entries that one share reads in a row.
inline constexpr std::size_t share_run = 64;

struct Rules {
    bool all_files = false;  // every file and entry, not only images and archives
    bool follow = false;     // links to folders are walked
    // When set, an archive reads only these entries and the archives on
    // the way to them, and keeps their bytes there.
    WholeEntries* whole = nullptr;
    // With shares above 1, an archive reads only its own entries in the
    // runs of share_run places that are share's (run k is share k modulo
    // shares), with all that is nested in them, and gives its failure
    // where that place is share's; a file that is no archive has its row in
    // share 0 alone. The scans of the shares 0 to shares - 1 together give
    // each row of one scan once. Runs, not single places, so that each
    // share reads its own stretches of the archive's bytes.
    int share = 0;
    int shares = 1;
    bool mine(std::size_t place) const {
        return shares <= 1 || (place / share_run) % static_cast<std::size_t>(shares) ==
                                  static_cast<std::size_t>(share);
    }
};

// An archive inside an archive is read to this depth, the outermost one
// counted as 1.
inline constexpr int max_archive_depth = 8;
// A nested archive up to this size is held in memory while it is read.
inline constexpr std::uint64_t held_size = 8u << 20;

inline constexpr const char* nested_too_deep = "an archive nested more than 8 deep is not read";
inline constexpr const char* not_kept =
    "its extension blocks begin more than 256 KiB before its end, farther back than an "
    "entry of an archive is kept";
// The reason an archive is not read by a build without libarchive.
inline constexpr const char* archives_elsewhere =
    "archives are read by the Linux build and the web page";
inline constexpr const char* loop_reason =
    "a link back to a folder that holds it: not walked again";

// True for a name that ends in .gif, .tga, .pot or .fra, in any case.
bool is_image_name(std::string_view name);
// True for a name that ends as an archive's does (.zip, .7z, .tar.gz, ...).
bool is_archive_name(std::string_view name);
// The ending of one compressed file (".gz", ".bz2", ".xz", ".Z", in any
// case) when the name has one and is no archive's, else empty.
std::string_view compression_ending(std::string_view name);
// The kind a name found in a folder is read as, or nothing when it is
// passed over.
std::optional<Kind> kind_of_found(std::string_view name, const Rules& rules);
// The same for an archive's entry (a compressed entry is not opened again).
std::optional<Kind> kind_of_entry(std::string_view name, const Rules& rules);
// The order of paths everywhere: byte order, each byte unsigned. Below a
// folder it is the order of the walk.
int compare_paths(std::string_view a, std::string_view b);

// The system's words for an errno value, as a row gives them.
std::string error_words(int error);

// A row for a file that could not be read, with its own reason.
Row failed_row(std::string file, std::optional<std::string> entry, Status status,
               std::string reason);

}  // namespace zephin::scan
