// What the Windows build must do as the POSIX one does: print numbers as
// C99 says, and read files through Win32 with UTF-8 names, 64-bit offsets,
// and devices and directories refused.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "console/console.hpp"
#include "fault_reader.hpp"
#include "fixture.hpp"
#include "io/file.hpp"
#include "zephin/zephin.hpp"

namespace {

using fixture::Bytes;
using fixture::Record;

// msvcrt's own printf writes "1e-005" and knows no %zu. The report has a
// formatter of its own, but the programs' messages (a name too long, with
// its length in %zu) print with printf: the C99 one must be linked in.
TEST(WindowsPrintf, FollowsC99) {
    struct Case {
        const char* format;
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {"%g", 1e-5, "1e-05"},
        {"%g", 1e100, "1e+100"},
        {"%g", 0.0001, "0.0001"},
        {"%g", 123456789.0, "1.23457e+08"},
        {"%e", 12345.678, "1.234568e+04"},
        {"%e", 0.0, "0.000000e+00"},
        {"% 13f", 3.5, "     3.500000"},
        {"% 13f", -2.25, "    -2.250000"},
        {"%5.2f", 16.73, "16.73"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        char text[64];
        std::snprintf(text, sizeof text, c.format, c.value);
        EXPECT_STREQ(text, c.expected);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%zu|%ld", std::size_t{4095}, -2147483647L);
    EXPECT_STREQ(text, "4095|-2147483647");
    // Into a stream, as the messages go: the same printf there.
    const fixture::TempDir dir;
    std::FILE* f = fixture::open_scratch(dir);
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "%g", 1e-5);
    std::rewind(f);
    char back[16] = {};
    ASSERT_NE(std::fgets(back, sizeof back, f), nullptr);
    std::fclose(f);
    EXPECT_STREQ(back, "1e-05");
}

std::string utf8(const std::u8string& s) {
    return std::string(s.begin(), s.end());
}

TEST(WindowsFile, NamesInUtf8OpenThroughUtf16) {
    fixture::TempDir dir;
    const std::u8string names[] = {u8"Château.gif", u8"ドラゴン.gif", u8"naïve 日本.tga"};
    const Bytes bytes = fixture::fractint_gif(Record(8));
    for (const std::u8string& name : names) {
        const std::string path = dir.path() + "/" + utf8(name);
        SCOPED_TRACE(path);
        {
            std::FILE* f = _wfopen((std::filesystem::path(dir.path()) / name).c_str(), L"wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        EXPECT_TRUE(console::exists(path.c_str()));
        zephin::io::FileHandle file;
        ASSERT_EQ(file.open(path.c_str()), zephin::io::OpenResult::ok);
        EXPECT_EQ(file.reader().size, static_cast<std::int64_t>(bytes.size()));
        std::uint8_t head[6] = {};
        zephin::io::File window(file.reader());
        EXPECT_EQ(window.read(head), 6u);
        EXPECT_EQ(std::memcmp(head, "GIF89a", 6), 0);
    }
    // The same name in the ANSI code page's bytes is another name.
    EXPECT_FALSE(console::exists((dir.path() + "/Ch\xE2teau.gif").c_str()));
}

TEST(WindowsFile, RefusesWhatIsNoFile) {
    fixture::TempDir dir;
    zephin::io::FileHandle file;
    // A directory, with and without a trailing backslash.
    EXPECT_EQ(file.open(dir.path().c_str()), zephin::io::OpenResult::not_regular);
    EXPECT_EQ(file.open((dir.path() + "\\").c_str()), zephin::io::OpenResult::not_regular);
    // Devices: reading them would never end or would wait for the console.
    for (const char* device : {"NUL", "CON", "\\\\.\\NUL"}) {
        SCOPED_TRACE(device);
        const zephin::io::OpenResult r = file.open(device);
        EXPECT_NE(r, zephin::io::OpenResult::ok);
        EXPECT_FALSE(file.is_open());
    }
}

TEST(WindowsFile, MissingFilesAndTheirReasons) {
    fixture::TempDir dir;
    zephin::io::FileHandle file;
    for (const std::string& name : {dir.path() + "/missing.gif", dir.path() + "/no/such/dir/a.gif",
                                    std::string("Q:\\nowhere\\a.gif")}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(console::exists(name.c_str()));
        ASSERT_EQ(file.open(name.c_str()), zephin::io::OpenResult::failed);
        EXPECT_TRUE(zephin::io::is_not_found(file.error()));
        EXPECT_STREQ(zephin::io::error_text(file.error()), std::strerror(ENOENT));
    }
    // A name that is no UTF-8 cannot name a file here.
    EXPECT_EQ(file.open("\xFF\xFE.gif"), zephin::io::OpenResult::failed);
    EXPECT_FALSE(zephin::io::is_not_found(file.error()));
}

// A file held open by another program without sharing: the system refuses,
// and the reason is not "not found".
TEST(WindowsFile, LockedFileIsRefusedWithItsReason) {
    fixture::TempDir dir;
    const std::string path = dir.write("locked.gif", fixture::fractint_gif(Record(8)));
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    zephin::io::FileHandle file;
    EXPECT_EQ(file.open(path.c_str()), zephin::io::OpenResult::failed);
    EXPECT_EQ(file.error(), EACCES);
    EXPECT_FALSE(zephin::io::is_not_found(file.error()));
    CloseHandle(h);
    EXPECT_EQ(file.open(path.c_str()), zephin::io::OpenResult::ok);
}

// A read that fails is not the end of the file, on Windows as on POSIX:
// the file's own reader, failing at one byte.
TEST(WindowsFile, ReadFaultIsToldFromTheEnd) {
    fixture::TempDir dir;
    const Bytes bytes = fixture::fractint_gif(Record(8), {2, 3, 4, 1}, "NAME");
    const std::string path = dir.write("image.gif", bytes);
    zephin::io::FileHandle handle;
    ASSERT_EQ(handle.open(path.c_str()), zephin::io::OpenResult::ok);
    {
        zephin::io::File file(handle.reader());
        std::uint8_t all[4096];
        EXPECT_EQ(file.read(all), bytes.size());
        EXPECT_EQ(file.read_byte(), -1);
        EXPECT_FALSE(file.failed());
    }
    fixture::FaultReader faulty{handle.reader(), 20};
    {
        zephin::io::File file(faulty.reader());
        std::uint8_t all[4096];
        EXPECT_EQ(file.read(all), 0u);
        EXPECT_TRUE(file.failed());
        EXPECT_EQ(file.error(), EIO);
    }
    const zephin::Result bad = zephin::read(faulty.reader());
    EXPECT_EQ(bad.status, zephin::Status::read_error);
    EXPECT_EQ(bad.error, EIO);
    EXPECT_EQ(zephin::read(handle.reader()).status, zephin::Status::ok);
}

// Positions beyond 4 GiB: the record sits 353 bytes before the end of a
// sparse file of 5 GiB.
TEST(WindowsFile, SparseFileLargerThan4GiB) {
    fixture::TempDir dir;
    const std::string path = dir.path() + "/huge.gif";
    fixture::GifHeader h;
    h.width = 1024;
    h.height = 768;
    const Bytes small = fixture::fractint_gif(Record(8), {2, 3, 4, 1}, "HUGE", h, 0);
    const LONGLONG size = (LONGLONG{5} << 30) + 12345;
    const HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD ignored = 0;
    DeviceIoControl(f, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    DWORD put = 0;
    LARGE_INTEGER at{};
    at.QuadPart = size - static_cast<LONGLONG>(small.size() - 13);
    const bool made = WriteFile(f, small.data(), 13, &put, nullptr) != 0 && put == 13 &&
                      SetFilePointerEx(f, at, nullptr, FILE_BEGIN) != 0 &&
                      WriteFile(f, small.data() + 13, static_cast<DWORD>(small.size() - 13), &put,
                                nullptr) != 0 &&
                      put == small.size() - 13;
    CloseHandle(f);
    if (!made) GTEST_SKIP() << "the file system refused a sparse file of 5 GiB";

    zephin::io::FileHandle handle;
    ASSERT_EQ(handle.open(path.c_str()), zephin::io::OpenResult::ok);
    EXPECT_EQ(handle.reader().size, size);
    const zephin::Result r = zephin::read_file(path.c_str());
    ASSERT_EQ(r.status, zephin::Status::ok);
    EXPECT_EQ(r.record.offset, -353);
    EXPECT_EQ(r.image.xdots, 1024);
    EXPECT_EQ(r.image.ydots, 768);
    EXPECT_TRUE(r.image.has_ranges_block);
}

}  // namespace
