/*
 * Composes image files from small pieces. The helpers append to a vector the caller owns, and the
 * larger builders return a new one made with them; sub_blocks does the splitting for both
 * gif_image and fractint_block. CodePacker makes the code bytes that gif_image takes, and since it
 * holds back an incomplete byte between calls, finish must follow the last put.
 */
#include "image_bytes.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace fixture {

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) append(out, p);
    return out;
}

void append(Bytes& out, std::span<const std::uint8_t> part) {
    out.insert(out.end(), part.begin(), part.end());
}

void put16(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

Bytes gif_header(const GifHeader& h) {
    Bytes b(h.signature.begin(), h.signature.end());
    // The signature fills exactly 6 bytes whatever its length, so the width stays at offset 6.
    b.resize(6, 'a');
    put16(b, h.width);
    put16(b, h.height);
    b.push_back(h.packed);
    b.push_back(0);  // background colour
    b.push_back(h.aspect);
    return b;
}

Bytes sub_blocks(std::span<const std::uint8_t> data, std::size_t chunk) {
    // A chunk of 0 would keep the loop from advancing, and one above 255 does not fit the length
    // byte.
    chunk = std::clamp<std::size_t>(chunk, 1, 255);
    Bytes out;
    // Room for the data, a length byte for each sub-block and the terminator: 300 bytes at 255
    // reserve 300 + 1 + 2 = 303, which is just what two sub-blocks take.
    out.reserve(data.size() + data.size() / chunk + 2);
    for (std::size_t at = 0; at < data.size(); at += chunk) {
        const std::size_t n = std::min(chunk, data.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        append(out, data.subspan(at, n));
    }
    out.push_back(0);
    return out;
}

void CodePacker::put(unsigned code, unsigned width) {
    // The new code goes above the bits still waiting, at most 7. Codes 4, 1 and 5 of 3 bits each
    // make 0x14C: 0x4C is written and one bit waits. The code is not masked, so it must fit in
    // `width`, and `width` must not exceed 25 to fit the 32 bits.
    bits_ |= code << count_;
    count_ += width;
    while (count_ >= 8) {
        out_.push_back(static_cast<std::uint8_t>(bits_ & 0xFF));
        bits_ >>= 8;
        count_ -= 8;
    }
}

Bytes CodePacker::finish() {
    if (count_ > 0) out_.push_back(static_cast<std::uint8_t>(bits_ & 0xFF));
    bits_ = 0;
    count_ = 0;
    // The move leaves the vector empty, so the packer starts afresh with the next put.
    return std::move(out_);
}

Bytes image_descriptor(std::uint16_t width, std::uint16_t height, std::uint8_t min_code_size) {
    Bytes b{0x2C};  // image separator
    put16(b, 0);    // left
    put16(b, 0);    // top
    put16(b, width);
    put16(b, height);
    b.push_back(0);  // no local colour table, not interlaced
    b.push_back(min_code_size);
    return b;
}

Bytes gif_image(std::uint16_t width, std::uint16_t height, std::uint8_t min_code_size,
                std::span<const std::uint8_t> codes) {
    Bytes b = image_descriptor(width, height, min_code_size);
    append(b, sub_blocks(codes));
    return b;
}

Bytes fractint_block(std::string_view number, std::span<const std::uint8_t> data,
                     std::size_t chunk) {
    Bytes b{0x21, 0xFF, 0x0B, 'f', 'r', 'a', 'c', 't', 'i', 'n', 't'};
    // A longer number is cut to three characters; "12" gets one blank.
    for (std::size_t i = 0; i < 3; ++i)
        b.push_back(i < number.size() ? static_cast<std::uint8_t>(number[i]) : ' ');
    append(b, sub_blocks(data, chunk));
    return b;
}

Bytes fractint_block(int number, std::span<const std::uint8_t> data, std::size_t chunk) {
    char digits[8];
    // 7 becomes "007". Numbers must lie between 0 and 999, as three characters are passed on and
    // 1234 would give "123".
    std::snprintf(digits, sizeof digits, "%03d", number);
    return fractint_block(std::string_view(digits, 3), data, chunk);
}

Bytes targa_header(std::uint16_t width, std::uint16_t height, std::uint8_t bits_per_pixel,
                   std::uint8_t descriptor) {
    Bytes b(2, 0);    // no image identifier, no colour map
    b.push_back(2);   // uncompressed true colour
    // Fills up to offset 12, where the width belongs; the height follows at 14.
    b.resize(12, 0);  // colour map fields, x and y origin
    put16(b, width);
    put16(b, height);
    b.push_back(bits_per_pixel);
    b.push_back(descriptor);
    return b;
}

}  // namespace fixture
