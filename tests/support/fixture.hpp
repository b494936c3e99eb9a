// Test fixtures: composes fractal info records, GIF files with FRACTINT's
// extension blocks, and Targa files, so that a test says in a few lines
// which file it reads. runner.hpp runs the program on them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "image_bytes.hpp"
#include "probe/fractal_info.hpp"
#include "zephin/zephin.hpp"

namespace fixture {

// A fractal info record: tag "Fractal", the given layout version, every
// other byte zero until set.
struct Record {
    zephin::probe::RecordBuffer bytes{};

    explicit Record(std::int16_t version = 8);
    template <typename Field, typename Value>
    Record& set(Field f, Value v) {
        zephin::probe::put(bytes, f, v);
        return *this;
    }
};

// Filler standing for image data: never 0x21 and never the record tag.
Bytes image_data(std::size_t n);

Bytes info_block(const Record& r, std::size_t chunk = 255);  // block 1
Bytes name_block(std::string_view name);                     // block 3, 40 bytes of data
Bytes filler_block(int number, std::size_t length);          // blocks 2, 4 and others

// A GIF from FRACTINT: header, `image_bytes` of image data, the FRACTINT
// blocks in `order` (1 the record, 2 resume, 3 the name, 4 ranges), and the
// trailer. extension_length is set to the total length of the blocks, so
// the step back from the end of block 1 lands on the first of them when
// block 1 is last.
Bytes fractint_gif(const Record& r, std::span<const int> order, std::string_view name = "",
                   const GifHeader& h = {}, std::size_t image_bytes = 200);
// The same for an order written in place, `{2, 3, 4, 1}`.
inline Bytes fractint_gif(const Record& r, std::initializer_list<int> order = {1},
                          std::string_view name = "", const GifHeader& h = {},
                          std::size_t image_bytes = 200) {
    return fractint_gif(r, std::span<const int>(order.begin(), order.size()), name, h, image_bytes);
}

// A GIF of `total` bytes whose record bytes begin `distance` bytes before
// its end (the record is cut where the file ends).
Bytes gif_with_record_at(const Record& r, std::size_t distance, std::size_t total,
                         const GifHeader& h = {});

// A FRACTINT Targa file: the 18-byte header with the given size, the
// record, and `pixel_bytes` of pixel data.
Bytes targa(std::uint16_t width, std::uint16_t height, const Record& r,
            std::size_t pixel_bytes = 64);

// A fresh directory removed with everything in it at the end of the test.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Writes `bytes` to `name` inside the directory; returns the full path.
    std::string write(std::string_view name, const Bytes& bytes) const;

  private:
    std::string path_;
};

// Everything `write(out)` writes into a stream, read back. The stream is a
// file of its own in a fresh directory: tmpfile() on Windows makes names
// that two test processes running at once can share.
std::FILE* open_scratch(const TempDir& dir);
template <typename Write>
std::string written(Write write) {
    const TempDir dir;
    std::FILE* out = open_scratch(dir);
    if (out == nullptr) return "<no scratch file>";
    write(out);
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(out);
    return text;
}

// Reads `bytes` in-process, as the library reads a file.
zephin::Result load_bytes(const Bytes& bytes);

}  // namespace fixture
