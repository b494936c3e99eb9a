// zephin-export over folders, run through the built program: the files a
// walk reads and passes over, their order, links to folders with and
// without --follow, a link that leads back into the walk, a folder that
// cannot be listed, folders among the names on standard input, and the
// line at a terminal that says how the names end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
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

Bytes gif(int maxiter) {
    return fixture::fractint_gif(Record(8).set(f::maxiter, static_cast<std::int16_t>(maxiter)));
}

// "file" and "status" of every line.
std::vector<std::string> files_and_status(const std::string& out) {
    std::vector<std::string> rows;
    for (const std::string& line : split_lines(out)) {
        const json j = json::parse(line);
        rows.push_back(j.at("file").get<std::string>() + " " + j.at("status").get<std::string>());
    }
    return rows;
}

// A tree of every kind of name a walk meets, below `dir`/t.
struct Tree {
    TempDir dir;
    std::string root = dir.path() + "/t";
    Tree() {
        namespace fs = std::filesystem;
        fs::create_directories(root + "/a/b");
        fs::create_directories(root + "/empty");
        dir.write("t/a.gif", gif(1));  // before a/: '.' sorts before '/'
        dir.write("t/a/x.gif", gif(2));
        dir.write("t/a/b/deep.Gif", gif(3));
        dir.write("t/a-z.gif", gif(4));  // and '-' before '.'
        dir.write(
            "t/B.TGA",
            fixture::targa(
                40, 30, Record(8).set(f::xdots, std::int16_t{40}).set(f::ydots, std::int16_t{30})));
        dir.write("t/notes.txt", Bytes{'h', 'i', '\n'});
        dir.write("t/gif", gif(5));        // no ending: not read
        dir.write("t/x.gif.bak", gif(6));  // not the ending either
        dir.write("t/text.gif", Bytes{'n', 'o'});
        ::symlink("a", (root + "/linked").c_str());
        ::symlink("a/x.gif", (root + "/linked.gif").c_str());
        ::symlink("gone.gif", (root + "/dangling.gif").c_str());
        ::mkfifo((root + "/pipe.gif").c_str(), 0644);
    }
};

TEST(ExportWalk, AFolderGivesEveryImageBelowItInByteOrder) {
    const Tree t;
    const ExportRun r = run_export({"t"}, "", t.dir.path());
    EXPECT_EQ(r.status, 1);  // a dangling link, and text.gif is no image
    EXPECT_EQ(files_and_status(r.out), (std::vector<std::string>{
                                           "t/B.TGA ok",
                                           "t/a-z.gif ok",
                                           "t/a.gif ok",
                                           "t/a/b/deep.Gif ok",
                                           "t/a/x.gif ok",
                                           "t/dangling.gif not_found",
                                           "t/linked.gif ok",
                                           "t/text.gif not_decodable",
                                       }));
    EXPECT_EQ(r.err,
              "zephin-export: t/dangling.gif: No such file or directory\n"
              "zephin-export: t/text.gif: not a GIF or FRACTINT Targa file\n");

    // Each line is the one the file gives when it is named.
    const ExportRun named = run_export({"t/a/b/deep.Gif"}, "", t.dir.path());
    EXPECT_EQ(split_lines(r.out)[3], split_lines(named.out)[0]);

    // A trailing slash is not doubled; "." is a folder like any other.
    EXPECT_EQ(files_and_status(run_export({"t/a/"}, "", t.dir.path()).out),
              (std::vector<std::string>{"t/a/b/deep.Gif ok", "t/a/x.gif ok"}));
    EXPECT_EQ(files_and_status(run_export({"."}, "", t.dir.path() + "/t/a").out),
              (std::vector<std::string>{"./b/deep.Gif ok", "./x.gif ok"}));
}

TEST(ExportWalk, AllFilesReadsEveryRegularFile) {
    const Tree t;
    const ExportRun r = run_export({"--all-files", "t"}, "", t.dir.path());
    EXPECT_EQ(files_and_status(r.out), (std::vector<std::string>{
                                           "t/B.TGA ok",
                                           "t/a-z.gif ok",
                                           "t/a.gif ok",
                                           "t/a/b/deep.Gif ok",
                                           "t/a/x.gif ok",
                                           "t/dangling.gif not_found",
                                           "t/gif ok",
                                           "t/linked.gif ok",
                                           "t/notes.txt not_decodable",
                                           "t/text.gif not_decodable",
                                           "t/x.gif.bak ok",
                                       }));
}

// A link that leads nowhere gives, in a walk, the row it gives named: a
// dangling one not_found, one to itself and a loop of two read_error with
// the system's reason; the rest of the folder is still walked.
TEST(ExportWalk, ALinkThatLeadsNowhereGivesTheRowItGivesNamed) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() + "/t");
    dir.write("t/b.gif", gif(7));
    const std::string t = dir.path() + "/t";
    ::symlink("self.gif", (t + "/self.gif").c_str());
    ::symlink("loop2.gif", (t + "/loop1.gif").c_str());
    ::symlink("loop1.gif", (t + "/loop2.gif").c_str());
    ::symlink("nowhere", (t + "/c.gif").c_str());
    ::symlink("nowhere", (t + "/d.txt").c_str());  // not an image's name: passed over
    const ExportRun r = run_export({"--fields=file,status,error", "t"}, "", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "{\"file\":\"t/b.gif\",\"status\":\"ok\"}\n"
              "{\"file\":\"t/c.gif\",\"status\":\"not_found\",\"error\":\"No such file or "
              "directory\"}\n"
              "{\"file\":\"t/loop1.gif\",\"status\":\"read_error\",\"error\":\"Too many levels "
              "of symbolic links\"}\n"
              "{\"file\":\"t/loop2.gif\",\"status\":\"read_error\",\"error\":\"Too many levels "
              "of symbolic links\"}\n"
              "{\"file\":\"t/self.gif\",\"status\":\"read_error\",\"error\":\"Too many levels "
              "of symbolic links\"}\n");
    EXPECT_EQ(r.err,
              "zephin-export: t/c.gif: No such file or directory\n"
              "zephin-export: t/loop1.gif: Too many levels of symbolic links\n"
              "zephin-export: t/loop2.gif: Too many levels of symbolic links\n"
              "zephin-export: t/self.gif: Too many levels of symbolic links\n");
    // Each the line the link gives named.
    for (const std::string name : {"t/c.gif", "t/self.gif"}) {
        const ExportRun named = run_export({"--fields=file,status,error", name}, "", dir.path());
        EXPECT_NE(r.out.find(named.out), std::string::npos) << named.out;
    }
}

TEST(ExportWalk, FollowWalksLinkedFoldersAndNoticesALoopOnce) {
    const Tree t;
    ::symlink("..", (t.root + "/a/b/up").c_str());
    // Without --follow, neither link to a folder is walked.
    const ExportRun plain = run_export({"t/a"}, "", t.dir.path());
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(files_and_status(plain.out),
              (std::vector<std::string>{"t/a/b/deep.Gif ok", "t/a/x.gif ok"}));

    const ExportRun r = run_export({"--follow", "t/a"}, "", t.dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.out,
        split_lines(plain.out)[0] + "\n" +
            "{\"file\":\"t/a/b/up\",\"entry\":null,\"status\":\"read_error\",\"error\":\"a link back to a "
            "folder that holds it: not walked again\"}\n" +
            split_lines(plain.out)[1] + "\n");
    EXPECT_EQ(r.err,
              "zephin-export: t/a/b/up: a link back to a folder that holds it: not walked again\n");

    // A linked folder outside the loop is walked under the link's name.
    const ExportRun top = run_export({"--follow", "t"}, "", t.dir.path());
    const std::vector<std::string> rows = files_and_status(top.out);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "t/linked/x.gif ok"), 1);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "t/a/b/up read_error"), 1);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "t/linked/b/up read_error"), 1);
}

// Root lists any folder: the program runs as nobody there.
TEST(ExportWalk, AFolderThatCannotBeListedIsOneRowAndTheWalkGoesOn) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    std::filesystem::create_directories(dir.path() + "/t/locked");
    dir.write("t/locked/hidden.gif", gif(1));
    dir.write("t/z.gif", gif(2));
    ::chmod((dir.path() + "/t").c_str(), 0755);
    ::chmod((dir.path() + "/t/locked").c_str(), 0);
    fixture::RunOptions o;
    o.program = ZEPHIN_EXPORT_BINARY;
    o.cwd = dir.path();
    if (::geteuid() == 0) o.user = 65534;
    const fixture::RunResult r = fixture::run_program({"t"}, o);
    ::chmod((dir.path() + "/t/locked").c_str(), 0755);
    if (o.user >= 0 && !r.setup_error.empty())
        GTEST_SKIP() << "cannot run as the user nobody: " << r.setup_error;
    const std::string denied = std::strerror(EACCES);
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "{\"file\":\"t/locked\",\"entry\":null,\"status\":\"read_error\",\"error\":\"" +
                  denied + "\"}");
    EXPECT_EQ(json::parse(lines[1]).at("file"), "t/z.gif");
    EXPECT_EQ(r.err, "zephin-export: t/locked: " + denied + "\n");
}

TEST(ExportWalk, FoldersAmongNamesOnStandardInputAreWalked) {
    const Tree t;
    const ExportRun r =
        run_export({"--summary"}, "t/a\nt/notes.txt\nt/empty\nt/a.gif\n", t.dir.path());
    EXPECT_EQ(files_and_status(r.out), (std::vector<std::string>{
                                           "t/a/b/deep.Gif ok",
                                           "t/a/x.gif ok",
                                           "t/notes.txt not_decodable",
                                           "t/a.gif ok",
                                       }));
    EXPECT_EQ(
        r.err,
        "zephin-export: t/notes.txt: not a GIF or FRACTINT Targa file\n"
        "zephin-export: 4 files: 3 with a record, 0 without (0 of them cut short), 1 failed\n");
    // Many jobs write what one job writes.
    for (const char* jobs : {"--jobs=1", "--jobs=7"}) {
        SCOPED_TRACE(jobs);
        const ExportRun j = run_export({jobs, "t", "t/a", "t"}, "", t.dir.path());
        const ExportRun one = run_export({"t"}, "", t.dir.path());
        const ExportRun a = run_export({"t/a"}, "", t.dir.path());
        EXPECT_EQ(j.out, one.out + a.out + one.out);
    }
}

TEST(ExportWalk, ErrorLinesDoubleABackslashInAName) {
    TempDir dir;
    const ExportRun r = run_export({"no\\n.gif", "no\n.gif"}, "", dir.path());
    const std::string enoent = std::strerror(ENOENT);
    EXPECT_EQ(r.err, "zephin-export: no\\\\n.gif: " + enoent +
                         "\nzephin-export: no\\n.gif: " + enoent + "\n");
}

// Names typed at a terminal: a line says how they end.
TEST(ExportWalk, AtATerminalWithNoNameSaysHowToEndTheInput) {
    TempDir dir;
    dir.write("v.gif", gif(7));
    fixture::RunOptions o;
    o.program = ZEPHIN_EXPORT_BINARY;
    o.cwd = dir.path();
    o.in = fixture::Input::terminal;
    o.watch = [sent = false](fixture::Session& s) mutable {
        if (sent || s.state() != 'S') return;
        sent = true;
        for (const char c : std::string("v.gif\n\x04")) s.type(c);
    };
    const fixture::RunResult r = fixture::run_program({"--fields=file"}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "zephin-export: reading file names from the terminal, one a line; Ctrl-D ends "
              "them\n");
    EXPECT_EQ(r.out, "{\"file\":\"v.gif\"}\n");
    // Names given by a pipe need no such line.
    const ExportRun piped = run_export({"--fields=file"}, "v.gif\n", dir.path());
    EXPECT_EQ(piped.err, "");
}

}  // namespace
