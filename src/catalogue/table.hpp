// The catalogue's table, whichever database holds it: its columns (those
// of zephin-export's SQL, from the library, and the catalogue's own), the
// check of a table made before, and the rules that bring it up to date.
// A database gives it a Store: statements prepared once and run with
// bound values.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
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
        bool row = false;                  // a row came back
        std::vector<std::string> columns;  // its values as texts
        std::vector<bool> nulls;
        long long changes = 0;  // rows an INSERT, UPDATE or DELETE touched
    };
    class Store {
      public:
        virtual bool execute(const std::string& sql) = 0;
        // A statement's number, or -1.
        virtual int prepare(const std::string& sql) = 0;
        virtual bool run(int statement, std::span<const zephin::SqlValue> values,
                         Result* result) = 0;
        // The table's columns (none when there is no such table) and the
        // catalogue's schema version (0 when none was set).
        virtual bool columns_of(const std::string& table, std::vector<std::string>& names,
                                int& version) = 0;
        virtual bool set_version(int version) = 0;
        virtual bool begin_store() = 0;
        virtual std::string_view placeholder(int index) = 0;
        virtual std::string_view null_safe_equal() = 0;
        virtual std::string_view text_order() = 0;  // a COLLATE clause for byte order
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
    bool create(const std::vector<std::string>& have, int version);
    bool prepare_all();
    // The file's and file_bytes' values for a path.
    void name_values(std::string_view path, Bound& bound);
    bool end_file();
    bool count_op();
    std::string where_file(int file, int file_bytes);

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
    bool new_ = false;    // the catalogue held no row of it: its rows go straight in
    // Files the check found no row of, until their rows are written (the
    // scan asks a few files ahead of its rows).
    std::set<std::string> unknown_;
    Bound bound_;
    int lookup_ = -1, touch_ = -1, update_ = -1, insert_ = -1, stale_ = -1, unset_ = -1,
        reset_ = -1, gone_ = -1;
};

}  // namespace catalogue
