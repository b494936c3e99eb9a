/*
 * Builds the test inputs as byte vectors: a record passes through the block and header builders of
 * image_bytes, and the pieces are joined into one file image. That image is either read in-process
 * by load_bytes or written into a TempDir for a program to open. The builders share no state, so
 * equal arguments give equal bytes. A TempDir owns its directory until its destructor runs, so
 * paths from write are good only while it lives.
 */
#include "fixture.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fixture {

Record::Record(std::int16_t version) {
    zephin::probe::put(bytes, zephin::probe::field::info_id, "Fractal");
    zephin::probe::put(bytes, zephin::probe::field::info_version, version);
}

Bytes image_data(std::size_t n) {
    Bytes b(n);
    // The values run from 0x40 to 0x59, '@' to 'Y'. The tag "Fractal" has lower-case letters, so
    // it cannot turn up here.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(0x40 + i % 26);
    return b;
}

Bytes info_block(const Record& r, std::size_t chunk) {
    return fractint_block(1, r.bytes, chunk);
}

Bytes name_block(std::string_view name) {
    Bytes data(40, 0);
    // A longer name is cut and a shorter one keeps the zeros behind it; a name of 40 bytes or more
    // has no zero at its end.
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 40), data.begin());
    return fractint_block(3, data);
}

Bytes filler_block(int number, std::size_t length) {
    Bytes data(length);
    // The cast keeps the low eight bits: 1, 8, 15 and so on, repeating after 256 bytes.
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return fractint_block(number, data);
}

Bytes fractint_gif(const Record& r, std::span<const int> order, std::string_view name,
                   const GifHeader& h, std::size_t image_bytes) {
    // The lengths of the blocks do not depend on the record's contents, so
    // measure them first and then write extension_length into block 1.
    auto build = [&](const Record& rec) {
        Bytes chain;
        for (int number : order) {
            // With 300 bytes block 2 needs two sub-blocks, 255 and 45, while the 60 bytes of the
            // other fillers fit in one.
            append(chain, number == 1   ? info_block(rec)
                          : number == 3 ? name_block(name)
                                        : filler_block(number, number == 2 ? 300 : 60));
        }
        return chain;
    };
    Record rec = r;
    // A name block alone measures 56: 14 bytes up to the number, a length byte, 40 of data and the
    // terminator.
    const Bytes measured = build(rec);
    rec.set(zephin::probe::field::extension_length, static_cast<std::int32_t>(measured.size()));
    return concat({gif_header(h), image_data(image_bytes), build(rec), Bytes{';'}});
}

Bytes gif_with_record_at(const Record& r, std::size_t distance, std::size_t total,
                         const GifHeader& h) {
    Bytes b = concat({gif_header(h), image_data(total > 13 ? total - 13 : 0)});
    // Cuts the header when `total` is below its 13 bytes.
    b.resize(total);
    // With `total` 1000 and `distance` 300 the record begins at byte 700.
    const std::size_t start = total - distance;
    for (std::size_t i = 0; i < r.bytes.size() && start + i < total; ++i) b[start + i] = r.bytes[i];
    return b;
}

Bytes targa(std::uint16_t width, std::uint16_t height, const Record& r, std::size_t pixel_bytes) {
    return concat({targa_header(width, height), Bytes(r.bytes.begin(), r.bytes.end()),
                   image_data(pixel_bytes)});
}

#ifndef _WIN32  // Windows: runner_win32.cpp
TempDir::TempDir() {
    // mkdtemp replaces the six X in place, so it needs a string it may write to.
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
    // A failed removal stays in `ec` and is ignored; an exception leaving a destructor would end
    // the test process.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(std::string_view name, const Bytes& bytes) const {
    const std::string full = path_ + "/" + std::string(name);
    std::ofstream f(full, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    // An open that failed shows here too, as it leaves the stream in a failed state.
    if (!f) throw std::runtime_error("cannot write " + full);
    return full;
}

std::FILE* open_scratch(const TempDir& dir) {
    // This mode empties the file and allows reading back after a rewind. The caller closes the
    // stream and must check for null.
    return std::fopen((dir.path() + "/scratch").c_str(), "w+b");
}

zephin::Result load_bytes(const Bytes& bytes) {
    return zephin::read_bytes(bytes.data(), bytes.size());
}

}  // namespace fixture
