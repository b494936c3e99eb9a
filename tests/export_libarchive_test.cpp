// zephin-export over archives read in place: ZIP, 7z, tar.gz and LZH, one
// inside another to a depth of 4 and past the limit, an encrypted entry, a
// ZIP cut in the middle; each image's line the one the same image gives
// unpacked; an entry streamed through in a fixed amount of memory, and what
// is kept of it. The archives are written here with libarchive (LZH, which
// it only reads, by hand), and libarchive reading them stands for what
// its reasons say.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "archive_bytes.hpp"
#include "export_run.hpp"
#include "fixture.hpp"
#include "probe/fractal_info.hpp"
#include "runner.hpp"
#include "scan/archive.hpp"
#include "scan/entry_bytes.hpp"

namespace {

using fixture::Bytes;
using fixture::Record;
using fixture::TempDir;
using json = nlohmann::json;
namespace f = zephin::probe::field;

using export_run::ExportRun;
using export_run::run_export;
using export_run::split_lines;

using Entry = fixture::ArchiveEntry;
using fixture::set_zip_flags;

Bytes gif(int maxiter, std::size_t image_bytes = 200) {
    return fixture::fractint_gif(Record(8).set(f::maxiter, static_cast<std::int16_t>(maxiter)),
                                 {2, 3, 1}, "FORMULA", {}, image_bytes);
}

Bytes tga() {
    return fixture::targa(
        64, 48, Record(8).set(f::xdots, std::int16_t{64}).set(f::ydots, std::int16_t{48}));
}

// An archive of `entries` in libarchive's `format`, compressed by `filter`.
Bytes pack(int format, int filter, const std::vector<Entry>& entries,
           const char* options = nullptr) {
    return fixture::archive_of(format, filter, entries, options);
}

Bytes zip(const std::vector<Entry>& entries) {
    return pack(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, entries);
}

// An LZH archive of stored (-lh0-) entries with level 0 headers: header
// size and checksum, method, sizes, DOS time, attribute, level, name, and
// the CRC-16 of the data; a zero byte ends it.
Bytes lzh(const std::vector<Entry>& entries) {
    const auto crc16 = [](const Bytes& data) {
        unsigned crc = 0;
        for (const std::uint8_t b : data) {
            crc ^= b;
            for (int i = 0; i < 8; ++i) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
        }
        return crc;
    };
    const auto put32 = [](Bytes& out, std::size_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    Bytes out;
    for (const Entry& e : entries) {
        Bytes h{'-', 'l', 'h', '0', '-'};
        put32(h, e.bytes.size());
        put32(h, e.bytes.size());
        put32(h, 0x21210000);  // 1996-09-01 00:00
        h.push_back(0x20);
        h.push_back(0);
        h.push_back(static_cast<std::uint8_t>(e.name.size()));
        h.insert(h.end(), e.name.begin(), e.name.end());
        fixture::put16(h, crc16(e.bytes));
        unsigned sum = 0;
        for (const std::uint8_t b : h) sum += b;
        out.push_back(static_cast<std::uint8_t>(h.size()));
        out.push_back(static_cast<std::uint8_t>(sum));
        out.insert(out.end(), h.begin(), h.end());
        out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    }
    out.push_back(0);
    return out;
}

// What libarchive itself says at the first failure reading `bytes` whole,
// entry by entry.
std::string libarchive_failure(const Bytes& bytes) {
    archive* a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    std::string reason = "(no failure)";
    if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) {
        reason = archive_error_string(a);
    } else {
        archive_entry* entry = nullptr;
        for (int r; (r = archive_read_next_header(a, &entry)) != ARCHIVE_EOF;) {
            if (r < ARCHIVE_WARN) {
                reason = archive_error_string(a);
                break;
            }
            std::array<char, 4096> block{};
            la_ssize_t n = 0;
            while ((n = archive_read_data(a, block.data(), block.size())) > 0) {
            }
            if (n < 0) {
                reason = archive_error_string(a);
                break;
            }
        }
    }
    archive_read_free(a);
    return reason;
}

// What libarchive says reading the 7z `bytes` as a stream it cannot seek
// in.
std::string libarchive_failure_streamed(const Bytes& bytes) {
    // In blocks of 64 KiB, as an archive's entry is read.
    struct Stream {
        const Bytes& bytes;
        std::size_t at = 0;
    } stream{bytes};
    const auto read = [](archive*, void* context, const void** block) -> la_ssize_t {
        auto& s = *static_cast<Stream*>(context);
        const std::size_t n = std::min<std::size_t>(65536, s.bytes.size() - s.at);
        *block = s.bytes.data() + s.at;
        s.at += n;
        return static_cast<la_ssize_t>(n);
    };
    archive* a = archive_read_new();
    archive_read_support_format_7zip(a);
    std::string reason = "(no failure)";
    archive_entry* entry = nullptr;
    if (archive_read_open(a, &stream, nullptr, read, nullptr) != ARCHIVE_OK ||
        archive_read_next_header(a, &entry) < ARCHIVE_WARN)
        reason = archive_error_string(a);
    archive_read_free(a);
    return reason;
}

// A line without its name: from "status" on.
std::string after_name(const std::string& line) {
    const std::size_t at = line.find("\"status\":");
    return at == std::string::npos ? line : line.substr(at);
}

// The rows the scanner's archive reader gives for the file `path`.
std::vector<zephin::scan::Row> rows_of(const std::string& path, zephin::scan::Rules rules = {}) {
    std::vector<zephin::scan::Row> rows;
    zephin::scan::ArchiveReader archive(rules);
    EXPECT_TRUE(archive.open(path));
    for (zephin::scan::Row row; archive.next(row);) rows.push_back(row);
    return rows;
}

std::string described(const zephin::scan::Row& row) {
    return row.file + " | " + row.entry.value_or("-") + " | " +
           zephin::status_word(row.result.status) + (row.reason.empty() ? "" : " | " + row.reason);
}

std::vector<std::string> described(const std::vector<zephin::scan::Row>& rows) {
    std::vector<std::string> out;
    for (const zephin::scan::Row& row : rows) out.push_back(described(row));
    return out;
}

// ------------------------------------------------------------ the tree

// Folders with images, text, archives of every kind (one nested in a ZIP
// to a depth of 4), an encrypted entry and a ZIP cut in the middle.
struct Tree {
    TempDir dir;
    std::vector<Entry> unpacked;  // every image, by the name its line should match
    Bytes cut;

    Tree() {
        std::filesystem::create_directories(dir.path() + "/t/sub");
        const auto image = [&](const std::string& name, Bytes bytes) {
            unpacked.push_back({name, bytes});
            return Entry{name, bytes};
        };
        dir.write("t/plain.gif", gif(10));
        dir.write("t/notes.txt", Bytes{'h', 'i'});
        const Bytes deepest = zip({image("four.gif", gif(4))});
        const Bytes n2 = zip({{"n3.zip", deepest}});
        const Bytes n1 = zip({{"n2.zip", n2}});
        dir.write("t/sub/pack.zip",
                  zip({image("img/one.gif", gif(1)),
                       image("two.tga", tga()),
                       {"readme.txt", Bytes{'r', 'e', 'a', 'd'}},
                       {"inner.tar.gz", pack(ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_GZIP,
                                             {image("deep/three.gif", gif(3))})},
                       {"old.lzh", lzh({image("LH.GIF", gif(5))})},
                       {"n1.zip", n1},
                       {"in.7z", pack(ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE,
                                      {image("seven/inner.gif", gif(6))})}}));
        dir.write("t/pack.7z",
                  pack(ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE, {image("seven.gif", gif(7))}));
        dir.write("t/pack.tar.gz", pack(ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_GZIP,
                                        {image("t/tarred.gif", gif(8))}));
        dir.write("t/sub/old.lzh", lzh({image("A.GIF", gif(9)), image("B.TGA", tga())}));
        dir.write("t/secret.zip", zip({image("open.gif", gif(11)),
                                       {"locked.gif", gif(12), true},
                                       image("after.gif", gif(15))}));
        // Cut a few bytes into its second entry's data.
        const Bytes whole = zip({image("c1.gif", gif(13)), {"c2.gif", gif(14, 5000)}});
        const std::string second = "c2.gif";
        const auto name_at = std::search(whole.begin(), whole.end(), second.begin(), second.end());
        cut.assign(whole.begin(), name_at + static_cast<std::ptrdiff_t>(second.size()) + 40);
        dir.write("t/sub/cut.zip", cut);
        for (const Entry& e : unpacked) {
            std::filesystem::create_directories(
                std::filesystem::path(dir.path() + "/unpacked/" + e.name).parent_path());
            dir.write("unpacked/" + e.name, e.bytes);
        }
    }
};

TEST(ExportArchives, EveryImageInEveryArchiveHasItsRowAndEveryFailureItsReason) {
    const Tree t;
    const std::string encrypted = libarchive_failure(zip({{"locked.gif", gif(12), true}}));
    const std::string cut_short = libarchive_failure(t.cut);
    ASSERT_NE(encrypted, "(no failure)");
    ASSERT_NE(cut_short, "(no failure)");

    // Row by row, in the walk's order and each archive's own.
    std::vector<zephin::scan::Row> rows;
    for (const char* name :
         {"pack.7z", "pack.tar.gz", "secret.zip", "sub/cut.zip", "sub/old.lzh", "sub/pack.zip"}) {
        const auto some = rows_of(t.dir.path() + "/t/" + name);
        rows.insert(rows.end(), some.begin(), some.end());
    }
    const std::string d = t.dir.path() + "/t/";
    EXPECT_EQ(described(rows), (std::vector<std::string>{
                                   d + "pack.7z | seven.gif | ok",
                                   d + "pack.tar.gz | t/tarred.gif | ok",
                                   d + "secret.zip | open.gif | ok",
                                   d + "secret.zip | locked.gif | read_error | " + encrypted,
                                   d + "secret.zip | after.gif | ok",
                                   d + "sub/cut.zip | c1.gif | ok",
                                   d + "sub/cut.zip | c2.gif | read_error | " + cut_short,
                                   d + "sub/old.lzh | A.GIF | ok",
                                   d + "sub/old.lzh | B.TGA | ok",
                                   d + "sub/pack.zip | img/one.gif | ok",
                                   d + "sub/pack.zip | two.tga | ok",
                                   d + "sub/pack.zip | inner.tar.gz/deep/three.gif | ok",
                                   d + "sub/pack.zip | old.lzh/LH.GIF | ok",
                                   d + "sub/pack.zip | n1.zip/n2.zip/n3.zip/four.gif | ok",
                                   d + "sub/pack.zip | in.7z/seven/inner.gif | ok",
                               }));

    // The program: the same rows after the two files of the folder, each
    // image's line that of the image unpacked, the failures on standard
    // error, nothing left waiting.
    const ExportRun r = run_export({"t"}, "", t.dir.path());
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), rows.size() + 1);
    EXPECT_EQ(json::parse(lines[2]).at("file"), "t/plain.gif");
    EXPECT_EQ(json::parse(lines[2]).at("entry"), nullptr);
    EXPECT_EQ(json::parse(lines[4]), (json{{"file", "t/secret.zip"},
                                           {"entry", "locked.gif"},
                                           {"status", "read_error"},
                                           {"error", encrypted}}));
    EXPECT_EQ(json::parse(lines[7]), (json{{"file", "t/sub/cut.zip"},
                                           {"entry", "c2.gif"},
                                           {"status", "read_error"},
                                           {"error", cut_short}}));
    // Each line names its archive as given and the entry's path in it.
    for (std::size_t i = 0, row = 0; i < lines.size(); ++i) {
        if (i == 2) continue;  // t/plain.gif
        const json line = json::parse(lines[i]);
        EXPECT_EQ(line.at("file"), "t/" + rows[row].file.substr(d.size()));
        EXPECT_EQ(line.at("entry"), *rows[row].entry);
        ++row;
    }
    EXPECT_EQ(r.err, "zephin-export: t/secret.zip, entry locked.gif: " + encrypted +
                         "\nzephin-export: t/sub/cut.zip, entry c2.gif: " + cut_short + "\n");
    std::vector<std::string> images;
    for (const std::string& line : lines)
        if (line.find("\"status\":\"ok\"") != std::string::npos) images.push_back(after_name(line));
    std::vector<std::string> names{"seven.gif",      "t/tarred.gif",   "open.gif", "after.gif",
                                   "c1.gif",         "A.GIF",          "B.TGA",    "img/one.gif",
                                   "two.tga",        "deep/three.gif", "LH.GIF",   "four.gif",
                                   "seven/inner.gif"};
    const ExportRun plain = run_export({"t/plain.gif"}, "", t.dir.path());
    images.erase(std::find(images.begin(), images.end(), after_name(split_lines(plain.out)[0])));
    ASSERT_EQ(images.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const ExportRun one = run_export({names[i]}, "", t.dir.path() + "/unpacked");
        EXPECT_EQ(images[i], after_name(split_lines(one.out)[0]));
    }
#ifdef ZEPHIN_PYTHON
    // Every line, the failures' too, is one the schema allows.
    const std::string out = t.dir.path() + "/out.jsonl";
    ASSERT_EQ(run_export({"t"}, "", t.dir.path(), out).status, 1);
    const std::string command = std::string(ZEPHIN_PYTHON) + " " + ZEPHIN_SOURCE_DIR +
                                "/tests/validate_export.py " + ZEPHIN_SOURCE_DIR +
                                "/schema/zephin-export.schema.json " + out;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
#endif
    // Several jobs read several archives at once, to the same output.
    const ExportRun jobs = run_export({"--jobs=4", "t", "t/sub/pack.zip", "t"}, "", t.dir.path());
    const ExportRun pack = run_export({"t/sub/pack.zip"}, "", t.dir.path());
    EXPECT_EQ(jobs.out, r.out + pack.out + r.out);
}

TEST(ExportArchives, AnEntryWhoseDataIsDamagedIsAReadErrorNotARecord) {
    // A stored entry with one byte of its data changed: libarchive reads it
    // through and only warns of the bad CRC at its end. What was read is
    // not the entry, so it gives no record; the next entry reads.
    TempDir dir;
    Bytes damaged = pack(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE,
                         {{"a.gif", gif(7, 600)}, {"b.gif", gif(8)}}, "zip:compression=store");
    const Bytes head{'G', 'I', 'F', '8', '9', 'a'};
    const auto at = std::search(damaged.begin(), damaged.end(), head.begin(), head.end());
    ASSERT_NE(at, damaged.end());
    *(at + 300) ^= 0xFF;  // inside the image data of a.gif
    dir.write("crc.zip", damaged);
    const ExportRun r =
        run_export({"--fields=entry,status,error,maxiter", "crc.zip"}, "", dir.path());
    EXPECT_EQ(r.status, 1);
    const auto lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    const json first = json::parse(lines[0]);
    EXPECT_EQ(first.at("entry"), "a.gif");
    EXPECT_EQ(first.at("status"), "read_error");
    const std::string reason = first.at("error");
    EXPECT_EQ(reason.rfind("ZIP bad CRC", 0), 0u) << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << "a reason is one line";
    EXPECT_EQ(first.count("maxiter"), 0u);
    EXPECT_EQ(lines[1], "{\"entry\":\"b.gif\",\"status\":\"ok\",\"maxiter\":8}");
    EXPECT_EQ(r.err, "zephin-export: crc.zip, entry a.gif: " + reason + "\n");
}

TEST(ExportArchives, PathsThatAreNotAsciiKeepTheirRows) {
    // libarchive gives an entry's path in the locale's character set: in the
    // C locale a ZIP's UTF-8 name and a 7z's non-ASCII name could not be
    // given, and their images were passed over without a row. The archives
    // are written in a UTF-8 locale, so that the ZIP writer flags the name.
    TempDir dir;
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    ASSERT_NE(utf8, locale_t{});
    const locale_t before = uselocale(utf8);
    const Bytes zipped = zip({{"sub/caf\xC3\xA9.gif", gif(5)}, {"plain.gif", gif(6)}});
    const Bytes seven =
        pack(ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE, {{"\xC3\xBC/b\xC3\xA4r.gif", gif(7)}});
    uselocale(before);
    freelocale(utf8);
    dir.write("u.zip", zipped);
    dir.write("u.7z", seven);
    const ExportRun r =
        run_export({"--fields=file,entry,status,maxiter", "u.zip", "u.7z"}, "", dir.path());
    EXPECT_EQ(r.out,
              "{\"file\":\"u.zip\",\"entry\":\"sub/caf\xC3\xA9.gif\",\"status\":\"ok\","
              "\"maxiter\":5}\n"
              "{\"file\":\"u.zip\",\"entry\":\"plain.gif\",\"status\":\"ok\",\"maxiter\":6}\n"
              "{\"file\":\"u.7z\",\"entry\":\"\xC3\xBC/b\xC3\xA4r.gif\",\"status\":\"ok\","
              "\"maxiter\":7}\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // The reading thread's locale is its own again.
    EXPECT_EQ(uselocale(locale_t{}), LC_GLOBAL_LOCALE);
}

// A ZIP name flagged as UTF-8 whose bytes are not UTF-8: libarchive warns
// and gives no name. The entry is not passed over in silence (its
// archive's row says why, and the status is not 0), and the warning does
// not end the archive: the entries after it keep their rows.
TEST(ExportArchives, ANameFlaggedUtf8ThatIsNotHasARowAndTheArchiveGoesOn) {
    TempDir dir;
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    ASSERT_NE(utf8, locale_t{});
    const locale_t before = uselocale(utf8);
    Bytes zipped = zip({{"a.gif", gif(1)}, {"gr\xC3\xB6.gif", gif(2)}, {"b.gif", gif(3)}});
    uselocale(before);
    freelocale(utf8);
    // "gr\xC3\xB6" to "gr\xF6\xF6", in the local header and the central
    // directory alike.
    int changed = 0;
    for (std::size_t at = 0; at + 4 < zipped.size(); ++at)
        if (zipped[at] == 'g' && zipped[at + 1] == 'r' && zipped[at + 2] == 0xC3 &&
            zipped[at + 3] == 0xB6) {
            zipped[at + 2] = 0xF6;
            zipped[at + 3] = 0xF6;
            ++changed;
        }
    ASSERT_EQ(changed, 2);
    dir.write("u.zip", zipped);
    const ExportRun r =
        run_export({"--fields=file,entry,status,maxiter,error", "u.zip"}, "", dir.path());
    EXPECT_EQ(r.out,
              "{\"file\":\"u.zip\",\"entry\":\"a.gif\",\"status\":\"ok\",\"maxiter\":1}\n"
              "{\"file\":\"u.zip\",\"entry\":null,\"status\":\"read_error\",\"error\":"
              "\"Pathname cannot be converted from UTF-8 to current locale.\"}\n"
              "{\"file\":\"u.zip\",\"entry\":\"b.gif\",\"status\":\"ok\",\"maxiter\":3}\n");
    EXPECT_EQ(r.err,
              "zephin-export: u.zip: Pathname cannot be converted from UTF-8 to current "
              "locale.\n");
    EXPECT_NE(r.status, 0);
}

TEST(ExportArchives, AnArchiveNamedIsReadAndAnythingElseIsNot) {
    TempDir dir;
    dir.write("photo.zip", gif(3));  // a GIF by another name
    dir.write("empty", Bytes{});
    dir.write("text", Bytes{'#', 'm', 't', 'r', 'e', 'e', '\n'});
    dir.write("a.zip", zip({{"x.gif", gif(2)}, {"y.txt", Bytes{'y'}}}));
    const ExportRun r =
        run_export({"--fields=file,status,maxiter", "photo.zip", "empty", "text"}, "", dir.path());
    EXPECT_EQ(r.out,
              "{\"file\":\"photo.zip\",\"status\":\"ok\",\"maxiter\":3}\n"
              "{\"file\":\"empty\",\"status\":\"not_decodable\"}\n"
              "{\"file\":\"text\",\"status\":\"not_decodable\"}\n");
    // --all-files reads every entry, whatever its name.
    EXPECT_EQ(described(rows_of(dir.path() + "/a.zip", {true, false})),
              (std::vector<std::string>{dir.path() + "/a.zip | x.gif | ok",
                                        dir.path() + "/a.zip | y.txt | not_decodable"}));
    EXPECT_EQ(described(rows_of(dir.path() + "/a.zip")),
              (std::vector<std::string>{dir.path() + "/a.zip | x.gif | ok"}));
    const zephin::scan::Rules rules;
    zephin::scan::ArchiveReader empty(rules);
    EXPECT_FALSE(empty.open(dir.path() + "/empty"));
}

TEST(ExportArchives, NestingEndsAtItsLimitWithARow) {
    TempDir dir;
    Bytes inner = zip({{"core.gif", gif(1)}});
    std::string path = "core.gif";
    for (int depth = 2; depth <= zephin::scan::max_archive_depth + 1; ++depth) {
        const std::string name = "d" + std::to_string(depth) + ".zip";
        inner = zip({{name, inner}});
        path = name + "/" + path;
    }
    dir.write("outer.zip", inner);
    const auto rows = rows_of(dir.path() + "/outer.zip");
    ASSERT_EQ(rows.size(), 1u);
    // outer.zip is 1 deep, d9.zip in it 2, ... d2.zip 9.
    EXPECT_EQ(described(rows[0]), dir.path() +
                                      "/outer.zip | d9.zip/d8.zip/d7.zip/d6.zip/d5.zip/d4.zip/"
                                      "d3.zip/d2.zip | not_decodable | an archive nested more "
                                      "than 8 deep is not read");
}

// A nested archive larger than the 8 MiB held in memory is read as a
// stream: a ZIP still is, a 7z (which seeks) gets libarchive's reason.
TEST(ExportArchives, ALargeNestedArchiveIsReadAsAStream) {
    TempDir dir;
    const Bytes filler = fixture::image_data(9 << 20);
    const Bytes big_zip = pack(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE,
                               {{"pad.bin", filler}, {"x.gif", gif(21)}}, "zip:compression=store");
    const Bytes big_7z = pack(ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE,
                              {{"pad.bin", filler}, {"y.gif", gif(22)}}, "7zip:compression=store");
    ASSERT_GT(big_zip.size(), std::size_t{8} << 20);
    dir.write("outer.zip", pack(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE,
                                {{"big.zip", big_zip}, {"big.7z", big_7z}, {"z.gif", gif(23)}},
                                "zip:compression=store"));
    const auto rows = rows_of(dir.path() + "/outer.zip");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(described(rows[0]), dir.path() + "/outer.zip | big.zip/x.gif | ok");
    EXPECT_EQ(rows[0].result.settings.maxiter, 21);
    // The 7z's own header comes after its data: the stream cannot go back.
    EXPECT_EQ(described(rows[1]), dir.path() + "/outer.zip | big.7z | read_error | " +
                                      libarchive_failure_streamed(big_7z));
    EXPECT_EQ(described(rows[2]), dir.path() + "/outer.zip | z.gif | ok");
}

// A ZIP of more than 8 MiB in a tar.gz cut in the middle of it: the inner
// ZIP is read as a stream of the outer entry's data, which fails. Its walk
// stops there, with the failure's one row; nothing after it is read from
// bytes that are not the archive's.
TEST(ExportArchives, AStreamedInnerArchiveWhoseOuterDataFailsEndsWithOneRow) {
    TempDir dir;
    const Bytes big_zip =
        pack(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE,
             {{"a.gif", gif(41)}, {"pad.bin", fixture::image_data(9 << 20)}, {"x.gif", gif(42)}},
             "zip:compression=store");
    ASSERT_GT(big_zip.size(), std::size_t{8} << 20);
    const Bytes whole = pack(ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_GZIP,
                             {{"big.zip", big_zip}, {"after.gif", gif(43)}});
    dir.write("cut.tar.gz", Bytes(whole.begin(), whole.begin() + whole.size() / 2));
    const auto rows = rows_of(dir.path() + "/cut.tar.gz");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(described(rows[0]), dir.path() + "/cut.tar.gz | big.zip/a.gif | ok");
    EXPECT_EQ(rows[0].result.settings.maxiter, 41);
    // libarchive's reason, for the data of big.zip that is not there.
    EXPECT_EQ(described(rows[1]).rfind(dir.path() + "/cut.tar.gz | big.zip | read_error | ", 0), 0u)
        << described(rows[1]);
}

// A copy cut short and one padded by an old transfer, inside an archive:
// the entry's kept end tells them apart as the file's does.
TEST(ExportArchives, CutAndPaddedCopiesInAnArchiveAreToldApart) {
    TempDir dir;
    const Bytes whole = gif(9, 300 * 1024);  // longer than what is kept of its end
    const Bytes padded = fixture::concat({whole, Bytes(1000, 0x1A)});
    const Bytes cut(whole.begin(), whole.end() - 100);
    dir.write("copies.zip", zip({{"whole.gif", whole}, {"padded.gif", padded}, {"cut.gif", cut}}));
    const auto rows = rows_of(dir.path() + "/copies.zip");
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const Bytes& bytes = i == 0 ? whole : i == 1 ? padded : cut;
        const zephin::Result file = zephin::read_bytes(bytes.data(), bytes.size());
        SCOPED_TRACE(*rows[i].entry);
        EXPECT_EQ(rows[i].result.image.truncated, i == 2);
        EXPECT_EQ(rows[i].result.image.truncated, file.image.truncated);
        EXPECT_EQ(rows[i].result.record.found, file.record.found);
    }
}

// ------------------------------------------------------------ an entry streamed

TEST(ExportArchives, AnEntryStreamedInPiecesReadsAsTheWholeFile) {
    // A GIF of 600 KiB with its blocks 2 and 3 before the record, every
    // way its bytes may arrive.
    const Bytes file = gif(77, 600 * 1024);
    const zephin::Result whole = zephin::read_bytes(file.data(), file.size());
    ASSERT_EQ(whole.status, zephin::Status::ok);
    ASSERT_TRUE(whole.names.formula_name[0] != '\0');
    for (const std::size_t piece :
         {std::size_t{1} << 20, std::size_t{4096}, std::size_t{1000}, std::size_t{7}}) {
        SCOPED_TRACE(piece);
        auto bytes = std::make_unique<zephin::scan::EntryBytes>();
        bytes->add({});  // an empty block, as libarchive may give one
        for (std::size_t at = 0; at < file.size(); at += piece)
            bytes->add(std::span(file).subspan(at, std::min(piece, file.size() - at)));
        EXPECT_EQ(bytes->size(), file.size());
        const zephin::Result r = zephin::read(bytes->reader());
        EXPECT_EQ(r.status, zephin::Status::ok);
        EXPECT_EQ(r.record.bytes, whole.record.bytes);
        EXPECT_EQ(r.record.offset, whole.record.offset);
        EXPECT_EQ(r.names.formula_name, whole.names.formula_name);
        EXPECT_EQ(r.image.has_resume_block, whole.image.has_resume_block);
        EXPECT_EQ(r.image.xdots, whole.image.xdots);
        EXPECT_FALSE(bytes->missed());
    }
    // A hole reads as zeros; a byte between the head and the tail is no
    // byte at all.
    zephin::scan::EntryBytes holes;
    holes.add(std::span(file).first(10));
    holes.add_zeros(std::uint64_t{1} << 33);
    holes.add(std::span(file).last(20));
    EXPECT_EQ(holes.size(), 10 + (std::uint64_t{1} << 33) + 20);
    const zephin::Reader reader = holes.reader();
    std::array<std::uint8_t, 40> got{};
    int error = 0;
    ASSERT_EQ(reader.read_at(reader.context, got.data(), got.size(), reader.size - 40, &error), 40);
    EXPECT_TRUE(std::all_of(got.begin(), got.begin() + 20, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(got.begin() + 20, got.end(), file.end() - 20));
    ASSERT_EQ(reader.read_at(reader.context, got.data(), got.size(), 0, &error), 40);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 10, file.begin()));
    EXPECT_EQ(reader.read_at(reader.context, got.data(), 1, reader.size / 2, &error), -1);
    EXPECT_TRUE(holes.missed());
}

// What is kept of an entry: its first 4,096 bytes and its last 262,144.
// Up to 266,240 bytes the two meet and every byte reads back, in one read
// or in reads that cross from the head into the tail; one byte more and
// the byte at 4,096 is the one not kept.
TEST(ExportArchives, TheKeptHeadAndTailMeetExactly) {
    const auto byte_at = [](std::size_t i) { return static_cast<std::uint8_t>(i % 251); };
    for (const std::size_t size :
         {262'145u, 263'000u, 265'216u, 265'217u, 266'000u, 266'239u, 266'240u, 266'241u}) {
        SCOPED_TRACE(size);
        Bytes entry(size);
        for (std::size_t i = 0; i < size; ++i) entry[i] = byte_at(i);
        auto bytes = std::make_unique<zephin::scan::EntryBytes>();
        for (std::size_t at = 0; at < size; at += 65536)
            bytes->add(std::span(entry).subspan(at, std::min<std::size_t>(65536, size - at)));
        const zephin::Reader reader = bytes->reader();
        ASSERT_EQ(reader.size, static_cast<std::int64_t>(size));
        const bool whole = size <= 266'240;
        // Reads that start in the head, at its end, in the last 256 KiB
        // and in the last 1 KiB; of 1 KiB and of everything left.
        for (const std::size_t from : {std::size_t{0}, std::size_t{4095}, std::size_t{4096},
                                       size - 262'144, size - 262'144 - 1, size - 1024}) {
            for (const std::size_t count : {std::size_t{1024}, size - from}) {
                SCOPED_TRACE(std::to_string(from) + " " + std::to_string(count));
                Bytes got(count);
                int error = 0;
                const std::int64_t n = reader.read_at(reader.context, got.data(), count,
                                                      static_cast<std::int64_t>(from), &error);
                const bool kept = whole || from + count <= 4096 || from > 4096;
                if (!kept) {
                    EXPECT_EQ(n, -1);
                    EXPECT_EQ(error, EFBIG);
                    continue;
                }
                ASSERT_EQ(n, static_cast<std::int64_t>(count));
                EXPECT_TRUE(std::equal(got.begin(), got.end(),
                                       entry.begin() + static_cast<std::ptrdiff_t>(from)));
            }
        }
        EXPECT_EQ(bytes->missed(), !whole);
    }
}

TEST(ExportArchives, ExtensionBlocksFartherBackThanWhatIsKeptGiveAReason) {
    // The record says its blocks begin 300,000 bytes before it: the file
    // reads, the entry cannot, and its row says why.
    TempDir dir;
    Record record(8);
    record.set(f::maxiter, std::int16_t{5});
    Bytes file = fixture::fractint_gif(record, {1}, "", {}, 400000);
    const zephin::Result on_disk = zephin::read_bytes(file.data(), file.size());
    ASSERT_EQ(on_disk.status, zephin::Status::ok);
    const auto place =
        static_cast<std::size_t>(static_cast<std::int64_t>(file.size()) + on_disk.record.offset);
    // extension_length, at 204 in the record: in the block's first
    // sub-block, whose bytes are the record's as read.
    for (int i = 0; i < 4; ++i)
        file[place + 204 + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(300000 >> (8 * i));
    ASSERT_EQ(zephin::read_bytes(file.data(), file.size()).status, zephin::Status::ok);
    dir.write("far.zip", zip({{"far.gif", file}}));
    const auto rows = rows_of(dir.path() + "/far.zip");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(described(rows[0]),
              dir.path() +
                  "/far.zip | far.gif | read_error | its extension blocks begin more than 256 KiB "
                  "before its end, farther back than an entry of an archive is kept");
}

// An old GNU sparse tar file of one entry of `real_size` bytes: its data
// is `pieces` (each at its offset), the rest holes. The header's map
// holds up to four pieces; a map that ends in a hole ends with a piece of
// no bytes at the entry's end, as GNU tar writes it.
Bytes gnu_sparse_tar(const std::string& name, std::uint64_t real_size,
                     const std::vector<std::pair<std::uint64_t, Bytes>>& pieces) {
    Bytes header(512, 0);
    std::copy(name.begin(), name.end(), header.begin());
    const auto octal = [&](std::size_t at, std::size_t width, std::uint64_t v) {
        for (std::size_t i = width - 1; i-- > 0; v >>= 3)
            header[at + i] = static_cast<std::uint8_t>('0' + (v & 7));
    };
    std::vector<std::pair<std::uint64_t, std::uint64_t>> map;
    Bytes data;
    for (const auto& [offset, bytes] : pieces) {
        map.emplace_back(offset, bytes.size());
        fixture::append(data, bytes);
    }
    if (map.empty() || map.back().first + map.back().second < real_size)
        map.emplace_back(real_size, 0);
    EXPECT_LE(map.size(), 4u);
    octal(100, 8, 0644);
    octal(108, 8, 0);
    octal(116, 8, 0);
    octal(124, 12, data.size());
    octal(136, 12, 0);
    header[156] = 'S';
    std::copy_n("ustar  ", 8, header.begin() + 257);
    for (std::size_t i = 0; i < map.size(); ++i) {
        octal(386 + 24 * i, 12, map[i].first);
        octal(386 + 24 * i + 12, 12, map[i].second);
    }
    octal(483, 12, real_size);
    std::fill_n(header.begin() + 148, 8, ' ');
    unsigned sum = 0;
    for (const std::uint8_t b : header) sum += b;
    octal(148, 7, sum);
    Bytes out = header;
    fixture::append(out, data);
    out.resize((out.size() + 511) / 512 * 512 + 1024, 0);
    return out;
}

// A sparse entry's holes are zeros where they are: a hole of 1 MiB in an
// image's middle keeps its record, and one at its end (the NUL bytes an
// old transfer padded it with) is read to the entry's full size. 528 NUL
// bytes put the record out of the window searched for it, 1025 are more
// padding than a whole copy has: one byte fewer would change either.
TEST(ExportArchives, ASparseEntrysHolesReadAsZerosWhereTheyAre) {
    TempDir dir;
    const Bytes image = gif(31, 600 * 1024);
    const std::size_t head = 200 * 1024;
    Bytes holed(image.begin(), image.begin() + head);
    holed.resize(head + (1 << 20), 0);
    holed.insert(holed.end(), image.begin() + head, image.end());
    dir.write("holed.tar",
              gnu_sparse_tar("holed.gif", holed.size(),
                             {{0, Bytes(image.begin(), image.begin() + head)},
                              {head + (1 << 20), Bytes(image.begin() + head, image.end())}}));
    dir.write("holed.gif", holed);
    std::vector<std::string> tars{"holed.tar"};
    std::vector<std::string> files{"holed.gif"};
    for (const std::size_t pad : {528u, 1025u}) {
        Bytes padded = image;
        padded.resize(image.size() + pad, 0);
        const std::string name = "pad" + std::to_string(pad);
        dir.write(name + ".tar", gnu_sparse_tar(name + ".gif", padded.size(), {{0, image}}));
        dir.write(name + ".gif", padded);
        tars.push_back(name + ".tar");
        files.push_back(name + ".gif");
    }
    tars.insert(tars.begin(), "--fields=file,entry,status,record,truncated,maxiter");
    files.insert(files.begin(), tars.front());
    const ExportRun from_tars = run_export(tars, "", dir.path());
    EXPECT_EQ(from_tars.out,
              "{\"file\":\"holed.tar\",\"entry\":\"holed.gif\",\"status\":\"ok\",\"record\":"
              "\"found\",\"truncated\":false,\"maxiter\":31}\n"
              "{\"file\":\"pad528.tar\",\"entry\":\"pad528.gif\",\"status\":\"ok\",\"record\":"
              "\"none\",\"truncated\":false,\"maxiter\":null}\n"
              "{\"file\":\"pad1025.tar\",\"entry\":\"pad1025.gif\",\"status\":\"ok\",\"record\":"
              "\"none\",\"truncated\":true,\"maxiter\":null}\n");
    EXPECT_EQ(from_tars.status, 0) << from_tars.err;
    // As the same bytes read from files.
    std::vector<std::string> from_files;
    for (const std::string& line : split_lines(run_export(files, "", dir.path()).out))
        from_files.push_back(after_name(line));
    std::vector<std::string> from_entries;
    for (const std::string& line : split_lines(from_tars.out))
        from_entries.push_back(after_name(line));
    EXPECT_EQ(from_entries, from_files);
}

// A gzip stream of a tar file holding one 4 GiB entry of zeros, made
// without compressing 4 GiB: one megabyte of zeros deflated after a full
// flush decodes to the same megabyte wherever it is repeated.
Bytes tar_gz_of_zeros(const std::string& name, std::uint64_t size) {
    Bytes header(512, 0);
    std::copy(name.begin(), name.end(), header.begin());
    const auto octal = [&](std::size_t at, std::size_t width, std::uint64_t v) {
        for (std::size_t i = width - 1; i-- > 0; v >>= 3)
            header[at + i] = static_cast<std::uint8_t>('0' + (v & 7));
    };
    octal(100, 8, 0644);
    octal(108, 8, 0);
    octal(116, 8, 0);
    octal(124, 12, size);
    octal(136, 12, 0);
    header[156] = '0';
    std::copy_n(
        "ustar\0"
        "00",
        8, header.begin() + 257);
    std::fill_n(header.begin() + 148, 8, ' ');
    unsigned sum = 0;
    for (const std::uint8_t b : header) sum += b;
    octal(148, 7, sum);

    const std::size_t mib = 1 << 20;
    const std::vector<std::uint8_t> zeros(mib, 0);
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    Bytes out{0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
    const auto deflate_some = [&](const std::uint8_t* data, std::size_t n, int flush) {
        Bytes part(deflateBound(&z, n) + 64);
        z.next_in = const_cast<std::uint8_t*>(data);
        z.avail_in = static_cast<uInt>(n);
        z.next_out = part.data();
        z.avail_out = static_cast<uInt>(part.size());
        deflate(&z, flush);
        part.resize(part.size() - z.avail_out);
        return part;
    };
    fixture::append(out, deflate_some(header.data(), header.size(), Z_FULL_FLUSH));
    const Bytes chunk = deflate_some(zeros.data(), mib, Z_FULL_FLUSH);
    // The entry's zeros and the two zero blocks that end the tar file.
    const std::uint64_t total_zeros = size + 1024;
    for (std::uint64_t i = 0; i < total_zeros / mib; ++i) fixture::append(out, chunk);
    fixture::append(out, deflate_some(zeros.data(), total_zeros % mib, Z_FINISH));
    deflateEnd(&z);
    uLong crc = crc32(0, header.data(), 512);
    uLong zero_crc = crc32(0, zeros.data(), static_cast<uInt>(mib));
    for (std::uint64_t i = 0; i < total_zeros / mib; ++i) crc = crc32_combine(crc, zero_crc, mib);
    crc = crc32_combine(crc, crc32(0, zeros.data(), static_cast<uInt>(total_zeros % mib)),
                        static_cast<z_off_t>(total_zeros % mib));
    const std::uint64_t length = 512 + total_zeros;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    return out;
}

TEST(ExportArchives, AFourGibEntryOfZerosRunsInUnder64Mib) {
#ifdef ZEPHIN_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under the limit";
#endif
    TempDir dir;
    dir.write("zeros.tar.gz", tar_gz_of_zeros("zeros.gif", std::uint64_t{4} << 30));
    fixture::RunOptions o;
    o.program = "/usr/bin/prlimit";
    o.cwd = dir.path();
    o.timeout = std::chrono::milliseconds(120000);
    // The program's data, its heap and every private mapping it writes, is
    // held under 64 MiB.
    const fixture::RunResult r = fixture::run_program(
        {"--data=67108864", ZEPHIN_EXPORT_BINARY, "--fields=file,status,error", "zeros.tar.gz"}, o);
    EXPECT_EQ(r.err,
              "zephin-export: zeros.tar.gz, entry zeros.gif: not a GIF or FRACTINT Targa "
              "file\n");
    EXPECT_EQ(r.out,
              "{\"file\":\"zeros.tar.gz\",\"status\":\"not_decodable\",\"error\":\"not a "
              "GIF or FRACTINT Targa file\"}\n");
}

}  // namespace

namespace {

// A ZIP of `count` tiny GIFs (a 1x1 image without a record), each stored,
// written straight into the file `path`.
void write_tiny_gifs(const std::string& path, int count) {
    static constexpr std::array<std::uint8_t, 43> tiny{
        'G', 'I',  'F',  '8',  '9',  'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0,
        0,   0xFF, 0xFF, 0xFF, 0x2C, 0,   0, 0, 0, 1, 0,    1, 0, 0, 2,
        2,   0x44, 1,    0,    0x3B, 0,   0, 0, 0, 0, 0,    0, 0};
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_options(a, "zip:compression=store");
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    archive_entry* entry = archive_entry_new();
    for (int i = 0; i < count; ++i) {
        archive_entry_clear(entry);
        const std::string name = "g" + std::to_string(i) + ".gif";
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, 35);
        ASSERT_EQ(archive_write_header(a, entry), ARCHIVE_OK);
        archive_write_data(a, tiny.data(), 35);
    }
    archive_entry_free(entry);
    archive_write_close(a);
    archive_write_free(a);
}

// Rows are handed on as they are made, whatever the jobs: memory is not
// that of the entries. One ZIP of 200,000 GIFs, and a folder of six (the
// same ZIP linked under six names), each read in under 64 MiB with the
// jobs of the parameter (none: automatic).
class ManyEntries : public ::testing::TestWithParam<std::string> {};

TEST_P(ManyEntries, AZipOf200000AndAFolderOfSixRunInUnder64Mib) {
#ifdef ZEPHIN_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under the limit";
#endif
    TempDir dir;
    std::filesystem::create_directories(dir.path() + "/six");
    write_tiny_gifs(dir.path() + "/six/z1.zip", 200000);
    for (int i = 2; i <= 6; ++i)
        std::filesystem::create_hard_link(dir.path() + "/six/z1.zip",
                                          dir.path() + "/six/z" + std::to_string(i) + ".zip");
    for (const std::string name : {"six/z1.zip", "six"}) {
        SCOPED_TRACE(name);
        fixture::RunOptions o;
        o.program = "/usr/bin/prlimit";
        o.cwd = dir.path();
        o.out = fixture::Output::file;
        o.out_file = "/dev/null";
        o.timeout = std::chrono::milliseconds(120000);
        std::vector<std::string> args{"--data=67108864", ZEPHIN_EXPORT_BINARY, "--fields=status",
                                      "--summary"};
        if (!GetParam().empty()) args.push_back(GetParam());
        args.push_back(name);
        const fixture::RunResult r = fixture::run_program(args, o);
        EXPECT_EQ(r.status, 0);
        const std::string count = name == "six" ? "1200000" : "200000";
        EXPECT_EQ(r.err, "zephin-export: " + count + " files: 0 with a record, " + count +
                             " without, 0 failed; 0 of them cut short\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, ManyEntries,
                         ::testing::Values("--jobs=1", "--jobs=2", "--jobs=4", ""),
                         [](const ::testing::TestParamInfo<std::string>& run) {
                             return run.param.empty() ? std::string("automatic")
                                                      : "jobs_" + run.param.substr(7);
                         });

}  // namespace
