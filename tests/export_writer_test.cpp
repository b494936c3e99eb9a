// The exporter's writer in-process, on every platform: the loader reads a
// file, the writer prints its JSON line or CSV row into a scratch file, and
// the test parses that back. (The program's command line, standard input
// and exit statuses are tested end to end elsewhere.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "zephin/zephin.hpp"

namespace {

using fixture::Bytes;
using fixture::Record;
using fixture::TempDir;
using json = nlohmann::json;
namespace f = zephin::probe::field;

using fixture::written;

// Each test writes its inputs into a temporary directory of its own, has the loader read one back,
// lets the writer print the result into a scratch stream and checks the text after parsing it.
// JSON goes through nlohmann's parser, while CSV goes through the small parser below, so that
// quoting is undone before values are compared. The directory object has to outlive the reading,
// so it is declared first in each test.
std::string json_line(const std::string& path) {
    const zephin::Result result = zephin::read_file(path.c_str());
    return written([&](std::FILE* out) { zephin::write_json_line(out, path, result); });
}

// Header and row go into one stream in this order, which lets the caller split the text at the
// first line feed.
std::string csv_rows(const std::string& path) {
    const zephin::Result result = zephin::read_file(path.c_str());
    return written([&](std::FILE* out) {
        zephin::write_csv_header(out);
        zephin::write_csv_row(out, path, result);
    });
}

// The fields of a CSV line that holds no quoted line feed.
std::vector<std::string> csv_fields(const std::string& line) {
    // Starting with one empty field means that each comma only has to open the next: "a," gives
    // "a" and an empty field, and an empty line gives one empty field.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one. The extra step of the index passes
            // over the second, which would otherwise close the field: "a""b" in quotes gives a"b.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back().push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back().push_back(c);
            }
        } else if (c == '"') {
            // From here to the closing quote a comma is data and opens no new field.
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back().push_back(c);
        }
    }
    return fields;
}

TEST(ExportWriter, JsonLineOfARecordInAGif) {
    TempDir dir;
    // Version 8, LSYSTEM with two parameters and its name in code page 437
    // (0x82 is e acute, 0xE1 sharp s).
    const std::string path = dir.write(
        "lsystem.gif", fixture::fractint_gif(Record(8)
                                                 .set(f::type, static_cast<std::int16_t>(107))
                                                 .set(f::xmin, -2.5)
                                                 .set(f::creal, 0.25)
                                                 .set(f::cimag, -0.1),
                                             {3, 1}, "Mand\x82l\xE1"));
    const std::string line = json_line(path);
    // This has to stop the test, since back() on an empty string is undefined.
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one object, one line";
    const json j = json::parse(line);
    EXPECT_EQ(j["file"], path);
    EXPECT_EQ(j["status"], "ok");
    EXPECT_EQ(j["container"], "gif");
    EXPECT_EQ(j["record"], "found");
    EXPECT_EQ(j["info_version"], 8);
    EXPECT_EQ(j["type"], 107);
    EXPECT_EQ(j["type_name"], "LSYSTEM");
    // The parser compares numbers by value, so the integer 0 here equals a written 0.0. Only the
    // search in the raw text further down can tell the two spellings apart.
    EXPECT_EQ(j["param"], json({0.25, -0.1, 0, 0}));
    EXPECT_EQ(j["xmin"], -2.5);
    EXPECT_EQ(j["lsystem_name"], "Mand\u00e9l\u00df");
    // After a good read the key is left out altogether, not written as null.
    EXPECT_EQ(j.contains("error"), false);
    // Doubles in their shortest round-trip text.
    EXPECT_NE(line.find(R"("param":[0.25,-0.1,0.0,0.0])"), std::string::npos) << line;
}

TEST(ExportWriter, JsonLineOfATargaAndOfAGifWithoutRecord) {
    TempDir dir;
    // The record repeats the image's 320 by 200, so the size checks hold whichever of the two the
    // writer takes.
    const std::string tga =
        dir.write("julia.tga", fixture::targa(320, 200,
                                              Record(8)
                                                  .set(f::type, static_cast<std::int16_t>(6))
                                                  .set(f::xdots, static_cast<std::int16_t>(320))
                                                  .set(f::ydots, static_cast<std::int16_t>(200))));
    const json t = json::parse(json_line(tga));
    EXPECT_EQ(t["status"], "ok");
    EXPECT_EQ(t["container"], "targa");
    EXPECT_EQ(t["record"], "found");
    EXPECT_EQ(t["is_targa"], true);
    EXPECT_EQ(t["xdots"], 320);
    EXPECT_EQ(t["type_name"], "JULIAFP");

    // A GIF without FRACTINT's blocks: what its header says, and nothing of
    // the default record the report assumes.
    const std::string plain =
        dir.write("plain.gif", fixture::concat({fixture::gif_header({640, 400, 0x87, 0}),
                                                fixture::image_data(200), Bytes{';'}}));
    const json p = json::parse(json_line(plain));
    EXPECT_EQ(p["status"], "ok");
    EXPECT_EQ(p["record"], "none");
    // The key must be present with a null value: the object is const, and its operator[] may not
    // be used with a key that does not exist.
    EXPECT_EQ(p["type_name"], nullptr);
    EXPECT_EQ(p["maxiter"], nullptr);
    EXPECT_EQ(p["xdots"], 640);
    EXPECT_EQ(p["ydots"], 400);
    EXPECT_EQ(p["has_name_block"], false);
}

TEST(ExportWriter, AFailureHasOnlyTheNamesTheStatusAndTheReason) {
    TempDir dir;
    const std::string missing = dir.path() + "/missing.gif";
    const json m = json::parse(json_line(missing));
    // The count catches any further key, such as a record field written for a file that was never
    // read.
    EXPECT_EQ(m.size(), 4u) << m.dump();
    EXPECT_EQ(m["file"], missing);
    EXPECT_EQ(m["entry"], nullptr);
    EXPECT_EQ(m["status"], "not_found");
    EXPECT_TRUE(m["error"].is_string());

    // This file exists and can be opened, so the failure comes from its content and gets a status
    // different from the missing file's.
    const std::string text = dir.write("notes.txt", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    const json n = json::parse(json_line(text));
    EXPECT_EQ(n.size(), 4u) << n.dump();
    EXPECT_EQ(n["status"], "not_decodable");
}

TEST(ExportWriter, CsvRowHasEveryColumnOfTheHeader) {
    TempDir dir;
    const std::string good = dir.write(
        "julia.gif", fixture::fractint_gif(Record(8).set(f::type, static_cast<std::int16_t>(1))));
    const std::string missing = dir.path() + "/missing.gif";
    for (const std::string& path : {good, missing}) {
        SCOPED_TRACE(path);
        const std::string text = csv_rows(path);
        const std::size_t end_of_header = text.find('\n');
        ASSERT_NE(end_of_header, std::string::npos);
        ASSERT_EQ(text.back(), '\n');
        const std::vector<std::string> header = csv_fields(text.substr(0, end_of_header));
        const std::vector<std::string> row =
            csv_fields(text.substr(end_of_header + 1, text.size() - end_of_header - 2));
        // The lookup below uses a header index on the row, so unequal lengths must end the test
        // here.
        ASSERT_EQ(row.size(), header.size());
        EXPECT_EQ(header[0], "file");
        EXPECT_EQ(row[0], path);
        // An unknown name returns an empty string, which would satisfy the checks for empty
        // columns, so it is the added failure that reveals it.
        const auto column = [&](const std::string& name) {
            for (std::size_t i = 0; i < header.size(); ++i)
                if (header[i] == name) return row[i];
            ADD_FAILURE() << "no column " << name;
            return std::string();
        };
        EXPECT_EQ(column("file_bytes"), "") << "the name is valid UTF-8";
        if (path == good) {
            EXPECT_EQ(column("status"), "ok");
            EXPECT_EQ(column("type_name"), "JULIA");
            // The JSON array is spread over numbered columns, and a parameter the test did not set
            // still reads as a real, with its decimal point.
            EXPECT_EQ(column("param_0"), "0.0");
            EXPECT_EQ(column("error"), "");
        } else {
            // A failed read keeps its full set of columns and leaves the record's empty, where the
            // JSON line drops the keys.
            EXPECT_EQ(column("status"), "not_found");
            EXPECT_EQ(column("type_name"), "");
            EXPECT_NE(column("error"), "");
        }
    }
}

}  // namespace
