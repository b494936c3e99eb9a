// The catalogue in an SQLite file, through libsqlite3: WAL mode, one
// transaction a batch, every value bound as a parameter. The statements
// whose answers are not wanted run on a thread of their own, so that the
// files are read while the rows before them are written.
#include <sqlite3.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// A statement to run on the writing thread: a prepared one with its
// values (their texts kept here), or SQL text.
struct Job {
    int statement = -1;
    std::string sql;
    std::vector<zephin::SqlValue> values;
    std::vector<std::string> texts;
};

class SqliteWriter final : public TableWriter {
  public:
    using TableWriter::TableWriter;
    SqliteWriter(const SqliteWriter&) = delete;
    SqliteWriter& operator=(const SqliteWriter&) = delete;
    // What was sent on is written (a run cut short by an error commits
    // the batches it has ended), then the thread ends.
    ~SqliteWriter() override {
        if (!writer_.joinable()) return;
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        more_.notify_one();
        writer_.join();
    }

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
        writer_ = std::thread([this] { write(); });
        return true;
    }

  private:
    // ------------------------------------------------ Table::Store
    // Statements waiting for the thread at most: a row's values are about
    // 2 KiB.
    static constexpr std::size_t most_waiting = 1024;
    static constexpr std::size_t wake_at = 64;

    // The writing thread: runs the jobs in turn, those waiting taken all
    // at once; after a failure, none.
    void write() {
        std::deque<Job> taken;
        std::unique_lock lock(mutex_);
        for (;;) {
            if (jobs_.empty() && !stopping_) {
                writer_waits_ = true;
                more_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
                writer_waits_ = false;
            }
            if (jobs_.empty()) return;
            taken.swap(jobs_);
            busy_ = true;
            if (sender_waits_) room_.notify_one();
            const bool skip = !failed_.empty();
            lock.unlock();
            std::string error;
            for (Job& job : taken) {
                if (skip || !error.empty()) break;
                for (std::size_t i = 0; i < job.values.size(); ++i)
                    if (job.values[i].type == zephin::SqlValue::Type::text)
                        job.values[i].text = job.texts[i];
                const bool ran = job.statement >= 0 ? step(job.statement, job.values, nullptr)
                                                    : execute_now(job.sql);
                if (!ran) error = error_now_.empty() ? "write failed" : error_now_;
            }
            lock.lock();
            // Kept for the next, with the room their values took.
            for (Job& job : taken)
                if (spare_.size() < most_waiting) spare_.push_back(std::move(job));
            taken.clear();
            if (!error.empty() && failed_.empty()) failed_ = std::move(error);
            busy_ = false;
            if (jobs_.empty() && sender_waits_) idle_.notify_one();
        }
    }
    // A job to fill: one the thread has run, when there is one.
    Job take() {
        const std::lock_guard lock(mutex_);
        if (spare_.empty()) return {};
        Job job = std::move(spare_.back());
        spare_.pop_back();
        return job;
    }
    // Hands a job to the thread, waiting while too many wait; false when
    // an earlier one failed.
    bool send(Job job) {
        std::unique_lock lock(mutex_);
        if (jobs_.size() >= most_waiting) {
            sender_waits_ = true;
            room_.wait(lock, [&] { return jobs_.size() < most_waiting; });
            sender_waits_ = false;
        }
        if (!failed_.empty()) {
            error_ = failed_;
            return false;
        }
        // The thread is woken for a few rows at once, or for SQL text (a
        // commit, which readers are to see).
        const bool wake = writer_waits_ && (job.statement < 0 || jobs_.size() + 1 >= wake_at);
        jobs_.push_back(std::move(job));
        lock.unlock();
        if (wake) more_.notify_one();
        return true;
    }
    // Waits until the thread has run every job; false when one failed.
    bool settle() override {
        if (!writer_.joinable()) return true;
        std::unique_lock lock(mutex_);
        if (writer_waits_ && !jobs_.empty()) more_.notify_one();
        sender_waits_ = true;
        idle_.wait(lock, [&] { return jobs_.empty() && !busy_; });
        sender_waits_ = false;
        if (failed_.empty()) return true;
        error_ = failed_;
        return false;
    }

    bool execute(const std::string& sql) override {
        if (writer_.joinable()) {
            Job job = take();
            job.statement = -1;
            job.sql = sql;
            return send(std::move(job));
        }
        if (execute_now(sql)) return true;
        error_ = error_now_;
        return false;
    }
    bool execute_now(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
            return true;
        error_now_ = message != nullptr ? message : sqlite3_errmsg(db_.get());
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
        if (writer_.joinable()) {
            if (result == nullptr) {
                Job job = take();
                job.statement = statement;
                job.values.assign(values.begin(), values.end());
                job.texts.resize(values.size());
                for (std::size_t i = 0; i < values.size(); ++i)
                    if (values[i].type == zephin::SqlValue::Type::text)
                        job.texts[i].assign(values[i].text);
                return send(std::move(job));
            }
            if (!settle()) return false;
        }
        if (step(statement, values, result)) return true;
        error_ = error_now_;
        return false;
    }
    // Runs a statement on the calling thread (the only one using the
    // connection then).
    bool step(int statement, std::span<const zephin::SqlValue> values, Table::Result* result) {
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
            error_now_ = sqlite3_errmsg(db_.get());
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
    std::string error_now_;  // the last failure of the thread that used the connection
    // The writing thread and what it shares: the jobs, whether it runs
    // one, the first failure.
    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable more_, room_, idle_;
    std::deque<Job> jobs_;
    std::vector<Job> spare_;
    bool busy_ = false;
    bool stopping_ = false;
    // Who waits, so that a wake-up is sent only to one who does.
    bool writer_waits_ = false, sender_waits_ = false;
    std::string failed_;
};

}  // namespace

std::unique_ptr<Writer> open_sqlite(const Settings& settings, std::string& error) {
    auto writer = std::make_unique<SqliteWriter>(settings);
    if (!writer->start(error)) return nullptr;
    return writer;
}

}  // namespace catalogue
