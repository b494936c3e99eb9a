// The C interface's fields through zephin.h: every key of every sample
// reads back as the exporter's JSON line gives it, the keys with their
// kinds, meanings and units, and the lines into a buffer as snprintf
// writes.

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "c_api/result.hpp"
#include "fixture.hpp"
#include "probe/fractal_info.hpp"
#include "zephin.h"

namespace {

using json = nlohmann::json;
namespace field = zephin::probe::field;

struct Free {
    void operator()(zephin_result* r) const { delete r; }
};
using ResultPtr = std::unique_ptr<zephin_result, Free>;

ResultPtr read(const std::string& path) {
    return ResultPtr(new zephin_result(zephin::read_file(path.c_str())));
}

std::string sample(const char* name) {
    return std::string(ZEPHIN_EXAMPLES_DIR) + "/" + name;
}

std::string json_line(const zephin_result* r, const char* name) {
    const size_t n = zephin_format_json_line(nullptr, 0, r, name);
    std::string line(n + 1, '\0');
    EXPECT_EQ(zephin_format_json_line(line.data(), line.size(), r, name), n);
    line.resize(n);
    return line;
}

// The JSON value of a column: an element by its array's key and place.
const json* json_value(const json& o, const std::string& column) {
    if (o.contains(column)) return &o.at(column);
    const std::size_t cut = column.rfind('_');
    if (cut == std::string::npos) return nullptr;
    const std::string array = column.substr(0, cut);
    if (!o.contains(array)) return nullptr;
    const json& a = o.at(array);
    if (a.is_null()) return &a;
    return &a.at(std::stoul(column.substr(cut + 1)));
}

TEST(CFields, EveryKeyOfEverySampleReadsBackAsTheJsonLineGivesIt) {
    // The samples, a copy of mandel.gif cut 200 bytes into its record's end
    // (its missing fields null) and a record whose reals are all -0.0.
    fixture::TempDir dir;
    {
        std::ifstream in(sample("mandel.gif"), std::ios::binary);
        const fixture::Bytes mandel{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
        dir.write("cut.gif", fixture::Bytes(mandel.begin(), mandel.end() - 200));
        fixture::Record zero(8);
        for (const auto f : {field::xmin, field::xmax, field::ymin, field::ymax, field::x3rd,
                             field::y3rd, field::creal, field::cimag, field::param2, field::param3})
            zero.set(f, -0.0);
        dir.write("zero.gif", fixture::fractint_gif(zero));
    }
    const std::vector<std::string> files = {
        sample("mandel.gif"),   sample("lambdasin.gif"), sample("plasma.gif"),
        sample("sphere3d.gif"), sample("julia.tga"),     sample("missing.gif"),
        sample("README.md"),    dir.path() + "/cut.gif", dir.path() + "/zero.gif"};
    int numbers = 0, texts = 0, nulls = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const ResultPtr r = read(file);
        const json o = json::parse(json_line(r.get(), "x.gif"));
        for (size_t i = 0; i < zephin_key_count(); ++i) {
            const std::string key = zephin_key(i);
            SCOPED_TRACE(key);
            if (key == "file" || key == "entry" || key == "file_bytes" || key == "entry_bytes") {
                const char* text = "unset";
                EXPECT_EQ(zephin_text(r.get(), key.c_str(), &text), 0);
                continue;
            }
            const json* expected = json_value(o, key);
            const bool null = expected == nullptr || expected->is_null();
            double number = -12345;
            const char* text = nullptr;
            if (zephin_key_kind(key.c_str()) == ZEPHIN_TEXT) {
                EXPECT_EQ(zephin_number(r.get(), key.c_str(), &number), -1);
                const int got = zephin_text(r.get(), key.c_str(), &text);
                EXPECT_EQ(got, null ? 0 : 1);
                if (got == 1 && !null) {
                    EXPECT_EQ(json(std::string(text)), *expected);
                }
                ++(null ? nulls : texts);
            } else {
                EXPECT_EQ(zephin_text(r.get(), key.c_str(), &text), -1);
                const int got = zephin_number(r.get(), key.c_str(), &number);
                EXPECT_EQ(got, null ? 0 : 1);
                if (got == 1 && !null) {
                    if (expected->is_boolean()) {
                        EXPECT_EQ(number, expected->get<bool>() ? 1.0 : 0.0);
                    } else if (expected->is_string()) {  // a real JSON cannot hold
                        EXPECT_FALSE(std::isfinite(number));
                    } else {
                        EXPECT_EQ(number, expected->get<double>());
                        EXPECT_EQ(std::signbit(number), std::signbit(expected->get<double>()));
                    }
                }
                ++(null ? nulls : numbers);
            }
        }
    }
    // Every kind was met, found and null.
    EXPECT_GT(numbers, 400);
    EXPECT_GT(texts, 50);
    EXPECT_GT(nulls, 300);
}

TEST(CFields, TextsFromTheRecordAreUtf8AndWordsAreTheExportersWords) {
    const ResultPtr r = read(sample("mandel.gif"));
    const struct {
        const char* key;
        const char* text;
    } cases[] = {
        {"status", "ok"},
        {"container", "gif"},
        {"record", "found"},
        {"type_name", "FORMULA"},
        {"info_id", "Fractal"},
        {"calc_status_text", "Image Completed"},
        {"symmetry_name", "Unforced"},
        {"trigndx_names_1", "SQR"},
    };
    for (const auto& c : cases) {
        const char* text = nullptr;
        EXPECT_EQ(zephin_text(r.get(), c.key, &text), 1) << c.key;
        EXPECT_STREQ(text, c.text) << c.key;
    }
    double v = 0;
    EXPECT_EQ(zephin_number(r.get(), "maxiter", &v), 1);
    EXPECT_EQ(v, 255);
    EXPECT_EQ(zephin_number(r.get(), "has_name_block", &v), 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(zephin_number(r.get(), "truncated", &v), 1);
    EXPECT_EQ(v, 0);
    const char* error = "unset";
    EXPECT_EQ(zephin_text(r.get(), "error", &error), 0);
    EXPECT_STREQ(error, "unset");

    // A name in code page 437 reads back as UTF-8, as the JSON line has it.
    zephin::Result cp437 = r->result;
    std::memcpy(cp437.names.formula_name.data(), "Mand\x82l\xE1\xB0", 9);
    const zephin_result converted(cp437);
    const char* name = nullptr;
    EXPECT_EQ(zephin_text(&converted, "formula_name", &name), 1);
    EXPECT_STREQ(name, "Mand\xC3\xA9l\xC3\x9F\xE2\x96\x91");
}

TEST(CFields, KeysKindsMeaningsAndUnits) {
    // The keys are the CSV header's columns, in its order.
    std::string header(4096, '\0');
    header.resize(zephin_format_csv_header(header.data(), header.size()));
    std::string columns;
    for (size_t i = 0; i < zephin_key_count(); ++i) columns += std::string(zephin_key(i)) + ",";
    columns.back() = '\n';
    EXPECT_EQ(columns, header);
    EXPECT_EQ(zephin_key(zephin_key_count()), nullptr);
    EXPECT_STREQ(zephin_key(0), "file");
    EXPECT_STREQ(zephin_key(1), "entry");

    const struct {
        const char* key;
        int kind;
    } kinds[] = {{"maxiter", ZEPHIN_INTEGER},
                 {"param_3", ZEPHIN_REAL},
                 {"param", ZEPHIN_REAL},
                 // Each array's elements, by the record's own types: the
                 // decomposition's two and the trig functions' indices are
                 // 16-bit integers, the potential's and the inversion's doubles.
                 {"decomp", ZEPHIN_INTEGER},
                 {"decomp_0", ZEPHIN_INTEGER},
                 {"decomp_1", ZEPHIN_INTEGER},
                 {"decomp_2", -1},
                 {"trigndx", ZEPHIN_INTEGER},
                 {"trigndx_3", ZEPHIN_INTEGER},
                 {"trigndx_names_0", ZEPHIN_TEXT},
                 {"potential", ZEPHIN_REAL},
                 {"potential_2", ZEPHIN_REAL},
                 {"inversion_1", ZEPHIN_REAL},
                 {"initorbit_1", ZEPHIN_REAL},
                 {"params_3d_15", ZEPHIN_INTEGER},
                 {"transparent_1", ZEPHIN_INTEGER},
                 {"aspect_ratio", ZEPHIN_REAL},
                 {"is_targa", ZEPHIN_BOOLEAN},
                 {"truncated", ZEPHIN_BOOLEAN},
                 {"passes", ZEPHIN_TEXT},
                 {"type_name", ZEPHIN_TEXT},
                 {"entry", ZEPHIN_TEXT},
                 {"Maxiter", -1},
                 {"param_4", -1},
                 {"", -1}};
    for (const auto& k : kinds) EXPECT_EQ(zephin_key_kind(k.key), k.kind) << k.key;
    EXPECT_EQ(zephin_key_kind(nullptr), -1);

    EXPECT_STREQ(zephin_key_meaning("calctime"),
                 "The calculation time in hundredths of a second (360000 is one hour; 0 below "
                 "layout 4).");
    EXPECT_STREQ(zephin_key_unit("calctime"), "hundredths of a second");
    EXPECT_STREQ(zephin_key_unit("xdots"), "pixels");
    EXPECT_STREQ(zephin_key_unit("type"), "");
    EXPECT_STREQ(zephin_key_meaning("decomp_1"),
                 "The two decomposition values (0 below layout 1).");
    EXPECT_EQ(zephin_key_meaning("bogus"), nullptr);
    EXPECT_EQ(zephin_key_unit("bogus"), nullptr);
    EXPECT_EQ(zephin_key_meaning(nullptr), nullptr);

    // No such key, or not of that kind.
    const ResultPtr r = read(sample("mandel.gif"));
    double v = 7;
    const char* text = "unset";
    EXPECT_EQ(zephin_number(r.get(), "bogus", &v), -1);
    EXPECT_EQ(zephin_number(r.get(), "param", &v), -1);
    EXPECT_EQ(zephin_number(r.get(), "type_name", &v), -1);
    EXPECT_EQ(zephin_text(r.get(), "maxiter", &text), -1);
    EXPECT_EQ(zephin_text(r.get(), nullptr, &text), -1);
    EXPECT_EQ(v, 7);
    EXPECT_STREQ(text, "unset");
}

TEST(CFields, AResultThatIsNotOkIsNullInEveryField) {
    const ResultPtr r = read(sample("missing.gif"));
    for (size_t i = 0; i < zephin_key_count(); ++i) {
        const char* key = zephin_key(i);
        double v = 0;
        const char* text = nullptr;
        const int got = zephin_key_kind(key) == ZEPHIN_TEXT ? zephin_text(r.get(), key, &text)
                                                            : zephin_number(r.get(), key, &v);
        const bool own = std::strcmp(key, "status") == 0 || std::strcmp(key, "error") == 0;
        EXPECT_EQ(got, own ? 1 : 0) << key;
    }
    const char* status = nullptr;
    EXPECT_EQ(zephin_text(r.get(), "status", &status), 1);
    EXPECT_STREQ(status, "not_found");

    // A NULL result, a read that ran out of memory, is a read error.
    double v = 0;
    EXPECT_EQ(zephin_number(nullptr, "maxiter", &v), 0);
    EXPECT_EQ(zephin_text(nullptr, "status", &status), 1);
    EXPECT_STREQ(status, "read_error");
    const char* error = nullptr;
    EXPECT_EQ(zephin_text(nullptr, "error", &error), 1);
    EXPECT_STREQ(error, std::strerror(ENOMEM));
    std::string line(256, '\0');
    line.resize(zephin_format_json_line(line.data(), line.size(), nullptr, "big.gif"));
    EXPECT_EQ(line, std::string("{\"file\":\"big.gif\",\"entry\":null,\"status\":\"read_error\","
                                "\"error\":\"") +
                        std::strerror(ENOMEM) + "\"}\n");
}

TEST(CFields, LinesIntoABufferAsSnprintfWrites) {
    const ResultPtr r = read(sample("plasma.gif"));
    const std::string line = json_line(r.get(), "plasma.gif");
    EXPECT_EQ(line.rfind("{\"file\":\"plasma.gif\",\"entry\":null,\"status\":\"ok\","
                         "\"container\":\"gif\",\"record\":\"none\",\"truncated\":false,",
                         0),
              0u)
        << line;
    EXPECT_EQ(line.back(), '\n');

    // Cut short: size - 1 bytes and the terminator; the whole length.
    char small[11];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(zephin_format_json_line(small, sizeof small, r.get(), "plasma.gif"), line.size());
    EXPECT_STREQ(small, "{\"file\":\"p");
    char one[1] = {'x'};
    EXPECT_EQ(zephin_format_json_line(one, 1, r.get(), "plasma.gif"), line.size());
    EXPECT_EQ(one[0], '\0');

    // An entry of an archive, its path not UTF-8.
    std::string entry(4096, '\0');
    entry.resize(zephin_format_json_entry(entry.data(), entry.size(), r.get(), "old.zip",
                                          "sub/caf\xE9.gif"));
    EXPECT_EQ(entry.rfind("{\"file\":\"old.zip\",\"entry\":\"sub/caf\xEF\xBF\xBD.gif\","
                          "\"entry_bytes\":\"7375622f636166e92e676966\",\"status\":\"ok\",",
                          0),
              0u)
        << entry;

    std::string row(4096, '\0');
    row.resize(zephin_format_csv_entry(row.data(), row.size(), r.get(), "old.zip", "a.gif"));
    EXPECT_EQ(row.rfind("old.zip,a.gif,,,ok,,gif,none,false,", 0), 0u) << row;
    std::string plain(4096, '\0');
    plain.resize(zephin_format_csv_row(plain.data(), plain.size(), r.get(), "plasma.gif"));
    EXPECT_EQ(plain.rfind("plasma.gif,,,,ok,,gif,none,false,", 0), 0u) << plain;
    EXPECT_EQ(plain.back(), '\n');
    // The header's length asked with no buffer.
    std::string header(4096, '\0');
    header.resize(zephin_format_csv_header(header.data(), header.size()));
    EXPECT_EQ(zephin_format_csv_header(nullptr, 0), header.size());
    EXPECT_EQ(header.rfind("file,entry,file_bytes,entry_bytes,status,error,container,record,"
                           "truncated,info_version,",
                           0),
              0u);
}

TEST(CFields, AFailureMadeByTheCallerCarriesItsReason) {
    // An archive's entry whose data did not match its CRC: the caller's
    // words stand in the lines and in zephin_reason.
    const ResultPtr damaged(
        zephin_failed(ZEPHIN_READ_ERROR, EIO, "ZIP bad CRC: 0x1234 should be 0x5678"));
    ASSERT_NE(damaged, nullptr);
    EXPECT_EQ(zephin_status(damaged.get()), ZEPHIN_READ_ERROR);
    EXPECT_EQ(zephin_error(damaged.get()), EIO);
    EXPECT_EQ(zephin_has_record(damaged.get()), 0);
    EXPECT_STREQ(zephin_reason(damaged.get()), "ZIP bad CRC: 0x1234 should be 0x5678");
    const char* error = nullptr;
    EXPECT_EQ(zephin_text(damaged.get(), "error", &error), 1);
    EXPECT_STREQ(error, "ZIP bad CRC: 0x1234 should be 0x5678");
    double v = 0;
    EXPECT_EQ(zephin_number(damaged.get(), "maxiter", &v), 0);
    std::string line(256, '\0');
    line.resize(
        zephin_format_json_entry(line.data(), line.size(), damaged.get(), "old.zip", "a.gif"));
    EXPECT_EQ(line,
              "{\"file\":\"old.zip\",\"entry\":\"a.gif\",\"status\":\"read_error\","
              "\"error\":\"ZIP bad CRC: 0x1234 should be 0x5678\"}\n");
    std::string row(4096, '\0');
    row.resize(zephin_format_csv_entry(row.data(), row.size(), damaged.get(), "old.zip", nullptr));
    EXPECT_EQ(row.rfind("old.zip,,,,read_error,ZIP bad CRC: 0x1234 should be 0x5678,,,,", 0), 0u)
        << row;

    // A reason that names a file is the name's UTF-8 in the line as in
    // zephin_reason; a byte that is no UTF-8 is U+FFFD, as in a name.
    const ResultPtr named(zephin_failed(ZEPHIN_READ_ERROR, EIO,
                                        "Failed to open 't/gr\xC3\xB6\xC3\x9F"
                                        "e\xFF.zip'"));
    line.assign(256, '\0');
    line.resize(zephin_format_json_entry(line.data(), line.size(), named.get(), "t", nullptr));
    EXPECT_EQ(line,
              "{\"file\":\"t\",\"entry\":null,\"status\":\"read_error\","
              "\"error\":\"Failed to open 't/gr\xC3\xB6\xC3\x9F"
              "e\xEF\xBF\xBD.zip'\"}\n");

    // No reason: the status's own words.
    const ResultPtr plain(zephin_failed(ZEPHIN_NOT_DECODABLE, 0, nullptr));
    EXPECT_STREQ(zephin_reason(plain.get()), "not a GIF or FRACTINT Targa file");
    const ResultPtr empty(zephin_failed(ZEPHIN_NOT_FOUND, ENOENT, ""));
    EXPECT_STREQ(zephin_reason(empty.get()), std::strerror(ENOENT));
    // A status that is no failure's is a misuse.
    for (const int status : {int{ZEPHIN_OK}, int{ZEPHIN_READ_ERROR} + 1, -1}) {
        const ResultPtr wrong(zephin_failed(status, 0, "ignored"));
        EXPECT_EQ(zephin_status(wrong.get()), ZEPHIN_READ_ERROR) << status;
        EXPECT_EQ(zephin_error(wrong.get()), EINVAL) << status;
        EXPECT_STREQ(zephin_reason(wrong.get()), std::strerror(EINVAL)) << status;
    }
}

}  // namespace
