// The bytes of GIF files, piece by piece: the header with the logical
// screen, data sub-blocks, an image with its LZW codes, FRACTINT's
// application extension blocks; and the Targa header. The fixtures, the
// sample image generator and the benchmarks write their files with these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace fixture {

using Bytes = std::vector<std::uint8_t>;

Bytes concat(std::initializer_list<Bytes> parts);
void append(Bytes& out, std::span<const std::uint8_t> part);
// A 16-bit value, low byte first, as both formats store them.
void put16(Bytes& out, unsigned value);

struct GifHeader {
    std::uint16_t width = 640;
    std::uint16_t height = 480;
    std::uint8_t packed = 0x87;  // global colour table of 256 entries
    std::uint8_t aspect = 0;
    std::string_view signature = "GIF89a";
};

// The 13 bytes of header and logical screen descriptor (background colour
// 0); the signature is cut or padded with 'a' to its 6 bytes.
Bytes gif_header(const GifHeader& h);

// `data` as GIF data sub-blocks of at most `chunk` bytes (1 to 255), and
// the block terminator.
Bytes sub_blocks(std::span<const std::uint8_t> data, std::size_t chunk = 255);

// Packs variable-width LZW codes as GIF stores them: least significant bit
// first, the last byte filled with zero bits.
class CodePacker {
  public:
    explicit CodePacker(std::size_t expected_bytes = 0) { out_.reserve(expected_bytes); }
    void put(unsigned code, unsigned width);
    Bytes finish();

  private:
    Bytes out_;
    std::uint32_t bits_ = 0;
    unsigned count_ = 0;
};

// An image descriptor for the whole screen, without a local colour table,
// and the LZW minimum code size that begins its data.
Bytes image_descriptor(std::uint16_t width, std::uint16_t height, std::uint8_t min_code_size);
// The descriptor and the packed LZW codes in sub-blocks.
Bytes gif_image(std::uint16_t width, std::uint16_t height, std::uint8_t min_code_size,
                std::span<const std::uint8_t> codes);

// A FRACTINT application extension block "fractint" + `number` (three
// characters, normally digits, padded with blanks), its data split into
// sub-blocks of at most `chunk` bytes, then the terminator.
Bytes fractint_block(std::string_view number, std::span<const std::uint8_t> data,
                     std::size_t chunk = 255);
// The same with the block number written in three digits.
Bytes fractint_block(int number, std::span<const std::uint8_t> data, std::size_t chunk = 255);

// The 18-byte header of an uncompressed true-colour Targa file.
Bytes targa_header(std::uint16_t width, std::uint16_t height, std::uint8_t bits_per_pixel = 16,
                   std::uint8_t descriptor = 0);

}  // namespace fixture
