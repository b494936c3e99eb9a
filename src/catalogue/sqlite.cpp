// The catalogue in an SQLite file, through libsqlite3: WAL mode, one
// transaction a batch, every value bound as a parameter.
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/table.hpp"

namespace catalogue {

namespace {

struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

class SqliteWriter final : public TableWriter {
  public:
    using TableWriter::TableWriter;

    bool start(std::string& error) {
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(table_.settings().target.c_str(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        db_.reset(db);
        if (rc != SQLITE_OK) {
            error = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
            return false;
        }
        sqlite3_busy_timeout(db, 10000);
        if (!table_.start()) {
            error = error_;
            return false;
        }
        return true;
    }

  private:
    // ------------------------------------------------ Table::Store
    bool execute(const std::string& sql) override {
        char* message = nullptr;
        if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
            return true;
        error_ = message != nullptr ? message : sqlite3_errmsg(db_.get());
        sqlite3_free(message);
        return false;
    }
    int prepare(const std::string& sql) override {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v3(db_.get(), sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s,
                               nullptr) != SQLITE_OK) {
            error_ = sqlite3_errmsg(db_.get());
            return -1;
        }
        statements_.emplace_back(s);
        return static_cast<int>(statements_.size() - 1);
    }
    bool run(int statement, std::span<const zephin::SqlValue> values,
             Table::Result* result) override {
        sqlite3_stmt* s = statements_[static_cast<std::size_t>(statement)].get();
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        int i = 1;
        for (const zephin::SqlValue& v : values) {
            switch (v.type) {
                case zephin::SqlValue::Type::null:
                    sqlite3_bind_null(s, i);
                    break;
                case zephin::SqlValue::Type::integer:
                case zephin::SqlValue::Type::boolean:
                    sqlite3_bind_int64(s, i, v.integer);
                    break;
                case zephin::SqlValue::Type::real:
                    sqlite3_bind_double(s, i, v.real);
                    break;
                case zephin::SqlValue::Type::text:
                    // The text lives until the statement has run.
                    sqlite3_bind_text(s, i, v.text.data(), static_cast<int>(v.text.size()),
                                      SQLITE_STATIC);
                    break;
            }
            ++i;
        }
        int rc = sqlite3_step(s);
        if (result != nullptr) {
            result->rows = 0;
            result->width = static_cast<std::size_t>(sqlite3_column_count(s));
            result->values.clear();
            result->nulls.clear();
            for (; rc == SQLITE_ROW; rc = sqlite3_step(s)) {
                ++result->rows;
                for (int c = 0; c < sqlite3_column_count(s); ++c) {
                    const unsigned char* t = sqlite3_column_text(s, c);
                    result->values.emplace_back(t != nullptr ? reinterpret_cast<const char*>(t)
                                                             : "");
                    result->nulls.push_back(sqlite3_column_type(s, c) == SQLITE_NULL);
                }
            }
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            error_ = sqlite3_errmsg(db_.get());
            sqlite3_reset(s);
            return false;
        }
        if (result != nullptr) result->changes = sqlite3_changes64(db_.get());
        sqlite3_reset(s);
        return true;
    }
    bool columns_of(const std::string& table, std::vector<std::string>& names,
                    int& version) override {
        names.clear();
        Statement s;
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_.get(), "SELECT name FROM pragma_table_info(?1)", -1, &raw,
                               nullptr) != SQLITE_OK) {
            error_ = sqlite3_errmsg(db_.get());
            return false;
        }
        s.reset(raw);
        sqlite3_bind_text(raw, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
        int rc = 0;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)));
        if (rc != SQLITE_DONE) {
            error_ = sqlite3_errmsg(db_.get());
            return false;
        }
        sqlite3_stmt* v = nullptr;
        if (sqlite3_prepare_v2(db_.get(), "PRAGMA user_version", -1, &v, nullptr) != SQLITE_OK) {
            error_ = sqlite3_errmsg(db_.get());
            return false;
        }
        s.reset(v);
        version = sqlite3_step(v) == SQLITE_ROW ? sqlite3_column_int(v, 0) : 0;
        return true;
    }
    bool set_version(int version) override {
        return execute("PRAGMA user_version = " + std::to_string(version));
    }
    // WAL: readers see the last whole batch while one is written, and a
    // run cut short leaves the last one committed (synchronous NORMAL
    // keeps that; only a power cut may lose the last batches, never the
    // file). A fixed cache of 64 MiB keeps the index and the rows a run
    // looks up in memory.
    bool begin_store() override {
        return execute("PRAGMA journal_mode = WAL") && execute("PRAGMA synchronous = NORMAL") &&
               execute("PRAGMA cache_size = -65536");
    }
    std::string_view placeholder(int index) override {
        placeholder_ = '?';
        placeholder_ += std::to_string(index);
        return placeholder_;
    }
    std::string_view null_safe_equal() override { return " IS "; }
    std::string_view text_order() override { return ""; }  // BINARY: byte order

    std::unique_ptr<sqlite3, CloseDatabase> db_;
    std::vector<Statement> statements_;
    std::string placeholder_;
};

}  // namespace

std::unique_ptr<Writer> open_sqlite(const Settings& settings, std::string& error) {
    auto writer = std::make_unique<SqliteWriter>(settings);
    if (!writer->start(error)) return nullptr;
    return writer;
}

}  // namespace catalogue
