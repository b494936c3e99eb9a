// The catalogue in a PostgreSQL database, through libpq: one transaction a
// batch, every value a parameter of a prepared statement (a real as the
// double itself, in float8's binary form: NaN, infinities, -0 and the
// smallest reals included; the rest as text). The schema's version is kept
// in the table zephin_catalogue.
#include <libpq-fe.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/table.hpp"

namespace catalogue {

namespace {

struct Finish {
    void operator()(PGconn* c) const { PQfinish(c); }
};
struct Clear {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Reply = std::unique_ptr<PGresult, Clear>;

// Notices ("table does not exist, skipping") are not the user's business.
void quiet(void*, const char*) {}

class PostgresWriter final : public TableWriter {
  public:
    using TableWriter::TableWriter;

    bool start(std::string& error) {
        db_.reset(PQconnectdb(table_.settings().target.c_str()));
        if (db_ == nullptr || PQstatus(db_.get()) != CONNECTION_OK) {
            error = db_ != nullptr ? trimmed(PQerrorMessage(db_.get())) : "out of memory";
            return false;
        }
        PQsetNoticeProcessor(db_.get(), quiet, nullptr);
        if (!table_.start()) {
            error = error_;
            return false;
        }
#if defined(LIBPQ_HAS_PIPELINING)
        // From here on statements are sent without waiting for each
        // answer; a statement whose answer is wanted, and each commit,
        // wait for all before them.
        pipelined_ = PQenterPipelineMode(db_.get()) == 1;
#endif
        return true;
    }

  private:
    static std::string trimmed(const char* message) {
        std::string m = message != nullptr ? message : "";
        while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
        return m;
    }
    bool ok(const Reply& r) {
        const ExecStatusType s = r != nullptr ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) return true;
        error_ = trimmed(r != nullptr && *PQresultErrorMessage(r.get()) != '\0'
                             ? PQresultErrorMessage(r.get())
                             : PQerrorMessage(db_.get()));
        return false;
    }

#if defined(LIBPQ_HAS_PIPELINING)
    // Statements sent in the pipeline whose answers are not yet read: at
    // most so many, so that neither side waits on a full socket.
    static constexpr int most_sent = 256;

    // Reads the answers of every statement sent, up to a sync point; the
    // last statement's answer is kept in `last`. False, with the first
    // failure's reason, when any failed.
    bool drain(Reply* last) {
        if (PQpipelineSync(db_.get()) != 1) {
            error_ = trimmed(PQerrorMessage(db_.get()));
            return false;
        }
        bool good = true;
        int ended = 0;  // NULLs in a row: one ends each statement's answer
        for (;;) {
            Reply r(PQgetResult(db_.get()));
            if (r == nullptr) {
                if (++ended > 1 || PQstatus(db_.get()) == CONNECTION_BAD) {
                    if (good) error_ = trimmed(PQerrorMessage(db_.get()));
                    sent_ = 0;
                    return false;
                }
                continue;
            }
            ended = 0;
            const ExecStatusType status = PQresultStatus(r.get());
            if (status == PGRES_PIPELINE_SYNC) break;
            if (status == PGRES_PIPELINE_ABORTED) continue;  // after a failure
            if (good && !ok(r)) good = false;
            if (last != nullptr) *last = std::move(r);
        }
        sent_ = 0;
        return good;
    }
    bool sent(int ok) {
        if (ok != 1) {
            error_ = trimmed(PQerrorMessage(db_.get()));
            return false;
        }
        return ++sent_ < most_sent || drain(nullptr);
    }
#endif

    // ------------------------------------------------ Table::Store
    bool execute(const std::string& sql) override {
#if defined(LIBPQ_HAS_PIPELINING)
        if (pipelined_) {
            // Sent at once (a commit is for readers to see), its answer
            // read with the next. After a failure the server passes over
            // every statement up to the sync point the failure is read
            // at, so no batch after it is committed.
            if (!sent(PQsendQueryParams(db_.get(), sql.c_str(), 0, nullptr, nullptr, nullptr,
                                        nullptr, 0)))
                return false;
            if (PQflush(db_.get()) == 0) return true;
            error_ = trimmed(PQerrorMessage(db_.get()));
            return false;
        }
#endif
        return ok(Reply(PQexec(db_.get(), sql.c_str())));
    }
    int prepare(const std::string& sql) override {
        const std::string name = "zephin_" + std::to_string(statements_);
        if (!ok(Reply(PQprepare(db_.get(), name.c_str(), sql.c_str(), 0, nullptr)))) return -1;
        return statements_++;
    }
    bool run(int statement, std::span<const zephin::SqlValue> values,
             Table::Result* result) override {
        texts_.resize(values.size());
        pointers_.resize(values.size());
        lengths_.assign(values.size(), 0);
        formats_.assign(values.size(), 0);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const zephin::SqlValue& v = values[i];
            std::string& t = texts_[i];
            pointers_[i] = nullptr;
            switch (v.type) {
                case zephin::SqlValue::Type::null:
                    continue;
                case zephin::SqlValue::Type::integer:
                    t = std::to_string(v.integer);
                    break;
                case zephin::SqlValue::Type::boolean:
                    t.assign(1, v.integer != 0 ? 't' : 'f');
                    break;
                case zephin::SqlValue::Type::real: {
                    // float8's binary form: the IEEE bits, most significant
                    // byte first. A real goes only into a DOUBLE PRECISION
                    // column, whose type the server gives the parameter.
                    const auto bits = std::bit_cast<std::uint64_t>(v.real);
                    t.resize(8);
                    for (int b = 0; b < 8; ++b)
                        t[static_cast<std::size_t>(b)] =
                            static_cast<char>((bits >> (56 - 8 * b)) & 0xFF);
                    lengths_[i] = 8;
                    formats_[i] = 1;
                    break;
                }
                case zephin::SqlValue::Type::text:
                    t.assign(v.text);
                    break;
            }
            pointers_[i] = t.c_str();
        }
        const std::string name = "zephin_" + std::to_string(statement);
        Reply r;
#if defined(LIBPQ_HAS_PIPELINING)
        if (pipelined_) {
            if (!sent(PQsendQueryPrepared(db_.get(), name.c_str(), static_cast<int>(values.size()),
                                          pointers_.data(), lengths_.data(), formats_.data(), 0)))
                return false;
            if (result == nullptr) return true;
            if (!drain(&r)) return false;
        } else
#endif
        {
            r.reset(PQexecPrepared(db_.get(), name.c_str(), static_cast<int>(values.size()),
                                   pointers_.data(), lengths_.data(), formats_.data(), 0));
            if (!ok(r)) return false;
        }
        if (result != nullptr) {
            result->rows = static_cast<std::size_t>(PQntuples(r.get()));
            result->width = static_cast<std::size_t>(PQnfields(r.get()));
            result->values.clear();
            result->nulls.clear();
            for (int row = 0; row < PQntuples(r.get()); ++row)
                for (int c = 0; c < PQnfields(r.get()); ++c) {
                    result->values.emplace_back(PQgetvalue(r.get(), row, c));
                    result->nulls.push_back(PQgetisnull(r.get(), row, c) != 0);
                }
            result->changes = std::atoll(PQcmdTuples(r.get()));
        }
        return true;
    }
    bool columns_of(const std::string& table, std::vector<std::string>& names,
                    int& version) override {
        names.clear();
        version = 0;
        const char* params[1] = {table.c_str()};
        const Reply cols(PQexecParams(db_.get(),
                                      "SELECT column_name FROM information_schema.columns "
                                      "WHERE table_schema = current_schema() AND table_name = $1 "
                                      "ORDER BY ordinal_position",
                                      1, nullptr, params, nullptr, nullptr, 0));
        if (!ok(cols)) return false;
        for (int i = 0; i < PQntuples(cols.get()); ++i)
            names.emplace_back(PQgetvalue(cols.get(), i, 0));
        if (!execute("CREATE TABLE IF NOT EXISTS zephin_catalogue (\"table\" TEXT PRIMARY KEY, "
                     "version INTEGER NOT NULL)"))
            return false;
        const Reply v(PQexecParams(db_.get(),
                                   "SELECT version FROM zephin_catalogue WHERE \"table\" = $1", 1,
                                   nullptr, params, nullptr, nullptr, 0));
        if (!ok(v)) return false;
        if (PQntuples(v.get()) > 0) version = std::atoi(PQgetvalue(v.get(), 0, 0));
        table_name_ = table;
        return true;
    }
    bool set_version(int version) override {
        const std::string text = std::to_string(version);
        const char* params[2] = {table_name_.c_str(), text.c_str()};
        return ok(
            Reply(PQexecParams(db_.get(),
                               "INSERT INTO zephin_catalogue (\"table\", version) VALUES ($1, "
                               "$2::integer) ON CONFLICT (\"table\") DO UPDATE SET version = "
                               "excluded.version",
                               2, nullptr, params, nullptr, nullptr, 0)));
    }
    bool begin_store() override {
        return true;
    }
    bool settle() override {
#if defined(LIBPQ_HAS_PIPELINING)
        if (pipelined_ && sent_ > 0) return drain(nullptr);
#endif
        return true;
    }
    std::string_view placeholder(int index) override {
        placeholder_ = '$';
        placeholder_ += std::to_string(index);
        return placeholder_;
    }
    std::string_view null_safe_equal() override {
        return " IS NOT DISTINCT FROM ";
    }
    std::string_view text_order() override {
        return " COLLATE \"C\"";
    }

    std::unique_ptr<PGconn, Finish> db_;
    bool pipelined_ = false;
    int sent_ = 0;
    int statements_ = 0;
    std::vector<std::string> texts_;
    std::vector<const char*> pointers_;
    std::vector<int> lengths_, formats_;
    std::string placeholder_;
    std::string table_name_;
};

}  // namespace

std::unique_ptr<Writer> open_postgres(const Settings& settings, std::string& error) {
    auto writer = std::make_unique<PostgresWriter>(settings);
    if (!writer->start(error)) return nullptr;
    return writer;
}

}  // namespace catalogue
