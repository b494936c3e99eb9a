// The core as a library: each read is one value of its own, whatever was
// read before, after or at the same time, from a file or from memory.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "fixture.hpp"
#include "image_bytes.hpp"
#include "zephin/zephin.hpp"

namespace {

using fixture::Bytes;
using fixture::Record;
namespace f = zephin::probe::field;

std::string json_of(const zephin::Result& r) {
    std::array<char, 16384> line{};
    const std::size_t n = zephin::format_json_line(line, "x.gif", r);
    return std::string(line.data(), n);
}

std::string report_of(const zephin::Result& r) {
    return fixture::written([&](std::FILE* out) { (void)zephin::write_report(out, r, "x.gif"); });
}

// Files that differ in every part of the result: a version 8 record with a
// fill colour and every block, a version 3 record, no record at all, a
// Targa file, and a file that is no image.
std::vector<Bytes> varied_files() {
    Record v8(8);
    v8.set(f::type, std::int16_t{26})
        .set(f::fillcolor, std::int16_t{-1})
        .set(f::maxiter, std::int16_t{999});
    Record v3(3);
    v3.set(f::type, std::int16_t{1}).set(f::outside, std::int16_t{-3});
    Record targa(8);
    targa.set(f::xdots, std::int16_t{64})
        .set(f::ydots, std::int16_t{48})
        .set(f::fillcolor, std::int16_t{12});
    return {fixture::fractint_gif(v8, {2, 3, 4, 1}, "FERN"), fixture::fractint_gif(v3),
            fixture::concat({fixture::gif_header({}), fixture::image_data(100), Bytes{';'}}),
            fixture::targa(64, 48, targa), Bytes(500, 'z')};
}

// A read leaves nothing behind for the next: the fill colour of a version 8
// record, the name of block 3 and the block flags do not reach a later file
// whose record has none, and reading B between reading and reporting A
// changes nothing in A's report.
TEST(Library, EachReadIsItsOwnValue) {
    const std::vector<Bytes> files = varied_files();
    std::vector<std::string> alone;
    for (const Bytes& b : files) alone.push_back(json_of(zephin::read_bytes(b.data(), b.size())));

    const zephin::Result a = zephin::read_bytes(files[0].data(), files[0].size());
    const std::string report_a = report_of(a);
    for (std::size_t i = 1; i < files.size(); ++i) {
        const zephin::Result b = zephin::read_bytes(files[i].data(), files[i].size());
        EXPECT_EQ(json_of(b), alone[i]) << "file " << i << " after file 0";
        EXPECT_EQ(report_of(a), report_a);
    }
    const zephin::Result v3 = zephin::read_bytes(files[1].data(), files[1].size());
    EXPECT_EQ(v3.settings.fillcolor, 0);
    EXPECT_FALSE(v3.image.has_name_block);
    EXPECT_STREQ(v3.names.ifs_name.data(), "");
    EXPECT_EQ(a.settings.fillcolor, -1);
    EXPECT_STREQ(a.names.ifs_name.data(), "FERN");
}

// Eight threads read the files at once, from memory and from disk, many
// times over; each read must give what a read on its own gives.
TEST(Library, ThreadsReadAtOnce) {
    const std::vector<Bytes> files = varied_files();
    fixture::TempDir dir;
    std::vector<std::string> paths, alone;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string name = std::to_string(i);
        name += ".gif";
        paths.push_back(dir.write(name, files[i]));
        alone.push_back(json_of(zephin::read_bytes(files[i].data(), files[i].size())));
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round)
                for (std::size_t i = 0; i < files.size(); ++i) {
                    const std::size_t k = (i + static_cast<std::size_t>(t)) % files.size();
                    const zephin::Result r =
                        (round + t) % 2 == 0 ? zephin::read_bytes(files[k].data(), files[k].size())
                                             : zephin::read_file(paths[k].c_str());
                    if (json_of(r) != alone[k]) ++wrong;
                }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The JSON and CSV lines into a buffer: the whole line when it fits, its
// length and first bytes when it does not, and the same bytes as through a
// stream.
TEST(Library, LinesIntoABuffer) {
    const Bytes b = varied_files()[0];
    const zephin::Result r = zephin::read_bytes(b.data(), b.size());
    const std::string line = json_of(r);
    ASSERT_GT(line.size(), 100u);
    EXPECT_EQ(line.back(), '\n');
    std::array<char, 40> small{};
    EXPECT_EQ(zephin::format_json_line(small, "x.gif", r), line.size());
    EXPECT_EQ(std::string(small.data(), small.size()), line.substr(0, small.size()));
    EXPECT_EQ(zephin::format_json_line({}, "x.gif", r), line.size());

    EXPECT_EQ(fixture::written([&](std::FILE* out) { zephin::write_json_line(out, "x.gif", r); }),
              line);

    std::array<char, 8192> header{};
    const std::size_t n = zephin::format_csv_header(header);
    ASSERT_LT(n, header.size());
    EXPECT_EQ(std::string(header.data(), 51),
              "file,entry,file_bytes,entry_bytes,status,error,cont");
    EXPECT_EQ(header[n - 1], '\n');
}

// The report into a buffer is the report into a stream; too small a
// buffer takes its first bytes and the whole length is returned.
TEST(Library, ReportIntoABuffer) {
    const Bytes b = varied_files()[0];
    const zephin::Result r = zephin::read_bytes(b.data(), b.size());
    const std::string report = report_of(r);
    std::array<char, 16384> whole{};
    ASSERT_EQ(zephin::format_report(whole, r, "x.gif"), report.size());
    EXPECT_EQ(std::string(whole.data(), report.size()), report);
    std::array<char, 49> title{};
    EXPECT_EQ(zephin::format_report(title, r, "x.gif"), report.size());
    EXPECT_EQ(std::string(title.data(), title.size()),
              "\n                               ZEPHIN   Ver 1.1\n");
    EXPECT_EQ(zephin::format_report({}, r, "x.gif"), report.size());
    const Bytes no_image = varied_files()[4];
    EXPECT_EQ(
        zephin::format_report(whole, zephin::read_bytes(no_image.data(), no_image.size()), "x.gif"),
        0u);
}

// Every writer says whether its stream took what it wrote: yes for a file
// open for writing, no for one open for reading only.
TEST(Library, WritersSayWhetherTheStreamTookIt) {
    const Bytes b = varied_files()[0];
    const zephin::Result r = zephin::read_bytes(b.data(), b.size());
    const fixture::TempDir dir;
    const std::string path = dir.write("out", Bytes{'x'});
    for (const char* mode : {"wb", "rb"}) {
        SCOPED_TRACE(mode);
        const bool takes = mode[0] == 'w';
        std::FILE* out = std::fopen(path.c_str(), mode);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(zephin::write_report(out, r, "x.gif"),
                  takes ? zephin::ReportEnd::written : zephin::ReportEnd::failed);
        EXPECT_EQ(zephin::write_json_line(out, "x.gif", r), takes);
        EXPECT_EQ(zephin::write_csv_header(out), takes);
        EXPECT_EQ(zephin::write_csv_row(out, "x.gif", r), takes);
        std::fclose(out);
    }
}

// A result that is not ok has no report: nothing is written for it. An
// ordinary Targa image is read (ok, no record) but has no report either.
TEST(Library, NoReportForAFileThatWasNotRead) {
    const Bytes junk(500, 'z');
    const zephin::Result r = zephin::read_bytes(junk.data(), junk.size());
    EXPECT_EQ(r.status, zephin::Status::not_decodable);
    EXPECT_EQ(report_of(r), "");
    EXPECT_EQ(zephin::read_file("").status, zephin::Status::not_found);

    Bytes tga = fixture::targa_header(320, 200, 24, 0);
    tga.resize(tga.size() + 400, 0x55);
    const zephin::Result plain = zephin::read_bytes(tga.data(), tga.size());
    EXPECT_EQ(plain.status, zephin::Status::ok);
    EXPECT_FALSE(plain.record.found);
    EXPECT_EQ(plain.image.container, zephin::Container::targa);
    EXPECT_EQ(report_of(plain), "");
    EXPECT_EQ(zephin::format_report({}, plain, "x.tga"), 0u);
    EXPECT_STREQ(zephin::reason_text(plain), "");
}

// Each page break comes once the pages before it are in the stream, so a
// prompt it writes stands between two pages; a quit there ends the report.
TEST(Library, PageBreaksAskTheCaller) {
    const Bytes b = varied_files()[1];
    const zephin::Result r = zephin::read_bytes(b.data(), b.size());
    int asked = 0;
    const auto mark = [](std::FILE* out, void* context) {
        ++*static_cast<int*>(context);
        std::fputs("<break>", out);
        return zephin::Pause::go_on;
    };
    const std::string text = fixture::written([&](std::FILE* out) {
        EXPECT_EQ(zephin::write_report(out, r, "x.gif", mark, &asked), zephin::ReportEnd::written);
    });
    EXPECT_EQ(asked, 4);
    std::vector<std::string> pages;
    for (std::size_t from = 0;;) {
        const std::size_t at = text.find("<break>", from);
        pages.push_back(text.substr(from, at == std::string::npos ? at : at - from));
        if (at == std::string::npos) break;
        from = at + 7;
    }
    ASSERT_EQ(pages.size(), 5u);
    EXPECT_EQ(pages[0].rfind("\n                               ZEPHIN   Ver 1.1\n", 0), 0u);
    for (const std::string& page : pages) EXPECT_GT(page.size(), 100u);
    EXPECT_EQ(pages[0] + pages[1] + pages[2] + pages[3] + pages[4], report_of(r));

    asked = 0;
    const auto quit_at_second = [](std::FILE*, void* context) {
        return ++*static_cast<int*>(context) == 2 ? zephin::Pause::quit : zephin::Pause::go_on;
    };
    const std::string cut = fixture::written([&](std::FILE* out) {
        EXPECT_EQ(zephin::write_report(out, r, "x.gif", quit_at_second, &asked),
                  zephin::ReportEnd::quit);
    });
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(cut, pages[0] + pages[1]);
}

}  // namespace
