// zephin-export's catalogue: the rows of a scan kept in a database table
// that each run brings up to date. A file whose size and modification
// time are those its rows were read with is not read again; a new or
// changed file is read and its rows replaced; the rows of a file no longer
// there are marked gone (or deleted). Written in batches, one transaction
// each, so that a reader sees the table whole before or after a batch and
// a run cut short leaves it as after its last whole batch.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "zephin/zephin.hpp"

namespace catalogue {

// The schema's version: SQLite's user_version, the version row in
// PostgreSQL. It grows whenever the table's columns change.
inline constexpr int schema_version = 1;
// Rows (and unchanged files) a transaction holds, unless told otherwise.
inline constexpr long default_batch = 1000;

struct Settings {
    std::string target;  // an SQLite file, or a PostgreSQL URI or connection string
    std::string table = "images";
    bool prune = false;  // rows of files no longer there are deleted, not marked gone
    long batch = default_batch;
};

// Rows by what became of them in a run.
struct Counts {
    long long added = 0, changed = 0, unchanged = 0, gone = 0;
};

class Writer {
  public:
    virtual ~Writer() = default;
    // Whether the file `path` is to be read: false when the catalogue
    // holds its rows as read with this size and time (they are then seen
    // by this run, and unchanged).
    virtual bool check(std::string_view path, std::int64_t size, std::int64_t mtime) = 0;
    // One row of the scan, in the scan's order.
    virtual bool row(const zephin::ScanRow& row) = 0;
    // The end of a whole scan of `names` (empty: the names came from
    // standard input, and nothing is marked gone): the rows below them not
    // seen by this run are gone.
    virtual bool finish(std::span<const std::string_view> names) = 0;
    virtual const Counts& counts() const = 0;
    // Why the last call failed, in words.
    virtual const std::string& error() const = 0;
};

// Whether `target` names a PostgreSQL database: a URI (postgresql://,
// postgres://) or a connection string of key=value words.
bool is_postgresql(std::string_view target);

// The catalogue `settings` names, opened (made when it is not there) and
// checked; nothing, with the reason in `error`, when it cannot be written.
std::unique_ptr<Writer> open(const Settings& settings, std::string& error);

}  // namespace catalogue
