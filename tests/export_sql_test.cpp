// zephin-export --format=sql: the script as written, and the script loaded
// into real databases, Debian's sqlite3 and a PostgreSQL server started
// here as an unprivileged user on a socket in a scratch folder: every field
// of every row read back from both is the JSON line's value, and a
// question asked of the catalogue gets the right count.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "export_run.hpp"
#include "fixture.hpp"
#include "probe/fractal_info.hpp"
#include "runner.hpp"

namespace {

using fixture::Bytes;
using fixture::Record;
using fixture::TempDir;
using json = nlohmann::json;
namespace f = zephin::probe::field;

using export_run::ExportRun;
using export_run::run_export;
using export_run::split_lines;

Bytes gif(int maxiter, double xmin = -2.0) {
    return fixture::fractint_gif(
        Record(8).set(f::maxiter, static_cast<std::int16_t>(maxiter)).set(f::xmin, xmin), {2, 3, 1},
        "it's; DROP");
}

TEST(ExportSql, TheScriptAsWritten) {
    TempDir dir;
    dir.write("a.gif", gif(150, -2.5));
    // 8 by 6 with no pixel aspect: 3 * 8 = 4 * 6, a ratio of 0.75.
    dir.write("plain.gif", fixture::concat({fixture::gif_header({8, 6, 0x80, 0}),
                                            fixture::image_data(10), Bytes{';'}}));
    const ExportRun r = run_export(
        {"--format", "sql", "--table=cat_1",
         "--fields=file,file_bytes,status,error,maxiter,xmin,aspect_ratio,has_name_block,"
         "formula_name,param",
         "a.gif", "plain.gif", "no'pe\n.gif", "bad\xff.gif"},
        "", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "BEGIN;\n"
              "CREATE TABLE IF NOT EXISTS \"cat_1\" (\n"
              "  \"file\" TEXT,\n"
              "  \"file_bytes\" TEXT,\n"
              "  \"status\" TEXT,\n"
              "  \"error\" TEXT,\n"
              "  \"maxiter\" INTEGER,\n"
              "  \"x_min\" DOUBLE PRECISION,\n"
              "  \"aspect_ratio\" DOUBLE PRECISION,\n"
              "  \"has_name_block\" BOOLEAN,\n"
              "  \"formula_name\" TEXT,\n"
              "  \"param_0\" DOUBLE PRECISION,\n"
              "  \"param_1\" DOUBLE PRECISION,\n"
              "  \"param_2\" DOUBLE PRECISION,\n"
              "  \"param_3\" DOUBLE PRECISION\n"
              ");\n"
              // Each INSERT names its columns, as CREATE TABLE names them.
              "INSERT INTO \"cat_1\" "
              "(\"file\",\"file_bytes\",\"status\",\"error\",\"maxiter\",\"x_min\","
              "\"aspect_ratio\",\"has_name_block\",\"formula_name\",\"param_0\",\"param_1\","
              "\"param_2\",\"param_3\") "
              "VALUES ('a.gif',NULL,'ok',NULL,150,-2.5,0.75,TRUE,'it''s; DROP',0.0,0.0,0.0,0.0);\n"
              "INSERT INTO \"cat_1\" "
              "(\"file\",\"file_bytes\",\"status\",\"error\",\"maxiter\",\"x_min\","
              "\"aspect_ratio\",\"has_name_block\",\"formula_name\",\"param_0\",\"param_1\","
              "\"param_2\",\"param_3\") "
              "VALUES ('plain.gif',NULL,'ok',NULL,NULL,NULL,0.75,FALSE,NULL,NULL,NULL,NULL,NULL);\n"
              "INSERT INTO \"cat_1\" "
              "(\"file\",\"file_bytes\",\"status\",\"error\",\"maxiter\",\"x_min\","
              "\"aspect_ratio\",\"has_name_block\",\"formula_name\",\"param_0\",\"param_1\","
              "\"param_2\",\"param_3\") "
              "VALUES ('no''pe\n.gif',NULL,'not_found','No such file or directory',NULL,NULL,NULL,"
              "NULL,NULL,NULL,NULL,NULL,NULL);\n"
              "INSERT INTO \"cat_1\" "
              "(\"file\",\"file_bytes\",\"status\",\"error\",\"maxiter\",\"x_min\","
              "\"aspect_ratio\",\"has_name_block\",\"formula_name\",\"param_0\",\"param_1\","
              "\"param_2\",\"param_3\") "
              "VALUES ('bad\xEF\xBF\xBD.gif','626164ff2e676966','not_found','No such file or "
              "directory',NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL);\n"
              "COMMIT;\n");
}

TEST(ExportSql, ATableNameMustBeAnSqlName) {
    TempDir dir;
    for (const char* bad : {"--table=1st", "--table=a-b", "--table=", "--table=x y"}) {
        SCOPED_TRACE(bad);
        const ExportRun r = run_export({"--format=sql", bad, "a.gif"}, "", dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("zephin-export: --table: '") + (bad + 8) +
                             "' is not an SQL name (a letter or _, then letters, digits or _; 63 "
                             "at most)\n");
    }
    const ExportRun none = run_export({"a.gif", "--table"}, "", dir.path());
    EXPECT_EQ(none.err,
              "zephin-export: --table: no name given (a letter or _, then letters, digits or _; 63 "
              "at most)\n");
    const std::string longest(63, 'n');
    EXPECT_EQ(run_export({"--format=sql", "--table=" + longest}, "", dir.path()).status, 0);
    EXPECT_EQ(run_export({"--format=sql", "--table=" + longest + "n"}, "", dir.path()).status, 2);
}

// ------------------------------------------------------------ real databases

// A program run to its end.
fixture::RunResult run_any(const std::string& program, const std::vector<std::string>& args,
                           int user = -1, const std::string& input = "") {
    fixture::RunOptions o;
    o.program = program;
    o.user = user;
    o.input = input;
    o.timeout = std::chrono::milliseconds(60000);
    fixture::RunResult r = fixture::run_program(args, o);
    EXPECT_EQ(r.setup_error, "");
    return r;
}

// A program run to its end that succeeds, its output.
std::string run_tool(const std::string& program, const std::vector<std::string>& args,
                     int user = -1, const std::string& input = "") {
    const fixture::RunResult r = run_any(program, args, user, input);
    EXPECT_EQ(r.status, 0) << program << ": " << r.err;
    return r.out;
}

// A PostgreSQL server of its own in `dir`, on a Unix socket there and no
// TCP port, run as nobody when the test is root (PostgreSQL refuses root);
// stopped when it goes.
class Postgres {
  public:
    explicit Postgres(const std::string& dir) : dir_(dir + "/pg") {
        ::mkdir(dir_.c_str(), 0700);
        if (::geteuid() == 0) {
            user_ = 65534;
            ::chmod(dir.c_str(), 0755);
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
        started_ = true;
    }
    ~Postgres() {
        if (started_)
            run_tool(bin("pg_ctl"), {"-D", dir_ + "/data", "-w", "-m", "immediate", "stop"}, user_);
    }
    Postgres(const Postgres&) = delete;
    Postgres& operator=(const Postgres&) = delete;

    // psql with `args` after the connection, stopping at the first error.
    std::string psql(std::vector<std::string> args) const {
        return run_tool(bin("psql"), psql_args(std::move(args)), user_);
    }
    // The same, for a run that may fail.
    fixture::RunResult try_psql(std::vector<std::string> args) const {
        return run_any(bin("psql"), psql_args(std::move(args)), user_);
    }

  private:
    std::vector<std::string> psql_args(std::vector<std::string> args) const {
        std::vector<std::string> all{"-X",     "-q", "-h",       dir_, "-U",
                                     "zephin", "-d", "postgres", "-v", "ON_ERROR_STOP=1"};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
    static std::string bin(const std::string& name) { return ZEPHIN_PG_BIN "/" + name; }
    std::string dir_;
    int user_ = -1;
    bool started_ = false;
};

// The column of a JSON line's key, and of an array's element.
std::string column(const std::string& key) {
    if (key == "xmin") return "x_min";
    if (key == "xmax") return "x_max";
    return key;
}

// Each JSON line's every value against the same row read back: a null or
// a missing key is NULL, a boolean may read back as 1 or 0 (sqlite), a
// number is the same double, a text the same text.
void expect_rows_equal(const std::vector<json>& lines, const std::vector<json>& rows,
                       const std::vector<std::string>& columns, const char* database) {
    SCOPED_TRACE(database);
    ASSERT_EQ(rows.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].at("file").dump());
        std::size_t compared = 0;
        for (const std::string& c : columns) {
            ASSERT_TRUE(rows[i].contains(c)) << c;
            const std::string key = c == "x_min" ? "xmin" : c == "x_max" ? "xmax" : c;
            // An array's element: KEY_N, of an array (or a null one) KEY.
            const std::size_t cut = c.rfind('_');
            const bool element = cut != std::string::npos && cut + 1 < c.size() &&
                                 c.find_first_not_of("0123456789", cut + 1) == std::string::npos;
            const std::string array = element ? c.substr(0, cut) : "";
            json want = nullptr;
            if (lines[i].contains(key)) {
                want = lines[i].at(key);
            } else if (element && lines[i].contains(array) && lines[i].at(array).is_array()) {
                want = lines[i].at(array).at(std::stoul(c.substr(cut + 1)));
            }
            const json& got = rows[i].at(c);
            ++compared;
            if (want.is_null()) {
                EXPECT_TRUE(got.is_null()) << c << " " << got;
            } else if (want.is_boolean()) {
                EXPECT_TRUE(got == want || got == (want.get<bool>() ? 1 : 0)) << c << " " << got;
            } else if (want.is_number()) {
                ASSERT_TRUE(got.is_number()) << c << " " << got;
                EXPECT_EQ(got.get<double>(), want.get<double>()) << c;
            } else {
                EXPECT_EQ(got, want) << c;
            }
        }
        EXPECT_EQ(compared, columns.size());
    }
}

TEST(ExportSql, LoadsIntoSqliteAndPostgresAndReadsBackAsTheJsonLines) {
    TempDir dir;
    std::vector<std::string> names;
    const auto add = [&](const std::string& name, const Bytes& bytes) {
        dir.write(name, bytes);
        names.push_back(name);
    };
    for (int i = 0; i < 12; ++i) add("g" + std::to_string(i) + ".gif", gif(40 * i + 3, -0.1 * i));
    add("nan.gif", gif(100, std::numeric_limits<double>::quiet_NaN()));
    add("inf.gif", gif(100, -std::numeric_limits<double>::infinity()));
    add("tiny.gif", gif(100, 5e-324));
    add("plain.gif", fixture::concat({fixture::gif_header({8, 6, 0x80, 0}), fixture::image_data(10),
                                      Bytes{';'}}));
    add("julia.tga",
        fixture::targa(40, 30,
                       Record(8).set(f::xdots, std::int16_t{40}).set(f::ydots, std::int16_t{30})));
    add("quote'; DROP TABLE images; --.gif", gif(7));
    add("line\nfeed \xff.gif", gif(8));
    names.push_back("missing.gif");
    add("notes.txt", Bytes{'h', 'i'});

    const ExportRun jsonl = run_export(names, "", dir.path());
    const std::string script = dir.path() + "/out.sql";
    const ExportRun sql = run_export(
        [&] {
            std::vector<std::string> a{"--format=sql"};
            a.insert(a.end(), names.begin(), names.end());
            return a;
        }(),
        "", dir.path(), script);
    EXPECT_EQ(sql.status, jsonl.status);
    std::vector<json> lines;
    int over_99 = 0;
    for (const std::string& line : split_lines(jsonl.out)) {
        lines.push_back(json::parse(line));
        if (lines.back().value("maxiter", json(nullptr)).is_number() &&
            lines.back().at("maxiter").get<int>() > 99)
            ++over_99;
    }
    EXPECT_EQ(over_99, 12);  // g3.gif to g11.gif, nan.gif, inf.gif and tiny.gif
    // The columns, as the CSV header names them.
    std::vector<std::string> columns;
    const std::string header = split_lines(run_export({"--format=csv"}, "", dir.path()).out)[0];
    std::size_t from = 0;
    for (std::size_t at; (at = header.find(',', from)) != std::string::npos; from = at + 1)
        columns.push_back(column(header.substr(from, at - from)));
    columns.push_back(column(header.substr(from)));

    // sqlite3 reads the script from standard input.
    const std::string db = dir.path() + "/archive.db";
    run_tool(ZEPHIN_SQLITE3, {db}, -1, [&] {
        std::ifstream in(script, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }());
    const json from_sqlite =
        json::parse(run_tool(ZEPHIN_SQLITE3, {"-json", db, "SELECT * FROM images ORDER BY rowid"}));
    expect_rows_equal(lines, std::vector<json>(from_sqlite.begin(), from_sqlite.end()), columns,
                      "sqlite3");
    EXPECT_EQ(run_tool(ZEPHIN_SQLITE3, {db, "SELECT count(*) FROM images WHERE maxiter > 99"}),
              std::to_string(over_99) + "\n");

    // psql reads it as a file; the server's own order of a fresh table is
    // the order of the inserts.
    const Postgres pg(dir.path());
    ::chmod(script.c_str(), 0644);
    pg.psql({"-f", script});
    std::vector<json> from_postgres;
    for (const std::string& row : split_lines(
             pg.psql({"-A", "-t", "-c", "SELECT row_to_json(t) FROM images t ORDER BY ctid"})))
        from_postgres.push_back(json::parse(row));
    expect_rows_equal(lines, from_postgres, columns, "PostgreSQL");
    EXPECT_EQ(pg.psql({"-A", "-t", "-c", "SELECT count(*) FROM images WHERE maxiter > 99"}),
              std::to_string(over_99) + "\n");
    // Loaded twice, the table is there already and takes the rows again.
    pg.psql({"-f", script});
    EXPECT_EQ(pg.psql({"-A", "-t", "-c", "SELECT count(*) FROM images"}),
              std::to_string(2 * lines.size()) + "\n");
}

// Scripts of other --fields orders, loaded one after another into one
// table: each value lands in the column of its own name; a script naming
// a column the table lacks is refused with the database's error and a
// failing status, in both databases.
TEST(ExportSql, ScriptsOfOtherFieldOrdersLoadIntoOneTableByName) {
    TempDir dir;
    dir.write("a.gif", gif(150, -2.5));
    dir.write("b.gif", gif(7, 0.25));
    const auto script = [&](const std::string& fields, const std::string& file) {
        const std::string path = dir.path() + "/" + fields + ".sql";
        const ExportRun r =
            run_export({"--format=sql", "--fields=" + fields, file}, "", dir.path(), path);
        EXPECT_EQ(r.status, 0) << r.err;
        ::chmod(path.c_str(), 0644);
        return path;
    };
    const std::string first = script("file,maxiter,x_min", "a.gif");
    const std::string second = script("x_min,maxiter,file", "b.gif");
    const std::string other = script("file,maxiter,x_max", "a.gif");
    const auto text = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string want = "a.gif|150|-2.5\nb.gif|7|0.25\n";

    const std::string db = dir.path() + "/one.db";
    run_tool(ZEPHIN_SQLITE3, {db}, -1, text(first));
    run_tool(ZEPHIN_SQLITE3, {db}, -1, text(second));
    EXPECT_EQ(
        run_tool(ZEPHIN_SQLITE3, {db, "SELECT file, maxiter, x_min FROM images ORDER BY file"}),
        want);
    const fixture::RunResult refused = run_any(ZEPHIN_SQLITE3, {db}, -1, text(other));
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("table images has no column named x_max"), std::string::npos)
        << refused.err;

    const Postgres pg(dir.path());
    pg.psql({"-f", first});
    pg.psql({"-f", second});
    EXPECT_EQ(pg.psql({"-A", "-t", "-c", "SELECT file, maxiter, x_min FROM images ORDER BY file"}),
              want);
    const fixture::RunResult pg_refused = pg.try_psql({"-f", other});
    EXPECT_NE(pg_refused.status, 0);
    EXPECT_NE(pg_refused.err.find("column \"x_max\" of relation \"images\" does not exist"),
              std::string::npos)
        << pg_refused.err;
    EXPECT_EQ(pg.psql({"-A", "-t", "-c", "SELECT count(*) FROM images"}), "2\n");
}

// A name's NUL byte, which neither database holds in a text, is written
// as U+FFFD: the script loads into sqlite3, and the row reads back.
TEST(ExportSql, ANulInANameLoadsAsTheReplacementCharacter) {
    TempDir dir;
    dir.write("a.gif", gif(150));
    const std::string path = dir.path() + "/nul.sql";
    const ExportRun r = run_export({"--format=sql", "--fields=file,status"},
                                   std::string("a.gif\nnul\0here.gif\n", 19), dir.path(), path);
    EXPECT_EQ(r.status, 1);
    std::ifstream in(path, std::ios::binary);
    const std::string sql((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string db = dir.path() + "/nul.db";
    run_tool(ZEPHIN_SQLITE3, {db}, -1, sql);
    EXPECT_EQ(run_tool(ZEPHIN_SQLITE3, {db, "SELECT file, status FROM images ORDER BY rowid"}),
              "a.gif|ok\nnul\xEF\xBF\xBDhere.gif|not_found\n");
}

// Every SQL column names its key in --fields, the two whose names differ
// from their keys (x_min, x_max) too: the column a user sees in the
// database is the name a user types.
TEST(ExportSql, EverySqlColumnNameChoosesItsKey) {
    TempDir dir;
    dir.write("a.gif", gif(150, -2.5));
    const ExportRun every = run_export({"--format=sql", "a.gif"}, "", dir.path());
    std::vector<std::string> columns;
    for (std::size_t at = every.out.find("\n  \""); at != std::string::npos;
         at = every.out.find("\n  \"", at + 1)) {
        const std::size_t from = at + 4;
        columns.push_back(every.out.substr(from, every.out.find('"', from) - from));
    }
    ASSERT_GT(columns.size(), 100U);
    EXPECT_EQ(std::count(columns.begin(), columns.end(), "x_min"), 1);
    EXPECT_EQ(std::count(columns.begin(), columns.end(), "x_max"), 1);
    // All of them by their SQL names, in their order: the same script.
    std::string list;
    for (const std::string& c : columns) list += (list.empty() ? "" : ",") + c;
    const ExportRun named =
        run_export({"--format=sql", "--fields=" + list, "a.gif"}, "", dir.path());
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, every.out);
    // One alone, and the key's own name in the lines.
    const ExportRun one = run_export({"--format=sql", "--fields=x_max", "a.gif"}, "", dir.path());
    EXPECT_EQ(one.out,
              "BEGIN;\nCREATE TABLE IF NOT EXISTS \"images\" (\n  \"x_max\" DOUBLE PRECISION\n);\n"
              "INSERT INTO \"images\" (\"x_max\") VALUES (0.0);\nCOMMIT;\n");
    const ExportRun line = run_export({"--fields=x_min,x_max,file", "a.gif"}, "", dir.path());
    EXPECT_EQ(line.out, "{\"xmin\":-2.5,\"xmax\":0.0,\"file\":\"a.gif\"}\n");
    const ExportRun twice = run_export({"--fields=xmin,x_min", "a.gif"}, "", dir.path());
    EXPECT_EQ(twice.status, 2);
    EXPECT_EQ(twice.err, "zephin-export: --fields: x_min is named twice\n");
}

// The bits of a double, so that -0.0 and 0.0 differ.
std::uint64_t bits(double v) {
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Huge, tiny, whole-number and negative-zero reals through the script:
// PostgreSQL reads every one exactly as the JSON line has it, its sign
// too; sqlite3 keeps every one but those it is known to change (as the
// manual says): -0.0 becomes 0.0 (a whole real is kept as an integer), and
// some values below about 1e-290 or near the largest double are read one
// bit off from their text.
TEST(ExportSql, EveryRealReadsBackToTheBitInPostgresAndAsTheManualSaysInSqlite) {
    TempDir dir;
    const std::vector<double> values{-1.2345678901234567e21,
                                     1e21,
                                     1.7976931348623157e308,
                                     1.4870009028365599e-297,
                                     5e-324,
                                     0.0,
                                     -0.0,
                                     4.0,
                                     -7.0,
                                     0.1};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < values.size(); ++i) {
        names.push_back("r" + std::to_string(i) + ".gif");
        dir.write(names.back(), gif(100, values[i]));
    }
    std::vector<std::string> args{"--format=sql", "--fields=file,xmin,param_1"};
    args.insert(args.end(), names.begin(), names.end());
    const std::string script = dir.path() + "/reals.sql";
    ASSERT_EQ(run_export(args, "", dir.path(), script).status, 0);
    const std::string text = [&] {
        std::ifstream in(script, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    EXPECT_NE(text.find("VALUES ('r6.gif','-0.0',0.0);"), std::string::npos) << text;
    EXPECT_NE(text.find("VALUES ('r0.gif',-1.2345678901234568e+21,0.0);"), std::string::npos);

    const Postgres pg(dir.path());
    ::chmod(script.c_str(), 0644);
    pg.psql({"-f", script});
    const std::vector<std::string> from_pg = split_lines(
        pg.psql({"-A", "-t", "-c", "SELECT x_min::text || ' ' || param_1::text FROM images"}));
    const std::string db = dir.path() + "/reals.db";
    run_tool(ZEPHIN_SQLITE3, {db}, -1, text);
    const std::vector<std::string> from_sqlite = split_lines(run_tool(
        ZEPHIN_SQLITE3, {db, "SELECT printf('%!.17g %!.17g', x_min, param_1) FROM images"}));
    ASSERT_EQ(from_pg.size(), values.size());
    ASSERT_EQ(from_sqlite.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(from_pg[i] + " / " + from_sqlite[i]);
        const double v = values[i];
        char* end = nullptr;
        EXPECT_EQ(bits(std::strtod(from_pg[i].c_str(), &end)), bits(v));
        EXPECT_EQ(bits(std::strtod(end, nullptr)), bits(0.0)) << "param_1, +0.0";
        const double lite = std::strtod(from_sqlite[i].c_str(), nullptr);
        if (bits(v) == bits(-0.0))
            EXPECT_EQ(bits(lite), bits(0.0));
        else if (v == 1.4870009028365599e-297 || v == 1.7976931348623157e308)
            EXPECT_LE(bits(lite) > bits(v) ? bits(lite) - bits(v) : bits(v) - bits(lite), 1u);
        else
            EXPECT_EQ(bits(lite), bits(v));
    }
}

}  // namespace
