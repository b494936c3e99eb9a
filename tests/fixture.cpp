/*
 * Builds GIF and Targa files in memory around a Record, then runs the program or the settings
 * loader on such files. A Record's bytes go through info_block into fractint_block, which cuts
 * them into GIF sub-blocks, and fractint_gif puts the finished chain between the image data and
 * the trailer. TempDir puts bytes on disk for as long as the object lives. run_zephin starts the
 * program as a child process and collects its output and exit status, while load_bytes calls the
 * loader in this process and so works on the global settings.
 */
#include "fixture.hpp"

// The temporary directory and the program run of Windows are in
// windows/fixture_win32.cpp.
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "settings/loader.hpp"
#include "settings/settings.hpp"

namespace fixture {

Record::Record(std::int16_t version) {
    image::put(bytes, image::field::info_id, "Fractal");
    image::put(bytes, image::field::info_version, version);
}

Bytes gif_header(const GifHeader& h) {
    Bytes b(h.signature.begin(), h.signature.end());
    // Pads or cuts the signature to six bytes ("GIF89" becomes "GIF89a"), so the header has 13
    // bytes whatever the caller gives.
    b.resize(6, 'a');
    // Sizes go low byte first: a width of 320 (0x140) is stored as 0x40, 0x01.
    b.push_back(static_cast<std::uint8_t>(h.width));
    b.push_back(static_cast<std::uint8_t>(h.width >> 8));
    b.push_back(static_cast<std::uint8_t>(h.height));
    b.push_back(static_cast<std::uint8_t>(h.height >> 8));
    b.push_back(h.packed);
    b.push_back(0);  // background colour
    b.push_back(h.aspect);
    return b;
}

Bytes image_data(std::size_t n) {
    Bytes b(n);
    // The values stay within 0x40 to 0x59, so none equals the extension introducer 0x21, the
    // trailer 0x3B or a zero.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(0x40 + i % 26);
    return b;
}

Bytes fractint_block(std::string_view number, std::span<const std::uint8_t> data,
                     std::size_t chunk) {
    // An application extension: 0x0B is the length of the identifier, eight letters and the three
    // characters of the number.
    Bytes b{0x21, 0xFF, 0x0B, 'f', 'r', 'a', 'c', 't', 'i', 'n', 't'};
    for (std::size_t i = 0; i < 3; ++i) b.push_back(i < number.size() ? static_cast<std::uint8_t>(number[i]) : ' ');
    // A sub-block's length is one byte and zero ends the chain, hence 1 to 255; a chunk of 0 would
    // also keep the loop below from advancing.
    chunk = std::clamp<std::size_t>(chunk, 1, 255);
    // 600 bytes in chunks of 255 become sub-blocks of 255, 255 and 90. Empty data gives none, only
    // the terminator.
    for (std::size_t at = 0; at < data.size(); at += chunk) {
        const std::size_t n = std::min(chunk, data.size() - at);
        b.push_back(static_cast<std::uint8_t>(n));
        b.insert(b.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                 data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    b.push_back(0);
    return b;
}

Bytes fractint_block(int number, std::span<const std::uint8_t> data, std::size_t chunk) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", number);
    return fractint_block(std::string_view(digits, 3), data, chunk);
}

Bytes info_block(const Record& r, std::size_t chunk) { return fractint_block(1, r.bytes, chunk); }

Bytes name_block(std::string_view name) {
    // The name field is always 40 bytes, filled up with zeros; a name of 40 characters or more
    // leaves no zero at its end.
    Bytes data(40, 0);
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 40), data.begin());
    return fractint_block(3, data);
}

Bytes filler_block(int number, std::size_t length) {
    Bytes data(length);
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return fractint_block(number, data);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes fractint_gif(const Record& r, std::initializer_list<int> order, std::string_view name,
                   const GifHeader& h, std::size_t image_bytes) {
    // The lengths of the blocks do not depend on the record's contents, so
    // measure them first and then write extension_length into block 1.
    auto build = [&](const Record& rec) {
        Bytes chain;
        for (int number : order) {
            // The 300 bytes of block 2 exceed the 255 a sub-block can hold, so its data spans at
            // least two.
            Bytes block = number == 1   ? info_block(rec)
                          : number == 3 ? name_block(name)
                                        : filler_block(number, number == 2 ? 300 : 60);
            chain.insert(chain.end(), block.begin(), block.end());
        }
        return chain;
    };
    // The caller's record stays as it was. The length written counts the whole chain in the given
    // order, but not the trailer.
    Record rec = r;
    const Bytes measured = build(rec);
    rec.set(image::field::extension_length, static_cast<std::int32_t>(measured.size()));
    return concat({gif_header(h), image_data(image_bytes), build(rec), Bytes{';'}});
}

Bytes gif_with_record_at(const Record& r, std::size_t distance, std::size_t total,
                         const GifHeader& h) {
    Bytes b = concat({gif_header(h), image_data(total > 13 ? total - 13 : 0)});
    b.resize(total);
    // The distance counts back from the end of the file. A record longer than the distance is cut
    // at the end, and a distance above total wraps round to a huge start, so nothing is written.
    const std::size_t start = total - distance;
    for (std::size_t i = 0; i < r.bytes.size() && start + i < total; ++i) b[start + i] = r.bytes[i];
    return b;
}

Bytes targa(std::uint16_t width, std::uint16_t height, const Record& r, std::size_t pixel_bytes) {
    Bytes header(18, 0);
    header[2] = 2;  // uncompressed true colour
    header[12] = static_cast<std::uint8_t>(width);
    header[13] = static_cast<std::uint8_t>(width >> 8);
    header[14] = static_cast<std::uint8_t>(height);
    header[15] = static_cast<std::uint8_t>(height >> 8);
    header[16] = 16;
    return concat({header, Bytes(r.bytes.begin(), r.bytes.end()), image_data(pixel_bytes)});
}

#ifndef _WIN32
TempDir::TempDir() {
    // mkdtemp overwrites the six X's in place, so it needs a writable string.
    std::string templ = (std::filesystem::temp_directory_path() / "zephin-test-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}
#endif

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken permissions away; give them back first.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ec))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(std::string_view name, const Bytes& bytes) const {
    const std::string full = path_ + "/" + std::string(name);
    std::ofstream f(full, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + full);
    return full;
}

std::string format(const char* f, ...) {
    va_list args;
    va_start(args, f);
    // The measuring pass uses up args, so the second pass needs its own copy.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, f, args);
    va_end(args);
    // For "%d-%d" with 7 and 12, n is 4: the string gets four characters and the second pass may
    // write five, its NUL landing on the string's own. A formatting error gives an empty string.
    std::string text(static_cast<std::size_t>(std::max(n, 0)), '\0');
    std::vsnprintf(text.data(), text.size() + 1, f, again);
    va_end(again);
    return text;
}

ProgramArgv::ProgramArgv(const std::vector<std::string>& args) {
    strings_.reserve(args.size() + 1);
    strings_.push_back(ZEPHIN_BINARY);
    strings_.insert(strings_.end(), args.begin(), args.end());
    // The pointers lead into strings_, so they are taken only once every string is in place; execv
    // needs the null at the end.
    for (std::string& a : strings_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
}

#ifndef _WIN32
RunResult run_zephin(const std::vector<std::string>& args, std::string_view input,
                     const std::string& cwd) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");
    // Built before the fork, so that the child has no memory to allocate.
    ProgramArgv argv(args);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();  // no controlling terminal: never read the developer's keyboard
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        // If the child kept the write end of its own input, it would never see that input end.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            ::close(fd);
        // _exit leaves the stdio buffers copied from the parent unflushed. The codes 126 and 127
        // tell a failed chdir from a failed exec.
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execv(argv.data()[0], argv.data());
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    // Feed the input and read both outputs together, so that no pipe fills.
    RunResult result;
    std::string_view pending = input;
    if (pending.empty()) ::close(in_pipe[1]);
    int in_fd = pending.empty() ? -1 : in_pipe[1];
    ::signal(SIGPIPE, SIG_IGN);
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        // poll passes over negative descriptors, so a finished output can keep its place; the
        // input comes last so that a count of 2 leaves it out.
        pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
        // The 30 seconds apply to each wait, not to the whole run. Leaving here keeps an output
        // marked open, which leads to the kill below.
        if (::poll(fds, in_fd >= 0 ? 3 : 2, 30000) <= 0) break;  // a hang fails the test
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            // The end of a pipe may arrive as POLLHUP alone; the read then returns 0 and closes
            // that side.
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                (i == 0 ? out_open : err_open) = false;
                fds[i].fd = -1;
                continue;
            }
            (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
        }
        if (!out_open) out_pipe[0] = -1;
        if (!err_open) err_pipe[0] = -1;
        if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            // POLLOUT promises room for PIPE_BUF bytes, 4096 on Linux; a larger write could block
            // while the child waits for its output to be read.
            const ssize_t n = ::write(in_fd, pending.data(), std::min<std::size_t>(pending.size(), 4096));
            if (n > 0) pending.remove_prefix(static_cast<std::size_t>(n));
            // With SIGPIPE ignored, a child that no longer reads makes write fail, and the rest of
            // the input is dropped.
            if (n <= 0 || pending.empty()) {
                ::close(in_fd);
                in_fd = -1;
            }
        }
    }
    if (in_fd >= 0) ::close(in_fd);
    if (out_pipe[0] >= 0) ::close(out_pipe[0]);
    if (err_pipe[0] >= 0) ::close(err_pipe[0]);
    int wstatus = 0;
    if (out_open || err_open) ::kill(pid, SIGKILL);
    ::waitpid(pid, &wstatus, 0);
    // A death by signal is reported as shells do: SIGKILL (9) gives 137.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
}
#endif

int load_bytes(const Bytes& bytes) {
    TempDir dir;
    const std::string path = dir.write("file.gif", bytes);
    // The settings outlive each call, so they are cleared before the load; the file itself is gone
    // once this function returns.
    settings::clear(settings::current, settings::names);
    return settings::load_settings(path.c_str());
}

}  // namespace fixture
