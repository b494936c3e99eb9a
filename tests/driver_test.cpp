// The command line and the file loop: the driver is run with arguments and
// standard input, and its output, error stream and exit status are
// checked. The run under a limit of open files is the built program's, in
// a child process: the limit is the process's own.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver_run.hpp"
#include "fault_reader.hpp"
#include "fixture.hpp"
#include "image_bytes.hpp"
#include "io/file.hpp"
#include "probe/fractal_info.hpp"
#include "runner.hpp"

namespace {

using fixture::Bytes;

// The runs that print this compare the whole output, so spelling, column spacing and blank lines
// are all part of the expectation. Showing the usage counts as success and ends with status 0.
const std::string usage =
    "\n                          ZEPHIN   Ver 1.1\n"
    "          Extracts Fractal Info From FRACTINT Created Images\n"
    "                 Valid Through Ver 16.73 Of FRACTINT\n"
    "\nSyntax:\n\n  ZEPHIN [d:][path] Filename[.ext] [Options ...]\n\n    .GIF Assumed\n"
    "    \\N = No Pause At End Of Each Screen (For Redirecting To A File)\n"
    "    \\M = To Be Prompted For Next File Name At End Of Each Pass\n"
    "\n     Files With No FRACTAL Extention Block Are Interpreted\n"
    "     As Created By FRACTINT Ver 11.00 With Type = PLASMA\n";
// Comes before every other message when more than three arguments are given; the run then goes on
// with the first three.
const std::string ignoring = "\nIgnoring Extra Parameters\n\n";
// There is no line end after the arrow, so whatever the driver prints next follows it directly in
// the expected text, as in prompt + bye.
const std::string prompt =
    "\nEnter Name Of Next File To Process Followed By 'CR'\nor Just Hit 'CR' to Exit\n\n-> ";
// Ends a run that printed a report or that left the prompt loop. A single file that fails without
// \M ends with its error message alone and status 1.
const std::string bye = "\nThank You For Using ZEPHIN\n";
// Ends in a carriage return and no line feed, so on a terminal the next output starts over the
// same line.
const std::string pause_line = "\nPress 'ESC' To Quit, Any Other Key To Continue\r";

// One message is printed for each bad option, so a run with two bad ones expects two of these
// joined in argument order.
std::string oops(const std::string& arg) {
    return "\nOops! Couldn't Understand The Parameter <" + arg + ">\n";
}
// The name is the one looked for, after any ".gif" has been added, not the one typed.
std::string not_found(const std::string& name) {
    return "\nSorry, Couldn't Find <" + name + ">\n\n";
}
// Unlike the other messages this one has no blank line in front.
std::string cannot_decode(const std::string& name) {
    return "Sorry, " + name + " Isn't A File I Can Decode.\n\n";
}
// Gives the length in place of the name. The length includes an added ".gif": 4092 typed
// characters are reported as 4096.
std::string too_long(const std::string& length) {
    return "\nSorry, File Name Too Long (" + length + " Characters, At Most 4095)\n\n";
}

// One run and what it must give. A row fills either `out`, compared as a whole, or `in_order`; a
// row with an empty `in_order` never has its `absent` looked at.
struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::string out;  // the whole standard output, when `in_order` is empty
    // In prompt mode this is 0 even when every file failed; without it, a file that fails or a bad
    // option gives 1.
    int status;
    // For runs that print a report: fragments that must appear in this
    // order, and fragments that must not appear at all.
    std::vector<std::string> in_order{};
    std::vector<std::string> absent{};
};

class DriverRun : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new fixture::TempDir;
        // A FRACTINT GIF with resume, formula name and ranges blocks.
        fixture::Record good(8);
        good.set(zephin::probe::field::release, std::int16_t{1673})
            .set(zephin::probe::field::type, std::int16_t{1});
        dir_->write("good.gif", fixture::fractint_gif(good, {2, 3, 4, 1}, "MYFORMULA"));
        dir_->write("--help.gif", fixture::fractint_gif(good, {2, 3, 4, 1}, "MYFORMULA"));
        // A GIF without a record.
        fixture::GifHeader h;
        h.width = 320;
        h.height = 200;
        dir_->write("plain.gif",
                    fixture::concat({fixture::gif_header(h), fixture::image_data(50), Bytes{';'}}));
        dir_->write("junk.gif", Bytes(20, 'j'));
        // An ordinary Targa image: read, but nothing of FRACTINT's in it.
        Bytes tga = fixture::targa_header(320, 200, 24, 0);
        tga.resize(tga.size() + 400, 0x55);
        dir_->write("plain.tga", tga);
        // Sizes above 32767, and a width of 0 with a pixel aspect byte.
        h.width = 40000;
        h.height = 30000;
        dir_->write("wide.gif", fixture::concat({fixture::gif_header(h), Bytes{';'}}));
        h.width = 0;
        h.height = 480;
        h.aspect = 49;
        dir_->write("zero.gif", fixture::concat({fixture::gif_header(h), Bytes{';'}}));
        ::mkdir((dir_->path() + "/dir.d").c_str(), 0755);
        ::mkfifo((dir_->path() + "/fifo.gif").c_str(), 0600);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static fixture::TempDir* dir_;
};
fixture::TempDir* DriverRun::dir_ = nullptr;

TEST_F(DriverRun, CommandLineAndFileLoop) {
    const std::string name_4091(4091, 'a');  // 4095 characters with ".gif"
    const std::string name_4092(4092, 'a');  // 4096 with ".gif": one too many
    const std::string line_5000(5000, 'x');
    const std::string line_100(100, 'y');
    const std::string name_4095 = std::string(4091, 'b') + ".tga";

    // Report lines of page 1 for the two sample files.
    const std::string good_page_1 =
        "File Name           good.gif           |    FRACTINT Ver          16.73\n";
    const std::string good_blocks =
        "Resume Ext Blk           Yes           |    Form/IFS/L Ext Blk      Yes\n"
        "Ranges Ext Blk           Yes\n";
    const std::string good_name = "FormName           MYFORMULA           |    Videomodecx";
    const std::string plain_page_1 =
        "File Name          plain.gif           |    FRACTINT Ver          11.00\n";
    const std::string plain_blocks =
        "Resume Ext Blk            No           |    Form/IFS/L Ext Blk       No\n"
        "Ranges Ext Blk            No\n";
    const std::string plain_image =
        "Info_id              GIFFILE           |    Videomodecx             255\n"
        "Xdots                    320           |    Videomodedx             255\n"
        "Ydots                    200           |    Dotmode                   0\n";

    const std::vector<Case> cases = {
        // Usage.
        {"no argument", {}, "", usage, 0},
        {"\\? first", {"\\?"}, "", usage, 0},
        {"\\? first, options after it", {"\\?", "\\N", "\\x"}, "", usage, 0},
        {"\\? not first is a bad option", {"missing", "\\?"}, "", oops("\\?"), 1},
        {"--help alone", {"--help"}, "", usage, 0},
        {"-h alone", {"-h"}, "", usage, 0},
        {"--version alone", {"--version"}, "", "zephin " ZEPHIN_VERSION_STRING "\n", 0},
        // Only alone: otherwise they are file names, as every other word.
        {"--version with an option", {"--version", "\\N"}, "", not_found("--version.gif"), 1},
        {"-h as an option", {"missing", "-h"}, "", oops("-h"), 1},
        {"--HELP is a file name", {"--HELP"}, "", not_found("--HELP.gif"), 1},
        {"-- then --version is the file name",
         {"--", "--version"},
         "",
         not_found("--version.gif"),
         1},
        {"-- then --version and an option",
         {"--", "--version", "\\n"},
         "",
         not_found("--version.gif"),
         1},
        {"-- then three options",
         {"--", "missing", "\\N", "\\M", "\\x"},
         "\n",
         ignoring + not_found("missing.gif") + prompt + bye,
         0},
        {"-- alone is a file name", {"--"}, "", not_found("--.gif"), 1},
        {"-- then \\? is the file name", {"--", "\\?"}, "", not_found("\\?.gif"), 1},
        {"-- as an option", {"missing", "--"}, "", oops("--"), 1},

        // Each option spelling.
        {"\\N", {"missing", "\\N"}, "", not_found("missing.gif"), 1},
        {"\\n", {"missing", "\\n"}, "", not_found("missing.gif"), 1},
        {"\\M", {"missing", "\\M"}, "\n", not_found("missing.gif") + prompt + bye, 0},
        {"\\m", {"missing", "\\m"}, "\n", not_found("missing.gif") + prompt + bye, 0},
        {"the same option twice",
         {"missing", "\\m", "\\M"},
         "\n",
         not_found("missing.gif") + prompt + bye,
         0},
        {"a backslash N first is a file name", {"\\N"}, "", not_found("\\N.gif"), 1},

        // Bad options end the run before any file is looked for.
        {"/N", {"missing", "/N"}, "", oops("/N"), 1},
        {"-n", {"missing", "-n"}, "", oops("-n"), 1},
        {"\\x", {"missing", "\\x"}, "", oops("\\x"), 1},
        {"case and length matter", {"missing", "\\NN", "\\"}, "", oops("\\NN") + oops("\\"), 1},
        {"every option is examined", {"missing", "/N", "\\M"}, "\n", oops("/N"), 1},
        {"a good option then a bad one", {"missing", "\\M", "-m"}, "\n", oops("-m"), 1},

        // Extra arguments: only the second and third are options.
        {"four arguments, fourth not examined",
         {"missing", "\\N", "\\M", "\\x"},
         "\n",
         ignoring + not_found("missing.gif") + prompt + bye,
         0},
        {"five arguments",
         {"missing", "\\N", "\\N", "junk", "more"},
         "",
         ignoring + not_found("missing.gif"),
         1},
        {"four arguments, bad second",
         {"missing", "-x", "\\N", "\\N"},
         "",
         ignoring + oops("-x"),
         1},
        {"three arguments, both examined", {"missing", "\\n", "\\x"}, "", oops("\\x"), 1},

        // The file name.
        {"\".gif\" appended", {"dragon", "\\N"}, "", not_found("dragon.gif"), 1},
        {"a \".\" in the name", {"dragon.tga", "\\N"}, "", not_found("dragon.tga"), 1},
        {"a \".\" only in the directory part",
         {"dir.d/name", "\\N"},
         "",
         not_found("dir.d/name"),
         1},
        {"a \".\" only in \"../\"", {"../name", "\\N"}, "", not_found("../name"), 1},
        {"a name of 4095 characters with \".gif\"",
         {name_4091, "\\N"},
         "",
         not_found(name_4091 + ".gif"),
         1},
        {"a name over the limit", {name_4092, "\\N"}, "", too_long("4096"), 1},
        {"a name over the limit in prompt mode",
         {name_4092, "\\N", "\\M"},
         "\n",
         too_long("4096") + prompt + bye,
         0},

        // Prompt mode.
        {"missing file, then an empty line",
         {"missing", "\\N", "\\M"},
         "\n",
         not_found("missing.gif") + prompt + bye,
         0},
        {"ended by the end of input",
         {"missing", "\\N", "\\M"},
         "",
         not_found("missing.gif") + prompt + bye,
         0},
        {"a last line without its line end",
         {"missing", "\\N", "\\M"},
         "other",
         not_found("missing.gif") + prompt + not_found("other.gif") + prompt + bye,
         0},
        {"a carriage return before the line end",
         {"missing", "\\N", "\\M"},
         "other\r\n\r\n",
         not_found("missing.gif") + prompt + not_found("other.gif") + prompt + bye,
         0},
        {"a line longer than 80 characters is one name",
         {"missing", "\\N", "\\M"},
         line_100 + "\n\n",
         not_found("missing.gif") + prompt + not_found(line_100 + ".gif") + prompt + bye,
         0},
        {"4095 characters and a carriage return",
         {"missing", "\\N", "\\M"},
         name_4095 + "\r\n\n",
         not_found("missing.gif") + prompt + not_found(name_4095) + prompt + bye,
         0},
        {"4096 characters and a carriage return",
         {"missing", "\\N", "\\M"},
         name_4095 + "c\r\n\n",
         not_found("missing.gif") + prompt + too_long("4096") + prompt + bye,
         0},
        {"4097 characters at the prompt",
         {"missing", "\\N", "\\M"},
         name_4095 + "cd\n\n",
         not_found("missing.gif") + prompt + too_long("4097") + prompt + bye,
         0},
        {"4096 characters at the prompt",
         {"missing", "\\N", "\\M"},
         name_4095 + "c\n\n",
         not_found("missing.gif") + prompt + too_long("4096") + prompt + bye,
         0},
        {"an over-long line is refused whole",
         {"missing", "\\N", "\\M"},
         line_5000 + "\n\n",
         not_found("missing.gif") + prompt + too_long("5000") + prompt + bye,
         0},

        // Files that cannot be decoded.
        {"undecodable", {"junk.gif", "\\N"}, "", cannot_decode("junk.gif"), 1},
        {"undecodable in prompt mode",
         {"junk.gif", "\\N", "\\M"},
         "\n",
         cannot_decode("junk.gif") + prompt + bye,
         0},
        {"a directory", {"dir.d", "\\N"}, "", cannot_decode("dir.d"), 1},
        {"a Targa image without a record", {"plain.tga", "\\N"}, "", cannot_decode("plain.tga"), 1},
        {"a FIFO with no writer", {"fifo.gif", "\\N"}, "", cannot_decode("fifo.gif"), 1},
        {"undecodable typed at the prompt",
         {"missing", "\\N", "\\M"},
         "junk.gif\n\n",
         not_found("missing.gif") + prompt + cannot_decode("junk.gif") + prompt + bye,
         0},

        // Runs that print a report.
        {"one file, no pause",
         {"good.gif", "\\N"},
         "",
         "",
         0,
         {good_page_1, good_blocks, good_name, bye},
         {pause_line, prompt}},
        {"one file, pause on",
         {"good", "\\M"},
         "abcd\n",
         "",
         0,
         {good_page_1, pause_line, pause_line, pause_line, pause_line, prompt, bye}},
        {"ESC at the first pause",
         {"good"},
         "\x1b",
         "",
         0,
         {good_page_1, pause_line, bye},
         {"Continuous Potential"}},
        {"sizes above 32767",
         {"wide", "\\N"},
         "",
         "",
         0,
         {"Xdots                  40000           |    Videomodedx             255\n"
          "Ydots                  30000           |    Dotmode                   0\n"
          "Colors                   256           |    Aspectratio               0.750000\n",
          bye}},
        {"width 0 with an aspect byte",
         {"zero", "\\N"},
         "",
         "",
         0,
         {"Xdots                      0           |    Videomodedx             255\n"
          "Ydots                    480           |    Dotmode                   0\n"
          "Colors                   256           |    Aspectratio               0.000000\n",
          bye}},
        {"--help with an option is a file name",
         {"--help", "\\N"},
         "",
         "",
         0,
         {"File Name         --help.gif", good_blocks, bye}},
        {"a file named --help after --",
         {"--", "--help", "\\N"},
         "",
         "",
         0,
         {"File Name         --help.gif", good_blocks, good_name, bye}},
        {"second file in prompt mode",
         {"good.gif", "\\N", "\\M"},
         "plain\n\n",
         "",
         0,
         {good_page_1, good_blocks, good_name, prompt, plain_page_1, plain_blocks, plain_image,
          prompt, bye}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const driver_run::DriverRun r = driver_run::run_driver(c.args, c.input, dir_->path());
        EXPECT_EQ(r.status, c.status);
        if (c.in_order.empty()) {
            EXPECT_EQ(r.out, c.out);
        } else {
            std::size_t at = 0;
            for (const std::string& part : c.in_order) {
                const std::size_t found = r.out.find(part, at);
                EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << part;
                if (found != std::string::npos) at = found + part.size();
            }
            for (const std::string& part : c.absent)
                EXPECT_EQ(r.out.find(part), std::string::npos) << "unexpected: " << part;
        }
        // The report and every message go to standard output.
        EXPECT_EQ(r.err, "");
    }
}

// The file's own reader, failing at its first byte with `fault_error`.
int fault_error = EINVAL;
// Stands in for the driver's read_file. The hook is given a name and nothing else, so the error to
// raise comes through the global above. A file that does not open is passed to the real read_file,
// which keeps the ordinary "not found" result.
zephin::Result read_failing(const char* name) {
    // The reader made from this handle is used until the return, so the handle has to live as long
    // as the function.
    zephin::io::FileHandle file;
    if (file.open(name) != zephin::io::OpenResult::ok) return zephin::read_file(name);
    // The 0 makes the very first read fail, before any byte of the real file is seen.
    fixture::FaultReader faulty{file.reader(), 0};
    faulty.error = fault_error;
    return zephin::read(faulty.reader());
}

// Where a name reaches the error stream, its control characters and DEL
// are escaped; a typed name with a NUL in it names no file, and the file
// named by the part before the NUL is not read.
TEST_F(DriverRun, NamesOnTheErrorStream) {
    // Each NUL row starts with a missing file to reach the prompt, since an argument cannot hold a
    // NUL. That plain missing file adds nothing to the error stream; only the name with the NUL
    // does.
    const std::string missing_then = not_found("missing.gif") + prompt;
    // Strings with a NUL inside are built with an explicit length, as the constructor would
    // otherwise stop at the NUL: "good\0.gif" is 4 + 1 + 4 = 9 bytes. In the second row the part
    // before the NUL names an existing file, so a driver that passed it on as a C string would
    // open it and report a failed read, not a missing file. Standard output carries names raw;
    // only the error stream escapes them.
    const struct Named {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        int error;  // of the failing reads
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"a NUL in a typed name",
         {"missing", "\\N", "\\M"},
         std::string("good\0\n\n", 7),
         EINVAL,
         0,
         missing_then + "\nSorry, Couldn't Find <" + std::string("good\0.gif", 9) + ">\n\n" +
             prompt + bye,
         "zephin: good\\x00.gif: No such file or directory\n"},
        {"a NUL after a dot",
         {"missing", "\\N", "\\M"},
         std::string("good.gif\0\n\n", 11),
         EINVAL,
         0,
         missing_then + "\nSorry, Couldn't Find <" + std::string("good.gif\0", 9) + ">\n\n" +
             prompt + bye,
         "zephin: good.gif\\x00: No such file or directory\n"},
        {"DEL, escape and line feed in a name whose read fails",
         {"d\x7f\x1b\n.gif", "\\N"},
         "",
         EINVAL,
         1,
         cannot_decode("d\x7f\x1b\n.gif"),
         "zephin: d\\x7f\\x1b\\n.gif: Invalid argument\n"},
        {"the read's own errno",
         {"good", "\\N"},
         "",
         EACCES,
         1,
         cannot_decode("good.gif"),
         "zephin: good.gif: Permission denied\n"},
    };
    // The file holds a good record, so the failure in its row can come only from the injected
    // error.
    dir_->write("d\x7f\x1b\n.gif", fixture::fractint_gif(fixture::Record(8)));
    for (const Named& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to be set before the run, because read_failing looks at it when the driver calls it.
        fault_error = c.error;
        driver::Io io;
        // Only the reading is replaced; run_driver fills in the streams and the input for the
        // rest.
        io.read_file = read_failing;
        const driver_run::DriverRun r = driver_run::run_driver(c.args, c.input, dir_->path(), io);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// A file of the system's that fails to read with an errno of its own: the
// loopback interface's speed in sysfs gives EINVAL. (Its "./" keeps the
// ".gif" off.)
TEST(DriverFiles, ReadFailureKeepsItsErrno) {
    const char* name = "/sys/class/net/lo/./speed";
    {
        // Tries the file with plain stdio first. Where the system has no such file, or lets it be
        // read, the test is skipped, as it could say nothing about the driver.
        std::FILE* probe = std::fopen(name, "rb");
        if (probe == nullptr) GTEST_SKIP() << name << " is not there";
        char byte = 0;
        // fread sets errno only on failure, so an old EINVAL has to be cleared first or it could
        // pass for this read's own.
        errno = 0;
        // Looked at before fclose, which may change errno itself.
        const bool fails = std::fread(&byte, 1, 1, probe) == 0 && errno == EINVAL;
        std::fclose(probe);
        if (!fails) GTEST_SKIP() << name << " does not fail with EINVAL here";
    }
    // Uses the real reader: the name is absolute, so the default working directory does not
    // matter.
    const driver_run::DriverRun r = driver_run::run_driver({name, "\\N"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Sorry, /sys/class/net/lo/./speed Isn't A File I Can Decode.\n\n");
    EXPECT_EQ(r.err, "zephin: /sys/class/net/lo/./speed: Invalid argument\n");
}

// A copy cut short inside its record is reported as the record's bytes
// stand, zeros past the end; standard error says it is cut short and which
// fields are missing. A whole copy gets no such line.
TEST(DriverFiles, ACutRecordIsReportedAndItsMissingFieldsNamed) {
    fixture::TempDir dir;
    fixture::Record r(8);
    r.set(zephin::probe::field::param3, 2.0);
    // No colour table, 500 bytes of image data, block 1 from byte 513: its
    // record's data from 528, the size byte of its second sub-block at 783.
    const Bytes whole = fixture::fractint_gif(r, {1}, "", {640, 480, 0x00, 0}, 500);
    dir.write("whole.gif", whole);
    // 280 of the record's bytes: param_3 (278 to 285) and fillcolor (286) lost.
    dir.write("cut.gif", Bytes(whole.begin(), whole.begin() + 528 + 280 + 1));
    const driver_run::DriverRun cut = driver_run::run_driver({"cut.gif", "\\N"}, "", dir.path());
    const driver_run::DriverRun ok = driver_run::run_driver({"whole.gif", "\\N"}, "", dir.path());
    EXPECT_EQ(cut.status, 0);
    EXPECT_EQ(cut.err,
              "zephin: cut.gif: the file is cut short inside its record; these fields are "
              "missing, and the report shows zeros for them: has_resume_block, has_name_block, "
              "has_ranges_block, param_3, fillcolor, formula_name, lsystem_name, ifs_name\n");
    EXPECT_NE(
        cut.out.find("Param[3]                                                               0\n"),
        std::string::npos)
        << cut.out;
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.err, "");
}

// A typed line that does not fit its buffer, terminator included, is
// refused with its true length, and nothing is written past the buffer.
TEST(DriverLine, ALongLineStaysInItsBuffer) {
    constexpr std::size_t size = driver::file_name_size + 1;  // as the prompt's
    // The terminator takes one place, so at most size - 1 characters are held. In the CR LF row
    // the carriage return counts in neither the length nor the text held. The two long rows report
    // the full length although only the first size - 1 characters are kept, and the last one shows
    // that the end of input ends a line too.
    const struct {
        const char* what;
        std::string input;
        driver::LineRead read;
        std::size_t length;
        std::size_t held;  // the bytes of it in the buffer
    } cases[] = {
        {"one less than the buffer", std::string(size - 1, 'a') + "\n", driver::LineRead::ok,
         size - 1, size - 1},
        {"two less, and CR LF", std::string(size - 2, 'a') + "\r\n", driver::LineRead::ok, size - 2,
         size - 2},
        {"as long as the buffer", std::string(size, 'a') + "\n", driver::LineRead::too_long, size,
         size - 1},
        {"one more, no line end", std::string(size + 1, 'a'), driver::LineRead::too_long, size + 1,
         size - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The span given to read_line covers only the first size bytes; a write one past it would
        // change the '#' at buffer[size].
        std::vector<char> buffer(size + 1, '#');  // the last byte stands guard
        driver_run::TextInput in{c.input};
        driver::Io io;
        io.line_byte = &driver_run::TextInput::next;
        io.context = &in;
        std::size_t length = 0;
        EXPECT_EQ(driver::read_line(io, std::span<char>(buffer.data(), size), length), c.read);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(buffer[size], '#');
        // strlen stops at the terminator, so this checks both that there is one and that it stands
        // right behind the kept characters.
        EXPECT_EQ(std::strlen(buffer.data()), c.held);
    }
}

// A program that drives zephin over pipes waits for each prompt before it
// sends the next name: every prompt is written out, not left in the
// output's buffer, before the answer is read, or both sides would wait for
// ever.
struct PromptWatch {
    // The stream the driver writes to; it is only looked at here, and the test closes it.
    std::FILE* out;
    std::string_view answers;
    std::size_t at = 0;
    std::vector<std::string> written_at_answer{};  // the output's file, at each answer

    // Called for every byte of input, but takes a copy of the output only at the start of a line.
    // For "other\njunk.gif\n\n" those are positions 0, 6 and 15, so there are three copies, one
    // for each prompt.
    static int next(void* context) {
        auto& self = *static_cast<PromptWatch*>(context);
        // Comes before the copy is taken, so a call after the last answer neither reads past the
        // text nor adds an entry.
        if (self.at == self.answers.size()) return -1;
        if (self.at == 0 || self.answers[self.at - 1] == '\n') {
            std::string written(1 << 16, '\0');
            // Reads through the descriptor, so it sees what has left the stream's buffer and
            // nothing that is still in it. pread also leaves the file position alone, which the
            // driver's next write depends on.
            const ssize_t n = ::pread(::fileno(self.out), written.data(), written.size(), 0);
            // An empty file or a failed read both give an empty string, which then fails the
            // comparison in the test.
            written.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
            self.written_at_answer.push_back(written);
        }
        // Without the cast a byte such as 0xFF could become -1 and be taken for the end of input.
        return static_cast<unsigned char>(self.answers[self.at++]);
    }
};

TEST_F(DriverRun, EachPromptIsWrittenOutBeforeTheAnswerIsRead) {
    // As the test sets its own output stream, run_driver neither reads it back nor closes it, and
    // r.out stays empty; both are done below.
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    PromptWatch watch{out, "other\njunk.gif\n\n"};
    driver::Io io;
    io.out = out;
    io.line_byte = &PromptWatch::next;
    io.context = &watch;
    const driver_run::DriverRun r =
        driver_run::run_driver({"missing", "\\N", "\\M"}, "", dir_->path(), io);
    EXPECT_EQ(r.status, 0);
    // Each copy is the whole output so far, so every expected text contains the one before it and
    // ends in a prompt.
    const std::string first = not_found("missing.gif") + prompt;
    const std::string second = first + not_found("other.gif") + prompt;
    const std::string third = second + cannot_decode("junk.gif") + prompt;
    EXPECT_EQ(watch.written_at_answer, (std::vector<std::string>{first, second, third}));
    // contents flushes the stream before it reads, so it can check the final text but would hide a
    // prompt left in the buffer; that is why the copies above use pread.
    EXPECT_EQ(driver_run::contents(out), third + bye);
    std::fclose(out);
}

// Each file is closed before the next is opened: sixty files in prompt
// mode under a limit of 12 open files are all reported.
TEST(DriverFiles, EveryFileIsClosedBeforeTheNext) {
    fixture::TempDir dir;
    // The record's release is left as it is made, and the report shows it as 0.00.
    const Bytes gif = fixture::fractint_gif(fixture::Record(8), {2, 3, 4, 1}, "MYFORMULA");
    std::string names;
    // The numbers 10 to 69 all have two digits, which keeps the report's columns the same for all
    // sixty files.
    for (int i = 10; i < 70; ++i) {
        const std::string name = "f" + std::to_string(i) + ".gif";
        dir.write(name, gif);
        // f10.gif is given as the argument, so the other 59 names are typed at the prompt.
        if (i > 10) names += name + "\n";
    }
    fixture::RunOptions options;
    options.cwd = dir.path();
    // The extra line feed is the empty line that ends the prompt loop.
    options.input = names + "\n";
    // A run that kept even one file open per pass would reach this limit long before the sixtieth
    // file.
    options.max_open_files = 12;
    const fixture::RunResult r = fixture::run_program({"f10.gif", "\\N", "\\M"}, options);
    // Checked first, because the other results mean nothing if the child could not be set up.
    ASSERT_EQ(r.setup_error, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The messages for missing, undecodable and over-long names all contain this word, so one
    // search rules out all three.
    EXPECT_EQ(r.out.find("Sorry"), std::string::npos);
    std::size_t reports = 0;
    for (int i = 10; i < 70; ++i) {
        const std::string line = "File Name            f" + std::to_string(i) +
                                 ".gif           |    FRACTINT Ver           0.00\n";
        // Counts files, not lines: each name adds at most one, so 60 means that none is missing.
        if (r.out.find(line) != std::string::npos) ++reports;
    }
    EXPECT_EQ(reports, 60u);
    const std::string end = prompt + bye;
    // The sizes are unsigned; with a shorter output the subtraction below would wrap round.
    ASSERT_GE(r.out.size(), end.size());
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
}

}  // namespace
