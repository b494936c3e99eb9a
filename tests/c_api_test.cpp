// The C interface's reads: each way in gives the same result, every status
// comes through with its errno and its words, a NULL is an answer and not
// a crash, and the report into a buffer works as snprintf does.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "zephin.h"
#include "zephin/zephin.hpp"

namespace {

using fixture::Bytes;

// The report's first 59 bytes: the title line and the start of the
// column heads.
const char* const report_start =
    "\n                               ZEPHIN   Ver 1.1\n"
    "\nParameter";

struct Owned {
    zephin_result* r;
    explicit Owned(zephin_result* result) : r(result) {}
    ~Owned() { zephin_free(r); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};

Bytes sample(const char* name) {
    std::ifstream in(std::string(ZEPHIN_EXAMPLES_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A caller's reader over bytes in memory that fails every read covering
// byte `fail_at` (none when negative) with `error`.
struct CallerData {
    const Bytes* bytes;
    std::int64_t fail_at = -1;
    int error = EIO;
};

std::int64_t caller_read(void* context, std::uint8_t* dst, std::size_t count, std::int64_t offset,
                         int* error) {
    const auto& c = *static_cast<const CallerData*>(context);
    if (c.fail_at >= offset && c.fail_at < offset + static_cast<std::int64_t>(count)) {
        *error = c.error;
        return -1;
    }
    const auto size = static_cast<std::int64_t>(c.bytes->size());
    if (offset >= size) return 0;
    const std::size_t n = std::min(count, static_cast<std::size_t>(size - offset));
    std::memcpy(dst, c.bytes->data() + offset, n);
    return static_cast<std::int64_t>(n);
}

std::string report_of(const zephin_result* r, const char* name) {
    const std::size_t n = zephin_format_report(nullptr, 0, r, name);
    std::string text(n + 1, '?');
    EXPECT_EQ(zephin_format_report(text.data(), text.size(), r, name), n);
    EXPECT_EQ(text[n], '\0');
    text.resize(n);
    return text;
}

TEST(CInterface, VersionIsTheHeaders) {
    // The text is made of the three numbers, the one place a version is written.
    const std::string numbers = std::to_string(ZEPHIN_VERSION_MAJOR) + "." +
                                std::to_string(ZEPHIN_VERSION_MINOR) + "." +
                                std::to_string(ZEPHIN_VERSION_PATCH);
    EXPECT_EQ(std::string(ZEPHIN_VERSION_STRING), numbers);
    EXPECT_STREQ(zephin_version(), ZEPHIN_VERSION_STRING);
    EXPECT_EQ(ZEPHIN_VERSION_NUMBER,
              ZEPHIN_VERSION_MAJOR * 10000 + ZEPHIN_VERSION_MINOR * 100 + ZEPHIN_VERSION_PATCH);
    EXPECT_GE(ZEPHIN_VERSION_MAJOR, 2);  // libzephin.so.2: the C interface alone
}

// A sample by name, from memory and through a caller's reader: one
// result, one report.
TEST(CInterface, EveryWayInReadsTheSame) {
    for (const char* name :
         {"mandel.gif", "lambdasin.gif", "plasma.gif", "sphere3d.gif", "julia.tga"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(ZEPHIN_EXAMPLES_DIR) + "/" + name;
        const Bytes bytes = sample(name);
        CallerData data{&bytes};
        const zephin_reader reader{&data, caller_read, static_cast<std::int64_t>(bytes.size())};
        const Owned by_name(zephin_read_file(path.c_str()));
        const Owned by_bytes(zephin_read_bytes(bytes.data(), bytes.size()));
        const Owned by_reader(zephin_read(&reader));
        for (const zephin_result* r : {by_name.r, by_bytes.r, by_reader.r}) {
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(zephin_status(r), ZEPHIN_OK);
            EXPECT_EQ(zephin_error(r), 0);
            EXPECT_STREQ(zephin_reason(r), "");
            EXPECT_EQ(zephin_has_record(r), std::strcmp(name, "plasma.gif") == 0 ? 0 : 1);
        }
        const std::string report = report_of(by_name.r, name);
        EXPECT_EQ(report.rfind(report_start, 0), 0u);
        EXPECT_GT(report.size(), 3000u);
        EXPECT_EQ(report_of(by_bytes.r, name), report);
        EXPECT_EQ(report_of(by_reader.r, name), report);
    }
}

// The third line of the column heads ends in the File Name line.
TEST(CInterface, ReportCarriesTheNameGiven) {
    const Bytes bytes = sample("mandel.gif");
    const Owned r(zephin_read_bytes(bytes.data(), bytes.size()));
    const std::string report = report_of(r.r, "dragon.gif");
    EXPECT_NE(
        report.find("\nFile Name         dragon.gif           |    FRACTINT Ver          16.73\n"),
        std::string::npos);
    EXPECT_NE(report_of(r.r, nullptr).find("\nFile Name                              |"),
              std::string::npos);
    EXPECT_EQ(report.find("Thank You"), std::string::npos);  // no farewell line
}

// Too small a buffer: the whole length all the same, and as much of the
// text as fits before the terminator.
TEST(CInterface, ReportIntoTooSmallABuffer) {
    const Bytes bytes = sample("mandel.gif");
    const Owned r(zephin_read_bytes(bytes.data(), bytes.size()));
    const std::size_t whole = zephin_format_report(nullptr, 0, r.r, "mandel.gif");
    std::vector<char> dst(60, '#');
    dst.resize(64, '@');
    EXPECT_EQ(zephin_format_report(dst.data(), 60, r.r, "mandel.gif"), whole);
    EXPECT_STREQ(dst.data(), report_start);
    EXPECT_EQ(std::string(dst.data() + 60, 4), "@@@@");  // nothing past `size`
    char one = '#';
    EXPECT_EQ(zephin_format_report(&one, 1, r.r, "mandel.gif"), whole);
    EXPECT_EQ(one, '\0');
    char untouched = '#';
    EXPECT_EQ(zephin_format_report(&untouched, 0, r.r, "mandel.gif"), whole);
    EXPECT_EQ(untouched, '#');
}

struct StatusCase {
    const char* what;
    int status;
    int error;
    const char* word;
    int has_record;
};

// A NULL `r` is read as any other (a read that ran out of memory).
void expect_status(const zephin_result* r, const StatusCase& c) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(zephin_status(r), c.status);
    EXPECT_EQ(zephin_error(r), c.error);
    EXPECT_STREQ(zephin_status_word(zephin_status(r)), c.word);
    EXPECT_EQ(zephin_has_record(r), c.has_record);
    const char* reason = zephin_reason(r);
    if (c.status == ZEPHIN_OK) {
        EXPECT_STREQ(reason, "");
    } else if (c.status == ZEPHIN_NOT_DECODABLE) {
        EXPECT_STREQ(reason, "not a GIF or FRACTINT Targa file");
    } else {
        EXPECT_STREQ(reason, std::strerror(c.error));
    }
    // Nothing to report but for a file with a record or a GIF without one.
    char text[8] = "#######";
    const std::size_t n = zephin_format_report(text, sizeof text, r, "x.gif");
    EXPECT_EQ(n > 0, c.status == ZEPHIN_OK && c.has_record == 1) << n;
    if (n == 0) {
        EXPECT_EQ(text[0], '\0');
    }
}

TEST(CInterface, StatusesOfFilesAndReaders) {
    const fixture::TempDir dir;
    const std::string text = dir.write("notes.gif", Bytes(500, 'z'));
    const std::string targa =
        dir.write("photo.tga",
                  fixture::concat({fixture::targa_header(320, 200, 24), fixture::image_data(600)}));
    const std::string missing = dir.path() + "/missing.gif";
    {
        const Owned r(zephin_read_file(missing.c_str()));
        expect_status(r.r, {"missing", ZEPHIN_NOT_FOUND, ENOENT, "not_found", 0});
    }
    {
        const Owned r(zephin_read_file(dir.path().c_str()));
        expect_status(r.r, {"a directory", ZEPHIN_NOT_DECODABLE, 0, "not_decodable", 0});
    }
    {
        const Owned r(zephin_read_file(text.c_str()));
        expect_status(r.r, {"no image", ZEPHIN_NOT_DECODABLE, 0, "not_decodable", 0});
    }
    {
        const Owned r(zephin_read_file(targa.c_str()));
        expect_status(r.r, {"an ordinary Targa image", ZEPHIN_OK, 0, "ok", 0});
    }
    // A read that fails, at the header, at the record near the end, and
    // with a caller's own errno.
    const Bytes mandel = sample("mandel.gif");
    const auto size = static_cast<std::int64_t>(mandel.size());
    for (const auto& [at, error] :
         {std::pair<std::int64_t, int>{0, EIO}, {size - 100, EIO}, {size - 353, ENOMEM}}) {
        CallerData data{&mandel, at, error};
        const zephin_reader reader{&data, caller_read, size};
        const Owned r(zephin_read(&reader));
        expect_status(r.r, {"a failing reader", ZEPHIN_READ_ERROR, error, "read_error", 0});
    }
}

TEST(CInterface, StatusWords) {
    EXPECT_STREQ(zephin_status_word(ZEPHIN_OK), "ok");
    EXPECT_STREQ(zephin_status_word(ZEPHIN_NOT_FOUND), "not_found");
    EXPECT_STREQ(zephin_status_word(ZEPHIN_CANNOT_OPEN), "read_error");
    EXPECT_STREQ(zephin_status_word(ZEPHIN_NOT_DECODABLE), "not_decodable");
    EXPECT_STREQ(zephin_status_word(ZEPHIN_READ_ERROR), "read_error");
    EXPECT_EQ(zephin_status_word(-1), nullptr);
    EXPECT_EQ(zephin_status_word(5), nullptr);
}

// NULL where a result or something to read was wanted.
TEST(CInterface, NullsAreAnswered) {
    zephin_free(nullptr);
    expect_status(nullptr, {"no result", ZEPHIN_READ_ERROR, ENOMEM, "read_error", 0});
    EXPECT_EQ(zephin_write_report(stdout, nullptr, "x.gif"), 0);  // nothing to write
    {
        const Owned r(zephin_read_file(nullptr));
        expect_status(r.r, {"no name", ZEPHIN_READ_ERROR, EINVAL, "read_error", 0});
    }
    {
        const Owned r(zephin_read(nullptr));
        expect_status(r.r, {"no reader", ZEPHIN_READ_ERROR, EINVAL, "read_error", 0});
    }
    {
        const zephin_reader reader{nullptr, nullptr, 100};
        const Owned r(zephin_read(&reader));
        expect_status(r.r, {"no read_at", ZEPHIN_READ_ERROR, EINVAL, "read_error", 0});
    }
    {
        const Owned r(zephin_read_bytes(nullptr, 10));
        expect_status(r.r, {"no bytes", ZEPHIN_READ_ERROR, EINVAL, "read_error", 0});
    }
    {
        const Owned r(zephin_read_bytes(nullptr, 0));
        expect_status(r.r, {"nothing to read", ZEPHIN_NOT_DECODABLE, 0, "not_decodable", 0});
    }
}

// Into a stream: the same text as into a buffer; -1 when the stream takes
// nothing (a file open for reading only) or there is none.
TEST(CInterface, ReportIntoAStream) {
    const Bytes bytes = sample("sphere3d.gif");
    const Owned r(zephin_read_bytes(bytes.data(), bytes.size()));
    int written = 1;
    const std::string text = fixture::written(
        [&](std::FILE* out) { written = zephin_write_report(out, r.r, "sphere3d.gif"); });
    EXPECT_EQ(written, 0);
    EXPECT_EQ(text, report_of(r.r, "sphere3d.gif"));

    const fixture::TempDir dir;
    std::FILE* in = std::fopen(dir.write("read-only", Bytes{'x'}).c_str(), "rb");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(zephin_write_report(in, r.r, "sphere3d.gif"), -1);
    std::fclose(in);
    EXPECT_EQ(zephin_write_report(nullptr, r.r, "sphere3d.gif"), -1);
}

// One rule for a buffer, in every format function: NULL is a buffer of no
// bytes whatever the size says, and a buffer of size 0 is not written;
// either way the whole length comes back.
TEST(CInterface, NoBufferAndNoRoomWriteNothingAndGiveTheLength) {
    const Bytes bytes = sample("mandel.gif");
    const Owned r(zephin_read_bytes(bytes.data(), bytes.size()));
    using Format = std::size_t (*)(char*, std::size_t, const zephin_result*);
    const struct {
        const char* what;
        Format format;
    } rows[] = {
        {"report",
         [](char* d, std::size_t n, const zephin_result* x) {
             return zephin_format_report(d, n, x, "mandel.gif");
         }},
        {"report in UTF-8",
         [](char* d, std::size_t n, const zephin_result* x) {
             return zephin_format_report_utf8(d, n, x, "mandel.gif");
         }},
        {"json line",
         [](char* d, std::size_t n, const zephin_result* x) {
             return zephin_format_json_line(d, n, x, "mandel.gif");
         }},
        {"csv header", [](char* d, std::size_t n,
                          const zephin_result*) { return zephin_format_csv_header(d, n); }},
        {"csv row",
         [](char* d, std::size_t n, const zephin_result* x) {
             return zephin_format_csv_row(d, n, x, "mandel.gif");
         }},
        {"json entry",
         [](char* d, std::size_t n, const zephin_result* x) {
             return zephin_format_json_entry(d, n, x, "a.zip", "mandel.gif");
         }},
        {"csv entry",
         [](char* d, std::size_t n, const zephin_result* x) {
             return zephin_format_csv_entry(d, n, x, "a.zip", "mandel.gif");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<char> whole(1 << 16, '#');
        const std::size_t length = row.format(whole.data(), whole.size(), r.r);
        ASSERT_GT(length, 100U);
        ASSERT_LT(length, whole.size());
        EXPECT_EQ(std::strlen(whole.data()), length);
        EXPECT_EQ(row.format(nullptr, 5, r.r), length);
        EXPECT_EQ(row.format(nullptr, 0, r.r), length);
        std::vector<char> none(16, '#');
        EXPECT_EQ(row.format(none.data(), 0, r.r), length);
        EXPECT_EQ(std::string(none.begin(), none.end()), std::string(16, '#'));
    }
}

// An entry named "" is an entry, named so; NULL is no entry.
TEST(CInterface, AnEmptyEntryIsAnEntry) {
    const Owned r(zephin_failed(ZEPHIN_READ_ERROR, EIO, "bad data"));
    std::string line(256, '#');
    line.resize(zephin_format_json_entry(line.data(), line.size(), r.r, "a.zip", ""));
    EXPECT_EQ(line,
              "{\"file\":\"a.zip\",\"entry\":\"\",\"status\":\"read_error\",\"error\":\"bad "
              "data\"}\n");
    line.assign(256, '#');
    line.resize(zephin_format_json_entry(line.data(), line.size(), r.r, "a.zip", nullptr));
    EXPECT_EQ(line,
              "{\"file\":\"a.zip\",\"entry\":null,\"status\":\"read_error\",\"error\":\"bad "
              "data\"}\n");
    std::string row(256, '#');
    row.resize(zephin_format_csv_entry(row.data(), row.size(), r.r, "a.zip", ""));
    EXPECT_EQ(row.rfind("a.zip,,,,read_error,bad data,", 0), 0U) << row;
}

// The same misuse, the same answer, in C and in C++.
TEST(CInterface, CAndCppAnswerMisuseAlike) {
    const zephin_reader c_reader{nullptr, nullptr, 100};
    const zephin::Reader cpp_reader{nullptr, nullptr, 100};
    const struct {
        const char* what;
        zephin_result* c;
        zephin::Result cpp;
    } rows[] = {
        {"no name", zephin_read_file(nullptr), zephin::read_file(nullptr)},
        {"no bytes", zephin_read_bytes(nullptr, 10), zephin::read_bytes(nullptr, 10)},
        {"no read_at", zephin_read(&c_reader), zephin::read(cpp_reader)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Owned c(row.c);
        EXPECT_EQ(zephin_status(c.r), ZEPHIN_READ_ERROR);
        EXPECT_EQ(zephin_error(c.r), EINVAL);
        EXPECT_EQ(row.cpp.status, zephin::Status::read_error);
        EXPECT_EQ(row.cpp.error, EINVAL);
    }
    // A report with no name, and into no stream.
    const Bytes bytes = sample("mandel.gif");
    const zephin::Result cpp = zephin::read_bytes(bytes.data(), bytes.size());
    const Owned c(zephin_read_bytes(bytes.data(), bytes.size()));
    std::string text(zephin::format_report({}, cpp, nullptr), '\0');
    EXPECT_EQ(zephin::format_report(text, cpp, nullptr), text.size());
    EXPECT_EQ(report_of(c.r, nullptr), text);
    EXPECT_NE(text.find("\nFile Name                              |"), std::string::npos);
    EXPECT_EQ(zephin::write_report(nullptr, cpp, "x.gif"), zephin::ReportEnd::failed);
    EXPECT_EQ(zephin_write_report(nullptr, c.r, "x.gif"), -1);
}

}  // namespace

namespace {

// A copy answers as its original: the same fields, report and line, and a
// caller's reason of its own that outlives the original.
TEST(CInterface, ACopyOutlivesItsOriginal) {
    const Bytes mandel = sample("mandel.gif");
    zephin_result* read = zephin_read_bytes(mandel.data(), mandel.size());
    zephin_result* failed = zephin_failed(ZEPHIN_READ_ERROR, EIO, "ZIP bad CRC");
    const Owned read_copy(zephin_copy(read));
    const Owned failed_copy(zephin_copy(failed));
    const std::string report = report_of(read, "m.gif");
    zephin_free(read);
    zephin_free(failed);
    EXPECT_EQ(report_of(read_copy.r, "m.gif"), report);
    double maxiter = 0;
    EXPECT_EQ(zephin_number(read_copy.r, "maxiter", &maxiter), 1);
    EXPECT_EQ(maxiter, 255);
    EXPECT_STREQ(zephin_reason(failed_copy.r), "ZIP bad CRC");
    EXPECT_EQ(zephin_status(failed_copy.r), ZEPHIN_READ_ERROR);
    EXPECT_EQ(zephin_error(failed_copy.r), EIO);
    const Owned none(zephin_copy(nullptr));
    expect_status(none.r, {"no result's copy", ZEPHIN_READ_ERROR, ENOMEM, "read_error", 0});
}

}  // namespace
