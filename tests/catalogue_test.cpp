// zephin-export --catalogue against a real SQLite file and a PostgreSQL
// server started here: a tree catalogued, then changed (files added,
// rewritten at the same size with a new time, rewritten at a new size,
// removed, an archive's entry changed and one taken out), brought up to
// date, and compared row by row (reals bit for bit) with a fresh catalogue
// of the new tree; the files opened by the second run watched with
// inotify; runs killed with SIGKILL after so many rows, then run again; a
// reader that looks on while the rows go in; a table of a newer version
// refused. The archives are written with libarchive.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if defined(ZEPHIN_CATALOGUE_PG_BIN)
#include <libpq-fe.h>
#endif

#include "export_run.hpp"
#include "fixture.hpp"
#include "probe/fractal_info.hpp"
#include "runner.hpp"

namespace {

using export_run::ExportRun;
using export_run::run_export;
using fixture::Bytes;
using fixture::Record;
using fixture::TempDir;
namespace f = zephin::probe::field;

Bytes gif(int maxiter, double xmin = -2.0) {
    return fixture::fractint_gif(
        Record(8).set(f::maxiter, static_cast<std::int16_t>(maxiter)).set(f::xmin, xmin));
}

la_ssize_t append(archive*, void* out, const void* data, std::size_t size) {
    auto& bytes = *static_cast<Bytes*>(out);
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    return static_cast<la_ssize_t>(size);
}

Bytes zip(const std::vector<std::pair<std::string, Bytes>>& entries) {
    Bytes out;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    EXPECT_EQ(archive_write_open(a, &out, nullptr, append, nullptr), ARCHIVE_OK);
    for (const auto& [name, bytes] : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
        EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK);
        archive_write_data(a, bytes.data(), bytes.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// Moves a file's modification time `seconds` on.
void age(const std::string& path, int seconds) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += seconds;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A row as the test compares it: each column's value as a tagged text,
// a real by its bits; by column name.
using Row = std::map<std::string, std::string>;
using Rows = std::vector<Row>;

// The columns that say when a row was seen differ between two runs.
Rows comparable(Rows rows, bool live_only = true) {
    Rows kept;
    for (Row& r : rows) {
        if (live_only && r.at("gone") != "i0" && r.at("gone") != "bf") continue;
        r.erase("seen_run");
        r.erase("last_seen");
        r.erase("gone");
        kept.push_back(std::move(r));
    }
    std::sort(kept.begin(), kept.end(), [](const Row& a, const Row& b) {
        return std::tie(a.at("file"), a.at("entry")) < std::tie(b.at("file"), b.at("entry"));
    });
    return kept;
}

// One database that holds catalogues, as the tests look into it.
class Database {
  public:
    virtual ~Database() = default;
    virtual std::string target() const = 0;
    virtual Rows rows(const std::string& table) = 0;
    // Rows of `table` (those `where` chooses), -1 while there is no table.
    virtual long long count(const std::string& table, const std::string& where = "") = 0;
    virtual void execute(const std::string& sql) = 0;
    // A real of `table`'s column for one file: its bits, or nothing for NULL.
    virtual std::optional<std::uint64_t> real(const std::string& table, const std::string& column,
                                              const std::string& file) = 0;
};

// ------------------------------------------------------------ SQLite

class SqliteDatabase final : public Database {
  public:
    explicit SqliteDatabase(const std::string& path) : path_(path) {}
    std::string target() const override { return path_; }

    Rows rows(const std::string& table) override {
        Rows out;
        query("SELECT * FROM \"" + table + "\"", [&](sqlite3_stmt* s) {
            Row r;
            for (int c = 0; c < sqlite3_column_count(s); ++c)
                r[sqlite3_column_name(s, c)] = cell(s, c);
            out.push_back(std::move(r));
        });
        return out;
    }
    long long count(const std::string& table, const std::string& where = "") override {
        sqlite3* db = nullptr;
        long long n = -1;
        if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 10000);
            sqlite3_stmt* s = nullptr;
            const std::string sql =
                "SELECT count(*) FROM \"" + table + "\"" + (where.empty() ? "" : " WHERE " + where);
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
                sqlite3_step(s) == SQLITE_ROW)
                n = sqlite3_column_int64(s, 0);
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return n;
    }
    void execute(const std::string& sql) override {
        query(sql, [](sqlite3_stmt*) {});
    }
    std::optional<std::uint64_t> real(const std::string& table, const std::string& column,
                                      const std::string& file) override {
        std::optional<std::uint64_t> bits;
        std::string type;
        query("SELECT \"" + column + "\", typeof(\"" + column + "\") FROM \"" + table +
                  "\" WHERE file = '" + file + "'",
              [&](sqlite3_stmt* s) {
                  type = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
                  if (sqlite3_column_type(s, 0) == SQLITE_FLOAT)
                      bits = std::bit_cast<std::uint64_t>(sqlite3_column_double(s, 0));
              });
        EXPECT_TRUE(type == "real" || type == "null") << column << " of " << file << ": " << type;
        return bits;
    }

  private:
    static std::string cell(sqlite3_stmt* s, int c) {
        switch (sqlite3_column_type(s, c)) {
            case SQLITE_INTEGER:
                return "i" + std::to_string(sqlite3_column_int64(s, c));
            case SQLITE_FLOAT: {
                char hex[32];
                std::snprintf(hex, sizeof hex, "r%016llx",
                              static_cast<unsigned long long>(
                                  std::bit_cast<std::uint64_t>(sqlite3_column_double(s, c))));
                return hex;
            }
            case SQLITE_TEXT:
                return "t" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                                         static_cast<std::size_t>(sqlite3_column_bytes(s, c)));
            case SQLITE_NULL:
                return "null";
            default:
                return "blob";
        }
    }
    template <typename Each>
    void query(const std::string& sql, Each each) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        int rc = 0;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) each(s);
        EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_finalize(s);
        sqlite3_close(db);
    }
    std::string path_;
};

// ------------------------------------------------------------ PostgreSQL

#if defined(ZEPHIN_CATALOGUE_PG_BIN)

fixture::RunResult run_tool(const std::string& program, const std::vector<std::string>& args,
                            int user) {
    fixture::RunOptions o;
    o.program = program;
    o.user = user;
    o.timeout = std::chrono::milliseconds(60000);
    fixture::RunResult r = fixture::run_program(args, o);
    EXPECT_EQ(r.status, 0) << program << ": " << r.err;
    return r;
}

// A server of its own on a Unix socket in a scratch folder, as nobody when
// the test is root (PostgreSQL refuses root); stopped when it goes.
class PostgresServer {
  public:
    PostgresServer() : dir_(scratch_.path() + "/pg") {
        ::mkdir(dir_.c_str(), 0700);
        if (::geteuid() == 0) {
            user_ = 65534;
            ::chmod(scratch_.path().c_str(), 0755);
            ::chown(dir_.c_str(), 65534, 65534);
        }
        run_tool(bin("initdb"),
                 {"-D", dir_ + "/data", "-U", "zephin", "-A", "trust", "-E", "UTF8", "--locale=C",
                  "--no-sync"},
                 user_);
        run_tool(bin("pg_ctl"),
                 {"-D", dir_ + "/data", "-l", dir_ + "/log", "-w", "-o",
                  "-k " + dir_ + " -c listen_addresses= -c fsync=off", "start"},
                 user_);
    }
    ~PostgresServer() {
        run_tool(bin("pg_ctl"), {"-D", dir_ + "/data", "-w", "-m", "immediate", "stop"}, user_);
    }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;
    std::string connection(const std::string& database) const {
        return "host=" + dir_ + " user=zephin dbname=" + database;
    }

  private:
    static std::string bin(const std::string& name) { return ZEPHIN_CATALOGUE_PG_BIN "/" + name; }
    TempDir scratch_;
    std::string dir_;
    int user_ = -1;
};

class PostgresDatabase final : public Database {
  public:
    PostgresDatabase(const PostgresServer& server, const std::string& name)
        : target_(server.connection(name)) {
        Connection admin(server.connection("postgres"));
        PQclear(admin.run("DROP DATABASE IF EXISTS " + name));
        PQclear(admin.run("CREATE DATABASE " + name));
    }
    std::string target() const override { return target_; }

    Rows rows(const std::string& table) override {
        Connection c(target_);
        // Every column as a tagged text, a real by its bits.
        std::string select;
        PGresult* cols = c.run(
            "SELECT column_name, data_type FROM information_schema.columns WHERE table_name = '" +
            table + "' ORDER BY ordinal_position");
        std::vector<std::string> names;
        for (int i = 0; i < PQntuples(cols); ++i) {
            const std::string name = PQgetvalue(cols, i, 0), type = PQgetvalue(cols, i, 1);
            names.push_back(name);
            const std::string q = "\"" + name + "\"";
            const std::string cell =
                type == "double precision" ? "'r' || encode(float8send(" + q + "), 'hex')"
                : type == "boolean"        ? "'b' || (CASE WHEN " + q + " THEN 't' ELSE 'f' END)"
                : type == "text"           ? "'t' || " + q
                                           : "'i' || " + q + "::text";
            select += (select.empty() ? "" : ", ") + ("coalesce(" + cell + ", 'null')");
        }
        PQclear(cols);
        Rows out;
        PGresult* r = c.run("SELECT " + select + " FROM \"" + table + "\"");
        for (int i = 0; i < PQntuples(r); ++i) {
            Row row;
            for (std::size_t k = 0; k < names.size(); ++k)
                row[names[k]] = PQgetvalue(r, i, static_cast<int>(k));
            out.push_back(std::move(row));
        }
        PQclear(r);
        return out;
    }
    long long count(const std::string& table, const std::string& where = "") override {
        Connection c(target_);
        PGresult* there = c.run("SELECT to_regclass('\"" + table + "\"') IS NOT NULL");
        const bool exists = PQntuples(there) == 1 && std::string(PQgetvalue(there, 0, 0)) == "t";
        PQclear(there);
        if (!exists) return -1;
        PGresult* r = c.run("SELECT count(*) FROM \"" + table + "\"" +
                            (where.empty() ? "" : " WHERE " + where));
        const long long n = PQntuples(r) == 1 ? std::atoll(PQgetvalue(r, 0, 0)) : -1;
        PQclear(r);
        return n;
    }
    void execute(const std::string& sql) override { PQclear(Connection(target_).run(sql)); }
    std::optional<std::uint64_t> real(const std::string& table, const std::string& column,
                                      const std::string& file) override {
        Connection c(target_);
        PGresult* r = c.run("SELECT encode(float8send(\"" + column + "\"), 'hex') FROM \"" + table +
                            "\" WHERE file = '" + file + "'");
        std::optional<std::uint64_t> bits;
        if (PQntuples(r) == 1 && PQgetisnull(r, 0, 0) == 0)
            bits = std::stoull(PQgetvalue(r, 0, 0), nullptr, 16);
        PQclear(r);
        return bits;
    }

  private:
    class Connection {
      public:
        explicit Connection(const std::string& target) : c_(PQconnectdb(target.c_str())) {
            EXPECT_EQ(PQstatus(c_), CONNECTION_OK) << PQerrorMessage(c_);
            PQsetNoticeProcessor(
                c_, [](void*, const char*) {}, nullptr);
        }
        ~Connection() { PQfinish(c_); }
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;
        PGresult* run(const std::string& sql) {
            PGresult* r = PQexec(c_, sql.c_str());
            const ExecStatusType s = PQresultStatus(r);
            EXPECT_TRUE(s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK)
                << sql << ": " << PQerrorMessage(c_);
            return r;
        }

      private:
        PGconn* c_;
    };
    std::string target_;
};

#endif

// ------------------------------------------------------------ the tests

class Catalogue : public ::testing::TestWithParam<const char*> {
  public:
#if defined(ZEPHIN_CATALOGUE_PG_BIN)
    static void SetUpTestSuite() {
        if (server_ == nullptr) server_ = new PostgresServer;
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
#endif

  protected:
    // A database of its own for `name`.
    std::unique_ptr<Database> database(const std::string& name) {
        if (std::string(GetParam()) == "sqlite")
            return std::make_unique<SqliteDatabase>(dbs_.path() + "/" + name + ".db");
#if defined(ZEPHIN_CATALOGUE_PG_BIN)
        return std::make_unique<PostgresDatabase>(*server_, name);
#else
        return nullptr;
#endif
    }
    TempDir dbs_;
#if defined(ZEPHIN_CATALOGUE_PG_BIN)
    static PostgresServer* server_;
#endif
};

#if defined(ZEPHIN_CATALOGUE_PG_BIN)
PostgresServer* Catalogue::server_ = nullptr;
#endif

// The --summary line of a run's rows.
std::string counts_line(const ExportRun& r) {
    const std::size_t at = r.err.find("zephin-export: catalogue: ");
    if (at == std::string::npos) return "<no catalogue line in: " + r.err + ">";
    return r.err.substr(at, r.err.find('\n', at) - at);
}

// The names of the files opened below the folders watched, while `body`
// runs (folders themselves left out).
template <typename Body>
std::set<std::string> opened_during(const std::vector<std::string>& folders, Body body) {
    const int fd = inotify_init1(IN_NONBLOCK);
    EXPECT_GE(fd, 0);
    std::map<int, std::string> folder_of;
    for (const std::string& folder : folders)
        folder_of[inotify_add_watch(fd, folder.c_str(), IN_OPEN)] = folder;
    body();
    std::set<std::string> opened;
    alignas(inotify_event) char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            if ((e->mask & IN_ISDIR) == 0 && e->len > 0)
                opened.insert(folder_of[e->wd] + "/" + e->name);
            p += sizeof(inotify_event) + e->len;
        }
    }
    ::close(fd);
    return opened;
}

TEST_P(Catalogue, ASecondRunReadsWhatChangedAndLeavesTheRowsOfAFreshOne) {
    const std::unique_ptr<Database> db = database("updated");
    TempDir tree;
    const std::string t = tree.path();
    std::filesystem::create_directory(t + "/sub");
    for (int i = 0; i < 6; ++i)
        tree.write("g" + std::to_string(i) + ".gif", gif(10 + i, -0.25 * i));
    tree.write("sub/s0.gif", gif(50));
    tree.write("sub/s1.gif", gif(51));
    tree.write("tiny.gif", gif(52, 5e-324));
    tree.write("junk.gif", Bytes{'n', 'o'});
    tree.write("arc.zip", zip({{"a.gif", gif(60)}, {"b.gif", gif(61)}, {"c.gif", gif(62)}}));
    const std::string catalogue = "--catalogue=" + db->target();
    const ExportRun first = run_export({catalogue, "--summary", t});
    EXPECT_EQ(first.status, 1) << first.err;  // junk.gif
    EXPECT_EQ(counts_line(first),
              "zephin-export: catalogue: 13 rows added, 0 changed, 0 unchanged, 0 gone");
    EXPECT_EQ(db->count("images"), 13);

    // Added; rewritten at the same size with a new time; rewritten at a
    // new size; removed; an archive with one entry changed and one gone.
    tree.write("new.gif", gif(70));
    tree.write("sub/new2.gif", gif(71));
    tree.write("g1.gif", gif(99, -0.25));
    age(t + "/g1.gif", 5);
    tree.write("g2.gif", fixture::concat({gif(12, -0.5), Bytes{0, 0, 0}}));
    std::filesystem::remove(t + "/g3.gif");
    std::filesystem::remove(t + "/sub/s1.gif");
    tree.write("arc.zip", zip({{"a.gif", gif(60)}, {"b.gif", gif(63)}}));
    age(t + "/arc.zip", 5);
    // Unchanged and made unreadable: never opened, so no read error (as
    // root the mode does not stop a read, and inotify shows it unopened).
    ::chmod((t + "/g4.gif").c_str(), 0);

    ExportRun second;
    const std::set<std::string> opened = opened_during({t, t + "/sub"}, [&] {
        second = run_export({catalogue, "--summary", t});
    });
    EXPECT_EQ(second.status, 0) << second.err;
    // Added: new, new2. Changed: g1, g2, the archive's a and b. Unchanged:
    // g0, g4, g5, s0, tiny, junk. Gone: g3, s1, the archive's c.
    EXPECT_EQ(counts_line(second),
              "zephin-export: catalogue: 2 rows added, 4 changed, 6 unchanged, 3 gone");
    EXPECT_EQ(opened, (std::set<std::string>{t + "/new.gif", t + "/sub/new2.gif", t + "/g1.gif",
                                             t + "/g2.gif", t + "/arc.zip"}));
    ::chmod((t + "/g4.gif").c_str(), 0644);

    // A fresh catalogue of the new tree, in a table beside it.
    const ExportRun fresh = run_export({catalogue, "--table=fresh", t});
    EXPECT_EQ(fresh.status, 1) << fresh.err;
    const Rows updated = comparable(db->rows("images"));
    const Rows want = comparable(db->rows("fresh"));
    ASSERT_EQ(updated.size(), 12u);
    EXPECT_EQ(updated, want);
    // The rows gone are there still, marked.
    std::set<std::string> gone;
    for (const Row& r : db->rows("images"))
        if (r.at("gone") == "i1" || r.at("gone") == "bt")
            gone.insert(r.at("file") + " " + r.at("entry"));
    EXPECT_EQ(gone, (std::set<std::string>{"t" + t + "/g3.gif null", "t" + t + "/sub/s1.gif null",
                                           "t" + t + "/arc.zip tc.gif"}));

    // Nothing changed: nothing read. --prune takes the rows gone out.
    const std::set<std::string> none = opened_during({t, t + "/sub"}, [&] {
        const ExportRun third = run_export({catalogue, "--summary", "--prune", t});
        EXPECT_EQ(counts_line(third),
                  "zephin-export: catalogue: 0 rows added, 0 changed, 12 unchanged, 3 gone");
    });
    EXPECT_TRUE(none.empty());
    std::filesystem::remove(t + "/g0.gif");
    const ExportRun pruned = run_export({catalogue, "--summary", "--prune", t});
    EXPECT_EQ(counts_line(pruned),
              "zephin-export: catalogue: 0 rows added, 0 changed, 11 unchanged, 1 gone");
    EXPECT_EQ(db->count("images"), 11);
}

// More rows than the catalogue reads at once (4,096): an archive whose
// rows alone are more, and files whose rows begin one read and end
// another, changed on both sides of where a read ends.
TEST_P(Catalogue, RowsPastOneReadOfTheTableAreCheckedAsTheFirst) {
    const std::unique_ptr<Database> db = database("windows");
    TempDir tree;
    const std::string t = tree.path();
    const auto name = [](int i) {
        std::string n = std::to_string(i);
        return "f" + std::string(4 - n.size(), '0') + n + ".gif";
    };
    for (int i = 0; i < 4200; ++i) tree.write(name(i), gif(1 + i % 50));
    std::vector<std::pair<std::string, Bytes>> entries;
    for (int i = 0; i < 4200; ++i) entries.emplace_back(name(i), gif(1 + i % 7));
    tree.write("big.zip", zip(entries));
    // Its rows come after f4090.gif's: the first read of the files ends
    // inside them.
    std::vector<std::pair<std::string, Bytes>> few(entries.begin(), entries.begin() + 10);
    tree.write("f4090.zip", zip(few));
    const std::string catalogue = "--catalogue=" + db->target();
    // A file named again after its folder is seen, not written twice.
    const ExportRun first = run_export({catalogue, "--summary", t, t + "/" + name(10)});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(counts_line(first),
              "zephin-export: catalogue: 8410 rows added, 0 changed, 1 unchanged, 0 gone");
    EXPECT_EQ(db->count("images"), 8410);

    // f1000 lies in the first read of the files, f4150 in the second
    // (f4095 begins it), f3000 goes, f2500a is new; an archive entry
    // changes and its last goes.
    age(t + "/" + name(1000), 5);
    tree.write(name(4150), fixture::concat({gif(9), Bytes{0}}));
    std::filesystem::remove(t + "/" + name(3000));
    tree.write("f2500a.gif", gif(77));
    entries.pop_back();
    entries[7].second = gif(88);
    tree.write("big.zip", zip(entries));
    age(t + "/big.zip", 5);
    few[3].second = gif(89);
    tree.write("f4090.zip", zip(few));
    age(t + "/f4090.zip", 5);
    ExportRun second;
    const std::set<std::string> opened = opened_during({t}, [&] {
        second = run_export({catalogue, "--summary", t});
    });
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(counts_line(second),
              "zephin-export: catalogue: 1 rows added, 4211 changed, 4197 unchanged, 2 gone");
    EXPECT_EQ(opened, (std::set<std::string>{t + "/" + name(1000), t + "/" + name(4150),
                                             t + "/f2500a.gif", t + "/big.zip", t + "/f4090.zip"}));
    const ExportRun fresh = run_export({catalogue, "--table=fresh", t});
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    const Rows updated = comparable(db->rows("images"));
    ASSERT_EQ(updated.size(), 8409u);
    EXPECT_EQ(updated, comparable(db->rows("fresh")));

    // Nothing changed: nothing read, every row seen.
    const std::set<std::string> none = opened_during({t}, [&] {
        const ExportRun third = run_export({catalogue, "--summary", t});
        EXPECT_EQ(counts_line(third),
                  "zephin-export: catalogue: 0 rows added, 0 changed, 8409 unchanged, 0 gone");
    });
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(db->count("images", std::string("NOT gone AND ") +
                                      "seen_run = (SELECT max(seen_run) FROM images)"),
              8409);
}

TEST_P(Catalogue, RealsGoInBitForBit) {
    const std::unique_ptr<Database> db = database("reals");
    TempDir tree;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<std::string, double>> reals{
        {"tiny.gif", 5e-324},  {"subnormal.gif", 2.2250738585072009e-308},
        {"tenth.gif", 0.1},    {"huge.gif", -1.7976931348623157e308},
        {"negzero.gif", -0.0}, {"nan.gif", nan},
        {"inf.gif", -inf},     {"third.gif", 1.0 / 3}};
    for (const auto& [name, v] : reals) tree.write(name, gif(1, v));
    ASSERT_EQ(run_export({"--catalogue=" + db->target(), tree.path()}).status, 0);
    const bool sqlite = std::string(GetParam()) == "sqlite";
    for (const auto& [name, v] : reals) {
        SCOPED_TRACE(name);
        const std::optional<std::uint64_t> got =
            db->real("images", "x_min", tree.path() + "/" + name);
        if (sqlite && std::isnan(v)) {
            EXPECT_FALSE(got.has_value());  // SQLite keeps a NaN as NULL
        } else if (sqlite && v == 0 && std::signbit(v)) {
            EXPECT_EQ(got, std::bit_cast<std::uint64_t>(0.0));  // ... and -0.0 as 0.0
        } else {
            EXPECT_EQ(got, std::bit_cast<std::uint64_t>(v));
        }
    }
}

// The rows the last run has written (or seen unchanged) so far.
constexpr const char* this_run = "seen_run = (SELECT max(seen_run) FROM images)";

// Runs zephin-export over `names` given on standard input, with `batch`
// rows a transaction, and with `kill_after` above 0 kills it once it has
// taken the first `kill_after` names, has committed `committed` rows of
// its own and waits for more names (the rest of a batch not committed);
// with 0 gives every name and lets it end. Meanwhile a reader counts the
// rows: when `whole` is not -1 (a first run, of `whole` rows at its end),
// always a number of whole batches.
int run_fed(Database& db, const std::vector<std::string>& names, std::size_t kill_after,
            long long committed, long long whole) {
    constexpr long batch = 4;
    fixture::RunOptions o;
    o.program = ZEPHIN_EXPORT_BINARY;
    o.input_from_watch = true;
    o.timeout = std::chrono::milliseconds(60000);
    bool given = false;
    int waiting = 0;  // watches in a row that found it waiting for names
    o.watch = [&](fixture::Session& s) {
        if (!given) {
            given = true;
            const std::size_t n = kill_after == 0 ? names.size() : kill_after;
            std::string input;
            // The names as a pipe gives them, with no more behind them:
            // each is taken as it comes.
            for (std::size_t i = 0; i < n; ++i) input += names[i] + "\n";
            s.give(input);
            if (kill_after == 0) s.end_input();
        }
        const long long seen = db.count("images");
        if (seen >= 0 && whole >= 0 && seen != whole) {
            EXPECT_EQ(seen % batch, 0) << "a reader saw part of a batch: " << seen << " rows";
        }
        if (kill_after == 0 || waiting < 0) return;
        const bool caught_up = committed == 0 || db.count("images", this_run) == committed;
        waiting = caught_up && s.input_taken() && s.state() == 'S' ? waiting + 1 : 0;
        if (waiting == 5) {
            s.send(SIGKILL);
            waiting = -1;
        }
    };
    const fixture::RunResult r = fixture::run_program(
        {"--catalogue=" + db.target(), "--batch=" + std::to_string(batch), "--jobs=1", "-"}, o);
    EXPECT_FALSE(r.timed_out);
    return r.status;
}

TEST_P(Catalogue, ARunKilledAfterSoManyRowsIsCompletedByTheNext) {
    TempDir tree;
    std::vector<std::string> names;
    for (int i = 0; i < 14; ++i) {
        const std::string name = "f" + std::to_string(i / 10) + std::to_string(i % 10) + ".gif";
        tree.write(name, gif(100 + i, 0.125 * i));
        names.push_back(tree.path() + "/" + name);
        if (i == 5) {
            // An archive whose entries run over the end of a batch.
            std::vector<std::pair<std::string, Bytes>> entries;
            for (int e = 0; e < 7; ++e)
                entries.emplace_back("e" + std::to_string(e) + ".gif", gif(200 + e));
            tree.write("arc.zip", zip(entries));
            names.push_back(tree.path() + "/arc.zip");
        }
    }
    const std::unique_ptr<Database> fresh = database("killfresh");
    ASSERT_EQ(run_fed(*fresh, names, 0, 0, 21), 0);
    const Rows want = comparable(fresh->rows("images"));
    ASSERT_EQ(want.size(), 21u);

    for (const std::size_t kill_after :
         {std::size_t{2}, std::size_t{6}, std::size_t{7}, std::size_t{12}}) {
        SCOPED_TRACE(kill_after);
        const std::unique_ptr<Database> db = database("killed" + std::to_string(kill_after));
        // The rows of the names given, in whole batches of 4.
        const long long rows = static_cast<long long>(kill_after) + (kill_after > 6 ? 6 : 0);
        EXPECT_EQ(run_fed(*db, names, kill_after, rows / 4 * 4, 21), 128 + SIGKILL);
        EXPECT_EQ(db->count("images"), rows / 4 * 4);
        EXPECT_EQ(run_fed(*db, names, 0, 0, -1), 0);
        EXPECT_EQ(comparable(db->rows("images")), want);
    }

    // A run that brings a catalogue up to date, killed in its turn.
    const std::unique_ptr<Database> db = database("killedupdate");
    ASSERT_EQ(run_fed(*db, names, 0, 0, 21), 0);
    tree.write("f02.gif", gif(7, 7.5));
    tree.write("f09.gif", gif(9, 9.5));
    std::vector<std::pair<std::string, Bytes>> entries;
    for (int e = 0; e < 7; ++e)
        entries.emplace_back("e" + std::to_string(e) + ".gif", gif(300 + e));
    tree.write("arc.zip", zip(entries));
    for (const char* name : {"f02.gif", "f09.gif", "arc.zip"}) age(tree.path() + "/" + name, 5);
    // Killed inside the archive: 6 files and 7 entries seen, 12 of them
    // committed.
    EXPECT_EQ(run_fed(*db, names, 7, 12, -1), 128 + SIGKILL);
    EXPECT_EQ(db->count("images", this_run), 12);
    EXPECT_EQ(run_fed(*db, names, 0, 0, -1), 0);
    const std::unique_ptr<Database> again = database("killedfresh2");
    ASSERT_EQ(run_fed(*again, names, 0, 0, 21), 0);
    EXPECT_EQ(comparable(db->rows("images")), comparable(again->rows("images")));
}

// A write that fails (here the file-size limit, a full disk's twin)
// ends the run with the database's reason; the catalogue holds whole
// batches, and the next run completes it.
TEST_P(Catalogue, AWriteThatFailsEndsTheRunAndLeavesWholeBatches) {
    if (std::string(GetParam()) != "sqlite") GTEST_SKIP() << "the limit is the client's";
    const std::unique_ptr<Database> db = database("full");
    TempDir tree;
    for (int i = 0; i < 300; ++i) tree.write("f" + std::to_string(1000 + i) + ".gif", gif(1 + i));
    fixture::RunOptions o;
    o.program = "/usr/bin/prlimit";
    o.ignored_signals = {SIGXFSZ};  // a write past the limit fails (EFBIG)
    const fixture::RunResult r =
        fixture::run_program({"--fsize=65536", ZEPHIN_EXPORT_BINARY, "--catalogue=" + db->target(),
                              "--batch=10", tree.path()},
                             o);
    EXPECT_EQ(r.status, 1);
    // A build for coverage writes its counts as it exits, under the same
    // limit, and says so: that is the build's, not the program's.
    std::string err = r.err;
    for (std::size_t at; (at = err.find("libgcov profiling error:")) != std::string::npos;)
        err.erase(at, err.find('\n', at) - at + 1);
    EXPECT_EQ(err, "zephin-export: --catalogue: disk I/O error\n");
    const long long kept = db->count("images");
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 300);
    EXPECT_EQ(kept % 10, 0);

    const ExportRun rerun = run_export({"--catalogue=" + db->target(), tree.path()});
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    const ExportRun fresh =
        run_export({"--catalogue=" + db->target(), "--table=fresh", tree.path()});
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    const Rows rows = comparable(db->rows("images"));
    EXPECT_EQ(rows.size(), 300u);
    EXPECT_EQ(rows, comparable(db->rows("fresh")));
}

TEST_P(Catalogue, ATableOfANewerVersionIsRefusedAndLeftAsItIs) {
    TempDir tree;
    tree.write("a.gif", gif(5));
    const bool sqlite = std::string(GetParam()) == "sqlite";
    for (const bool by_version : {false, true}) {
        SCOPED_TRACE(by_version);
        const std::unique_ptr<Database> db = database(by_version ? "newer2" : "newer1");
        ASSERT_EQ(run_export({"--catalogue=" + db->target(), tree.path()}).status, 0);
        if (!by_version)
            db->execute("ALTER TABLE images ADD COLUMN colour_cycle TEXT");
        else if (sqlite)
            db->execute("PRAGMA user_version = 2");
        else
            db->execute("UPDATE zephin_catalogue SET version = 2");
        const long long before = db->count("images");
        tree.write("b" + std::to_string(before) + ".gif", gif(6));
        const ExportRun r = run_export({"--catalogue=" + db->target(), tree.path()});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string("zephin-export: --catalogue: table images has columns this "
                                     "zephin-export does not know (") +
                             (by_version ? "schema version 2" : "colour_cycle") +
                             "): it was made by a newer one, and is left as it is\n");
        EXPECT_EQ(db->count("images"), before);
    }
}

// A catalogue made before a key was added (its column dropped here) gets
// the column, and every file read again so that none keeps a null.
TEST_P(Catalogue, ACatalogueOfAnOlderVersionGainsTheNewKeysColumns) {
    TempDir tree;
    tree.write("a.gif", gif(5));
    tree.write("b.gif", gif(6));
    const std::unique_ptr<Database> db = database("older");
    const std::string catalogue = "--catalogue=" + db->target();
    ASSERT_EQ(run_export({catalogue, tree.path()}).status, 0);
    const Rows whole = comparable(db->rows("images"));
    db->execute("ALTER TABLE images DROP COLUMN record_offset");
    EXPECT_EQ(db->rows("images").at(0).count("record_offset"), 0u);
    const ExportRun r = run_export({catalogue, "--summary", tree.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(counts_line(r),
              "zephin-export: catalogue: 0 rows added, 2 changed, 0 unchanged, 0 gone");
    EXPECT_EQ(comparable(db->rows("images")), whole);
    EXPECT_EQ(counts_line(run_export({catalogue, "--summary", tree.path()})),
              "zephin-export: catalogue: 0 rows added, 0 changed, 2 unchanged, 0 gone");
}

// The databases there are: SQLite always, PostgreSQL where its server and
// libpq are.
std::vector<const char*> databases() {
#if defined(ZEPHIN_CATALOGUE_PG_BIN)
    return {"sqlite", "postgresql"};
#else
    return {"sqlite"};
#endif
}
std::string database_name(const ::testing::TestParamInfo<const char*>& param) {
    return param.param;
}
INSTANTIATE_TEST_SUITE_P(Databases, Catalogue, ::testing::ValuesIn(databases()), database_name);

TEST(CatalogueOptions, WrongUsesSayWhy) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    const std::vector<Case> cases{
        {{"--prune", "."}, "zephin-export: --prune and --batch go with --catalogue\n"},
        {{"--batch=5", "."}, "zephin-export: --prune and --batch go with --catalogue\n"},
        {{"--catalogue=c.db", "--format=csv", "."},
         "zephin-export: --catalogue writes a database, not a --format\n"},
        {{"--catalogue=c.db", "--fields=file", "."},
         "zephin-export: --catalogue keeps every key: no --fields\n"},
        {{"--catalogue=c.db", "--batch=0", "."},
         "zephin-export: --batch takes a number from 1 to 1000000\n"},
        {{"--catalogue=", "."}, "zephin-export: --catalogue: no database given\n"},
        {{"--catalogue=no/such/folder/c.db", "."},
         "zephin-export: --catalogue: unable to open database file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const ExportRun r = run_export(c.args, "", dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/c.db"));
}

}  // namespace
