// zephin-export end to end: a table of files (every record version, a
// Targa file, the default record, every failure kind, odd names) run
// through the built program; each line parsed by a real JSON parser and
// held field by field against the values stated here; the CSV parsed back
// and held against the JSON; the JSON validated against its schema; the
// names read from standard input; the command line and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "export_run.hpp"
#include "fault_reader.hpp"
#include "fixture.hpp"
#include "io/file.hpp"
#include "probe/fractal_info.hpp"
#include "runner.hpp"
#include "zephin/zephin.hpp"

namespace {

using fixture::Bytes;
using fixture::Record;
using fixture::TempDir;
using json = nlohmann::json;
namespace f = zephin::probe::field;

std::int16_t i16(int v) {
    return static_cast<std::int16_t>(v);
}
std::uint8_t u8(int v) {
    return static_cast<std::uint8_t>(v);
}

using export_run::ExportRun;
using export_run::run_export;
using export_run::split_lines;

// ------------------------------------------------------------ the archive

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

const std::string enoent = std::strerror(ENOENT);
const std::string eloop = std::strerror(ELOOP);
const std::string undecodable = "not a GIF or FRACTINT Targa file";

// A GIF that holds no record: the default PLASMA record.
Bytes plain_gif(std::uint16_t width = 640, std::uint16_t height = 400) {
    return fixture::concat(
        {fixture::gif_header({width, height, 0x87, 0}), fixture::image_data(200), Bytes{';'}});
}

struct Case {
    std::string name;                                   // as given, relative to the archive
    std::function<void(const std::string& path)> make;  // nothing: the file is missing
    json expect;                                        // fields and their values
    std::vector<std::string> raw = {};                  // texts the line holds exactly
};

std::function<void(const std::string&)> bytes(Bytes b) {
    return [b](const std::string& path) {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr) << path;
        std::fwrite(b.data(), 1, b.size(), out);
        std::fclose(out);
    };
}

std::vector<Case> cases() {
    std::vector<Case> c;
    // A GIF without a record: what its header says, and null for every
    // value a record would give (not the default record the report shows).
    c.push_back({"norecord.gif",
                 bytes(plain_gif()),
                 {{"status", "ok"},
                  {"container", "gif"},
                  {"record", "none"},
                  {"xdots", 640},
                  {"ydots", 400},
                  {"colors", 256},
                  {"aspect_ratio", 0.0},
                  {"has_resume_block", false},
                  {"has_name_block", false},
                  {"has_ranges_block", false},
                  {"info_version", nullptr},
                  {"videomodeax", nullptr},
                  {"info_id", nullptr},
                  {"type", nullptr},
                  {"type_name", nullptr},
                  {"release", nullptr},
                  {"creating_system_name", nullptr},
                  {"maxiter", nullptr},
                  {"xmin", nullptr},
                  {"is_targa", nullptr},
                  {"param", nullptr},
                  {"params_3d", nullptr},
                  {"trigndx_names", nullptr},
                  {"calc_status_text", nullptr},
                  {"passes", nullptr},
                  {"formula_name", nullptr}},
                 {R"("aspect_ratio":0.0,)", R"("param":null,)"}});
    // An ordinary Targa image: its header gives the size, and nothing else.
    c.push_back(
        {"plain.tga",
         bytes(fixture::concat({fixture::targa_header(320, 200, 24), fixture::image_data(600)})),
         {{"status", "ok"},
          {"container", "targa"},
          {"record", "none"},
          {"xdots", 320},
          {"ydots", 200},
          {"colors", nullptr},
          {"aspect_ratio", nullptr},
          {"has_name_block", false},
          {"is_targa", nullptr},
          {"type", nullptr}}});
    // Version 1: the parameter singles pass through 7 digits, the potential
    // singles are widened exactly.
    c.push_back({"v1.gif",
                 bytes(fixture::fractint_gif(Record(1)
                                                 .set(f::type, i16(1))
                                                 .set(f::param2_f, 0.1f)
                                                 .set(f::potential[1], 0.1f)
                                                 .set(f::inversion[0], 0.5f))),
                 {{"record", "found"},
                  {"info_version", 1},
                  {"info_id", "Fractal"},
                  {"type", 1},
                  {"type_name", "JULIA"},
                  {"release", 1100},
                  {"param", {0, 0, 0.1, 0}},
                  {"potential", {0, 0.100000001490116119384765625, 0}},
                  {"potential_flag", 0},
                  {"invert", 3},
                  {"inversion", {0.5, 0, 0}}},
                 {R"("param":[0.0,0.0,0.1,0.0])", R"("potential":[0.0,0.10000000149011612,0.0])"}});
    c.push_back({"v2.gif",
                 bytes(fixture::fractint_gif(Record(2)
                                                 .set(f::logmap, i16(5))
                                                 .set(f::params_3d[1], i16(60))
                                                 .set(f::glassestype, i16(2)))),
                 {{"release", 1200},
                  {"logmap", -1},
                  {"logmap_name", "Old"},
                  {"params_3d", {0, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                  {"glassestype", 2}}});
    // Version 3: old type 9 becomes LAMBDATRIGFP with COS.
    c.push_back(
        {"v3.gif",
         bytes(fixture::fractint_gif(Record(3).set(f::type, i16(9)).set(f::outside, i16(-2)))),
         {{"release", 1300},
          {"type", 49},
          {"type_name", "LAMBDATRIGFP"},
          {"trigndx", {1, 0, 0, 0}},
          {"trigndx_names", {"COS", "SIN", "SIN", "SIN"}},
          {"outside", -2},
          {"outside_name", "Real"}}});
    // Version 4 in the full chain of blocks, with a formula name.
    c.push_back({"v4.gif",
                 bytes(fixture::fractint_gif(Record(4)
                                                 .set(f::type, i16(72))
                                                 .set(f::calc_status, i16(4))
                                                 .set(f::calctime, 123456)
                                                 .set(f::passes, u8('g'))
                                                 .set(f::periodicity, i16(-1))
                                                 .set(f::trigndx[1], u8(6))
                                                 .set(f::symmetry, i16(-3))
                                                 .set(f::x3rd, 0.25)
                                                 .set(f::initorbit[1], -1.5),
                                             {2, 3, 4, 1}, "Dragon")),
                 {{"release", 1400},
                  {"type_name", "FORMULA"},
                  {"has_resume_block", true},
                  {"has_name_block", true},
                  {"has_ranges_block", true},
                  {"formula_name", "Dragon"},
                  {"calc_status", 4},
                  {"calc_status_text", "Image Completed"},
                  {"calctime", 123456},
                  {"passes", "g"},
                  {"periodicity", -1},
                  {"periodicity_name", "Show"},
                  {"trigndx", {0, 6, 0, 0}},
                  {"trigndx_names", {"SIN", "SQR", "SIN", "SIN"}},
                  {"symmetry", -3},
                  {"symmetry_name", "XYaxis"},
                  {"x3rd", 0.25},
                  {"initorbit", {0, -1.5}}}});
    // Version 5: 16-bit values halve the width; decomp sets the bailout.
    c.push_back({"v5.gif",
                 bytes(fixture::fractint_gif(Record(5)
                                                 .set(f::values_16bit, i16(1))
                                                 .set(f::aspect_ratio, 0.0101f)
                                                 .set(f::decomp[0], i16(2))
                                                 .set(f::decomp[1], i16(256))
                                                 .set(f::bailout, i16(4))
                                                 .set(f::creating_system, i16(1))
                                                 .set(f::release, i16(1730)),
                                             {1}, "", {641, 480})),
                 {{"xdots", 320},
                  {"values_16bit", 1},
                  {"bailout", 256},
                  {"decomp", {2, 256}},
                  {"creating_system", 1},
                  {"creating_system_name", "Windows"},
                  {"release", 1730}},
                 {R"("aspect_ratio":0.0101,)"}});
    c.push_back({"v6.gif",
                 bytes(fixture::fractint_gif(Record(6)
                                                 .set(f::release, i16(0))
                                                 .set(f::creating_system, i16(1))
                                                 .set(f::logmap, i16(2)))),
                 {{"release", 1410},
                  {"creating_system", 0},
                  {"creating_system_name", "DOS"},
                  {"logmap", 2},
                  {"logmap_name", nullptr},
                  {"aspect_ratio", 0.75}},
                 {R"("aspect_ratio":0.75,)"}});
    // Version 7: the doubles replace the singles bit for bit.
    c.push_back({"v7.gif",
                 bytes(fixture::fractint_gif(Record(7)
                                                 .set(f::param2_f, 0.25f)
                                                 .set(f::param2, 1.0 / 3.0)
                                                 .set(f::rotate_lo, i16(5))
                                                 .set(f::calc_status, i16(2))
                                                 .set(f::distestwidth, i16(-7)))),
                 {{"param", {0, 0, 1.0 / 3.0, 0}},
                  {"rotate_lo", 5},
                  {"rotate_hi", 0},
                  {"distestwidth", -7},
                  {"calc_status_text", "Interrupted, Resumable"}},
                 {R"("param":[0.0,0.0,0.3333333333333333,0.0])"}});
    // Version 8: values without a word (and the symmetry that is not
    // forced), numbers JSON cannot hold, extremes, and a name in code page 437.
    c.push_back({"v8.gif",
                 bytes(fixture::fractint_gif(Record(8)
                                                 .set(f::type, i16(107))
                                                 .set(f::xmin, nan)
                                                 .set(f::xmax, inf)
                                                 .set(f::ymin, -inf)
                                                 .set(f::ymax, 1e300)
                                                 .set(f::x3rd, -5e-324)
                                                 .set(f::fillcolor, i16(-1))
                                                 .set(f::trigndx[2], u8(14))
                                                 .set(f::periodicity, i16(2))
                                                 .set(f::outside, i16(-6))
                                                 .set(f::symmetry, i16(999))
                                                 .set(f::calc_status, i16(5))
                                                 .set(f::creating_system, i16(2))
                                                 .set(f::release, i16(1673))
                                                 .set(f::calctime, -2147483647 - 1)
                                                 .set(f::maxiter, i16(-32768)),
                                             {3, 1}, "Mand\x82l\xE1\xB0")),
                 {{"release", 1673},
                  {"type", 107},
                  {"type_name", "LSYSTEM"},
                  {"lsystem_name", "Mand\u00e9l\u00df\u2591"},
                  {"formula_name", ""},
                  {"xmin", "NaN"},
                  {"xmax", "Infinity"},
                  {"ymin", "-Infinity"},
                  {"fillcolor", -1},
                  {"trigndx_names", {"SIN", "SIN", nullptr, "SIN"}},
                  {"periodicity_name", nullptr},
                  {"outside_name", nullptr},
                  {"symmetry_name", "Unforced"},  // 999, as the report words it
                  {"calc_status_text", nullptr},
                  {"creating_system_name", nullptr},
                  {"calctime", -2147483648LL},
                  {"maxiter", -32768}},
                 {R"("ymax":1e+300,)", R"("x3rd":-5e-324,)"}});
    c.push_back(
        {"julia.tga",
         bytes(fixture::targa(
             320, 200,
             Record(8).set(f::type, i16(6)).set(f::xdots, i16(320)).set(f::ydots, i16(200)))),
         {{"container", "targa"},
          {"record", "found"},
          {"is_targa", true},
          {"xdots", 320},
          {"ydots", 200},
          {"type_name", "JULIAFP"}}});
    // Failures: nothing but the name, the status and the reason.
    c.push_back({"missing.gif", nullptr, {{"status", "not_found"}, {"error", enoent}}});
    c.push_back({"notes.txt",
                 bytes(Bytes{'h', 'e', 'l', 'l', 'o', '\n'}),
                 {{"status", "not_decodable"}, {"error", undecodable}}});
    c.push_back({"pipe.gif",
                 [](const std::string& p) { ::mkfifo(p.c_str(), 0644); },
                 {{"status", "not_decodable"}, {"error", undecodable}}});
    // Opening fails for a reason other than absence (even for root).
    c.push_back({"loop.gif",
                 [](const std::string& p) { (void)::symlink("loop.gif", p.c_str()); },
                 {{"status", "read_error"}, {"error", eloop}}});
    // Odd names.
    c.push_back({"say \"hi\", ok.gif",
                 bytes(plain_gif()),
                 {{"file", "say \"hi\", ok.gif"}},
                 {R"("file":"say \"hi\", ok.gif")"}});
    c.push_back({"back\\slash.gif",
                 bytes(plain_gif()),
                 {{"file", "back\\slash.gif"}},
                 {R"("file":"back\\slash.gif")"}});
    c.push_back({"line\nfeed.gif",
                 bytes(plain_gif()),
                 {{"file", "line\nfeed.gif"}},
                 {R"("file":"line\nfeed.gif")"}});
    c.push_back({"bell\x07.gif",
                 bytes(plain_gif()),
                 {{"file", "bell\x07.gif"}},
                 {R"("file":"bell\u0007.gif")"}});
    c.push_back({"caf\xC3\xA9.gif", bytes(plain_gif()), {{"file", "caf\u00e9.gif"}}});
    // Each byte that is not UTF-8 becomes U+FFFD: a lone 0xFF, the two
    // bytes of an overlong '/', and a three-byte form cut short.
    c.push_back({"bad\xFF-\xC0\xAF-\xE2\x82.gif",
                 bytes(plain_gif()),
                 {{"file", "bad\uFFFD-\uFFFD\uFFFD-\uFFFD\uFFFD.gif"},
                  {"file_bytes", "626164ff2dc0af2de2822e676966"}}});
    c.push_back({"gone\xFE.gif",
                 nullptr,
                 {{"file", "gone\uFFFD.gif"},
                  {"file_bytes", "676f6e65fe2e676966"},
                  {"status", "not_found"},
                  {"error", enoent}}});
    return c;
}

// The table's files, written once for all the tests here.
struct Archive {
    TempDir dir;
    std::vector<Case> table = cases();
    std::vector<std::string> names;
    Archive() {
        for (const Case& c : table) {
            if (c.make) c.make(dir.path() + "/" + c.name);
            names.push_back(c.name);
        }
    }
};

const Archive& archive() {
    static const Archive a;
    return a;
}

bool ok(const Case& c) {
    return !c.expect.contains("status") || c.expect["status"] == "ok";
}

// ------------------------------------------------------------ JSON

TEST(ExportJson, EveryFileFieldByField) {
    const Archive& a = archive();
    const ExportRun r = run_export(a.names, "", a.dir.path());
    EXPECT_EQ(r.status, 1);  // some files fail
    const std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), a.table.size());

    std::string expected_err;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Case& c = a.table[i];
        SCOPED_TRACE(c.name);
        const json o = json::parse(lines[i]);  // throws, failing the test, when not JSON
        ASSERT_TRUE(o.is_object());
        if (!c.expect.contains("file")) {
            EXPECT_EQ(o.at("file"), c.name);
        }
        if (!c.expect.contains("file_bytes")) {
            EXPECT_FALSE(o.contains("file_bytes"));
        }
        for (const auto& [key, value] : c.expect.items()) {
            ASSERT_TRUE(o.contains(key)) << key;
            EXPECT_EQ(o.at(key), value) << key;
        }
        for (const std::string& text : c.raw)
            EXPECT_NE(lines[i].find(text), std::string::npos) << text;
        if (ok(c)) {
            EXPECT_EQ(o.at("status"), "ok");
            EXPECT_FALSE(o.contains("error"));
        }
        if (o.value("record", "") == "none") {
            // Beyond what the image says, every value is null.
            const std::vector<std::string> facts = {"file",
                                                    "file_bytes",
                                                    "status",
                                                    "container",
                                                    "record",
                                                    "truncated",
                                                    "xdots",
                                                    "ydots",
                                                    "colors",
                                                    "aspect_ratio",
                                                    "has_resume_block",
                                                    "has_name_block",
                                                    "has_ranges_block"};
            for (const auto& [key, value] : o.items()) {
                if (std::find(facts.begin(), facts.end(), key) == facts.end()) {
                    EXPECT_TRUE(value.is_null()) << key;
                }
            }
        }
        if (!ok(c)) {
            // A failing file has no field beyond these.
            for (const auto& [key, value] : o.items())
                EXPECT_TRUE(key == "file" || key == "entry" || key == "file_bytes" ||
                            key == "status" || key == "error")
                    << key;
            expected_err +=
                "zephin-export: " + c.name + ": " + c.expect["error"].get<std::string>() + "\n";
        }
    }
    EXPECT_EQ(r.err, expected_err);
}

// Built where python3 has jsonschema (a build of one's own may lack it).
#ifdef ZEPHIN_PYTHON
TEST(ExportJson, OutputMatchesTheSchema) {
    const Archive& a = archive();
    TempDir scratch;
    const std::string out = scratch.path() + "/archive.jsonl";
    ASSERT_EQ(run_export(a.names, "", a.dir.path(), out).status, 1);
    const std::string command = std::string(ZEPHIN_PYTHON) + " " + ZEPHIN_SOURCE_DIR +
                                "/tests/validate_export.py " + ZEPHIN_SOURCE_DIR +
                                "/schema/zephin-export.schema.json " + out;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// Copies cut short inside their record have nulls where their values are
// missing, and the schema takes them; a whole record's null is refused.
TEST(ExportJson, CutCopiesMatchTheSchemaAndAWholeRecordsNullDoesNot) {
    TempDir scratch;
    // A 3D image with glasses, cut inside its record at a few places.
    std::ifstream sample(std::string(ZEPHIN_EXAMPLES_DIR) + "/sphere3d.gif", std::ios::binary);
    const Bytes whole((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
    const char tag[] = "fractint001";
    const std::size_t at = static_cast<std::size_t>(
        std::search(whole.begin(), whole.end(), tag, tag + 11) - whole.begin());
    ASSERT_LT(at, whole.size());
    std::vector<std::string> names;
    for (const std::size_t keep : {20u, 90u, 200u, 260u, 330u, 360u}) {
        const std::string name = "cut" + std::to_string(keep) + ".gif";
        scratch.write(name, Bytes(whole.begin(), whole.begin() + static_cast<long>(at + keep)));
        names.push_back(name);
    }
    scratch.write("whole.gif", whole);
    names.push_back("whole.gif");
    const std::string out = scratch.path() + "/cut.jsonl";
    ASSERT_EQ(run_export(names, "", scratch.path(), out).status, 0);
    const auto valid = [&](const std::string& path) {
        const std::string command = std::string(ZEPHIN_PYTHON) + " " + ZEPHIN_SOURCE_DIR +
                                    "/tests/validate_export.py " + ZEPHIN_SOURCE_DIR +
                                    "/schema/zephin-export.schema.json " + path + " >/dev/null";
        return std::system(command.c_str()) == 0;
    };
    EXPECT_TRUE(valid(out));
    std::ifstream in(out, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<std::string> lines = split_lines(text);
    ASSERT_EQ(lines.size(), names.size());
    json o = json::parse(lines.back());
    ASSERT_EQ(o.at("truncated"), false);
    o["maxiter"] = nullptr;
    const std::string wrong = scratch.path() + "/wrong.jsonl";
    std::FILE* f = std::fopen(wrong.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs((o.dump() + "\n").c_str(), f);
    std::fclose(f);
    EXPECT_FALSE(valid(wrong));
}
#endif

// The read error of a failing medium, and a file the system refused to
// open, in the process: both are read errors with the system's reason.
TEST(ExportJson, ReadErrorsGiveTheSystemsReason) {
    TempDir dir;
    const std::string path =
        dir.write("v8.gif", fixture::fractint_gif(Record(8), {1}, "", {}, 3000));
    zephin::io::FileHandle file;
    ASSERT_EQ(file.open(path.c_str()), zephin::io::OpenResult::ok);
    fixture::FaultReader faulty{file.reader(), 0};
    const zephin::Result bad_read = zephin::read(faulty.reader());
    ASSERT_EQ(bad_read.status, zephin::Status::read_error);
    zephin::Result refused;
    refused.status = zephin::Status::cannot_open;
    refused.error = EACCES;

    const struct {
        zephin::Result result;
        const char* error;
    } rows[] = {{bad_read, std::strerror(EIO)}, {refused, std::strerror(EACCES)}};
    for (const auto& row : rows) {
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        zephin::write_json_line(out, "v8.gif", row.result);
        std::rewind(out);
        char line[512] = {};
        ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
        std::fclose(out);
        EXPECT_EQ(json::parse(line), (json{{"file", "v8.gif"},
                                           {"entry", nullptr},
                                           {"status", "read_error"},
                                           {"error", row.error}}));
    }
}

// ------------------------------------------------------------ CSV

// Every scalar of one JSON object in order, as (column, text): arrays
// flattened to name_0, name_1 ...; strings unescaped, numbers as written,
// null as the empty text.
struct Scalars : nlohmann::json_sax<json> {
    std::vector<std::pair<std::string, std::string>> cells;
    std::string key_;
    int index_ = -1;

    void add(std::string text) {
        std::string column = key_;
        if (index_ >= 0) column += "_" + std::to_string(index_++);
        cells.emplace_back(column, std::move(text));
    }
    bool null() override { return add(""), true; }
    bool boolean(bool v) override { return add(v ? "true" : "false"), true; }
    bool number_integer(number_integer_t v) override { return add(std::to_string(v)), true; }
    bool number_unsigned(number_unsigned_t v) override { return add(std::to_string(v)), true; }
    bool number_float(number_float_t, const string_t& s) override { return add(s), true; }
    bool string(string_t& s) override { return add(s), true; }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t& k) override { return key_ = k, true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return index_ = 0, true; }
    bool end_array() override { return index_ = -1, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
};

// RFC 4180: fields split at commas, quoted fields with "" for a quote;
// rows end in a line feed.
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
    std::vector<std::vector<std::string>> rows(1);
    std::string cell;
    bool quoted = false, was_quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"') {
            EXPECT_TRUE(cell.empty() && !was_quoted) << "quote inside an unquoted field";
            quoted = was_quoted = true;
        } else if (c == ',' || c == '\n') {
            rows.back().push_back(cell);
            cell.clear();
            was_quoted = false;
            if (c == '\n') rows.emplace_back();
        } else {
            EXPECT_FALSE(was_quoted) << "text after a closing quote";
            cell += c;
        }
    }
    EXPECT_FALSE(quoted) << "unterminated quoted field";
    EXPECT_TRUE(rows.back().empty() && cell.empty()) << "the last row does not end in a line feed";
    rows.pop_back();
    return rows;
}

TEST(ExportCsv, RowsHoldTheJsonValuesInTheJsonOrder) {
    const Archive& a = archive();
    const ExportRun j = run_export(a.names, "", a.dir.path());
    const ExportRun c = run_export({"--format=csv"}, "",
                                   a.dir.path());  // no names on standard input: the header alone
    std::vector<std::string> csv_args{"--format=csv"};
    csv_args.insert(csv_args.end(), a.names.begin(), a.names.end());
    const ExportRun v = run_export(csv_args, "", a.dir.path());
    EXPECT_EQ(v.status, j.status);
    EXPECT_EQ(v.err, j.err);
    const std::vector<std::string> lines = split_lines(j.out);
    const auto header_only = parse_csv(c.out);
    const auto rows = parse_csv(v.out);
    ASSERT_EQ(header_only.size(), 1u);
    ASSERT_EQ(rows.size(), a.table.size() + 1);
    const std::vector<std::string>& header = rows[0];
    EXPECT_EQ(header, header_only[0]);

    // The columns are the keys of a file that was read, in the same order,
    // with file_bytes, entry_bytes and error in the places the other files
    // give them.
    // (a file with a record: one without has null for a whole array)
    Scalars ok_keys;
    const auto with_record = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return json::parse(l).value("record", "") == "found";
    });
    ASSERT_NE(with_record, lines.end());
    ASSERT_TRUE(json::sax_parse(*with_record, &ok_keys));
    std::vector<std::string> columns;
    for (const auto& [column, text] : ok_keys.cells) {
        columns.push_back(column);
        if (column == "entry") columns.push_back("file_bytes");
        if (column == "entry") columns.push_back("entry_bytes");
        if (column == "status") columns.push_back("error");
    }
    EXPECT_EQ(header, columns);
    EXPECT_EQ(header[0], "file");
    EXPECT_EQ(header.back(), "record_offset");

    for (std::size_t i = 0; i < a.table.size(); ++i) {
        SCOPED_TRACE(a.table[i].name);
        Scalars s;
        ASSERT_TRUE(json::sax_parse(lines[i], &s));
        std::map<std::string, std::string> by_column(s.cells.begin(), s.cells.end());
        const std::vector<std::string>& row = rows[i + 1];
        ASSERT_EQ(row.size(), header.size());  // every row has every column
        for (std::size_t k = 0; k < header.size(); ++k) {
            const auto it = by_column.find(header[k]);
            EXPECT_EQ(row[k], it == by_column.end() ? "" : it->second) << header[k];
        }
    }
}

// ------------------------------------------------------------ input

std::string joined(const std::vector<std::string>& names, const std::string& end) {
    std::string s;
    for (const std::string& n : names) s += n + end;
    return s;
}

TEST(ExportInput, NamesFromStandardInputGiveTheSameOutput) {
    const Archive& a = archive();
    const ExportRun from_args = run_export(a.names, "", a.dir.path());
    std::vector<std::string> one_a_line;
    for (const std::string& n : a.names)
        if (n.find('\n') == std::string::npos) one_a_line.push_back(n);
    const ExportRun from_args_no_lf = run_export(one_a_line, "", a.dir.path());

    // Lines, with a CR before the LF, blank lines, and no LF after the last.
    std::string lines = "\n" + joined(one_a_line, "\r\n") + "\n";
    lines.pop_back();
    lines.pop_back();
    lines.pop_back();  // the last name ends without CR LF
    const ExportRun by_line = run_export({}, lines, a.dir.path());
    EXPECT_EQ(by_line.status, 1);
    EXPECT_EQ(by_line.out, from_args_no_lf.out);
    EXPECT_EQ(by_line.err, from_args_no_lf.err);

    // NUL-separated, as find -print0 writes them: a name may hold a LF.
    const ExportRun by_null =
        run_export({"--null"}, joined(a.names, std::string(1, '\0')), a.dir.path());
    EXPECT_EQ(by_null.status, 1);
    EXPECT_EQ(by_null.out, from_args.out);
    EXPECT_EQ(by_null.err, from_args.err);

    // A line holding a NUL names no file, not the file named by its part
    // before the NUL.
    const ExportRun nul = run_export({}, std::string("v1.gif\0x\n", 9), a.dir.path());
    EXPECT_EQ(nul.status, 1);
    EXPECT_EQ(json::parse(nul.out), (json{{"file", std::string("v1.gif\0x", 8)},
                                          {"entry", nullptr},
                                          {"status", "not_found"},
                                          {"error", enoent}}));

    // --null keeps a CR inside a name.
    const ExportRun cr = run_export({"--null"}, std::string("v1.gif\r\0", 8), a.dir.path());
    EXPECT_EQ(json::parse(cr.out).at("file"), "v1.gif\r");
    EXPECT_EQ(json::parse(cr.out).at("status"), "not_found");
}

// Every way a name can lead nowhere is not_found, with the system's reason.
TEST(ExportJson, EveryKindOfMissingPathIsNotFound) {
    TempDir dir;
    dir.write("plain.gif",
              fixture::concat({fixture::gif_header({}), fixture::image_data(50), Bytes{';'}}));
    ASSERT_EQ(::symlink("gone.gif", (dir.path() + "/dangling.gif").c_str()), 0);
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"missing.gif", std::strerror(ENOENT)},
        {"no/such/dir/image.gif", std::strerror(ENOENT)},
        {"plain.gif/image.gif", std::strerror(ENOTDIR)},
        {"dangling.gif", std::strerror(ENOENT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ExportRun r = run_export({c.name}, "", dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(json::parse(r.out), (json{{"file", c.name},
                                            {"entry", nullptr},
                                            {"status", "not_found"},
                                            {"error", c.reason}}));
        EXPECT_EQ(r.err, std::string("zephin-export: ") + c.name + ": " + c.reason + "\n");
    }
}

// ------------------------------------------------------------ command line

TEST(ExportCommandLine, OptionsStatusAndStreams) {
    const Archive& a = archive();
    const std::string& d = a.dir.path();
    const struct Row {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* out_starts;  // nullptr: nothing on standard output
        const char* err_starts;  // nullptr: nothing on standard error
    } rows[] = {
        {"help",
         {"--help"},
         0,
         "Usage: zephin-export [--format=jsonl|csv|sql] [--table=NAME] [--fields=LIST]\n"
         "                     [--null] [--jobs=N] [--all-files] [--follow] [--summary]\n"
         "                     [--quiet] [--] [FILE... | -]\n"
         "       zephin-export --list-keys\n",
         nullptr},
        {"-h is --help",
         {"-h"},
         0,
         "Usage: zephin-export [--format=jsonl|csv|sql] [--table=NAME] [--fields=LIST]\n",
         nullptr},
        {"version", {"--version"}, 0, "zephin-export " ZEPHIN_VERSION_STRING "\n", nullptr},
        {"the keys",
         {"--list-keys"},
         0,
         "file\nentry\nfile_bytes\nentry_bytes\nstatus\nerror\n",
         nullptr},
        // An option not understood is named as given, then the usage.
        {"unknown option",
         {"v1.gif", "--bogus"},
         2,
         nullptr,
         "zephin-export: unknown option '--bogus'\n"
         "Usage: zephin-export [--format=jsonl|csv|sql] [--table=NAME] [--fields=LIST]\n"},
        {"an option that only begins as one with a value",
         {"--formats=csv", "v1.gif"},
         2,
         nullptr,
         "zephin-export: unknown option '--formats=csv'\nUsage: zephin-export "},
        {"short option",
         {"-n", "v1.gif"},
         2,
         nullptr,
         "zephin-export: unknown option '-n'\nUsage: zephin-export "},
        {"control characters in an option are escaped",
         {"--x\x1b[2J\n"},
         2,
         nullptr,
         "zephin-export: unknown option '--x\\x1b[2J\\n'\nUsage: zephin-export "},
        {"all read",
         {"v1.gif", "julia.tga"},
         0,
         "{\"file\":\"v1.gif\",\"entry\":null,\"status\":\"ok\",",
         nullptr},
        {"csv, all read",
         {"--format=csv", "v1.gif"},
         0,
         "file,entry,file_bytes,entry_bytes,status,error,container,",
         nullptr},
        {"values as the next argument",
         {"--format", "csv", "--fields", "file,status", "--jobs", "2", "v1.gif"},
         0,
         "file,status\nv1.gif,ok\n",
         nullptr},
        {"jsonl chosen", {"--format=jsonl", "v1.gif"}, 0, "{\"file\":\"v1.gif\",", nullptr},
        // Short options, as people type them.
        {"-f and -j with the next argument",
         {"-f", "csv", "--fields=file,status", "-j", "2", "v1.gif", "julia.tga"},
         0,
         "file,status\nv1.gif,ok\njulia.tga,ok\n",
         nullptr},
        {"-f and -j with the value joined",
         {"-fcsv", "-j3", "--fields=file,status", "v1.gif"},
         0,
         "file,status\nv1.gif,ok\n",
         nullptr},
        {"-f with a wrong value",
         {"-fjson", "v1.gif"},
         2,
         nullptr,
         "zephin-export: --format: unknown format 'json' (jsonl, csv or sql)\n"},
        {"-f without a value",
         {"v1.gif", "-f"},
         2,
         nullptr,
         "zephin-export: --format: no format given (jsonl, csv or sql)\n"},
        {"-j out of range",
         {"-j", "0", "v1.gif"},
         2,
         nullptr,
         "zephin-export: --jobs takes a number from 1 to 256\n"},
        {"-j without a number",
         {"v1.gif", "-j"},
         2,
         nullptr,
         "zephin-export: --jobs takes a number from 1 to 256\n"},
        {"-j=2 is not a number",
         {"-j=2", "v1.gif"},
         2,
         nullptr,
         "zephin-export: --jobs takes a number from 1 to 256\n"},
        {"- beside other names",
         {"v1.gif", "-"},
         2,
         nullptr,
         "zephin-export: - (the names from standard input) cannot be given with other names\n"},
        {"no .gif added",
         {"v1"},
         1,
         "{\"file\":\"v1\",\"entry\":null,\"status\":\"not_found\",",
         "zephin-export: v1: "},
        {"names after --",
         {"--", "--help"},
         1,
         "{\"file\":\"--help\",\"entry\":null,\"status\":\"not_found\",",
         "zephin-export: --help: "},
        {"a lone dash after -- is a name",
         {"--", "-"},
         1,
         "{\"file\":\"-\",\"entry\":null,\"status\":\"not_found\",",
         "zephin-export: -: "},
        {"failure among files",
         {"missing.gif", "v1.gif"},
         1,
         "{\"file\":\"missing.gif\",\"entry\":null,\"status\":\"not_found\",\"error\":",
         "zephin-export: missing.gif: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ExportRun r = run_export(row.args, "", d);
        EXPECT_EQ(r.status, row.status);
        if (row.out_starts == nullptr)
            EXPECT_EQ(r.out, "");
        else
            EXPECT_EQ(r.out.substr(0, std::strlen(row.out_starts)), row.out_starts);
        if (row.err_starts == nullptr)
            EXPECT_EQ(r.err, "");
        else
            EXPECT_EQ(r.err.substr(0, std::strlen(row.err_starts)), row.err_starts);
    }
    // A failing name is one line on standard error, its control
    // characters and DEL escaped.
    const ExportRun odd = run_export({std::string("no\nsuch\x1b[2J\t\x7f.gif\r")}, "", d);
    EXPECT_EQ(odd.status, 1);
    EXPECT_EQ(odd.err, "zephin-export: no\\nsuch\\x1b[2J\\t\\x7f.gif\\r: " + enoent + "\n");
    EXPECT_EQ(json::parse(odd.out).at("file"), "no\nsuch\x1b[2J\t\x7f.gif\r");
    // A name with a NUL in it, read from standard input, names no file: the
    // one before the NUL (v1.gif is there) is not read.
    const ExportRun nul = run_export({}, std::string("v1.gif\0x\n", 9), d);
    EXPECT_EQ(nul.status, 1);
    EXPECT_EQ(nul.err, "zephin-export: v1.gif\\x00x: " + enoent + "\n");
    EXPECT_EQ(json::parse(nul.out).at("status"), "not_found");

    // Every file is written, the failing ones too, in input order.
    const ExportRun two = run_export({"missing.gif", "v1.gif", "notes.txt"}, "", d);
    const auto lines = split_lines(two.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(json::parse(lines[1]).at("file"), "v1.gif");
    EXPECT_EQ(json::parse(lines[2]).at("status"), "not_decodable");
}

// "-" reads the names from standard input, as no name at all does.
TEST(ExportCommandLine, ADashReadsTheNamesFromStandardInput) {
    const Archive& a = archive();
    const ExportRun r = run_export({"--fields=file,status", "-", "-f", "csv"},
                                   "v1.gif\nmissing.gif\n", a.dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "file,status\nv1.gif,ok\nmissing.gif,not_found\n");
    EXPECT_EQ(r.err, "zephin-export: missing.gif: " + enoent + "\n");
}

// --list-keys lists every key of a line, as the CSV's columns name them
// (an array once for its elements), and --fields takes each of them.
TEST(ExportCommandLine, TheKeyListIsEveryKeyThatFieldsTakes) {
    const Archive& a = archive();
    const ExportRun keys = run_export({"--list-keys"}, "", a.dir.path());
    EXPECT_EQ(keys.status, 0);
    EXPECT_EQ(keys.err, "");
    const ExportRun csv = run_export({"--format=csv"}, "", a.dir.path());
    std::vector<std::string> from_header;
    std::stringstream header(split_lines(csv.out).at(0));
    for (std::string column; std::getline(header, column, ',');) {
        // An array's element, KEY_0 ...: its array KEY, once.
        const std::size_t cut = column.rfind('_');
        if (cut != std::string::npos && cut + 1 < column.size() &&
            column.find_first_not_of("0123456789", cut + 1) == std::string::npos)
            column.resize(cut);
        if (from_header.empty() || from_header.back() != column) from_header.push_back(column);
    }
    const std::vector<std::string> listed = split_lines(keys.out);
    EXPECT_EQ(listed, from_header);
    std::string all;
    for (const std::string& key : listed) all += (all.empty() ? "" : ",") + key;
    const ExportRun chosen = run_export({"--format=csv", "--fields=" + all}, "", a.dir.path());
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(chosen.out, csv.out);
    // The help names the list, and the short options.
    const std::string help = run_export({"--help"}, "", a.dir.path()).out;
    for (const char* line : {"\n  -f, --format=FORMAT the output format: jsonl, csv or sql\n",
                             "\n  -j, --jobs=N        read up to N files at once",
                             "\n  --list-keys         print the keys, one a line, and exit\n",
                             "\nWith no FILE, or -, the names are read from standard input"})
        EXPECT_NE(help.find(line), std::string::npos) << line;
}

// A wrong or missing value is named as such, in one line without the
// usage, status 2, nothing written.
TEST(ExportCommandLine, WrongValuesAreNamedAsSuch) {
    const Archive& a = archive();
    const struct Row {
        std::vector<std::string> args;
        const char* err;
    } rows[] = {
        {{"--format=json", "v1.gif"},
         "zephin-export: --format: unknown format 'json' (jsonl, csv or sql)\n"},
        {{"--format", "xml", "v1.gif"},
         "zephin-export: --format: unknown format 'xml' (jsonl, csv or sql)\n"},
        {{"--format=", "v1.gif"},
         "zephin-export: --format: unknown format '' (jsonl, csv or sql)\n"},
        {{"--format=csv\n\x1b", "v1.gif"},
         "zephin-export: --format: unknown format 'csv\\n\\x1b' (jsonl, csv or sql)\n"},
        {{"v1.gif", "--format"}, "zephin-export: --format: no format given (jsonl, csv or sql)\n"},
        {{"v1.gif", "--fields"}, "zephin-export: --fields: no key given\n"},
        {{"v1.gif", "--jobs"}, "zephin-export: --jobs takes a number from 1 to 256\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args[0]);
        const ExportRun r = run_export(row.args, "", a.dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, row.err);
    }
}

// Output that cannot be written fails: the files' lines with status 1, a
// help or version text with status 2 (like a wrong option), one line on
// standard error either way.
TEST(ExportCommandLine, OutputThatCannotBeWrittenFails) {
    const Archive& a = archive();
    const struct Row {
        std::vector<std::string> args;
        int status;
    } rows[] = {{{"v1.gif"}, 1}, {{"--help"}, 2}, {{"--version"}, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args[0]);
        const ExportRun r = run_export(row.args, "", a.dir.path(), "/dev/full");
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.err, "zephin-export: could not write standard output: " +
                             std::string(std::strerror(ENOSPC)) + "\n");
    }
}

// Output that fails for a while (a non-blocking pipe, full while its reader
// waits) and then takes writes again was still not written whole.
TEST(ExportCommandLine, OutputThatFailsForAWhileFails) {
    const Archive& a = archive();
    // Four hundred lines of about 1.5 KB, far more than the output buffer
    // and the pipe hold together. The names come in 64 KiB, a whole number
    // of the reader's blocks; the blank lines after them are passed over.
    std::string first;
    for (int i = 0; i < 400; ++i) first += "v1.gif\n";
    first.resize(65536, '\n');
    fixture::RunOptions o;
    o.program = ZEPHIN_EXPORT_BINARY;
    o.cwd = a.dir.path();
    o.input_from_watch = true;
    o.out_nonblocking = true;
    o.watch = fixture::fill_then_drain(first, "v1.gif\n");
    const fixture::RunResult r = fixture::run_program({}, o);
    ASSERT_EQ(r.setup_error, "");
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zephin-export: could not write standard output: " +
                         std::string(std::strerror(EAGAIN)) + "\n");
}

// Each line on standard error is one write, so that lines of runs side by
// side into one log never mix. A socket of sequenced packets as standard
// error returns each write apart.
TEST(ExportCommandLine, EachStandardErrorLineIsOneWrite) {
    const Archive& a = archive();
    const std::string enospc = std::strerror(ENOSPC);
    // A line of about 3,000 bytes is still one write.
    std::string long_name;
    for (int i = 0; i < 1500; ++i) long_name += "d/";
    long_name += "x.gif";
    const struct Row {
        const char* what;
        std::vector<std::string> args;
        std::string out_file;
        std::vector<std::string> writes;
    } rows[] = {
        {"failing files",
         {"m1.gif", "v1.gif", "m2\x1b.gif", long_name},
         "",
         {"zephin-export: m1.gif: " + enoent + "\n", "zephin-export: m2\\x1b.gif: " + enoent + "\n",
          "zephin-export: " + long_name + ": " + enoent + "\n"}},
        {"output that cannot be written",
         {"v1.gif"},
         "/dev/full",
         {"zephin-export: could not write standard output: " + enospc + "\n"}},
        {"help that cannot be written",
         {"--help"},
         "/dev/full",
         {"zephin-export: could not write standard output: " + enospc + "\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fixture::RunOptions o;
        o.program = ZEPHIN_EXPORT_BINARY;
        o.cwd = a.dir.path();
        o.err_writes = true;
        if (!row.out_file.empty()) {
            o.out = fixture::Output::file;
            o.out_file = row.out_file;
        }
        const fixture::RunResult r = fixture::run_program(row.args, o);
        ASSERT_EQ(r.setup_error, "");
        EXPECT_EQ(r.err_writes, row.writes);
    }
    // An unknown option: its line, then the whole usage in one more write.
    fixture::RunOptions o;
    o.program = ZEPHIN_EXPORT_BINARY;
    o.err_writes = true;
    const fixture::RunResult r = fixture::run_program({"--bogus"}, o);
    ASSERT_EQ(r.err_writes.size(), 2u) << r.err;
    EXPECT_EQ(r.err_writes[0], "zephin-export: unknown option '--bogus'\n");
    EXPECT_EQ(r.err_writes[1].rfind("Usage: zephin-export [--format=jsonl|csv|sql] [--table=NAME] "
                                    "[--fields=LIST]\n",
                                    0),
              0u);
    EXPECT_EQ(r.err_writes[1].substr(r.err_writes[1].size() - 14), "wrong option.\n");
}

}  // namespace
