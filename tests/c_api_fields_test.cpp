// The C interface's fields through zephin.h: every key of every sample
// reads back as the exporter's JSON line gives it, the keys with their
// kinds, meanings and units, and the lines into a buffer as snprintf
// writes.

#include <gtest/gtest.h>

#include <algorithm>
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

// Deletes the handle directly instead of calling zephin_free, which needs the complete type from
// c_api/result.hpp.
struct Free {
    void operator()(zephin_result* r) const { delete r; }
};
using ResultPtr = std::unique_ptr<zephin_result, Free>;

// Wraps the C++ library's result in a C handle by hand, so these tests exercise the field
// functions without going through zephin_read_file.
ResultPtr read(const std::string& path) {
    return ResultPtr(new zephin_result(zephin::read_file(path.c_str())));
}

// Joins the path without checking that the file exists, which lets missing.gif stand for a file
// that cannot be found.
std::string sample(const char* name) {
    return std::string(ZEPHIN_EXAMPLES_DIR) + "/" + name;
}

// Formats in two passes: a call with no buffer gives the length n without the terminator, then a
// buffer of n + 1 bytes takes the text. Both calls must agree on n, and the last resize drops the
// terminator.
std::string json_line(const zephin_result* r, const char* name) {
    const size_t n = zephin_format_json_line(nullptr, 0, r, name);
    std::string line(n + 1, '\0');
    EXPECT_EQ(zephin_format_json_line(line.data(), line.size(), r, name), n);
    line.resize(n);
    return line;
}

// The JSON value of a column: an element by its array's key and place.
const json* json_value(const json& o, const std::string& column) {
    // The full name is tried first because plain keys contain underscores too, as has_name_block
    // does. Only then is the name split at its last underscore: decomp_1 becomes array decomp,
    // element 1.
    if (o.contains(column)) return &o.at(column);
    const std::size_t cut = column.rfind('_');
    if (cut == std::string::npos) return nullptr;
    const std::string array = column.substr(0, cut);
    if (!o.contains(array)) return nullptr;
    const json& a = o.at(array);
    // A null array makes each of its elements null, so the null itself is returned instead of
    // being indexed.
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

// Checks literal values, which a comparison with the JSON line cannot do: a mistake shared by the
// getters and the exporter would agree with itself.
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
    // Integers and booleans both arrive as a double, and the return value 1 says that a value was
    // found.
    double v = 0;
    EXPECT_EQ(zephin_number(r.get(), "maxiter", &v), 1);
    EXPECT_EQ(v, 255);
    EXPECT_EQ(zephin_number(r.get(), "has_name_block", &v), 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(zephin_number(r.get(), "truncated", &v), 1);
    EXPECT_EQ(v, 0);
    const char* error = "unset";
    // An ok result has a null error: the getter returns 0 and must leave the caller's pointer as
    // it was.
    EXPECT_EQ(zephin_text(r.get(), "error", &error), 0);
    EXPECT_STREQ(error, "unset");

    // A name in code page 437 reads back as UTF-8, as the JSON line has it.
    zephin::Result cp437 = r->result;
    // Works on a copy, leaving the sample's own result unchanged. The nine bytes are eight
    // characters and the terminator; in UTF-8 the three that are not ASCII take 2, 2 and 3 bytes,
    // so the text grows from 8 bytes to 12.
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

// Null must be told apart from misuse here: with a valid key and the matching getter, a failed
// read gives 0 and not -1.
TEST(CFields, AResultThatIsNotOkIsNullInEveryField) {
    const ResultPtr r = read(sample("missing.gif"));
    for (size_t i = 0; i < zephin_key_count(); ++i) {
        const char* key = zephin_key(i);
        double v = 0;
        const char* text = nullptr;
        // The getter is chosen by the key's kind, because the other one would return -1 and hide
        // whether the field is null.
        const int got = zephin_key_kind(key) == ZEPHIN_TEXT ? zephin_text(r.get(), key, &text)
                                                            : zephin_number(r.get(), key, &v);
        // Status and error describe the failure itself, so they are the two fields that still have
        // a value.
        const bool own = std::strcmp(key, "status") == 0 || std::strcmp(key, "error") == 0;
        EXPECT_EQ(got, own ? 1 : 0) << key;
    }
    const char* status = nullptr;
    EXPECT_EQ(zephin_text(r.get(), "status", &status), 1);
    EXPECT_STREQ(status, "not_found");

    // A NULL result, a read that ran out of memory, is a read error.
    double v = 0;
    // A NULL handle takes the same path as a failed result, so callers can pass on what a read
    // returned without testing it first.
    EXPECT_EQ(zephin_number(nullptr, "maxiter", &v), 0);
    EXPECT_EQ(zephin_text(nullptr, "status", &status), 1);
    EXPECT_STREQ(status, "read_error");
    const char* error = nullptr;
    EXPECT_EQ(zephin_text(nullptr, "error", &error), 1);
    EXPECT_STREQ(error, std::strerror(ENOMEM));
    std::string line(256, '\0');
    // The line of a failed read ends after the error, with no null fields following, so 256 bytes
    // are enough here.
    line.resize(zephin_format_json_line(line.data(), line.size(), nullptr, "big.gif"));
    EXPECT_EQ(line, std::string("{\"file\":\"big.gif\",\"entry\":null,\"status\":\"read_error\","
                                "\"error\":\"") +
                        std::strerror(ENOMEM) + "\"}\n");
}

TEST(CFields, LinesIntoABufferAsSnprintfWrites) {
    const ResultPtr r = read(sample("plasma.gif"));
    const std::string line = json_line(r.get(), "plasma.gif");
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test; the fields after the prefix are left open.
    EXPECT_EQ(line.rfind("{\"file\":\"plasma.gif\",\"entry\":null,\"status\":\"ok\","
                         "\"container\":\"gif\",\"record\":\"none\",\"truncated\":false,",
                         0),
              0u)
        << line;
    EXPECT_EQ(line.back(), '\n');

    // Cut short: size - 1 bytes and the terminator; the whole length.
    char small[11];
    // The fill leaves no zero byte in the array, so the string comparison below depends on the
    // terminator the formatter writes. Of the 11 bytes, 10 hold text.
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(zephin_format_json_line(small, sizeof small, r.get(), "plasma.gif"), line.size());
    EXPECT_STREQ(small, "{\"file\":\"p");
    char one[1] = {'x'};
    // With room for one byte there is no text at all, just the terminator, and the full length is
    // still returned.
    EXPECT_EQ(zephin_format_json_line(one, 1, r.get(), "plasma.gif"), line.size());
    EXPECT_EQ(one[0], '\0');

    // An entry of an archive, its path not UTF-8.
    std::string entry(4096, '\0');
    // The byte E9 is not valid UTF-8 here, so the readable path shows the replacement character EF
    // BF BD. The original 12 bytes are kept as 24 hexadecimal digits in entry_bytes, from which
    // the exact path can be recovered.
    entry.resize(zephin_format_json_entry(entry.data(), entry.size(), r.get(), "old.zip",
                                          "sub/caf\xE9.gif"));
    EXPECT_EQ(entry.rfind("{\"file\":\"old.zip\",\"entry\":\"sub/caf\xEF\xBF\xBD.gif\","
                          "\"entry_bytes\":\"7375622f636166e92e676966\",\"status\":\"ok\",",
                          0),
              0u)
        << entry;

    std::string row(4096, '\0');
    row.resize(zephin_format_csv_entry(row.data(), row.size(), r.get(), "old.zip", "a.gif"));
    // The two empty columns after the names are file_bytes and entry_bytes, unused when the names
    // are valid UTF-8; the empty one after ok is the error.
    EXPECT_EQ(row.rfind("old.zip,a.gif,,,ok,,gif,none,false,", 0), 0u) << row;
    std::string plain(4096, '\0');
    plain.resize(zephin_format_csv_row(plain.data(), plain.size(), r.get(), "plasma.gif"));
    // Without an entry its column stays empty but keeps its comma, so status remains the fifth
    // column in both kinds of row.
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

// An array's elements are told from keys of their own by the table, not by
// their names: "trigndx_names_0" is an element of "trigndx_names", while
// "params_3d" is an array and "red_crop_left" a key whose name has a "_".
TEST(CFields, AnArraysElementsAndTheirPlaces) {
    const struct {
        const char* key;
        const char* array;
        size_t index;
    } cases[] = {{"param_0", "param", 0},           {"param_3", "param", 3},
                 {"decomp_1", "decomp", 1},         {"trigndx_names_2", "trigndx_names", 2},
                 {"params_3d_15", "params_3d", 15}, {"transparent_1", "transparent", 1},
                 {"params_3d", nullptr, 99},        {"param", nullptr, 99},
                 {"red_crop_left", nullptr, 99},    {"rotate_lo", nullptr, 99},
                 {"param_4", nullptr, 99},          {"", nullptr, 99}};
    for (const auto& c : cases) {
        size_t index = 99;
        const char* array = zephin_key_array(c.key, &index);
        if (c.array == nullptr)
            EXPECT_EQ(array, nullptr) << c.key;
        else
            EXPECT_STREQ(array, c.array) << c.key;
        EXPECT_EQ(index, c.index) << c.key;
    }
    EXPECT_STREQ(zephin_key_array("initorbit_1", nullptr), "initorbit");
    EXPECT_EQ(zephin_key_array(nullptr, nullptr), nullptr);
}

std::string utf8_report(const zephin_result* r, const char* name) {
    std::string text(zephin_format_report_utf8(nullptr, 0, r, name) + 1, '\0');
    text.resize(zephin_format_report_utf8(text.data(), text.size(), r, name));
    return text;
}

// Each label of the report, where the report in UTF-8 prints it, with the
// key whose value it shows. The same word stands for two keys in two
// places ("Bailout", "Radius"), and one key has the plane's label or the
// sphere's by the sphere flag.
TEST(CFields, TheReportsLabelsAndTheirKeys) {
    const ResultPtr sphere = read(sample("sphere3d.gif"));
    const char* name =
        "gr\xc3\xb6\xc3\x9f"
        "e.gif";  // a name in UTF-8 moves what follows it
    const std::string text = utf8_report(sphere.get(), name);
    const size_t count = zephin_report_labels(nullptr, nullptr, nullptr, 0, sphere.get(), name);
    ASSERT_GT(count, 0u);
    std::vector<size_t> offsets(count), lengths(count);
    std::vector<const char*> keys(count);
    EXPECT_EQ(zephin_report_labels(offsets.data(), lengths.data(), keys.data(), count, sphere.get(),
                                   name),
              count);
    std::vector<std::string> seen;
    for (size_t i = 0; i < count; ++i) {
        ASSERT_LE(offsets[i] + lengths[i], text.size());
        // A label begins a line or follows a column rule.
        const bool placed = offsets[i] == 0 || text[offsets[i] - 1] == '\n' ||
                            text.compare(offsets[i] - 5, 5, "|    ") == 0;
        EXPECT_TRUE(placed) << text.substr(offsets[i], lengths[i]);
        seen.push_back(text.substr(offsets[i], lengths[i]) + "=" + keys[i]);
    }
    const auto at = [&](const std::string& pair) {
        return std::find(seen.begin(), seen.end(), pair) - seen.begin();
    };
    const std::vector<std::string> in_order = {"File Name=file",
                                               "FRACTINT Ver=release",
                                               "Read_info ver=info_version",
                                               "Type desc=type_name",
                                               "Aspectratio=aspect_ratio",
                                               "3d=flag_3d",
                                               "Calc_status=calc_status",
                                               "Calctime=calctime",
                                               "Continuous Potential=potential_flag",
                                               "Xmin=xmin",
                                               "Y3rd=y3rd",
                                               "Param[0] (creal)=param_0",
                                               "Radius=inversion_0",
                                               "Y Center=inversion_2",
                                               "Inside=inside",
                                               "Outside=outside",
                                               "Maxiter=maxiter",
                                               "Bailout=bailout",
                                               "Passes (1/2/g/b/t)=passes",
                                               "Trigndx[3]=trigndx_3",
                                               "Symmetry=symmetry",
                                               "Previewfactor=previewfactor",
                                               "Sphere=params_3d_0",
                                               "Filltype=params_3d_8",
                                               "Eyeseparation=eyeseparation",
                                               "Blue_bright=blue_bright",
                                               "Phi1=params_3d_1",
                                               "Theta2=params_3d_4",
                                               "Radius=params_3d_5",
                                               "Rough=params_3d_6",
                                               "Persp Dist=params_3d_9",
                                               "Y-shift=params_3d_11",
                                               "Transparent[1]=transparent_1",
                                               "Xlight=params_3d_12",
                                               "Lightavg=params_3d_15",
                                               "Ambient=ambient",
                                               "Haze=haze"};
    for (size_t i = 0; i < in_order.size(); ++i) {
        EXPECT_LT(at(in_order[i]), static_cast<long>(seen.size())) << in_order[i];
        if (i > 0) {
            EXPECT_LT(at(in_order[i - 1]), at(in_order[i])) << in_order[i];
        }
    }
    // The plane's names stand only without the sphere; no value is a label.
    for (const char* absent :
         {"Xrot=params_3d_1", "Yscale=params_3d_5", "Aspect Ratio=aspect_ratio",
          "Max Color=potential_0", "Targa-16 Format=is_targa"})
        EXPECT_EQ(at(absent), static_cast<long>(seen.size())) << absent;

    // Fewer places than labels: the first ones, and the whole count.
    std::vector<size_t> two(2, 77);
    EXPECT_EQ(zephin_report_labels(two.data(), nullptr, nullptr, 2, sphere.get(), name), count);
    EXPECT_EQ(two[0], offsets[0]);
    EXPECT_EQ(two[1], offsets[1]);

    // The plane's names without the sphere, and the potential's Bailout.
    const ResultPtr mandel = read(sample("mandel.gif"));
    const std::string plain = utf8_report(mandel.get(), "m.gif");
    std::vector<size_t> o(200), l(200);
    std::vector<const char*> k(200);
    const size_t n = zephin_report_labels(o.data(), l.data(), k.data(), 200, mandel.get(), "m.gif");
    ASSERT_LE(n, 200u);
    std::vector<std::string> words;
    for (size_t i = 0; i < n; ++i) words.push_back(plain.substr(o[i], l[i]) + "=" + k[i]);
    for (const char* present : {"Xrot=params_3d_1", "Yscale=params_3d_5", "FormName=formula_name",
                                "Aspect Ratio=aspect_ratio"})
        EXPECT_NE(std::find(words.begin(), words.end(), present), words.end()) << present;

    // No report, no labels.
    EXPECT_EQ(zephin_report_labels(o.data(), l.data(), k.data(), 200, nullptr, "x"), 0u);
    zephin_result* missing = zephin_read_file("/no/such/file.gif");
    EXPECT_EQ(zephin_report_labels(o.data(), l.data(), k.data(), 200, missing, "x"), 0u);
    zephin_free(missing);
}

}  // namespace

namespace {

// Where each sample's record begins, counted from the first byte of the
// file: the data of block 1 after "!", 0xFF, 11, "fractint001" and its
// first size byte; a record appended after the trailer at its tag; a
// Targa file's after its 18-byte header; none for a GIF without one. A
// copy cut short inside its record still says where it began.
TEST(CFields, WhereTheRecordBegins) {
    const struct {
        const char* sample;
        int has;
        double at;
    } cases[] = {{"mandel.gif", 1, 9161},
                 {"sphere3d.gif", 1, 13692},
                 {"lambdasin.gif", 1, 20248},
                 {"julia.tga", 1, 18},
                 {"plasma.gif", 0, 0}};
    for (const auto& c : cases) {
        const ResultPtr r = read(sample(c.sample));
        double at = -1;
        EXPECT_EQ(zephin_number(r.get(), "record_offset", &at), c.has) << c.sample;
        if (c.has == 1) {
            EXPECT_EQ(at, c.at) << c.sample;
        }
    }
    std::ifstream in(sample("sphere3d.gif"), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes.resize(13692 + 100);
    zephin_result* cut = zephin_read_bytes(bytes.data(), bytes.size());
    double at = -1;
    EXPECT_EQ(zephin_number(cut, "record_offset", &at), 1);
    EXPECT_EQ(at, 13692);
    zephin_free(cut);
}

}  // namespace
