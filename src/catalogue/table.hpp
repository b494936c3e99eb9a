// The catalogue's table, whichever database holds it: its columns (those
// of zephin-export's SQL, from the library, and the catalogue's own), the
// check of a table made before, and the rules that bring it up to date.
// A database gives it a Store: statements prepared once and run with
// bound values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "zephin/zephin.hpp"

namespace catalogue {

class Table {
  public:
    struct Result {
        std::size_t rows = 0, width = 0;  // the rows that came back, of `width` columns
        std::vector<std::string> values;  // row by row, as texts
        std::vector<bool> nulls;
        long long changes = 0;  // rows an INSERT, UPDATE or DELETE touched
        const std::string& at(std::size_t row, std::size_t column) const {
            return values[row * width + column];
        }
        bool null(std::size_t row, std::size_t column) const { return nulls[row * width + column]; }
    };
    class Store {
      public:
        virtual bool execute(const std::string& sql) = 0;
        // A statement's number, or -1.
        virtual int prepare(const std::string& sql) = 0;
        // Runs a statement. Without a result the store may send it on and
        // tell of its failure by the next call that waits (a run with a
        // result, settle); execute may send it on too.
        virtual bool run(int statement, std::span<const zephin::SqlValue> values,
                         Result* result) = 0;
        // The table's columns (none when there is no such table) and the
        // catalogue's schema version (0 when none was set).
        virtual bool columns_of(const std::string& table, std::vector<std::string>& names,
                                int& version) = 0;
        virtual bool set_version(int version) = 0;
        // Waits for every statement sent on; false when any failed.
        virtual bool settle() = 0;
        virtual bool begin_store() = 0;
        virtual std::string_view placeholder(int index) = 0;
        virtual std::string_view null_safe_equal() = 0;
        // A COLLATE clause for byte order ("" where that is the column's own).
        virtual std::string_view text_order() = 0;
        virtual void set_error(std::string text) = 0;

      protected:
        ~Store() = default;
    };

    Table(const Settings& settings, Store& store);
    const Settings& settings() const { return settings_; }
    const Counts& counts() const { return counts_; }

    // Makes or checks the table and begins the first batch.
    bool start();
    bool check(std::string_view path, std::int64_t size, std::int64_t mtime);
    bool row(const zephin::ScanRow& row);
    bool finish(std::span<const std::string_view> names);

  private:
    // One value a row binds, its text kept.
    struct Bound {
        std::vector<zephin::SqlValue> values;
        std::vector<std::string> texts;
    };
    // A row the catalogue held when its part of the table was read.
    struct Known {
        std::string file;
        std::optional<std::string> file_bytes, entry, entry_bytes;
        std::optional<std::int64_t> size, mtime;
        bool read_error = false, gone = false;
    };
    using Key = std::pair<std::optional<std::string>, std::optional<std::string>>;
    // What the check found of a file that is to be read: whether the
    // catalogue holds rows of it and, when all of them were read, the
    // (entry, entry_bytes) of each, so that a row knows whether it
    // replaces one.
    struct Entry {
        Key key;
        bool gone = false;
        bool rewritten = false;  // by this run
        bool operator<(const Entry& other) const { return key < other.key; }
    };
    struct ToRead {
        bool known = false;
        bool entries_known = false;
        std::vector<Entry> entries;  // sorted
    };
    bool create(const std::vector<std::string>& have, int version);
    bool prepare_all();
    // The file's and file_bytes' values for a path.
    void name_values(std::string_view path, Bound& bound);
    bool end_file();
    bool count_op();
    std::string where_file(int file, int file_bytes);
    // The part of the table from `file` on, a window of rows at a time.
    bool read_known(const std::string& file);
    bool in_window(const std::string& file) const;
    // The check by statements, for a file whose rows fill a window.
    bool check_by_statement(const Bound& key, std::string_view path);
    // The files found unchanged one after another in the window are marked
    // seen in one statement.
    bool mark_seen();

    Settings settings_;
    Store& store_;
    std::vector<zephin::SqlColumn> columns_;
    std::size_t file_ = 0, entry_ = 0, file_bytes_ = 0, entry_bytes_ = 0;
    zephin::Fields name_fields_;
    Counts counts_;
    std::int64_t run_ = 0;
    std::string seen_;  // this run's time, UTC
    long ops_ = 0;      // in this batch
    // The file whose rows are being written.
    std::optional<std::string> current_;
    zephin::SqlValue current_size_, current_mtime_;
    bool split_ = false;  // a batch ended inside it
    std::optional<ToRead> current_read_;
    // Files the check said are to be read, until their rows come (the
    // scan asks a few files ahead of its rows).
    std::map<std::string, ToRead, std::less<>> to_read_;
    // The window: the rows of the files from window_from_ up to (not
    // with) window_to_ (none: to the table's end), in byte order.
    std::vector<Known> window_;
    bool window_read_ = false;
    std::string window_from_;
    std::optional<std::string> window_to_;
    // The last file this run wrote rows of since the window was read: a
    // check at or before it reads the window again.
    std::optional<std::string> written_;
    // Files found unchanged: from seen_first_ to seen_last_, and the
    // window's row after them.
    std::optional<std::string> seen_first_;
    std::string seen_last_;
    std::size_t seen_next_ = 0;
    Bound bound_;
    int lookup_ = -1, touch_ = -1, update_ = -1, insert_ = -1, stale_ = -1, unset_ = -1,
        reset_ = -1, gone_ = -1, window_query_ = -1, seen_range_ = -1;
};

// A Writer over a Table, for a database's Store to derive from.
class TableWriter : public Writer, protected Table::Store {
  public:
    explicit TableWriter(const Settings& settings) : table_(settings, *this) {}
    bool check(std::string_view path, std::int64_t size, std::int64_t mtime) override {
        return table_.check(path, size, mtime);
    }
    bool row(const zephin::ScanRow& row) override { return table_.row(row); }
    bool finish(std::span<const std::string_view> names) override { return table_.finish(names); }
    const Counts& counts() const override { return table_.counts(); }
    const std::string& error() const override { return error_; }

  protected:
    void set_error(std::string text) override { error_ = std::move(text); }

    Table table_;
    std::string error_;
};

}  // namespace catalogue
