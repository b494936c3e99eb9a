// The scanner through the C interface (zephin.h) and its C++ range: its
// rows are zephin-export's lines, byte for byte, over folders, archives
// and a caller's reader, for every number of jobs; the rules a caller that
// lists a folder itself takes from it (which names are read, the order of
// paths); one compressed image read as an archive of one entry; and the
// misuses a C caller can make. The archives are written with libarchive.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_bytes.hpp"
#include "export_run.hpp"
#include "fixture.hpp"
#include "probe/fractal_info.hpp"
#include "zephin.h"
#include "zephin/zephin.hpp"

namespace {

using fixture::Bytes;
using fixture::Record;
using fixture::TempDir;
namespace f = zephin::probe::field;

Bytes gif(int maxiter) {
    return fixture::fractint_gif(Record(8).set(f::maxiter, static_cast<std::int16_t>(maxiter)));
}

using Entry = fixture::ArchiveEntry;

// An archive of `entries` in libarchive's `format`, compressed by `filter`.
Bytes pack(int format, int filter, const std::vector<Entry>& entries) {
    return fixture::archive_of(format, filter, entries);
}

Bytes zip(const std::vector<Entry>& entries) {
    return pack(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, entries);
}

// zephin-export's JSON line of each row, through the C interface alone.
std::vector<std::string> lines_of(zephin_scan* scan) {
    std::vector<std::string> lines;
    std::vector<char> buffer(1 << 16);
    while (const zephin_row* row = zephin_scan_next(scan)) {
        const std::size_t n =
            zephin_format_json_entry(buffer.data(), buffer.size(), zephin_row_result(row),
                                     zephin_row_file(row), zephin_row_entry(row));
        EXPECT_LT(n, buffer.size());
        lines.emplace_back(buffer.data(), n);
    }
    EXPECT_EQ(zephin_scan_error(scan), 0);
    zephin_scan_close(scan);
    return lines;
}

std::vector<std::string> scanned(const std::vector<std::string>& names, int jobs,
                                 int all_files = 0) {
    std::vector<const char*> c_names;
    for (const std::string& name : names) c_names.push_back(name.c_str());
    const zephin_scan_options options{
        sizeof(zephin_scan_options), all_files, 0, jobs, nullptr, nullptr, 0, 0};
    return lines_of(zephin_scan_open(c_names.data(), c_names.size(), &options));
}

std::vector<std::string> with_line_feeds(const std::string& out) {
    std::vector<std::string> lines;
    for (const std::string& line : export_run::split_lines(out)) lines.push_back(line + "\n");
    return lines;
}

// A tree of images, FRACTINT's other endings, archives nested and not, a
// file that is no image, text and a dangling link.
struct Tree {
    TempDir dir;
    std::string t = dir.path() + "/t";
    Tree() {
        std::filesystem::create_directories(t + "/sub");
        dir.write("t/a.gif", gif(1));
        dir.write("t/b.POT", gif(2));
        dir.write("t/sub/c.fra", gif(3));
        dir.write("t/junk.gif", Bytes{'n', 'o'});
        dir.write("t/notes.txt", Bytes{'h', 'i'});
        dir.write("t/x.zip", zip({{"img.gif", gif(4)},
                                  {"notes.txt", Bytes{'t'}},
                                  {"inner.zip", zip({{"deep.gif", gif(5)}})},
                                  {"y.fra", gif(6)}}));
        ::symlink("gone.gif", (t + "/dangling.gif").c_str());
    }
};

TEST(Scan, RowsAreZephinExportsLinesForEveryJobs) {
    const Tree tree;
    const std::vector<std::string> names{"t", "t/x.zip", "missing.gif"};
    const export_run::ExportRun e =
        export_run::run_export({"t", "t/x.zip", "missing.gif"}, "", tree.dir.path());
    ASSERT_EQ(e.status, 1);
    const std::vector<std::string> expected = with_line_feeds(e.out);
    // Written out: the files and entries, in order.
    std::vector<std::string> where;
    for (const std::string& line : expected)
        where.push_back(line.substr(0, line.find(",\"file_bytes\"") != std::string::npos
                                           ? line.find(",\"file_bytes\"")
                                           : line.find(",\"status\"")));
    EXPECT_EQ(where, (std::vector<std::string>{
                         R"({"file":"t/a.gif","entry":null)",
                         R"({"file":"t/b.POT","entry":null)",
                         R"({"file":"t/dangling.gif","entry":null)",
                         R"({"file":"t/junk.gif","entry":null)",
                         R"({"file":"t/sub/c.fra","entry":null)",
                         R"({"file":"t/x.zip","entry":"img.gif")",
                         R"({"file":"t/x.zip","entry":"inner.zip/deep.gif")",
                         R"({"file":"t/x.zip","entry":"y.fra")",
                         R"({"file":"t/x.zip","entry":"img.gif")",
                         R"({"file":"t/x.zip","entry":"inner.zip/deep.gif")",
                         R"({"file":"t/x.zip","entry":"y.fra")",
                         R"({"file":"missing.gif","entry":null)",
                     }));
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(tree.dir.path());
    for (const int jobs : {0, 1, 2, 4, 64}) {
        SCOPED_TRACE(jobs);
        EXPECT_EQ(scanned(names, jobs), expected);
    }
    // Every file and entry, as --all-files reads them.
    const export_run::ExportRun all = export_run::run_export({"--all-files", "t"}, "", ".");
    EXPECT_EQ(scanned({"t"}, 2, 1), with_line_feeds(all.out));
    std::filesystem::current_path(cwd);

    // The C++ range gives the same rows.
    std::vector<std::string> from_cpp;
    const std::string root = tree.dir.path() + "/t/x.zip";
    const std::vector<const char*> one{root.c_str()};
    zephin::Scan scan(one, zephin::ScanOptions{false, false, 2});
    for (const zephin::ScanRow row : scan) {
        std::array<char, 1 << 14> line{};
        from_cpp.emplace_back(line.data(),
                              zephin::format_json_line(line, row.name(), row.result()));
    }
    EXPECT_TRUE(scan.good());
    EXPECT_EQ(from_cpp, scanned({root}, 1));
}

struct Memory {
    Bytes bytes;
    int reads = 0;
    static std::int64_t read_at(void* context, std::uint8_t* dst, std::size_t count,
                                std::int64_t offset, int*) {
        auto& self = *static_cast<Memory*>(context);
        ++self.reads;
        const auto at = static_cast<std::size_t>(offset);
        if (at >= self.bytes.size()) return 0;
        const std::size_t n = std::min(count, self.bytes.size() - at);
        std::memcpy(dst, self.bytes.data() + at, n);
        return static_cast<std::int64_t>(n);
    }
    zephin_reader reader() { return {this, read_at, static_cast<std::int64_t>(bytes.size())}; }
};

// A caller's bytes are read as the file of that name is: an image, an
// archive that seeks (7z) and one that does not, one compressed image.
TEST(Scan, AReaderIsReadAsTheFileNamedSo) {
    TempDir dir;
    const std::vector<Entry> files{
        {"plain.gif", gif(7)},
        {"p.zip", zip({{"one.gif", gif(8)}, {"two.tga", gif(9)}})},
        {"s.7z", pack(ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE, {{"seven.gif", gif(10)}})},
        {"m.gif.gz", pack(ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_GZIP, {{"m.gif", gif(11)}})},
        {"junk.bin", Bytes{'j', 'u', 'n', 'k'}},
    };
    for (const Entry& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = dir.write(file.name, file.bytes);
        Memory memory{file.bytes};
        const zephin_reader reader = memory.reader();
        const std::vector<std::string> from_reader =
            lines_of(zephin_scan_reader(&reader, path.c_str(), nullptr));
        EXPECT_EQ(from_reader, scanned({path}, 1));
        EXPECT_GT(memory.reads, 0);
        EXPECT_FALSE(from_reader.empty());
        for (const std::string& line : from_reader)
            EXPECT_EQ(line.find("\"status\":\"ok\"") != std::string::npos, file.name != "junk.bin")
                << line;
    }
    // No reader to read through: one read_error row, for EINVAL.
    zephin_scan* scan = zephin_scan_reader(nullptr, "none.gif", nullptr);
    const zephin_row* row = zephin_scan_next(scan);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(zephin_row_file(row), "none.gif");
    EXPECT_EQ(zephin_row_entry(row), nullptr);
    EXPECT_EQ(zephin_status(zephin_row_result(row)), ZEPHIN_READ_ERROR);
    EXPECT_EQ(zephin_error(zephin_row_result(row)), EINVAL);
    EXPECT_EQ(zephin_scan_next(scan), nullptr);
    EXPECT_EQ(zephin_scan_next(scan), nullptr);  // and the end stays the end
    zephin_scan_close(scan);
}

// mandel.gif.gz, .bz2, .xz and .Z: one entry, the name without the
// compression's ending, in a walk and named; a file so named that is not
// compressed is read as itself.
TEST(Scan, ACompressedImageIsAnArchiveOfOneEntry) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() + "/c");
    const Bytes image = gif(12);
    dir.write("c/m.gif.gz", pack(ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_GZIP, {{"x", image}}));
    dir.write("c/m.tga.bz2", pack(ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_BZIP2, {{"x", image}}));
    dir.write("c/m.pot.xz", pack(ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_XZ, {{"x", image}}));
    dir.write("c/m.GIF.Z", pack(ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_COMPRESS, {{"x", image}}));
    dir.write("c/not.gif.gz", image);
    dir.write("c/notes.txt.gz", pack(ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_GZIP, {{"x", image}}));
    const export_run::ExportRun walk =
        export_run::run_export({"--fields=file,entry,status,maxiter", "c"}, "", dir.path());
    EXPECT_EQ(walk.status, 0);
    EXPECT_EQ(walk.out,
              "{\"file\":\"c/m.GIF.Z\",\"entry\":\"m.GIF\",\"status\":\"ok\",\"maxiter\":12}\n"
              "{\"file\":\"c/m.gif.gz\",\"entry\":\"m.gif\",\"status\":\"ok\",\"maxiter\":12}\n"
              "{\"file\":\"c/m.pot.xz\",\"entry\":\"m.pot\",\"status\":\"ok\",\"maxiter\":12}\n"
              "{\"file\":\"c/m.tga.bz2\",\"entry\":\"m.tga\",\"status\":\"ok\",\"maxiter\":12}\n"
              "{\"file\":\"c/not.gif.gz\",\"entry\":null,\"status\":\"ok\",\"maxiter\":12}\n");
    const export_run::ExportRun named = export_run::run_export(
        {"--fields=file,entry,status,maxiter", "--jobs=2", "c/notes.txt.gz", "c/m.pot.xz"}, "",
        dir.path());
    EXPECT_EQ(
        named.out,
        "{\"file\":\"c/notes.txt.gz\",\"entry\":\"notes.txt\",\"status\":\"ok\",\"maxiter\":12}\n"
        "{\"file\":\"c/m.pot.xz\",\"entry\":\"m.pot\",\"status\":\"ok\",\"maxiter\":12}\n");
}

// Every ending of an archive, found in a folder and as an entry of one: a
// ZIP under each name is read (libarchive knows it by its bytes), so each
// gives the row of the image inside it; a name with no archive's ending
// is passed over.
TEST(Scan, EveryArchiveEndingIsReadInAWalkAndInAnArchive) {
    const std::vector<std::string> endings{
        ".7z",      ".cab",    ".cpio",   ".iso",      ".lha",    ".lzh",   ".rar",     ".tar",
        ".tar.bz2", ".tar.gz", ".tar.lz", ".tar.lzma", ".tar.xz", ".tar.z", ".tar.zst", ".taz",
        ".tbz",     ".tbz2",   ".tgz",    ".tlz",      ".txz",    ".tzst",  ".zip",
    };
    TempDir dir;
    std::filesystem::create_directories(dir.path() + "/w");
    const Bytes inner = zip({{"i.gif", gif(3)}});
    std::vector<Entry> entries;
    for (const std::string& ending : endings) {
        dir.write("w/x" + ending, inner);
        entries.push_back({"e" + ending, inner});
    }
    entries.push_back({"e.tar.bz", inner});
    dir.write("w/x.tar.bz", inner);
    dir.write("in.zip", zip(entries));
    const std::string w = dir.path() + "/w";
    const std::string in = dir.path() + "/in.zip";
    const std::vector<const char*> names{w.c_str(), in.c_str()};
    const zephin_scan_options options{sizeof(zephin_scan_options), 0, 0, 2, nullptr, nullptr, 0, 0};
    zephin_scan* scan = zephin_scan_open(names.data(), names.size(), &options);
    std::vector<std::string> rows;
    while (const zephin_row* row = zephin_scan_next(scan)) {
        std::string file = zephin_row_file(row);
        file.erase(0, dir.path().size() + 1);
        rows.push_back(file + " " + (zephin_row_entry(row) ? zephin_row_entry(row) : "-") + " " +
                       zephin_status_word(zephin_status(zephin_row_result(row))));
    }
    zephin_scan_close(scan);
    EXPECT_EQ(
        rows,
        (std::vector<std::string>{
            "w/x.7z i.gif ok",          "w/x.cab i.gif ok",           "w/x.cpio i.gif ok",
            "w/x.iso i.gif ok",         "w/x.lha i.gif ok",           "w/x.lzh i.gif ok",
            "w/x.rar i.gif ok",         "w/x.tar i.gif ok",           "w/x.tar.bz2 i.gif ok",
            "w/x.tar.gz i.gif ok",      "w/x.tar.lz i.gif ok",        "w/x.tar.lzma i.gif ok",
            "w/x.tar.xz i.gif ok",      "w/x.tar.z i.gif ok",         "w/x.tar.zst i.gif ok",
            "w/x.taz i.gif ok",         "w/x.tbz i.gif ok",           "w/x.tbz2 i.gif ok",
            "w/x.tgz i.gif ok",         "w/x.tlz i.gif ok",           "w/x.txz i.gif ok",
            "w/x.tzst i.gif ok",        "w/x.zip i.gif ok",           "in.zip e.7z/i.gif ok",
            "in.zip e.cab/i.gif ok",    "in.zip e.cpio/i.gif ok",     "in.zip e.iso/i.gif ok",
            "in.zip e.lha/i.gif ok",    "in.zip e.lzh/i.gif ok",      "in.zip e.rar/i.gif ok",
            "in.zip e.tar/i.gif ok",    "in.zip e.tar.bz2/i.gif ok",  "in.zip e.tar.gz/i.gif ok",
            "in.zip e.tar.lz/i.gif ok", "in.zip e.tar.lzma/i.gif ok", "in.zip e.tar.xz/i.gif ok",
            "in.zip e.tar.z/i.gif ok",  "in.zip e.tar.zst/i.gif ok",  "in.zip e.taz/i.gif ok",
            "in.zip e.tbz/i.gif ok",    "in.zip e.tbz2/i.gif ok",     "in.zip e.tgz/i.gif ok",
            "in.zip e.tlz/i.gif ok",    "in.zip e.txz/i.gif ok",      "in.zip e.tzst/i.gif ok",
            "in.zip e.zip/i.gif ok",
        }));
}

// A ZIP's symbolic link entries and folder entries hold no image: they are
// passed over, with every file or not, whatever their names.
TEST(Scan, AZipsLinksAndFoldersArePassedOver) {
    const Bytes image = gif(9);
    const Bytes out = fixture::archive_of(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE,
                                          {{"a.gif", image},
                                           {"link.gif", {}, false, AE_IFLNK, "a.gif"},
                                           {"dir.gif/", {}, false, AE_IFDIR},
                                           {"b.gif", image}});
    TempDir dir;
    const std::string path = dir.write("links.zip", out);
    for (const int all_files : {0, 1}) {
        SCOPED_TRACE(all_files);
        const std::vector<const char*> names{path.c_str()};
        const zephin_scan_options options{
            sizeof(zephin_scan_options), all_files, 0, 1, nullptr, nullptr, 0, 0};
        zephin_scan* scan = zephin_scan_open(names.data(), names.size(), &options);
        std::vector<std::string> rows;
        while (const zephin_row* row = zephin_scan_next(scan))
            rows.push_back(std::string(zephin_row_entry(row) ? zephin_row_entry(row) : "-") + " " +
                           zephin_status_word(zephin_status(zephin_row_result(row))));
        zephin_scan_close(scan);
        EXPECT_EQ(rows, (std::vector<std::string>{"a.gif ok", "b.gif ok"}));
    }
}

// What a caller that lists a folder itself takes from the library.
TEST(Scan, NamesAreClassifiedAndPathsOrderedByTheWalksRule) {
    struct Case {
        const char* name;
        int all_files;
        int kind;
    };
    for (const Case& c : {
             Case{"a.gif", 0, ZEPHIN_NAME_IMAGE},
             Case{"A.TGA", 0, ZEPHIN_NAME_IMAGE},
             Case{"cont.Pot", 0, ZEPHIN_NAME_IMAGE},
             Case{"saved.FRA", 0, ZEPHIN_NAME_IMAGE},
             Case{"x.gif.bak", 0, ZEPHIN_NAME_PASSED_OVER},
             Case{"gif", 0, ZEPHIN_NAME_PASSED_OVER},
             Case{"b.zip", 0, ZEPHIN_NAME_ARCHIVE},
             Case{"b.ZIP", 1, ZEPHIN_NAME_ARCHIVE},
             Case{"c.tar.gz", 0, ZEPHIN_NAME_ARCHIVE},
             Case{"old.taz", 0, ZEPHIN_NAME_ARCHIVE},
             Case{"d.tar.Z", 0, ZEPHIN_NAME_ARCHIVE},
             Case{"m.gif.gz", 0, ZEPHIN_NAME_COMPRESSED},
             Case{"m.fra.bz2", 0, ZEPHIN_NAME_COMPRESSED},
             Case{"m.tga.XZ", 0, ZEPHIN_NAME_COMPRESSED},
             Case{"m.gif.Z", 0, ZEPHIN_NAME_COMPRESSED},
             Case{".gz", 0, ZEPHIN_NAME_PASSED_OVER},
             Case{"n.txt.gz", 0, ZEPHIN_NAME_PASSED_OVER},
             Case{"n.txt.gz", 1, ZEPHIN_NAME_ANY},
             Case{"notes.txt", 0, ZEPHIN_NAME_PASSED_OVER},
             Case{"notes.txt", 1, ZEPHIN_NAME_ANY},
             Case{"a.gif", 1, ZEPHIN_NAME_ANY},
         }) {
        EXPECT_EQ(zephin_scan_kind(c.name, c.all_files), c.kind) << c.name << " " << c.all_files;
    }
    EXPECT_EQ(zephin_scan_kind(nullptr, 1), ZEPHIN_NAME_PASSED_OVER);

    // Byte order of UTF-8: '-' before '.' before '/', U+FF01 (EF BC 81)
    // before U+1F600 (F0 9F 98 80), which UTF-16 would put the other way.
    std::vector<const char*> paths{"t/\xF0\x9F\x98\x80.gif", "t/a/x.gif", "t/\xEF\xBC\x81.gif",
                                   "t/a.gif", "t/a-b.gif"};
    zephin_sort_paths(paths.data(), paths.size());
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.end()),
              (std::vector<std::string>{"t/a-b.gif", "t/a.gif", "t/a/x.gif", "t/\xEF\xBC\x81.gif",
                                        "t/\xF0\x9F\x98\x80.gif"}));
    EXPECT_EQ(zephin_path_compare("a", "a"), 0);
    EXPECT_EQ(zephin_path_compare("a", "ab"), -1);
    EXPECT_EQ(zephin_path_compare("\x80", "a"), 1);
    EXPECT_EQ(zephin_path_compare(nullptr, ""), 0);
    // And a walk gives them so.
    TempDir dir;
    std::filesystem::create_directories(dir.path() + "/t/a");
    for (const char* name : paths) dir.write(name, gif(1));
    const export_run::ExportRun r = export_run::run_export({"--fields=file", "t"}, "", dir.path());
    std::string expected;
    for (const char* name : paths) expected += std::string("{\"file\":\"") + name + "\"}\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(zephin_scan_archives(), 1);
}

TEST(Scan, OptionsGrowAndMisuseIsHarmless) {
    const Tree tree;
    const std::string t = tree.t;
    const std::vector<const char*> names{t.c_str()};
    // Fields past the caller's size take their defaults.
    zephin_scan_options shorter{
        offsetof(zephin_scan_options, all_files), 1, 1, 1, nullptr, nullptr, 0, 0};
    const std::vector<std::string> with_short =
        lines_of(zephin_scan_open(names.data(), 1, &shorter));
    EXPECT_EQ(with_short, lines_of(zephin_scan_open(names.data(), 1, nullptr)));
    zephin_scan_options all{sizeof(zephin_scan_options), 1, 0, 1, nullptr, nullptr, 0, 0};
    EXPECT_GT(lines_of(zephin_scan_open(names.data(), 1, &all)).size(), with_short.size());
    // Jobs out of range are taken as the nearest: the same rows.
    zephin_scan_options many{sizeof(zephin_scan_options), 0, 0, 100000, nullptr, nullptr, 0, 0};
    EXPECT_EQ(lines_of(zephin_scan_open(names.data(), 1, &many)), with_short);
    many.jobs = -5;
    EXPECT_EQ(lines_of(zephin_scan_open(names.data(), 1, &many)), with_short);

    EXPECT_EQ(zephin_scan_next(nullptr), nullptr);
    EXPECT_EQ(zephin_scan_error(nullptr), 0);
    zephin_scan_close(nullptr);
    EXPECT_EQ(zephin_row_file(nullptr), nullptr);
    EXPECT_EQ(zephin_row_file_size(nullptr), 0u);
    EXPECT_EQ(zephin_row_entry(nullptr), nullptr);
    EXPECT_EQ(zephin_row_result(nullptr), nullptr);
    EXPECT_TRUE(lines_of(zephin_scan_open(nullptr, 0, nullptr)).empty());
    // A NULL name is the empty name: no such file.
    const char* null_name = nullptr;
    const std::vector<std::string> none = lines_of(zephin_scan_open(&null_name, 1, nullptr));
    ASSERT_EQ(none.size(), 1u);
    EXPECT_NE(none[0].find(R"("file":"","entry":null,"status":"not_found")"), std::string::npos)
        << none[0];
    // Closed before its end, with its threads reading: nothing is left.
    const zephin_scan_options four{sizeof(zephin_scan_options), 0, 0, 4, nullptr, nullptr, 0, 0};
    zephin_scan* early = zephin_scan_open(names.data(), 1, &four);
    ASSERT_NE(zephin_scan_next(early), nullptr);
    zephin_scan_close(early);
}

// Names from a source, as they are needed: a name with a NUL in it names
// no file (its row keeps every byte).
TEST(Scan, NamesFromASourceKeepEveryByte) {
    struct Source {
        std::vector<std::string> names;
        std::size_t at = 0;
        static int next(void* context, const char** name, std::size_t* size) {
            auto& self = *static_cast<Source*>(context);
            if (self.at == self.names.size()) return 0;
            const std::string& n = self.names[self.at++];
            *name = n.data();
            *size = n.size();
            return 1;
        }
    } source{{std::string("a\0b.gif", 7), "missing.gif"}};
    zephin_scan* scan = zephin_scan_names(Source::next, &source, nullptr);
    const zephin_row* row = zephin_scan_next(scan);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::string(zephin_row_file(row), zephin_row_file_size(row)), source.names[0]);
    EXPECT_EQ(zephin_status(zephin_row_result(row)), ZEPHIN_NOT_FOUND);
    row = zephin_scan_next(scan);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(zephin_row_file(row), "missing.gif");
    EXPECT_EQ(zephin_scan_next(scan), nullptr);
    zephin_scan_close(scan);
}

// Entries' whole bytes, for a caller that shows them: found in one pass
// wherever they are nested, in the order found; a missing one, one over
// the limit, a damaged one and a compressed image's one entry each say so.
TEST(Scan, EntriesAreGivenWhole) {
    const Bytes a = gif(21);
    const Bytes b = gif(22);
    const Bytes c = gif(23);
    // An entry with a byte of its deflated data changed, halfway between its
    // local header (30 bytes, its name and extra field) and its descriptor.
    Bytes damaged = zip({{"bad.gif", gif(24)}});
    const auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(damaged[at]) | static_cast<std::size_t>(damaged[at + 1])
                                                           << 8;
    };
    const std::size_t start = 30 + u16(26) + u16(28);
    const char descriptor[] = "PK\7\10";
    const auto end = std::search(damaged.begin(), damaged.end(), descriptor, descriptor + 4);
    ASSERT_NE(end, damaged.end());
    damaged[(start + static_cast<std::size_t>(end - damaged.begin())) / 2] ^= 0x55;
    Memory memory{zip({{"top.gif", a},
                       {"inner.zip", zip({{"sub/deep.gif", b}, {"other.gif", gif(25)}})},
                       {"s.7z", pack(ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE, {{"x.tga", c}})},
                       {"d.zip", damaged}})};
    const zephin_reader reader = memory.reader();
    struct Given {
        std::size_t index;
        int status;
        Bytes bytes;
        bool operator==(const Given&) const = default;
    };
    std::vector<Given> given;
    const auto sink = [](void* context, std::size_t index, int status, const void* data,
                         std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        static_cast<std::vector<Given>*>(context)->push_back(
            {index, status, p != nullptr ? Bytes(p, p + size) : Bytes{}});
    };
    const char* wanted[] = {"s.7z/x.tga", "nothere.gif", "inner.zip/sub/deep.gif", "top.gif",
                            "d.zip/bad.gif"};
    EXPECT_EQ(zephin_scan_entries(&reader, "t.zip", wanted, 5, 1 << 20, sink, &given), 0);
    EXPECT_EQ(given,
              (std::vector<Given>{{3, 0, a}, {2, 0, b}, {0, 0, c}, {4, EIO, {}}, {1, ENOENT, {}}}));
    // Over the limit, and a compressed image's one entry.
    given.clear();
    const char* top[] = {"top.gif"};
    EXPECT_EQ(zephin_scan_entries(&reader, "t.zip", top, 1, a.size() - 1, sink, &given), 0);
    EXPECT_EQ(given, (std::vector<Given>{{0, EFBIG, {}}}));
    given.clear();
    Memory gz{pack(ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_GZIP, {{"x", a}})};
    const zephin_reader gz_reader = gz.reader();
    const char* one[] = {"m.gif"};
    EXPECT_EQ(zephin_scan_entries(&gz_reader, "m.gif.gz", one, 1, 1 << 20, sink, &given), 0);
    EXPECT_EQ(given, (std::vector<Given>{{0, 0, a}}));
    EXPECT_EQ(zephin_scan_entries(nullptr, "t.zip", top, 1, 1 << 20, sink, &given), EINVAL);
    EXPECT_EQ(zephin_scan_entries(&reader, "t.zip", top, 1, 1 << 20, nullptr, nullptr), EINVAL);
}

}  // namespace

namespace {

// The rows of names read in `shares` shares, each share a scan of its own
// as a reader of its own would make it (the page's workers), put back in
// order by their places: "place line", stably.
std::vector<std::string> in_shares(const std::vector<std::string>& names, int shares) {
    std::vector<std::pair<std::size_t, std::string>> rows;
    std::size_t end = SIZE_MAX;  // the place of a failure that ended the archive
    std::vector<const char*> c_names;
    for (const std::string& name : names) c_names.push_back(name.c_str());
    std::vector<char> buffer(1 << 16);
    for (int share = 0; share < shares; ++share) {
        const zephin_scan_options options{
            sizeof(zephin_scan_options), 0, 0, 1, nullptr, nullptr, share, shares};
        zephin_scan* scan = zephin_scan_open(c_names.data(), c_names.size(), &options);
        while (const zephin_row* row = zephin_scan_next(scan)) {
            const std::size_t n =
                zephin_format_json_entry(buffer.data(), buffer.size(), zephin_row_result(row),
                                         zephin_row_file(row), zephin_row_entry(row));
            int ends = 0;
            const std::size_t place = zephin_row_place(row, &ends);
            rows.emplace_back(place, std::string(buffer.data(), n));
            if (ends == 1) end = std::min(end, place);
        }
        zephin_scan_close(scan);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> lines;
    for (auto& [place, line] : rows)
        if (place <= end) lines.push_back(std::to_string(place) + " " + line);
    return lines;
}

// An archive split between several readers: every row once, in order by
// place, whatever the number of shares; what is nested in an entry goes
// with it, a failure of the archive comes once, after the entries before
// it, and a file that is no archive once.
TEST(ScanShares, AnArchiveSplitBetweenReadersGivesEachRowOnceInPlaceOrder) {
    TempDir dir;
    const Bytes inner = zip({{"i0.gif", gif(20)}, {"i1.gif", gif(21)}});
    // More entries than a few runs of places, so that every share has some.
    std::vector<Entry> entries;
    for (int i = 0; i < 200; ++i)
        entries.push_back({"e" + std::to_string(i) + ".gif", gif(10 + i % 100)});
    entries.insert(entries.begin() + 70, {"inner.zip", inner});
    entries.insert(entries.begin() + 101, {"notes.txt", Bytes{'x'}});  // no place: not read
    dir.write("a.zip", zip(entries));
    Bytes cut = zip({{"c0.gif", gif(30)}, {"c1.gif", gif(31)}, {"c2.gif", gif(32)}});
    cut.resize(cut.size() / 2);  // a failure after the first entries
    dir.write("cut.zip", cut);
    // An entry whose data cannot be inflated ends the archive in a scan of
    // it all, while the shares not its own read on past it.
    std::vector<Entry> many;
    for (int i = 0; i < 150; ++i)
        many.push_back({"b" + std::to_string(i) + ".gif", gif(50 + i % 100)});
    Bytes broken = zip(many);
    const std::string second = "b70.gif";  // in the second run of places
    const auto header = std::search(broken.begin(), broken.end(), second.begin(), second.end());
    ASSERT_NE(header, broken.end());
    const auto at = static_cast<std::size_t>(header - broken.begin());
    const std::size_t extra = broken[at - 2] | (std::size_t{broken[at - 1]} << 8);
    for (std::size_t k = 0; k < 24; ++k) broken[at + second.size() + extra + 4 + k] ^= 0x5a;
    dir.write("broken.zip", broken);
    // Entries flagged for a strong encryption libarchive does not read, in
    // a ZIP cut before its central directory: the entries are found one
    // after another, and where the next begins hangs on how the one before
    // was read, so its shares are not split (share 0 reads it whole).
    // Each a decryption header (length 16, format version 2 or 3, AES, 128
    // bits, one flag) before the image, stored, sizes in the local headers.
    const auto crc32 = [](const Bytes& data) {
        std::uint32_t c = 0xffffffffu;
        for (std::uint8_t byte : data) {
            c ^= byte;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return ~c;
    };
    Bytes strong;
    const auto local = [&](const std::string& name, const Bytes& data, std::uint16_t flags) {
        const auto put16 = [&](std::uint32_t v) {
            strong.push_back(static_cast<std::uint8_t>(v));
            strong.push_back(static_cast<std::uint8_t>(v >> 8));
        };
        const auto put32 = [&](std::uint32_t v) {
            put16(v & 0xffffu);
            put16(v >> 16);
        };
        put32(0x04034b50u);
        put16(20);
        put16(flags);
        put16(0);  // stored
        put32(0);  // time and date
        put32(crc32(data));
        put32(static_cast<std::uint32_t>(data.size()));
        put32(static_cast<std::uint32_t>(data.size()));
        put16(static_cast<std::uint32_t>(name.size()));
        put16(0);
        strong.insert(strong.end(), name.begin(), name.end());
        strong.insert(strong.end(), data.begin(), data.end());
    };
    for (const int version : {2, 3}) {
        Bytes data{0,   0, 16, 0, 0, 0, static_cast<std::uint8_t>(version), 0, 0x0e, 0x66,
                   128, 0, 1,  0, 0, 0};
        const Bytes image = gif(60 + version);
        data.insert(data.end(), image.begin(), image.end());
        local("v" + std::to_string(version) + ".gif", data, 0x41);
    }
    local("after.gif", gif(61), 0);
    dir.write("strong-cut.zip", strong);
    dir.write("plain.gif", gif(40));
    for (const std::string name :
         {"a.zip", "cut.zip", "broken.zip", "strong-cut.zip", "plain.gif"}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> names{dir.path() + "/" + name};
        std::vector<std::string> whole = in_shares(names, 1);
        ASSERT_FALSE(whole.empty());
        for (int shares : {2, 3, 5, 16}) EXPECT_EQ(in_shares(names, shares), whole) << shares;
        // The places: a.zip's 201 own entries 0 to 200 (the text file has
        // none), the nested two at 70.
        if (name == "a.zip") {
            ASSERT_EQ(whole.size(), 202u);
            EXPECT_EQ(whole[69].substr(0, 3), "69 ");
            EXPECT_EQ(whole[70].substr(0, 3), "70 ");
            EXPECT_NE(whole[70].find("\"entry\":\"inner.zip/i0.gif\""), std::string::npos);
            EXPECT_EQ(whole[71].substr(0, 3), "70 ");
            EXPECT_NE(whole[71].find("\"entry\":\"inner.zip/i1.gif\""), std::string::npos);
            EXPECT_EQ(whole[72].substr(0, 3), "71 ");
            EXPECT_EQ(whole.back().substr(0, 4), "200 ");
        }
        if (name == "broken.zip") {
            EXPECT_NE(whole.back().find("\"entry\":\"b70.gif\",\"status\":\"read_error\""),
                      std::string::npos);
        }
        // Without shares the rows are the scan's own.
        std::vector<std::string> plain = scanned(names, 1);
        for (std::string& line : whole) line.erase(0, line.find(' ') + 1);
        EXPECT_EQ(whole, plain);
    }
}

}  // namespace
