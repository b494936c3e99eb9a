// The scanner's check (zephin_scan_options' check): asked of every regular
// file before it is opened, in the scan's order, with the stat a caller
// compares against what it holds; a file it passes over gives no row; the
// rows carry the stat they were read with (an archive's entries the
// archive's); a caller of an older header, whose struct ends before the
// check, is scanned as before. The archive is written with libarchive.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_bytes.hpp"
#include "fixture.hpp"
#include "probe/fractal_info.hpp"
#include "zephin.h"

namespace {

using fixture::Bytes;
using fixture::Record;
using fixture::TempDir;
namespace f = zephin::probe::field;

Bytes gif(int maxiter) {
    return fixture::fractint_gif(Record(8).set(f::maxiter, static_cast<std::int16_t>(maxiter)));
}

Bytes zip_of_two() {
    return fixture::archive_of(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE,
                               {{"x.gif", gif(7)}, {"y.gif", gif(7)}});
}

struct Asked {
    std::string path;
    std::int64_t size, mtime;
};
struct Checks {
    std::vector<Asked> asked;
    std::string pass_over;
};

int check(void* context, const char* path, std::int64_t size, std::int64_t mtime) {
    auto& c = *static_cast<Checks*>(context);
    c.asked.push_back({path, size, mtime});
    return c.pass_over == path ? 0 : 1;
}

// A file's size and modification time as stat(2) gives them.
Asked stat_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {path, static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

struct Seen {
    std::string file;
    std::string entry;  // a row's lives until the next: copied
    int known;
    std::int64_t size, mtime;
};

std::vector<Seen> rows_of(zephin_scan* scan) {
    std::vector<Seen> rows;
    while (const zephin_row* row = zephin_scan_next(scan)) {
        const char* entry = zephin_row_entry(row);
        Seen s{zephin_row_file(row), entry != nullptr ? entry : "", 0, -1, -1};
        s.known = zephin_row_stat(row, &s.size, &s.mtime);
        rows.push_back(s);
    }
    zephin_scan_close(scan);
    return rows;
}

TEST(ScanCheck, AskedBeforeEachFileAndItsStatGoesWithTheRows) {
    TempDir dir;
    const std::string t = dir.path();
    std::filesystem::create_directory(t + "/sub");
    dir.write("a.gif", gif(1));
    dir.write("arc.zip", zip_of_two());
    dir.write("b.gif", gif(22));
    dir.write("sub/c.gif", gif(333));
    dir.write("notes.txt", Bytes{'n'});
    const std::string named = t + "/a.gif", missing = t + "/none.gif";
    const std::vector<const char*> names{t.c_str(), named.c_str(), missing.c_str()};

    for (const int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        Checks checks;
        checks.pass_over = t + "/b.gif";
        zephin_scan_options o{sizeof(zephin_scan_options), 0, 0, jobs, check, &checks, 0, 0};
        const std::vector<Seen> rows = rows_of(zephin_scan_open(names.data(), names.size(), &o));
        // Every regular file the scan would read, in its order, with its
        // stat; not the text file the walk passes over, nor a name that is
        // not there.
        const std::vector<std::string> order{t + "/a.gif", t + "/arc.zip", t + "/b.gif",
                                             t + "/sub/c.gif", named};
        ASSERT_EQ(checks.asked.size(), order.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            const Asked want = stat_of(order[i]);
            EXPECT_EQ(checks.asked[i].path, want.path);
            EXPECT_EQ(checks.asked[i].size, want.size);
            EXPECT_EQ(checks.asked[i].mtime, want.mtime);
        }
        // b.gif has no row; each row its file's stat; the missing name none.
        ASSERT_EQ(rows.size(), 6u);
        const std::vector<std::string> files{t + "/a.gif",     t + "/arc.zip", t + "/arc.zip",
                                             t + "/sub/c.gif", named,          missing};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i].file);
            EXPECT_EQ(rows[i].file, files[i]);
            if (files[i] == missing) {
                EXPECT_EQ(rows[i].known, 0);
                continue;
            }
            const Asked want = stat_of(files[i]);
            EXPECT_EQ(rows[i].known, 1);
            EXPECT_EQ(rows[i].size, want.size);
            EXPECT_EQ(rows[i].mtime, want.mtime);
        }
        EXPECT_EQ(rows[1].entry, "x.gif");
        EXPECT_EQ(rows[2].entry, "y.gif");
    }
}

TEST(ScanCheck, WithoutACheckEveryFileIsReadAndNoStatIsKept) {
    TempDir dir;
    dir.write("a.gif", gif(1));
    dir.write("b.gif", gif(2));
    const std::string t = dir.path();
    const std::vector<const char*> names{t.c_str()};
    Checks checks;
    checks.pass_over = t + "/b.gif";
    // A caller of an older header: its struct ends before the check.
    zephin_scan_options older{offsetof(zephin_scan_options, check), 0, 0, 1, check, &checks, 0, 0};
    for (const zephin_scan_options* o : {static_cast<const zephin_scan_options*>(nullptr),
                                         static_cast<const zephin_scan_options*>(&older)}) {
        const std::vector<Seen> rows = rows_of(zephin_scan_open(names.data(), 1, o));
        ASSERT_EQ(rows.size(), 2u);
        for (const Seen& r : rows) EXPECT_EQ(r.known, 0) << r.file;
    }
    EXPECT_TRUE(checks.asked.empty());
    std::int64_t size = 5;
    EXPECT_EQ(zephin_row_stat(nullptr, &size, nullptr), 0);
    EXPECT_EQ(size, 5);
}

}  // namespace
