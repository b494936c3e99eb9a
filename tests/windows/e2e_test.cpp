// The Windows programs as processes: each case of e2e-cases.txt runs in a
// layout of files of its own, and what it prints must be the Linux build's
// bytes, with every line ended by CR LF as Windows text output is.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "runner.hpp"

namespace {

namespace fs = std::filesystem;

// Turns the rows of a table into parameterised tests that run a program and compare its output,
// errors and exit status with files saved from a Linux run. load_cases parses the table when the
// suite is registered, before a test runs, so a row with the wrong number of columns becomes a
// case that fails later. Each test lays out its folder afresh, fills in @ROOT@, starts the program
// through run_process and compares, with CR LF reduced to LF for text. The Linux result files must
// already exist.
struct Case {
    std::string name, program, cwd;
    std::vector<std::string> args;
    std::string input;
    int status = -1;
};

// '\r' is cut only at the end, so that a CR LF line end does not stay in the last column.
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// \n, \r, \\ and \xHH as in C; any other backslash stands for itself.
std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash at the very end has nothing to combine with and is kept.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        if (c == 'n')
            out += '\n';
        else if (c == 'r')
            out += '\r';
        else if (c == 'x' && i + 2 < s.size()) {
            // Exactly two digits are taken, so "\x41B" gives "AB". The check above makes sure that
            // both characters are there.
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (c == '\\') {
            out += c;
        } else {
            // Both characters stay, so an argument-like "\M" comes through unchanged, as does an
            // "\x" with fewer than two characters after it.
            out += '\\';
            out += c;
        }
    }
    return out;
}

// Empty parts are kept, so the column count stays right: "a |  | b" split at " | " gives "a", ""
// and "b".
std::vector<std::string> split(const std::string& s, const std::string& at) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t hit; (hit = s.find(at, from)) != std::string::npos; from = hit + at.size())
        parts.push_back(s.substr(from, hit - from));
    parts.push_back(s.substr(from));
    return parts;
}

// The table's cases; those of zephin-export only once that program is built.
std::vector<Case> load_cases() {
    std::vector<Case> cases;
    std::ifstream table(ZEPHIN_E2E_TABLE);
    for (std::string line; std::getline(table, line);) {
        if (trim(line).empty() || line[0] == '#') continue;
        const std::vector<std::string> col = split(line, " | ");
        if (col.size() != 6) {
            // The bad row is kept as a case with its text in `input`, so that the test fails and
            // shows it instead of the row going missing unseen.
            cases.push_back({"malformed_line", "", "", {}, line, -1});
            continue;
        }
        Case c{trim(col[0]), trim(col[1]),           trim(col[2]),
               {},           unescape(trim(col[4])), std::stoi(trim(col[5]))};
        // Arguments are split at blanks, so one argument cannot hold a blank. Unlike the input
        // column, they are not unescaped.
        std::istringstream words(trim(col[3]));
        for (std::string w; words >> w;) c.args.push_back(w);
#ifndef ZEPHIN_EXPORT_BINARY
        if (c.program == "zephin-export") continue;
#endif
        cases.push_back(c);
    }
    return cases;
}

// Binary mode keeps each CR and LF as stored. A file that cannot be opened reads as empty, which
// the test uses to notice a missing Linux run.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void copy_over(const fs::path& from, const fs::path& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// The layout the table's header describes.
void lay_out(const fs::path& root) {
    // A test that stopped at a failed assertion leaves its folder behind, so old files are cleared
    // first.
    fs::remove_all(root);
    fs::create_directories(root / "examples");
    fs::create_directories(root / "pics");
    fs::create_directories(root / "work");
    const fs::path examples = ZEPHIN_EXAMPLES_DIR;
    for (const char* f : {"mandel.gif", "lambdasin.gif", "plasma.gif", "sphere3d.gif", "julia.tga"})
        copy_over(examples / f, root / "examples" / f);
    // Binary mode keeps the line feed from being written as CR LF.
    std::ofstream(root / "examples" / "broken.gif", std::ios::binary) << "NOT AN IMAGE\n";
    copy_over(examples / "mandel.gif", root / "pics" / u8"Château.gif");
    copy_over(examples / "sphere3d.gif", root / "pics" / u8"ドラゴン.gif");
    copy_over(examples / "lambdasin.gif", root / "pics" / "dragon");
}

// The case's folder as the table's @ROOT@ gives it: backslashes, no drive.
std::string root_text(const std::string& name) {
    // This must name the folder that the test lays out, so both are built from the same root and
    // case name. A root of "/tmp/e2e" and case "a" give "\tmp\e2e\a".
    std::string root = std::string(ZEPHIN_E2E_ROOT) + "/" + name;
    for (char& c : root)
        if (c == '/') c = '\\';
    return root;
}

// GoogleTest finds this through the namespace of Case, so it must stay beside it. Without it a
// failing case would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class WindowsEndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(WindowsEndToEnd, PrintsTheLinuxBuildsBytes) {
    const Case& c = GetParam();
    ASSERT_NE(c.name, "malformed_line") << c.input;
    const fs::path root = fs::path(ZEPHIN_E2E_ROOT) / c.name;
    lay_out(root);
    // The parameter is const, so the marker is replaced in a copy. Each search starts again from
    // the front, so the replacement must not hold the marker itself or the loop would not end.
    std::vector<std::string> args = c.args;
    for (std::string& a : args)
        for (std::size_t at; (at = a.find("@ROOT@")) != std::string::npos;)
            a.replace(at, 6, root_text(c.name));
#ifdef ZEPHIN_EXPORT_BINARY
    // Any program name other than "zephin" selects the exporter here.
    const std::string program = c.program == "zephin" ? ZEPHIN_BINARY : ZEPHIN_EXPORT_BINARY;
#else
    const std::string program = ZEPHIN_BINARY;
#endif
    const fixture::ProcessRun run =
        fixture::run_process(program, args, c.input, (root / c.cwd).string());

    const fs::path linux_run = fs::path(ZEPHIN_LINUX_REPORTS_DIR) / c.name;
    const std::string linux_out = read_file(linux_run.string() + ".out");
    const std::string linux_err = read_file(linux_run.string() + ".err");
    const std::string linux_status = read_file(linux_run.string() + ".status");
    // This comes before the std::stoi below, which would throw on empty text.
    ASSERT_FALSE(linux_status.empty()) << "no Linux run of " << c.name;

    EXPECT_EQ(run.status, c.status);
    // Both builds are held to the table's status, so a difference shows which of the two strays
    // from it.
    EXPECT_EQ(std::stoi(linux_status), c.status);
    bool lone_lf = false;
    if (c.program == "zephin") {
        // The report is text: each of its lines ends in CR LF on Windows.
        EXPECT_EQ(fixture::lf_line_ends(run.out, lone_lf), linux_out);
    } else {
        // The exporter's output is data, the same bytes as on Linux.
        EXPECT_EQ(run.out, linux_out);
    }
    // Errors are text for either program, so they are always converted. `lone_lf` still holds what
    // the output comparison may have found.
    EXPECT_EQ(fixture::lf_line_ends(run.err, lone_lf), linux_err);
    EXPECT_FALSE(lone_lf) << "a line ended without its CR";
    // Two empty outputs would compare equal and prove nothing, so a case must print something.
    EXPECT_FALSE(linux_out.empty());
    // Failed EXPECT checks still reach this line, while a failed ASSERT returns earlier and leaves
    // the folder in place.
    fs::remove_all(root);
}

// GoogleTest takes only letters, digits and underscores in a test name. Names must also stay
// distinct after this: "a-b" and "a_b" would both become "a_b".
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (std::isalnum(static_cast<unsigned char>(ch)) == 0) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, WindowsEndToEnd, ::testing::ValuesIn(load_cases()), case_name);

#ifdef ZEPHIN_EXPORT_BINARY
// Windows reads no archive: each, named or found in a folder, is one row
// that says where archives are read.
TEST(WindowsExport, AnArchiveIsOneRowThatSaysWhereArchivesAreRead) {
    const fs::path root = fs::path(ZEPHIN_E2E_ROOT) / "archives";
    fs::remove_all(root);
    fs::create_directories(root / "kept");
    std::ofstream(root / "kept" / "old.zip", std::ios::binary) << "PK\x03\x04";
    copy_over(fs::path(ZEPHIN_EXAMPLES_DIR) / "mandel.gif", root / "kept" / "m.gif");
    const fixture::ProcessRun run = fixture::run_process(
        ZEPHIN_EXPORT_BINARY, {"--fields=file,status,error", "kept", "kept\\old.zip"}, "",
        root.string());
    EXPECT_EQ(run.status, 1);
    const std::string reason = "archives are read by the Linux build and the web page";
    EXPECT_EQ(run.out,
              "{\"file\":\"kept/m.gif\",\"status\":\"ok\"}\n"
              "{\"file\":\"kept/old.zip\",\"status\":\"not_decodable\",\"error\":\"" +
                  reason +
                  "\"}\n"
                  "{\"file\":\"kept\\\\old.zip\",\"status\":\"not_decodable\","
                  "\"error\":\"" +
                  reason + "\"}\n");
    fs::remove_all(root);
}
#endif

#ifdef ZEPHIN_EXPORT_CATALOGUE
// The catalogue in an SQLite file: a second run reads nothing, a third
// reads the file changed and marks the one removed; a name in UTF-8 is a
// file like any other.
TEST(WindowsExport, ACatalogueReadsOnlyWhatChanged) {
    const fs::path root = fs::path(ZEPHIN_E2E_ROOT) / "catalogue";
    fs::remove_all(root);
    fs::create_directories(root / "pics");
    const fs::path examples = ZEPHIN_EXAMPLES_DIR;
    copy_over(examples / "mandel.gif", root / "pics" / u8"Château.gif");
    copy_over(examples / "sphere3d.gif", root / "pics" / "sphere3d.gif");
    copy_over(examples / "lambdasin.gif", root / "pics" / "lambdasin.gif");
    const auto summary = [&] {
        const fixture::ProcessRun run = fixture::run_process(
            ZEPHIN_EXPORT_BINARY, {"--catalogue=pics.db", "--summary", "pics"}, "", root.string());
        EXPECT_EQ(run.status, 0) << run.err;
        const std::size_t at = run.err.find("zephin-export: catalogue: ");
        return at == std::string::npos ? run.err
                                       : trim(run.err.substr(at, run.err.find('\n', at) - at));
    };
    EXPECT_EQ(summary(), "zephin-export: catalogue: 3 rows added, 0 changed, 0 unchanged, 0 gone");
    EXPECT_EQ(summary(), "zephin-export: catalogue: 0 rows added, 0 changed, 3 unchanged, 0 gone");
    fs::remove(root / "pics" / u8"Château.gif");
    copy_over(examples / "plasma.gif", root / "pics" / u8"Château.gif");
    fs::remove(root / "pics" / "lambdasin.gif");
    EXPECT_EQ(summary(), "zephin-export: catalogue: 0 rows added, 1 changed, 1 unchanged, 1 gone");
    fs::remove_all(root);
}
#endif

}  // namespace
