// zephin-export over the names and texts an archive throws at it, run
// through the built program: every control character in a name and in the
// texts a file carries, CSV cells that need quoting read back by a real CSV
// reader, every kind of ill-formed UTF-8 in a name, the order of the keys,
// the ways standard input can end a name, a standard input that cannot be
// read, names that look like options; Targa images without a record; and
// the options an archive user reaches for: --fields, --summary, --quiet
// and --jobs, whose output is byte for byte that of one job.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "export_run.hpp"
#include "fixture.hpp"
#include "probe/fractal_info.hpp"
#include "runner.hpp"
#include "zephin/zephin.hpp"

namespace {

using fixture::Bytes;
using fixture::Record;
using fixture::TempDir;
using json = nlohmann::json;
namespace f = zephin::probe::field;

using export_run::ExportRun;
using export_run::run_export;
using export_run::split_lines;

// The "file" of each line, each line parsed strictly.
std::vector<std::string> files_of(const std::string& out) {
    // The output is cut into lines and "file" is taken from each, so the result keeps the order in
    // which the program wrote them. A line that is not valid JSON, or that has no "file" string,
    // throws and so fails the calling test; empty output gives an empty list.
    std::vector<std::string> files;
    for (const std::string& line : split_lines(out)) files.push_back(json::parse(line).at("file"));
    return files;
}

// Ends each name with a NUL, the last one too, as --null reads them: {"a", "b"} gives the four
// bytes a, NUL, b, NUL. The NUL is appended as a character; appended as the literal "\0" it would
// count as an empty C string and add nothing.
std::string null_joined(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += n + '\0';
    return s;
}

// A GIF whose version 4 record has `passes` and `type`, and whose block 3
// carries `name`.
Bytes gif_with_texts(char passes, int type, const std::string& name) {
    // The two numbers are the blocks asked for, in that order: the one with the name first, then
    // the record. The order matters to a test that wants the name to precede the record it belongs
    // to.
    return fixture::fractint_gif(Record(4)
                                     .set(f::type, static_cast<std::int16_t>(type))
                                     .set(f::passes, static_cast<std::uint8_t>(passes)),
                                 {3, 1}, name);
}

// Reads in binary mode so that no line ending is translated. A file that cannot be opened gives an
// empty string rather than an error, which a caller that parses the text as JSON then sees as a
// parse failure.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ------------------------------------------------------------ control characters

// The three name buffers, each chosen by the fractal type.
const struct {
    // The order of the three entries counts: the test below writes one file for each entry in turn
    // and finds the entry again from the file's number with i % 3.
    const char* key;
    int type;
} name_keys[] = {{"formula_name", 72}, {"lsystem_name", 107}, {"ifs_name", 26}};

// Puts each control character in three places at once: the file's name, the passes field and the
// name block. With 32 characters and three name keys that makes 96 files, read in one run.
TEST(ExportArchive, EveryControlCharacterGivesStrictJson) {
    std::vector<char> controls;
    // Starts at 1 because a NUL cannot stand in a file name; it is tried on its own further down.
    // The loop gives 31 characters, and 0x7F is the 32nd.
    for (int c = 0x01; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
    controls.push_back('\x7f');

    // The folder lasts as long as this object, so it has to outlive the last run that reads from
    // it.
    TempDir dir;
    std::vector<std::string> names;
    for (const char c : controls) {
        for (const auto& k : name_keys) {
            // The key's name is part of the file name, so the three files of one character do not
            // overwrite each other.
            const std::string name = std::string("n") + c + k.key;
            dir.write(name, gif_with_texts(c, k.type, std::string("f") + c + "g"));
            names.push_back(name);
        }
    }
    // One of the names holds a line feed, which would end the name in the ordinary line mode; with
    // --null the names come through whole.
    const ExportRun r = run_export({"--null"}, null_joined(names), dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = split_lines(r.out);
    // Has to be an ASSERT: the loop below uses the line's number to index names, controls and
    // name_keys.
    ASSERT_EQ(lines.size(), names.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const char c = controls[i / 3];
        const auto& k = name_keys[i % 3];
        SCOPED_TRACE("character " + std::to_string(static_cast<int>(c)) + " in " + k.key);
        // The cast to unsigned char below matters where char is signed: a byte of 0x80 or more
        // would be negative there and wrongly count as below 0x20.
        for (const char byte : lines[i])  // only 0x7F may stand unescaped
            EXPECT_FALSE(static_cast<unsigned char>(byte) < 0x20) << lines[i];
        const json o = json::parse(lines[i]);  // strict: throws on a raw control character
        EXPECT_EQ(o.at("status"), "ok");
        EXPECT_EQ(o.at("file"), names[i]);
        // passes is one byte in the record and a string of one character in the JSON, so a control
        // character has to come back as a string of length 1.
        EXPECT_EQ(o.at("passes"), std::string(1, c));
        EXPECT_EQ(o.at(k.key), std::string("f") + c + "g");
    }

    // A NUL can stand in a line of standard input (and names no file).
    const ExportRun nul = run_export({}, std::string("a\0b\n", 4), dir.path());
    // The lengths are given with these literals because a std::string made from a bare literal
    // stops at the first NUL: "a\0b" would become "a" and the check would compare the wrong name.
    EXPECT_EQ(json::parse(nul.out).at("file"), std::string("a\0b", 3));
    // Parsing alone would not show how the NUL was written, so the escape is also looked for in
    // the raw text.
    EXPECT_NE(nul.out.find(R"("file":"a\u0000b")"), std::string::npos) << nul.out;

    // The record's tag is always "Fractal" in a file that is read, so the
    // writer is given one with each control character in it.
    const Bytes v4 = fixture::fractint_gif(Record(4));
    // The bytes are read once by the library itself, and the one result is reused below with only
    // its tag changed, so each line differs from the others in info_id alone.
    zephin::Result result = zephin::read_bytes(v4.data(), v4.size());
    ASSERT_EQ(result.status, zephin::Status::ok);
    for (const char c : controls) {
        // Elements of the array after the four given here become zero, so nothing of the earlier
        // tag is left behind the new one.
        result.settings.info_id = {'F', c, 'x', '\0'};
        std::array<char, 4096> line{};
        // The returned length is checked against the buffer before a view of that many bytes is
        // made; without the check a length beyond 4096 would make the parser read past the array.
        const std::size_t n = zephin::format_json_line(line, "a.gif", result);
        ASSERT_LT(n, line.size());
        const json o = json::parse(std::string_view(line.data(), n));
        EXPECT_EQ(o.at("info_id"), std::string("F") + c + "x") << static_cast<int>(c);
    }
}

// The escapes themselves, written out: the short forms JSON has and \u00XX
// for the others.
TEST(ExportArchive, ControlCharactersAreEscapedAsJsonWritesThem) {
    const struct {
        // Several of these names are two literals side by side. A hex escape takes as many hex
        // digits as follow, so "\x01b" would be the single character 0x1B; ending the literal
        // after \x01 keeps the b a letter.
        std::string name;
        const char* json;
    } rows[] = {
        // clang-format off
        {"a\tb", R"("file":"a\tb")"},          {"a\nb", R"("file":"a\nb")"},
        {"a\rb", R"("file":"a\rb")"},          {"a\x01" "b", R"("file":"a\u0001b")"},
        {"a\x08" "b", R"("file":"a\u0008b")"}, {"a\x0c" "b", R"("file":"a\u000cb")"},
        {"a\x1f" "b", R"("file":"a\u001fb")"}, {"a\x1b" "b", R"("file":"a\u001bb")"},
        // clang-format on
    };
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.name);
    // The files need not exist: a file that cannot be read still gets its line, which begins with
    // its name. The status is left unchecked for that reason.
    const ExportRun r = run_export({"--null"}, null_joined(names));
    const std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), std::size(rows));
    // rfind with position 0 looks for a match at the start and nowhere else. The brace before and
    // the comma after pin "file" as the first key and its value as complete, with nothing written
    // after the closing quote.
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind(std::string("{") + rows[i].json + ",", 0), 0u) << lines[i];
}

// ------------------------------------------------------------ CSV quoting

TEST(ExportArchive, CsvCellsThatNeedItAreQuotedAndReadBack) {
    // The same text serves as the file name, with .gif added, and as the formula name, so each
    // special character is tried both in the first cell of a row and near its end.
    const struct {
        const char* what;
        std::string text;
        std::string cell;  // as the CSV writes it
    } specials[] = {
        {"lone CR", "a\rb", "\"a\rb\""},   {"lone LF", "a\nb", "\"a\nb\""},
        {"CR LF", "a\r\nb", "\"a\r\nb\""}, {"comma", "a,b", "\"a,b\""},
        {"quote", "a\"b", "\"a\"\"b\""},
    };
    TempDir dir;
    std::vector<std::string> names;
    for (const auto& s : specials) {
        const std::string name = s.text + ".gif";
        // passes holds a single byte. In each text the character of interest stands at index 1;
        // the CR LF text cannot fit, so CR alone is taken for it.
        const char passes = s.text == "a\r\nb" ? '\r' : s.text[1];
        dir.write(name, gif_with_texts(passes, 72, s.text));
        names.push_back(name);
    }
    // The names go in as arguments, not through standard input, where a line feed inside a name
    // would split it.
    std::vector<std::string> args{"--format=csv"};
    args.insert(args.end(), names.begin(), names.end());
    const ExportRun r = run_export(args, "", dir.path());
    ASSERT_EQ(r.status, 0) << r.err;

    // Each row begins with its quoted name and ends with the quoted formula
    // name, two empty cells and where the record begins; passes is a quoted
    // cell of one character.
    std::size_t from = r.out.find('\n') + 1;
    // The output cannot simply be split into lines, since some cells hold a line feed. Instead
    // from walks through it: at the start of each turn it stands on the first byte of a row, and
    // at the end just past that row's line feed.
    for (const auto& s : specials) {
        SCOPED_TRACE(s.what);
        // Takes off the closing quote, adds the extension and closes again: the cell "a,b" becomes
        // "a,b.gif", both with their quotes.
        const std::string name_cell = s.cell.substr(0, s.cell.size() - 1) + ".gif\"";
        // The two more characters compared are the comma that ends the name and the one that ends
        // the empty entry cell after it.
        ASSERT_EQ(r.out.compare(from, name_cell.size() + 2, name_cell + ",,"), 0) << r.out;
        // Cannot match the name cell of the same row, which has .gif before its closing quote, nor
        // the passes cell, which holds just one character. The commas are the one after the
        // formula name and those after the empty lsystem_name and ifs_name.
        const std::string tail = "," + s.cell + ",,,";
        const std::size_t end = r.out.find(tail, from);
        ASSERT_NE(end, std::string::npos);
        from = end + tail.size();
        // From here on the row has no quoted cell left, so the next line feed is the end of the
        // row and not part of a text.
        const std::size_t line_end = r.out.find('\n', from);
        ASSERT_NE(line_end, std::string::npos);
        // The first character that is not a digit has to be the line feed itself, so nothing but
        // digits stands in the last cell.
        EXPECT_EQ(r.out.find_first_not_of("0123456789", from), line_end);
        from = line_end + 1;
    }
    // With the walk ended exactly at the end of the output, there is no further row and nothing
    // after the last one.
    EXPECT_EQ(from, r.out.size());
    EXPECT_NE(r.out.find(",\"\r\","), std::string::npos);    // passes CR
    EXPECT_NE(r.out.find(",\"\n\","), std::string::npos);    // passes LF
    EXPECT_NE(r.out.find(",\",\","), std::string::npos);     // passes comma
    // Four quotes in a row: the opening one, the quote character doubled, and the closing one.
    EXPECT_NE(r.out.find(",\"\"\"\","), std::string::npos);  // passes quote

#ifdef ZEPHIN_STDLIB_PYTHON
    // Python's csv module, strict, gives one row a file with every cell
    // back as it was.
    TempDir scratch;
    // The CSV goes into a folder of its own, apart from the images, and as the raw bytes of the
    // output, so Python sees exactly what the program wrote.
    const std::string csv = scratch.write("out.csv", Bytes(r.out.begin(), r.out.end()));
    const std::string parsed = scratch.path() + "/rows.json";
    // The script stands in single quotes for the shell and uses double quotes inside. Opening the
    // CSV with newline="" matters: otherwise Python would turn CR and CR LF into LF before the csv
    // module saw them, and those cells would not compare equal.
    const std::string command =
        std::string(ZEPHIN_STDLIB_PYTHON) +
        " -c 'import csv, json, sys; "
        "rows = list(csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\"), strict=True)); "
        "json.dump(rows, open(sys.argv[2], \"w\"))' " +
        csv + " " + parsed;
    // An exception in the script, such as a strict csv error, ends Python with a status other than
    // zero and stops the test before the result file is read.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const json rows = json::parse(slurp(parsed));
    // One row more than there are files, for the header. A line feed wrongly taken as the end of a
    // row would raise this count.
    ASSERT_EQ(rows.size(), std::size(specials) + 1);
    const json& header = rows[0];
    // The columns are looked up by name so that a new column does not upset the test. Zero can
    // mean "not found" because column 0 is the file's name, which the two ASSERT_GT lines below
    // rely on.
    std::size_t passes = 0, formula = 0;
    for (std::size_t k = 0; k < header.size(); ++k) {
        if (header[k] == "passes") passes = k;
        if (header[k] == "formula_name") formula = k;
    }
    ASSERT_GT(passes, 0u);
    ASSERT_GT(formula, 0u);
    for (std::size_t i = 0; i < std::size(specials); ++i) {
        SCOPED_TRACE(specials[i].what);
        // Row 0 is the header, so file i is in row i + 1.
        const json& row = rows[i + 1];
        ASSERT_EQ(row.size(), header.size());
        EXPECT_EQ(row[0], names[i]);
        EXPECT_EQ(row[formula], specials[i].text);
        // After the quotes are undone, the cell has to be one byte again, also for the quote
        // character that was doubled in the CSV.
        EXPECT_EQ(row[passes].get<std::string>().size(), 1u);
    }
#endif
}

// ------------------------------------------------------------ UTF-8

TEST(ExportArchive, IllFormedUtf8InNamesGivesValidUtf8AndTheBytes) {
    // These are the three UTF-8 bytes of the replacement character; r2, r3 and r4 are that
    // character two, three and four times over. The table expects one replacement for each
    // ill-formed byte, not one for each broken sequence: three bytes of a four-byte form cut short
    // give r3.
    const std::string r1 = "\xEF\xBF\xBD";  // U+FFFD
    const std::string r2 = r1 + r1, r3 = r2 + r1, r4 = r3 + r1;
    const struct {
        const char* what;
        // Most names put the bytes under test between an a and a z, so it shows that the text on
        // either side survives. The z also ends the hex escape before it, as it is not a hex
        // digit.
        std::string name;
        std::string file;   // the decoded "file"
        // The hex covers the whole name, with its good bytes too: "a\x80z" is 61 80 7a. That way
        // the name can be rebuilt from this key alone.
        const char* bytes;  // "file_bytes", nullptr when the name is UTF-8
    } rows[] = {
        // Overlong forms, at both ends of each length.
        {"overlong NUL in two", "a\xC0\x80z", "a" + r2 + "z", "61c0807a"},
        {"overlong U+007F in two", "a\xC1\xBFz", "a" + r2 + "z", "61c1bf7a"},
        {"overlong NUL in three", "a\xE0\x80\x80z", "a" + r3 + "z", "61e080807a"},
        {"overlong U+07FF in three", "a\xE0\x9F\xBFz", "a" + r3 + "z", "61e09fbf7a"},
        {"overlong NUL in four", "a\xF0\x80\x80\x80z", "a" + r4 + "z", "61f08080807a"},
        {"overlong U+FFFF in four", "a\xF0\x8F\xBF\xBFz", "a" + r4 + "z", "61f08fbfbf7a"},
        // Surrogates.
        {"first surrogate", "a\xED\xA0\x80z", "a" + r3 + "z", "61eda0807a"},
        {"last surrogate", "a\xED\xBF\xBFz", "a" + r3 + "z", "61edbfbf7a"},
        // Beyond U+10FFFF.
        {"U+110000", "a\xF4\x90\x80\x80z", "a" + r4 + "z", "61f49080807a"},
        {"lead F5", "a\xF5\x80\x80\x80z", "a" + r4 + "z", "61f58080807a"},
        {"lead F7", "a\xF7\xBF\xBF\xBFz", "a" + r4 + "z", "61f7bfbfbf7a"},
        {"lead F8", "a\xF8\x88\x80\x80\x80z", "a" + r4 + r1 + "z", "61f8888080807a"},
        {"lead FE", "a\xFEz", "a" + r1 + "z", "61fe7a"},
        {"lead FF", "a\xFFz", "a" + r1 + "z", "61ff7a"},
        // Stray continuation bytes.
        {"lone 80", "a\x80z", "a" + r1 + "z", "61807a"},
        {"lone BF", "a\xBFz", "a" + r1 + "z", "61bf7a"},
        {"two continuations", "a\x80\xBFz", "a" + r2 + "z", "6180bf7a"},
        // Cut short, inside the name and at its end.
        {"two of three", "a\xE2\x82z", "a" + r2 + "z", "61e2827a"},
        {"one of two", "a\xC3z", "a" + r1 + "z", "61c37a"},
        {"three of four", "a\xF0\x9F\x98z", "a" + r3 + "z", "61f09f987a"},
        {"lead at the end", "a\xE2", "a" + r1, "61e2"},
        {"two of four at the end", "a\xF0\x9F", "a" + r2, "61f09f"},
        {"lead before a lead", "a\xC3\xC3\xA9", "a" + r1 + "\xC3\xA9", "61c3c3a9"},
        {"two of three before a lead", "a\xE2\x82\xC3\xA9", "a" + r2 + "\xC3\xA9", "61e282c3a9"},
        // The well-formed edges pass through.
        {"U+0080", "a\xC2\x80z", "a\xC2\x80z", nullptr},
        {"U+07FF", "a\xDF\xBFz", "a\xDF\xBFz", nullptr},
        {"U+0800", "a\xE0\xA0\x80z", "a\xE0\xA0\x80z", nullptr},
        {"U+D7FF", "a\xED\x9F\xBFz", "a\xED\x9F\xBFz", nullptr},
        {"U+E000", "a\xEE\x80\x80z", "a\xEE\x80\x80z", nullptr},
        {"U+FFFF", "a\xEF\xBF\xBFz", "a\xEF\xBF\xBFz", nullptr},
        {"U+10000", "a\xF0\x90\x80\x80z", "a\xF0\x90\x80\x80z", nullptr},
        {"U+10FFFF", "a\xF4\x8F\xBF\xBFz", "a\xF4\x8F\xBF\xBFz", nullptr},
    };
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.name);

    // The names are given as arguments and there are no such files. That is enough here, because a
    // file that was not found still has its name written.
    const ExportRun j = run_export(names);
    EXPECT_EQ(j.status, 1);  // none of them exists
    const std::vector<std::string> lines = split_lines(j.out);
    ASSERT_EQ(lines.size(), std::size(rows));

    // The same names again as CSV, where the bytes have a column of their own.
    std::vector<std::string> csv_args{"--format=csv"};
    csv_args.insert(csv_args.end(), names.begin(), names.end());
    const ExportRun c = run_export(csv_args);
    // Splitting at line feeds works for this CSV because no name in the table holds one. The first
    // line is the header, hence one line more than there are names.
    const std::vector<std::string> csv_lines = split_lines(c.out);
    ASSERT_EQ(csv_lines.size(), std::size(rows) + 1);

#ifdef ZEPHIN_STDLIB_PYTHON
    // Python decodes strictly: an overlong form, a surrogate or a code
    // point above U+10FFFF is an error.
    TempDir scratch;
    // Each pair is a file name in the scratch folder and the output to put in it, so both formats
    // go through the same check.
    for (const auto& [file, text] : {std::pair{"out.jsonl", j.out}, std::pair{"out.csv", c.out}}) {
        const std::string path = scratch.write(file, Bytes(text.begin(), text.end()));
        // The script opens the file in binary and decodes it in a step of its own, so the error
        // handling is the strict one asked for here and not a default of text mode. Ill-formed
        // input raises an exception, which gives a status other than zero.
        const std::string command = std::string(ZEPHIN_STDLIB_PYTHON) +
                                    " -c 'import sys; open(sys.argv[1], \"rb\").read()"
                                    ".decode(\"utf-8\", \"strict\")' " +
                                    path;
        // An EXPECT, so that a failure in the JSON does not keep the CSV from being checked.
        EXPECT_EQ(std::system(command.c_str()), 0) << file;
    }
#endif

    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].what);
        // nlohmann's parser refuses ill-formed UTF-8 inside a string, so this call is a check even
        // where Python is not available.
        const json o = json::parse(lines[i]);
        EXPECT_EQ(o.at("file"), rows[i].file);
        // The columns are file, entry, file_bytes, entry_bytes and status. A lone 0x80 gives the
        // repaired name, an empty entry, 61807a, an empty entry_bytes and not_found. For a
        // well-formed name the third cell is empty as well.
        const std::string csv_start =
            rows[i].file + ",," + (rows[i].bytes != nullptr ? rows[i].bytes : "") + ",,not_found,";
        EXPECT_EQ(csv_lines[i + 1].rfind(csv_start, 0), 0u) << csv_lines[i + 1];
        // The JSON leaves the key out for a name that is UTF-8, whereas the CSV keeps the column
        // and leaves the cell empty.
        if (rows[i].bytes == nullptr) {
            EXPECT_FALSE(o.contains("file_bytes"));
        } else {
            ASSERT_TRUE(o.contains("file_bytes"));
            EXPECT_EQ(o.at("file_bytes"), rows[i].bytes);
        }
    }
}

// ------------------------------------------------------------ key order

TEST(ExportArchive, KeysComeInTheirDocumentedOrder) {
    // These are the keys of a GIF that was read and whose name is UTF-8. file_bytes, entry_bytes
    // and error are missing from the list because such a file does not have them, though the CSV
    // header below has a column for each.
    const std::vector<std::string> keys = {"file",
                                           "entry",
                                           "status",
                                           "container",
                                           "record",
                                           "truncated",
                                           "info_version",
                                           "videomodeax",
                                           "videomodebx",
                                           "videomodecx",
                                           "videomodedx",
                                           "release",
                                           "creating_system",
                                           "creating_system_name",
                                           "has_resume_block",
                                           "has_name_block",
                                           "has_ranges_block",
                                           "type",
                                           "type_name",
                                           "info_id",
                                           "xdots",
                                           "ydots",
                                           "colors",
                                           "dotmode",
                                           "aspect_ratio",
                                           "flag_3d",
                                           "calc_status",
                                           "calc_status_text",
                                           "calctime",
                                           "potential_flag",
                                           "potential",
                                           "values_16bit",
                                           "is_targa",
                                           "xmin",
                                           "xmax",
                                           "ymin",
                                           "ymax",
                                           "x3rd",
                                           "y3rd",
                                           "param",
                                           "invert",
                                           "inversion",
                                           "maxiter",
                                           "bailout",
                                           "inside",
                                           "outside",
                                           "outside_name",
                                           "rflag",
                                           "rseed",
                                           "decomp",
                                           "float_flag",
                                           "passes",
                                           "trigndx",
                                           "trigndx_names",
                                           "finattract",
                                           "biomorph",
                                           "initorbit",
                                           "useinitorbit",
                                           "periodicity",
                                           "periodicity_name",
                                           "distest",
                                           "distestwidth",
                                           "rotate_lo",
                                           "rotate_hi",
                                           "logmap",
                                           "logmap_name",
                                           "fillcolor",
                                           "symmetry",
                                           "symmetry_name",
                                           "params_3d",
                                           "previewfactor",
                                           "glassestype",
                                           "eyeseparation",
                                           "xadjust",
                                           "red_crop_left",
                                           "red_crop_right",
                                           "blue_crop_left",
                                           "blue_crop_right",
                                           "red_bright",
                                           "blue_bright",
                                           "xtrans",
                                           "ytrans",
                                           "transparent",
                                           "randomize",
                                           "ambient",
                                           "haze",
                                           "formula_name",
                                           "lsystem_name",
                                           "ifs_name",
                                           "record_offset"};
    // Differs from the list above in two ways: it has the columns that only some files fill, and
    // an array takes one column for each element, so potential becomes potential_0 to potential_2.
    // A new key has to be added in both places.
    const std::string header =
        "file,entry,file_bytes,entry_bytes,status,error,container,record,truncated,info_version,"
        "videomodeax,videomodebx,"
        "videomodecx,videomodedx,release,creating_system,creating_system_name,has_resume_block,"
        "has_name_block,has_ranges_block,type,type_name,info_id,xdots,ydots,colors,dotmode,"
        "aspect_ratio,flag_3d,calc_status,calc_status_text,calctime,potential_flag,potential_0,"
        "potential_1,potential_2,values_16bit,is_targa,xmin,xmax,ymin,ymax,x3rd,y3rd,param_0,"
        "param_1,param_2,param_3,invert,inversion_0,inversion_1,inversion_2,maxiter,bailout,"
        "inside,outside,outside_name,rflag,rseed,decomp_0,decomp_1,float_flag,passes,trigndx_0,"
        "trigndx_1,trigndx_2,trigndx_3,trigndx_names_0,trigndx_names_1,trigndx_names_2,"
        "trigndx_names_3,finattract,biomorph,initorbit_0,initorbit_1,useinitorbit,periodicity,"
        "periodicity_name,distest,distestwidth,rotate_lo,rotate_hi,logmap,logmap_name,fillcolor,"
        "symmetry,symmetry_name,params_3d_0,params_3d_1,params_3d_2,params_3d_3,params_3d_4,"
        "params_3d_5,params_3d_6,params_3d_7,params_3d_8,params_3d_9,params_3d_10,params_3d_11,"
        "params_3d_12,params_3d_13,params_3d_14,params_3d_15,previewfactor,glassestype,"
        "eyeseparation,xadjust,red_crop_left,red_crop_right,blue_crop_left,blue_crop_right,"
        "red_bright,blue_bright,xtrans,ytrans,transparent_0,transparent_1,randomize,ambient,haze,"
        "formula_name,lsystem_name,ifs_name,record_offset\n";

    TempDir dir;
    dir.write("v8.gif", fixture::fractint_gif(Record(8)));
    // No names are given, so the CSV consists of its header and nothing else, and reading no files
    // counts as success.
    const ExportRun c = run_export({"--format=csv"});
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, header);

    const ExportRun j = run_export({"v8.gif"}, "", dir.path());
    ASSERT_EQ(j.status, 0);
    // nlohmann's object sorts its keys: take them from the text in order.
    std::vector<std::string> found;
    // Called by the parser as it goes, so it sees the keys in the order of the text. Depth 1 is
    // the outermost object; a key inside a nested object would come with a greater depth.
    // Returning true keeps the value, while false would drop it from the parsed result.
    json::parser_callback_t collect = [&](int depth, json::parse_event_t event, json& parsed) {
        if (depth == 1 && event == json::parse_event_t::key) found.push_back(parsed);
        return true;
    };
    const json o = json::parse(j.out, collect);
    // Also catches a key written twice: found would hold it twice, while the parsed object keeps
    // just one of them.
    EXPECT_EQ(found, keys);
    EXPECT_EQ(o.size(), keys.size());
}

// ------------------------------------------------------------ standard input

TEST(ExportArchive, NamesFromStandardInputEndAsTheyShould) {
    // With 16383 bytes of name, the CR is byte 16384, the last of the first block, and the LF is
    // the first byte of the next. A reader that looked for the pair within one block would leave
    // the CR in the name.
    const std::string long_name(16383, 'n');    // its CR LF straddles a read of 16 KiB
    const std::string longer_name(40000, 'm');  // three reads of 16 KiB
    const struct {
        const char* what;
        // Chooses between the two ways a name can end. By line, one CR before the end is dropped
        // and blank lines, a lone CR LF among them, are skipped. With --null the bytes of a name
        // are kept as they are, and empty names are skipped.
        bool null;
        // Inputs that contain a NUL are built with an explicit length, since the literal would
        // otherwise be cut there. The length has to be changed together with the literal.
        std::string input;
        // The names expected in the output, in order. A name may itself hold a NUL here: in line
        // mode "b" followed by a NUL is one name of two bytes.
        std::vector<std::string> files;
    } rows[] = {
        {"LF", false, "a\nb\n", {"a", "b"}},
        {"CR LF", false, "a\r\nb\r\n", {"a", "b"}},
        {"no final LF", false, "a\nb", {"a", "b"}},
        {"lone CR at the very end", false, "a\nb\r", {"a", "b"}},
        {"only the last CR goes", false, "a\r\r\nb\r\r", {"a\r", "b\r"}},
        {"CR inside a line", false, "a\rb\n", {"a\rb"}},
        {"blank lines", false, "\n\na\n\r\n\nb\n\n", {"a", "b"}},
        {"final NUL", false, std::string("a\nb\0", 4), {"a", std::string("b\0", 2)}},
        {"nothing", false, "", {}},
        {"only blank lines", false, "\n\r\n\n", {}},
        {"CR LF across a block", false, long_name + "\r\nb\n", {long_name, "b"}},
        {"a name across three blocks", false, "a\n" + longer_name + "\n", {"a", longer_name}},
        {"NUL", true, std::string("a\0b\0", 4), {"a", "b"}},
        {"no final NUL", true, std::string("a\0b", 3), {"a", "b"}},
        {"LF and CR LF are kept", true, std::string("a\nb\0c\r\n\0", 8), {"a\nb", "c\r\n"}},
        {"lone CR at the very end, kept", true, std::string("a\0b\r", 4), {"a", "b\r"}},
        {"empty names", true, std::string("\0\0a\0\0\0b\0\0", 10), {"a", "b"}},
        {"nothing, null", true, "", {}},
        {"NUL across a block", true, long_name + std::string("\0b", 2), {long_name, "b"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const ExportRun r = run_export(
            row.null ? std::vector<std::string>{"--null"} : std::vector<std::string>{}, row.input);
        // An input that gives no name at all is a success, so the status also tells an empty list
        // from a list with one empty name.
        EXPECT_EQ(r.status, row.files.empty() ? 0 : 1);  // none of them exists
        EXPECT_EQ(files_of(r.out), row.files);
    }
}

// A folder serves as standard input: it can be opened for reading, but a read from it fails with
// EISDIR. This shows that a failed read is reported and not taken for the end of the input.
TEST(ExportArchive, StandardInputThatCannotBeReadFails) {
    TempDir dir;
    fixture::RunOptions options;
    // Kept in a string of its own so that the function passed below has the path at hand and needs
    // only open and dup2 before the exec.
    const std::string folder = dir.path();
    // On success execl replaces the process that calls it, so the function never returns in that
    // case and the status is that of the program.
    const fixture::RunResult r = fixture::run_function(
        [&] {
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            // dup2 puts the folder on descriptor 0, where the program will find it as its standard
            // input after the exec. The codes 99 here and 98 below differ from the expected 1, so
            // a failed setup cannot pass for the failure being tested.
            if (fd < 0 || ::dup2(fd, 0) < 0) return 99;
            ::execl(ZEPHIN_EXPORT_BINARY, "zephin-export", static_cast<char*>(nullptr));
            // Reached just when execl fails, for example because the binary is not there.
            return 98;
        },
        options);
    EXPECT_EQ(r.status, 1);
    // Nothing on standard output: a list of names that could not be read does not leave a partial
    // result behind.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("zephin-export: could not read standard input: ") +
                         std::strerror(EISDIR) + "\n");
}

// ------------------------------------------------------------ dashes

TEST(ExportArchive, DashesAfterTheEndOfOptionsAreNames) {
    // The first -- ends the options and is not a name itself; each argument after it is a name, a
    // further -- or something spelled like --help included. None of these files exist, so each
    // name shows up in both the output and the failures.
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> files;
    } rows[] = {
        {"-- repeated", {"--", "--", "a", "--"}, {"--", "a", "--"}},
        {"a lone dash after --", {"--", "-", "--"}, {"-", "--"}},
        {"options after --",
         {"--format=jsonl", "--", "--format=csv", "--null", "--help", "--version", "-x"},
         {"--format=csv", "--null", "--help", "--version", "-x"}},
        {"names either side of --", {"a", "--", "-b", "c"}, {"a", "-b", "c"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const ExportRun r = run_export(row.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(files_of(r.out), row.files);
        // The expected text has one failure line for each name in the order given, so a name taken
        // for an option, or an option taken for a name, changes it.
        std::string err;
        for (const std::string& file : row.files)
            err += "zephin-export: " + file + ": " + std::strerror(ENOENT) + "\n";
        EXPECT_EQ(r.err, err);
    }
}

// ------------------------------------------------------------ Targa images

TEST(ExportArchive, AnOrdinaryTargaImageIsReadAndAnythingElseIsNot) {
    // The 18-byte header: ID length, colour-map type, image type, the
    // colour map's first entry, length and entry size, x and y origin,
    // width, height, pixel depth, descriptor.
    const auto header = [](int map_type, int image_type, int width, int height, int depth) {
        // The first 12 bytes: no ID text, the two types, then nine zeros for the colour map's five
        // bytes and the two origins of two bytes each. Width, height, depth and descriptor follow
        // and bring the header to 18 bytes.
        Bytes h = {0,
                   static_cast<std::uint8_t>(map_type),
                   static_cast<std::uint8_t>(image_type),
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   0};
        // Targa stores these low byte first: 320 is 64 and 1, because 1 * 256 + 64 = 320, as the
        // row with the short header spells out by hand.
        fixture::put16(h, static_cast<unsigned>(width));
        fixture::put16(h, static_cast<unsigned>(height));
        h.push_back(static_cast<std::uint8_t>(depth));
        h.push_back(0);
        // The data asked for is far less than 320 x 200 pixels need, 192000 bytes at 24 bits. The
        // rows marked true are read all the same, so whether a file counts as Targa depends on its
        // header and not on complete pixels.
        return fixture::concat({h, fixture::image_data(500)});
    };
    const struct {
        const char* what;
        Bytes bytes;
        // True when the file is to be read as a Targa image without a record, false when it is to
        // be refused as not_decodable. The short header is refused for one byte: it has 17 of the
        // 18.
        bool ok;
    } rows[] = {
        {"true colour", header(0, 2, 320, 200, 24), true},
        {"colour-mapped", header(1, 1, 320, 200, 8), true},
        {"grey", header(0, 3, 320, 200, 8), true},
        {"run-length colour-mapped", header(1, 9, 320, 200, 8), true},
        {"run-length true colour", header(0, 10, 320, 200, 32), true},
        {"run-length grey", header(0, 11, 320, 200, 16), true},
        {"15 bits", header(0, 2, 320, 200, 15), true},
        {"one pixel", header(0, 2, 1, 1, 24), true},
        {"the largest", header(0, 2, 65535, 65535, 24), true},
        {"colour-map type 2", header(2, 2, 320, 200, 24), false},
        {"image type 0", header(0, 0, 320, 200, 24), false},
        {"image type 4", header(0, 4, 320, 200, 24), false},
        {"image type 8", header(0, 8, 320, 200, 24), false},
        {"image type 12", header(0, 12, 320, 200, 24), false},
        {"no width", header(0, 2, 0, 200, 24), false},
        {"no height", header(0, 2, 320, 0, 24), false},
        {"depth 7", header(0, 2, 320, 200, 7), false},
        {"depth 12", header(0, 2, 320, 200, 12), false},
        {"depth 31", header(0, 2, 320, 200, 31), false},
        {"a header cut short", Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 1, 200, 0, 24}, false},
        // A record whose size disagrees with the header's is no record of it.
        {"a record of another size",
         fixture::targa(320, 200,
                        Record(8)
                            .set(f::xdots, static_cast<std::int16_t>(320))
                            .set(f::ydots, static_cast<std::int16_t>(240))),
         true},
    };
    TempDir dir;
    std::vector<std::string> names;
    // Each file is named after its row, and write returns the path, so the names are full paths
    // and the run needs no folder of its own.
    for (const auto& row : rows) names.push_back(dir.write(row.what, row.bytes));
    const ExportRun r = run_export(names);
    // The refused rows make the whole run end with 1, even though the others are read.
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), std::size(rows));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        const json o = json::parse(lines[i]);
        if (!rows[i].ok) {
            EXPECT_EQ(o.at("status"), "not_decodable");
            continue;
        }
        EXPECT_EQ(o.at("status"), "ok");
        EXPECT_EQ(o.at("container"), "targa");
        EXPECT_EQ(o.at("record"), "none");
        // Both are null and not zero: without a record there is no fractal type, and for a Targa
        // image no number of colours is given.
        EXPECT_EQ(o.at("colors"), nullptr);
        EXPECT_EQ(o.at("type"), nullptr);
        // The paths of the files that were read must not turn up on standard error; finding no
        // record is not a failure.
        EXPECT_EQ(r.err.find(names[i]), std::string::npos) << "no failure line";
    }
    // Index 8 is the row called "the largest", so a row put in before it means changing this
    // number. 65535 is the top of an unsigned 16-bit number and would come out as -1 if the size
    // passed through a signed one.
    const json largest = json::parse(lines[8]);
    EXPECT_EQ(largest.at("xdots"), 65535);
    EXPECT_EQ(largest.at("ydots"), 65535);
    // Looks at the raw text of the first row, because a parsed object would not show that these
    // keys stand side by side in this order, with the nulls written out.
    EXPECT_NE(lines[0].find(R"("xdots":320,"ydots":200,"colors":null,"dotmode":null,)"
                            R"("aspect_ratio":null,)"),
              std::string::npos)
        << lines[0];
}

// ------------------------------------------------------------ --fields

TEST(ExportArchive, FieldsChooseTheKeysAndTheirOrder) {
    // Two files serve the whole table: one with a record whose type, maxiter and first parameter
    // are known, and one with none. creal is the field that comes out as param_0.
    TempDir dir;
    dir.write("v4.gif", fixture::fractint_gif(Record(4)
                                                  .set(f::type, static_cast<std::int16_t>(1))
                                                  .set(f::creal, 0.25)
                                                  .set(f::maxiter, static_cast<std::int16_t>(99)),
                                              {3, 1}, "Dragon"));
    // Its size is known from the GIF header alone, so xdots has a value here while type and param,
    // which need a record, are null.
    dir.write("plain.gif", fixture::concat({fixture::gif_header({640, 400, 0x87, 0}),
                                            fixture::image_data(200), Bytes{';'}}));
    // The message comes from the C library at run time, so the test does not depend on how that
    // library words it.
    const std::string enoent = std::strerror(ENOENT);
    const struct {
        const char* what;
        std::vector<std::string> args;
        // The complete standard output. A key a file cannot have is left out of the JSON, down to
        // an empty object, while one that is merely unknown for lack of a record is null. In CSV
        // both give an empty cell, because the columns are the same for each row.
        std::string out;
    } rows[] = {
        {"in the order given",
         {"--fields=type_name,file,maxiter", "v4.gif"},
         "{\"type_name\":\"JULIA\",\"file\":\"v4.gif\",\"maxiter\":99}\n"},
        {"an array",
         {"--fields=param,has_name_block", "v4.gif"},
         "{\"param\":[0.25,0.0,0.0,0.0],\"has_name_block\":true}\n"},
        {"no record",
         {"--fields=xdots,record,type,param", "plain.gif"},
         "{\"xdots\":640,\"record\":\"none\",\"type\":null,\"param\":null}\n"},
        {"a failed file keeps only its own keys",
         {"--fields=file,type,status,error", "missing.gif"},
         "{\"file\":\"missing.gif\",\"status\":\"not_found\",\"error\":\"" + enoent + "\"}\n"},
        {"a key a file does not have", {"--fields=error,file_bytes,entry_bytes", "v4.gif"}, "{}\n"},
        {"array elements by their column names",
         {"--fields=param_1,param_0,trigndx_names_3", "v4.gif", "plain.gif"},
         "{\"param_1\":0.0,\"param_0\":0.25,\"trigndx_names_3\":\"SIN\"}\n"
         "{\"param_1\":null,\"param_0\":null,\"trigndx_names_3\":null}\n"},
        // The fixture's header promises a colour table the file does not
        // hold: the file ends before a trailer could stand.
        {"a file that is not in an archive, and cut short",
         {"--fields=entry,truncated,file", "v4.gif", "missing.gif"},
         "{\"entry\":null,\"truncated\":true,\"file\":\"v4.gif\"}\n"
         "{\"entry\":null,\"file\":\"missing.gif\"}\n"},
        {"CSV",
         {"--format=csv", "--fields=param,file,status,type,error", "v4.gif", "plain.gif",
          "missing.gif"},
         "param_0,param_1,param_2,param_3,file,status,type,error\n"
         "0.25,0.0,0.0,0.0,v4.gif,ok,1,\n"
         ",,,,plain.gif,ok,,\n"
         ",,,,missing.gif,not_found,," +
             enoent + "\n"},
        {"CSV, one element",
         {"--format=csv", "--fields=param_0,entry,truncated", "v4.gif", "missing.gif"},
         "param_0,entry,truncated\n"
         "0.25,,true\n"
         ",,\n"},
        {"CSV header alone",
         {"--format=csv", "--fields=trigndx_names,ifs_name"},
         "trigndx_names_0,trigndx_names_1,trigndx_names_2,trigndx_names_3,ifs_name\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(run_export(row.args, "", dir.path()).out, row.out);
    }

    // A wrong list: named on standard error, status 2, nothing written.
    const struct {
        // Keys are matched exactly, case included. param has four elements, so param_3 exists and
        // param_4 does not. An empty key, as after a trailing comma, is refused too. An array also
        // counts as naming its elements, so param with param_2 is a repeat, reported by whichever
        // comes second.
        const char* list;
        const char* err;
    } wrong[] = {
        {"--fields=file,bogus", "zephin-export: --fields: no such key: \"bogus\"\n"},
        {"--fields=param_4", "zephin-export: --fields: no such key: \"param_4\"\n"},
        {"--fields=param_", "zephin-export: --fields: no such key: \"param_\"\n"},
        {"--fields=Type", "zephin-export: --fields: no such key: \"Type\"\n"},
        {"--fields=", "zephin-export: --fields: no such key: \"\"\n"},
        {"--fields=file,", "zephin-export: --fields: no such key: \"\"\n"},
        {"--fields=file,,type", "zephin-export: --fields: no such key: \"\"\n"},
        {"--fields=type,file,type", "zephin-export: --fields: type is named twice\n"},
        {"--fields=param,param_2", "zephin-export: --fields: param_2 is named twice\n"},
        {"--fields=param_3,param", "zephin-export: --fields: param is named twice\n"},
    };
    for (const auto& w : wrong) {
        SCOPED_TRACE(w.list);
        // Run as CSV on purpose: the header would be the first thing written, so an empty output
        // shows that the list is checked before anything is printed.
        const ExportRun r = run_export({"--format=csv", w.list, "v4.gif"}, "", dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, w.err);
    }
}

// ------------------------------------------------------------ --summary, --quiet

TEST(ExportArchive, SummaryCountsAndQuietLeavesOutTheFailures) {
    // The files are chosen so that each count in the summary is known: two with a record, four
    // without, two that fail, and two of the six readable ones cut short.
    TempDir dir;
    // Both whole: a GIF with no colour table, its record in block 1 and the
    // trailer; a Targa image of 320 x 200 pixels of 2 bytes, the record
    // standing in for the first 175 of them.
    dir.write("v8.gif", fixture::fractint_gif(Record(8), {1}, "", {640, 400, 0x00, 0}));
    // The pixel data after the record is 320 * 200 * 2 - 350 = 127650 bytes, so with the 350 bytes
    // the record takes up, the file has the 128000 its header promises. The size set in the record
    // has to match the header, or the record would not count.
    dir.write("julia.tga", fixture::targa(320, 200,
                                          Record(8)
                                              .set(f::xdots, static_cast<std::int16_t>(320))
                                              .set(f::ydots, static_cast<std::int16_t>(200)),
                                          320 * 200 * 2 - 350));
    // Whole: the last block's terminator, then the trailer (and padding
    // that old transfers added after it); cut short: no trailer. No global
    // colour table, so that the blocks begin right after the header.
    const Bytes whole = fixture::concat(
        {fixture::gif_header({640, 400, 0x00, 0}), fixture::image_data(200), Bytes{0, ';'}});
    dir.write("plain.gif", whole);
    // 300 bytes follow the trailer, so the last byte of the file is not the trailer; the file
    // still has to count as whole.
    dir.write("padded.gif", fixture::concat({whole, Bytes(300, 0x1A)}));
    // Taking 40 bytes off the end removes the trailer, the terminator and 38 bytes of the data
    // before them.
    dir.write("cut.gif", Bytes(whole.begin(), whole.end() - 40));
    // 64 x 64 pixels of 24 bits need 12288 bytes, so this file counts as cut short. It is still
    // read without a failure, as the row with --quiet and status 0 shows.
    dir.write("plain.tga",
              fixture::concat({fixture::targa_header(64, 64, 24), fixture::image_data(100)}));
    dir.write("notes.txt", Bytes{'h', 'i', '\n'});
    // The order matters for the expected failures: missing.gif comes before notes.txt here, and so
    // it does on standard error.
    const std::vector<std::string> files = {"v8.gif",    "missing.gif", "julia.tga",  "plain.gif",
                                            "plain.tga", "notes.txt",   "padded.gif", "cut.gif"};
    const std::string failures = std::string("zephin-export: missing.gif: ") +
                                 std::strerror(ENOENT) +
                                 "\nzephin-export: notes.txt: not a GIF or FRACTINT Targa file\n";
    // With a record are v8.gif and julia.tga; without one are plain.gif, plain.tga, padded.gif and
    // cut.gif; missing.gif and notes.txt fail. Being cut short is counted on top of that, so 2 + 4
    // + 2 alone make up the 8.
    const std::string summary =
        // Cut short: cut.gif, and plain.tga, whose 64 x 64 pixels of 3 bytes
        // need more than its 100.
        "zephin-export: 8 files: 2 with a record, 4 without, 2 failed; 2 of them cut short\n";
    const struct {
        const char* what;
        std::vector<std::string> options;
        std::vector<std::string> files;
        int status;
        // The complete standard error. --quiet takes away the failure lines but neither the
        // summary nor the status 1, so a script can still tell that something failed.
        std::string err;
    } rows[] = {
        {"plain", {}, files, 1, failures},
        {"summary", {"--summary"}, files, 1, failures + summary},
        {"quiet", {"--quiet"}, files, 1, ""},
        {"quiet summary", {"--quiet", "--summary"}, files, 1, summary},
        {"quiet, all read", {"--quiet"}, {"v8.gif", "plain.tga"}, 0, ""},
        {"summary, all read",
         {"--summary"},
         {"v8.gif", "plain.gif"},
         0,
         "zephin-export: 2 files: 1 with a record, 1 without, 0 failed; 0 of them cut short\n"},
        {"summary of nothing",
         {"--summary", "--format=csv"},
         {},
         0,
         "zephin-export: 0 files: 0 with a record, 0 without, 0 failed; 0 of them cut short\n"},
    };
    // The run without options is the yardstick: neither option may change a byte of standard
    // output.
    const ExportRun plain = run_export(files, "", dir.path());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> args = row.options;
        args.insert(args.end(), row.files.begin(), row.files.end());
        const ExportRun r = run_export(args, "", dir.path());
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.err, row.err);
        // Only rows with the complete list can be compared with the plain run; the others read
        // different files.
        if (row.files == files) {
            EXPECT_EQ(r.out, plain.out);  // the output is the same
        }
    }
}

// ------------------------------------------------------------ --jobs

TEST(ExportArchive, JobsTakeANumber) {
    TempDir dir;
    dir.write("v8.gif", fixture::fractint_gif(Record(8)));
    const ExportRun one = run_export({"v8.gif"}, "", dir.path());
    ASSERT_EQ(one.status, 0);
    // The first list is spelled out with its type because the type of the whole is deduced from
    // it; the bare braces after it could not tell the compiler what they are. The forms tried are
    // the value after an equals sign, as an argument of its own, and after the file name.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--jobs=4", "v8.gif"},
                                                 {"--jobs", "4", "v8.gif"},
                                                 {"--jobs=1", "v8.gif"},
                                                 {"--jobs=256", "v8.gif"},
                                                 {"v8.gif", "--jobs", "2"}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const ExportRun r = run_export(args, "", dir.path());
        EXPECT_EQ(r.status, 0);
        // One file read with up to 256 jobs gives the same bytes, so having more jobs than files
        // does no harm.
        EXPECT_EQ(r.out, one.out);
    }
    // One message serves for each wrong value. The edges are 0 and 257 here against the 1 and 256
    // accepted above.
    const std::string wrong = "zephin-export: --jobs takes a number from 1 to 256\n";
    // The number has to fill the whole value: 4x, with something after it, and " 4", with a space
    // before it, are refused just like an empty value or a word.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--jobs=0", "v8.gif"},
                                                 {"--jobs=257", "v8.gif"},
                                                 {"--jobs=-1", "v8.gif"},
                                                 {"--jobs=4x", "v8.gif"},
                                                 {"--jobs=", "v8.gif"},
                                                 {"--jobs", "many", "v8.gif"},
                                                 {"--jobs= 4", "v8.gif"}}) {
        SCOPED_TRACE(args[0]);
        const ExportRun r = run_export(args, "", dir.path());
        // Status 2 marks a wrong command line, as opposed to 1 for a file that failed, and nothing
        // is written in that case.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, wrong);
    }
    // Here --jobs is the last argument and has no value to take; it is reported like a wrong
    // value.
    const ExportRun last = run_export({"v8.gif", "--jobs"}, "", dir.path());
    EXPECT_EQ(last.status, 2);
    EXPECT_EQ(last.out, "");
    EXPECT_EQ(last.err, wrong);
}

// Many files of every kind, read by many jobs at once: the same bytes as
// one job writes, on both streams, in both formats, from either source of
// names.
TEST(ExportArchive, ManyJobsWriteWhatOneJobWrites) {
    TempDir dir;
    std::vector<std::string> names;
    // Writes a file and puts its name on the list in one step. The missing files go onto the list
    // without it, and the folders correct the entry it leaves.
    const auto add = [&](const std::string& name, const Bytes& bytes) {
        dir.write(name, bytes);
        names.push_back(name);
    };
    for (int i = 0; i < 400; ++i) {
        const std::string n = std::to_string(i);
        // Eight kinds in turn, 50 files of each among 400. Kinds 0, 1, 6 and 7 have a record, 2
        // and 3 have none, 4 and 5 fail; that gives the 200, 100 and 100 in the summary at the
        // end. A new kind changes all these numbers.
        switch (i % 8) {
            case 0:
                // The version, type, maxiter and xmin change with i, so two rows written in each
                // other's place would show in the comparison.
                add("v" + n + ".gif",
                    fixture::fractint_gif(Record(static_cast<std::int16_t>(i % 9))
                                              .set(f::type, static_cast<std::int16_t>(i % 130))
                                              .set(f::maxiter, static_cast<std::int16_t>(i))
                                              .set(f::xmin, i / 7.0),
                                          {2, 3, 4, 1}, "name" + n));
                break;
            case 1:
                // The size in the record is the same as in the header, without which the record
                // would be passed over and the file counted among those without one.
                add("t" + n + ".tga",
                    fixture::targa(static_cast<std::uint16_t>(i), 10,
                                   Record(8)
                                       .set(f::xdots, static_cast<std::int16_t>(i))
                                       .set(f::ydots, static_cast<std::int16_t>(10))
                                       .set(f::calctime, i * 1000)));
                break;
            case 2:
                add("plain" + n + ".gif",
                    fixture::concat({fixture::gif_header({static_cast<std::uint16_t>(i), 300, 0x80,
                                                          static_cast<std::uint8_t>(i)}),
                                     fixture::image_data(static_cast<std::size_t>(i)),
                                     Bytes{';'}}));
                break;
            case 3:
                // The i bytes of data are fewer than the (i + 1) * 7 pixels of the header need, so
                // each of these is cut short.
                add("plain" + n + ".tga",
                    fixture::concat({fixture::targa_header(static_cast<std::uint16_t>(i + 1), 7),
                                     fixture::image_data(static_cast<std::size_t>(i))}));
                break;
            case 4:
                // Listed but never written, so that failures are spread among the files that
                // succeed and their order on standard error is tested too.
                names.push_back("missing" + n + ".gif");
                break;
            case 5:
                add("text" + n, Bytes(static_cast<std::size_t>(i % 50), 'x'));
                break;
            case 6:
                // A folder is walked where it is named: its one image.
                std::filesystem::create_directory(dir.path() + "/dir" + n);
                // The folder has to exist before this writes into it. It holds a single image, so
                // that it gives a single line of output like a plain file does.
                add("dir" + n + "/in.gif",
                    fixture::fractint_gif(Record(4).set(f::maxiter, static_cast<std::int16_t>(i))));
                // add put the image's own path on the list; it is replaced by the folder, so that
                // the program has to find the image itself.
                names.back() = "dir" + n;
                break;
            case 7:
                // The name holds a line feed, a control character and a byte that is not UTF-8, so
                // the escaping and the file_bytes key are also exercised by many jobs. The number
                // is a separate string, which keeps its digits out of the hex escape.
                add(std::string("odd\n\x01\xff") + n + ".gif",
                    fixture::gif_with_record_at(Record(5), 81 + static_cast<std::size_t>(i), 2000));
                break;
        }
    }
    // The option and the names together, ready for a --jobs option to be put in front.
    std::vector<std::string> csv{"--format=csv"};
    csv.insert(csv.end(), names.begin(), names.end());
    // The run with a single job is the reference for the others. --jobs=1 is given explicitly, as
    // leaving it out lets the program choose, which is tried separately at the end.
    const ExportRun json_one = run_export(
        [&] {
            std::vector<std::string> a{"--jobs=1"};
            a.insert(a.end(), names.begin(), names.end());
            return a;
        }(),
        "", dir.path());
    const ExportRun csv_one = run_export(
        [&] {
            std::vector<std::string> a{"--jobs=1"};
            a.insert(a.end(), csv.begin(), csv.end());
            return a;
        }(),
        "", dir.path());
    // One line for each name, folders and failures included. It also shows that the line feed in
    // some names is escaped, since a raw one would give extra lines.
    ASSERT_EQ(split_lines(json_one.out).size(), names.size());
    // Counted from the reference output and not worked out from the fixtures; the summary below
    // has to arrive at the same number on its own.
    std::size_t cut_rows = 0;
    for (const std::string& line : split_lines(json_one.out))
        cut_rows += line.find("\"truncated\":true") != std::string::npos ? 1 : 0;
    EXPECT_GT(cut_rows, 100u);  // the plain GIFs and Targa images alone are 100
    ASSERT_EQ(json_one.status, 1);

    // Fewer jobs than kinds of file, as many, and far more, so the files are divided among the
    // jobs in different ways.
    for (const char* jobs : {"--jobs=8", "--jobs=3", "--jobs=64"}) {
        SCOPED_TRACE(jobs);
        std::vector<std::string> a{jobs};
        a.insert(a.end(), names.begin(), names.end());
        const ExportRun j = run_export(a, "", dir.path());
        EXPECT_EQ(j.status, json_one.status);
        // The two texts are compared inside EXPECT_TRUE because EXPECT_EQ would print both on a
        // failure, hundreds of lines of each.
        EXPECT_TRUE(j.out == json_one.out) << "the JSON differs";
        // The failure lines have to come in the order of the names too, not in the order in which
        // the jobs happened to finish.
        EXPECT_EQ(j.err, json_one.err);

        std::vector<std::string> c{jobs};
        c.insert(c.end(), csv.begin(), csv.end());
        const ExportRun v = run_export(c, "", dir.path());
        EXPECT_TRUE(v.out == csv_one.out) << "the CSV differs";
        EXPECT_EQ(v.err, csv_one.err);

        // The third source of the same list. It needs --null because of the names with a line feed
        // in them. --summary adds its line to standard error and must leave standard output alone.
        const ExportRun in =
            run_export({jobs, "--null", "--summary"}, null_joined(names), dir.path());
        EXPECT_TRUE(in.out == json_one.out) << "the JSON from standard input differs";
        // Every row whose truncated is true counts as cut short, with a
        // record or without.
        EXPECT_EQ(in.err, json_one.err +
                              "zephin-export: 400 files: 200 with a record, "
                              "100 without, 100 failed; " +
                              std::to_string(cut_rows) + " of them cut short\n");
    }
    std::vector<std::string> automatic = names;
    // No --jobs option at all: whatever number the program settles on, the output has to match.
    const ExportRun a = run_export(automatic, "", dir.path());
    EXPECT_TRUE(a.out == json_one.out) << "the automatic choice differs";
}

// ------------------------------------------------------------ every key its own field

// What one key holds, taken from the result the library gives for the same
// bytes: each key read from its own member, so that a value written under
// another key's name shows.
struct KeyCheck {
    // The key as it stands in the JSON. It also decides in the test whether a value is expected
    // for a file without a record.
    const char* key;
    // Gives the value the JSON should hold for a result that has a record; the test itself
    // replaces it with null or the image's own value when there is none.
    std::function<json(const zephin::Result&)> expect;
};

// JSON has no numbers for these, so they are expected as strings. The strings also make them
// comparable: a NaN does not equal itself, so a check that kept it as a number could never pass.
json real(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
    return v;
}
// For arrays of integers, which need no special values. Starting from json::array() makes the
// result an array from the outset, where a default json would be null.
template <typename T, std::size_t N>
json list(const std::array<T, N>& values) {
    json a = json::array();
    for (const T v : values) a.push_back(v);
    return a;
}
// Like list, but passes each element through real, as one NaN or infinity may stand among ordinary
// numbers.
template <std::size_t N>
json reals(const std::array<double, N>& values) {
    json a = json::array();
    for (const double v : values) a.push_back(real(v));
    return a;
}
// Takes the characters up to the first NUL, so the array it is given has to contain one. Whatever
// follows that NUL is left out of the comparison.
std::string c_text(const char* text) {
    return text;
}

// The table behind the test below. aspect_ratio, container and record are not in it because the
// test checks them itself; neither are texts derived from a number, such as type_name. A key
// missing from the table goes unchecked there, so a new field needs a line here.
std::vector<KeyCheck> key_checks() {
    using R = const zephin::Result&;
    // The members are named one by one on purpose: a table built from the program's own list of
    // keys would repeat its mistakes. is_targa is compared as true or false, though the record
    // stores a number.
    return {
        {"info_version", [](R r) { return json(r.record.info_version); }},
        {"videomodeax", [](R r) { return json(r.record.videomodeax); }},
        {"videomodebx", [](R r) { return json(r.record.videomodebx); }},
        {"videomodecx", [](R r) { return json(r.record.videomodecx); }},
        {"videomodedx", [](R r) { return json(r.record.videomodedx); }},
        {"release", [](R r) { return json(r.settings.release); }},
        {"creating_system", [](R r) { return json(r.settings.creating_system); }},
        {"has_resume_block", [](R r) { return json(r.image.has_resume_block); }},
        {"has_name_block", [](R r) { return json(r.image.has_name_block); }},
        {"has_ranges_block", [](R r) { return json(r.image.has_ranges_block); }},
        {"type", [](R r) { return json(r.settings.type); }},
        {"info_id", [](R r) { return json(c_text(r.settings.info_id.data())); }},
        {"xdots", [](R r) { return json(r.settings.xdots); }},
        {"ydots", [](R r) { return json(r.settings.ydots); }},
        {"colors", [](R r) { return json(r.settings.colors); }},
        {"dotmode", [](R r) { return json(r.settings.dotmode); }},
        {"flag_3d", [](R r) { return json(r.settings.flag_3d); }},
        {"calc_status", [](R r) { return json(r.settings.calc_status); }},
        {"calctime", [](R r) { return json(r.settings.calctime); }},
        {"potential_flag", [](R r) { return json(r.settings.potential_flag); }},
        {"potential", [](R r) { return reals(r.settings.potential); }},
        {"values_16bit", [](R r) { return json(r.settings.values_16bit); }},
        {"is_targa", [](R r) { return json(r.settings.is_targa != 0); }},
        {"xmin", [](R r) { return real(r.settings.xmin); }},
        {"xmax", [](R r) { return real(r.settings.xmax); }},
        {"ymin", [](R r) { return real(r.settings.ymin); }},
        {"ymax", [](R r) { return real(r.settings.ymax); }},
        {"x3rd", [](R r) { return real(r.settings.x3rd); }},
        {"y3rd", [](R r) { return real(r.settings.y3rd); }},
        {"param", [](R r) { return reals(r.settings.param); }},
        {"invert", [](R r) { return json(r.settings.invert); }},
        {"inversion", [](R r) { return reals(r.settings.inversion); }},
        {"maxiter", [](R r) { return json(r.settings.maxiter); }},
        {"bailout", [](R r) { return json(r.settings.bailout); }},
        {"inside", [](R r) { return json(r.settings.inside); }},
        {"outside", [](R r) { return json(r.settings.outside); }},
        {"rflag", [](R r) { return json(r.settings.rflag); }},
        {"rseed", [](R r) { return json(r.settings.rseed); }},
        {"decomp", [](R r) { return list(r.settings.decomp); }},
        {"float_flag", [](R r) { return json(r.settings.float_flag); }},
        {"passes",
         [](R r) {
             // A zero byte means an empty string. Without this case std::string(1, '\0') would be
             // a string of length 1 holding a NUL, which is not what the JSON has.
             return json(r.settings.passes == '\0' ? std::string()
                                                   : std::string(1, r.settings.passes));
         }},
        {"trigndx", [](R r) { return list(r.settings.trigndx); }},
        {"finattract", [](R r) { return json(r.settings.finattract); }},
        {"biomorph", [](R r) { return json(r.settings.biomorph); }},
        {"initorbit", [](R r) { return reals(r.settings.initorbit); }},
        {"useinitorbit", [](R r) { return json(r.settings.useinitorbit); }},
        {"periodicity", [](R r) { return json(r.settings.periodicity); }},
        {"distest", [](R r) { return json(r.settings.distest); }},
        {"distestwidth", [](R r) { return json(r.settings.distestwidth); }},
        {"rotate_lo", [](R r) { return json(r.settings.rotate_lo); }},
        {"rotate_hi", [](R r) { return json(r.settings.rotate_hi); }},
        {"logmap", [](R r) { return json(r.settings.logmap); }},
        {"fillcolor", [](R r) { return json(r.settings.fillcolor); }},
        {"symmetry", [](R r) { return json(r.settings.symmetry); }},
        {"params_3d", [](R r) { return list(r.settings.params_3d); }},
        {"previewfactor", [](R r) { return json(r.settings.previewfactor); }},
        {"glassestype", [](R r) { return json(r.settings.glassestype); }},
        {"eyeseparation", [](R r) { return json(r.settings.eyeseparation); }},
        {"xadjust", [](R r) { return json(r.settings.xadjust); }},
        {"red_crop_left", [](R r) { return json(r.settings.red_crop_left); }},
        {"red_crop_right", [](R r) { return json(r.settings.red_crop_right); }},
        {"blue_crop_left", [](R r) { return json(r.settings.blue_crop_left); }},
        {"blue_crop_right", [](R r) { return json(r.settings.blue_crop_right); }},
        {"red_bright", [](R r) { return json(r.settings.red_bright); }},
        {"blue_bright", [](R r) { return json(r.settings.blue_bright); }},
        {"xtrans", [](R r) { return json(r.settings.xtrans); }},
        {"ytrans", [](R r) { return json(r.settings.ytrans); }},
        {"transparent", [](R r) { return list(r.settings.transparent); }},
        {"randomize", [](R r) { return json(r.settings.randomize); }},
        {"ambient", [](R r) { return json(r.settings.ambient); }},
        {"haze", [](R r) { return json(r.settings.haze); }},
        {"formula_name", [](R r) { return json(c_text(r.names.formula_name.data())); }},
        {"lsystem_name", [](R r) { return json(c_text(r.names.lsystem_name.data())); }},
        {"ifs_name", [](R r) { return json(c_text(r.names.ifs_name.data())); }},
    };
}

// Thousands of records of every layout with every byte drawn at random
// (all values distinct from one another, so a value under the wrong key
// shows), in GIF and Targa files: each key holds its own field, a real
// reads back to the same bits and the aspect ratio to the same single.
TEST(ExportArchive, EveryKeyHoldsItsOwnFieldOverThousandsOfFiles) {
    // The seed is fixed and the generator's sequence is laid down by the C++ standard, so each run
    // makes the same files and a failure can be repeated. Adding or moving a call to random
    // changes the files that follow.
    std::mt19937 random(18);
    const auto byte = [&] { return static_cast<std::uint8_t>(random() & 0xFF); };
    TempDir dir;
    std::vector<std::string> names;
    std::vector<Bytes> files;
    for (int i = 0; i < 2000; ++i) {
        Record r(static_cast<std::int16_t>(i % 11 - 1));  // layouts -1 to 9
        // Bytes 0 to 7 and 76 and 77 keep what Record put there; the rest up to 287 is drawn at
        // random. The reals among them are therefore arbitrary bit patterns, which is where the
        // NaNs and infinities come from.
        for (std::size_t at = 8; at < 288; ++at)
            if (at < 76 || at > 77) r.bytes[at] = byte();
        // Gives 0x20 to 0x7E, because random() % 0x5F is at most 0x5E. A byte above 0x7F would not
        // be UTF-8 on its own and could not be compared as a string of one character.
        r.set(f::passes, static_cast<std::uint8_t>(0x20 + random() % 0x5F));
        // From 1 to 2000: never zero, which a Targa header may not have, and small enough for the
        // signed 16-bit fields of the record.
        const std::uint16_t width = static_cast<std::uint16_t>(1 + random() % 2000);
        const std::uint16_t height = static_cast<std::uint16_t>(1 + random() % 2000);
        Bytes file;
        // 40 of the 2000 files are GIFs without a record and, in the next branch, 40 are Targa
        // images without one. Neither remainder is a multiple of 5, so the 400 Targa images with a
        // record lose none to them.
        if (i % 50 == 7) {
            file = fixture::concat({fixture::gif_header({width, height, byte(), byte()}),
                                    fixture::image_data(300), Bytes{';'}});
        } else if (i % 50 == 8) {
            file = fixture::concat(
                {fixture::targa_header(width, height, 24), fixture::image_data(30)});
        } else if (i % 5 == 0) {
            // Has to come after the random bytes, which would otherwise overwrite the size again.
            // A record whose size differs from the header's would not be taken as the record of
            // this image.
            r.set(f::xdots, static_cast<std::int16_t>(width))
                .set(f::ydots, static_cast<std::int16_t>(height));
            file = fixture::targa(width, height, r);
        } else {
            // The name differs from file to file, so a name that slipped to another file's line
            // would show.
            std::string name = "n" + std::to_string(i);
            file = fixture::fractint_gif(r, {2, 3, 4, 1}, name, {width, height, byte(), byte()});
        }
        names.push_back("f" + std::to_string(i));
        dir.write(names.back(), file);
        // Moved only after the file has been written, as file is left without its contents. The
        // bytes are kept so that the library can read the same ones later.
        files.push_back(std::move(file));
    }
    const ExportRun run = run_export(names, "", dir.path());
    // Each of these files is readable, with or without a record, so nothing may fail, whatever the
    // random bytes are.
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = split_lines(run.out);
    ASSERT_EQ(lines.size(), names.size());

    const std::vector<KeyCheck> checks = key_checks();
    // The keys that have a meaning without a record, because they describe the image or its
    // blocks. The others are expected to be null in that case.
    const std::vector<std::string> facts = {
        "has_resume_block", "has_name_block", "has_ranges_block", "xdots", "ydots", "colors"};
    // differ ends the loop once 20 wrong values have been seen, so that one mistake in the program
    // does not print a message for each of 2000 files. The limit is tested between files, so a
    // file's checks are always finished.
    int with_record = 0, differ = 0;
    for (std::size_t i = 0; i < lines.size() && differ < 20; ++i) {
        SCOPED_TRACE(names[i]);
        // The library reads the same bytes inside the test, and its result is the yardstick. What
        // is tested is that the program writes each member under its own key, not that the library
        // reads the record correctly.
        const zephin::Result result = zephin::read_bytes(files[i].data(), files[i].size());
        const json o = json::parse(lines[i]);
        const bool found = result.record.found;
        // Counted so that the check at the end can tell a real pass from one in which records were
        // not found and nulls were compared with nulls.
        with_record += found ? 1 : 0;
        EXPECT_EQ(o.at("record"), found ? "found" : "none");
        EXPECT_EQ(o.at("container"),
                  result.image.container == zephin::Container::targa ? "targa" : "gif");
        for (const KeyCheck& c : checks) {
            // Starts from the value for a file with a record; the conditions below then correct it
            // step by step for a file without one.
            json expected = c.expect(result);
            const bool fact = std::find(facts.begin(), facts.end(), c.key) != facts.end();
            if (!found && !fact) expected = nullptr;
            // Without a record the size comes from the image header, not from the settings the
            // table reads. The block flags need no change, as the table already takes them from
            // the image.
            if (!found && fact && c.key != std::string("colors")) {
                if (c.key == std::string("xdots")) expected = result.image.xdots;
                if (c.key == std::string("ydots")) expected = result.image.ydots;
            }
            // A GIF header tells the number of colours, a Targa header does not, so the same key
            // is a number for one and null for the other.
            if (!found && c.key == std::string("colors"))
                expected = result.image.container == zephin::Container::targa
                               ? json(nullptr)
                               : json(result.image.colors);
            // Numbers are compared exactly, with no tolerance, so a real written with too few
            // digits to read back to the same double counts as wrong. ADD_FAILURE lets the
            // remaining keys of the file be checked as well.
            if (o.at(c.key) != expected) {
                ++differ;
                ADD_FAILURE() << c.key << ": " << o.at(c.key).dump() << " where the file holds "
                              << expected.dump();
            }
        }
        // A single, shortest for a single: it reads back to the same single.
        const float aspect = found ? result.settings.aspect_ratio : result.image.aspect_ratio;
        // Checked apart from the table because it is a single and the others are doubles: the
        // number in the JSON has to be narrowed before it can be compared.
        const json& a = o.at("aspect_ratio");
        // The order of the cases matters. A Targa image without a record has no ratio at all; a
        // NaN has to be caught before any comparison, since it equals nothing; what is neither of
        // these nor a number has to be one of the two infinities, told apart by sign.
        if (!found && result.image.container == zephin::Container::targa)
            EXPECT_TRUE(a.is_null());
        else if (std::isnan(aspect))
            EXPECT_EQ(a, "NaN");
        else if (a.is_number())
            EXPECT_EQ(static_cast<float>(a.get<double>()), aspect);
        else
            EXPECT_EQ(a, aspect < 0 ? "-Infinity" : "Infinity");
    }
    // 80 of the 2000 files were made without a record, which leaves 1920 that have one. Far fewer
    // found would mean that the comparisons above mostly looked at nulls.
    EXPECT_GT(with_record, 1800);
}

}  // namespace
