// The fractal info record: the 350-byte parameter block FRACTINT stores in
// its GIF and Targa images. Little-endian throughout; every field has one
// fixed offset whatever the layout version. Fields are named by typed
// offsets so that a reader can only take a field as the type it is stored in.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fields/fields.hpp"

namespace zephin::probe {

inline constexpr std::size_t record_size = 350;
using RecordBuffer = std::array<std::uint8_t, record_size>;

// The tag that opens every record the probe accepts: "Fractal" and a NUL.
inline constexpr std::array<std::uint8_t, 8> record_tag{'F', 'r', 'a', 'c', 't', 'a', 'l', 0};

// The storage forms and every field's typed offset come from the table of
// fields; the names below are the record's own, as the readers use them.
using fields::F32;
using fields::F64;
using fields::I16;
using fields::I32;
using fields::Text8;
using fields::U8;

namespace field {
#define ZEPHIN_FIELD(key, kind, presence, value, store, ...) \
    inline constexpr auto key = fields::store;
#define ZEPHIN_ITEM(key, array, index, value, store, ...) inline constexpr auto key = fields::store;
#define ZEPHIN_RECORD(name, store, ...) inline constexpr auto name = fields::store;
#include "fields/fields.def"

inline constexpr auto creal = param_0;
inline constexpr auto cimag = param_1;
inline constexpr auto param2 = param_2;
inline constexpr auto param3 = param_3;
inline constexpr auto param2_f = param2_single;
inline constexpr auto param3_f = param3_single;
inline constexpr std::array potential{potential_0, potential_1, potential_2};
inline constexpr std::array inversion{inversion_0, inversion_1, inversion_2};
inline constexpr std::array decomp{decomp_0, decomp_1};
inline constexpr std::array trigndx{trigndx_0, trigndx_1, trigndx_2, trigndx_3};
inline constexpr std::array initorbit{initorbit_0, initorbit_1};
inline constexpr std::array transparent{transparent_0, transparent_1};
inline constexpr std::array params_3d{params_3d_0,  params_3d_1,  params_3d_2,  params_3d_3,
                                      params_3d_4,  params_3d_5,  params_3d_6,  params_3d_7,
                                      params_3d_8,  params_3d_9,  params_3d_10, params_3d_11,
                                      params_3d_12, params_3d_13, params_3d_14, params_3d_15};
// Bytes 288 to 349 are reserved and never read.
}  // namespace field

// Little-endian readers over any byte span. Callers pass a span at least
// offset + width long; the record fields above always are.
constexpr std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
constexpr std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}
constexpr std::uint64_t le64(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint64_t>(le32(b, at)) | static_cast<std::uint64_t>(le32(b, at + 4))
                                                         << 32;
}

constexpr std::int16_t get(const RecordBuffer& r, I16 f) {
    return static_cast<std::int16_t>(le16(r, f.offset));
}
constexpr std::int32_t get(const RecordBuffer& r, I32 f) {
    return static_cast<std::int32_t>(le32(r, f.offset));
}
constexpr std::uint8_t get(const RecordBuffer& r, U8 f) {
    return r[f.offset];
}
constexpr float get(const RecordBuffer& r, F32 f) {
    return std::bit_cast<float>(le32(r, f.offset));
}
constexpr double get(const RecordBuffer& r, F64 f) {
    return std::bit_cast<double>(le64(r, f.offset));
}

// Writers, for building the default record (and records in the tests).
constexpr void put_le(RecordBuffer& r, std::size_t at, std::uint64_t v, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) r[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
constexpr void put(RecordBuffer& r, I16 f, std::int16_t v) {
    put_le(r, f.offset, static_cast<std::uint16_t>(v), 2);
}
constexpr void put(RecordBuffer& r, I32 f, std::int32_t v) {
    put_le(r, f.offset, static_cast<std::uint32_t>(v), 4);
}
constexpr void put(RecordBuffer& r, U8 f, std::uint8_t v) {
    r[f.offset] = v;
}
constexpr void put(RecordBuffer& r, F32 f, float v) {
    put_le(r, f.offset, std::bit_cast<std::uint32_t>(v), 4);
}
constexpr void put(RecordBuffer& r, F64 f, double v) {
    put_le(r, f.offset, std::bit_cast<std::uint64_t>(v), 8);
}
// Writes up to 7 characters and the NUL; the rest of the 8 bytes is zeroed.
constexpr void put(RecordBuffer& r, Text8 f, const char* text) {
    std::size_t i = 0;
    for (; i < 7 && text[i] != '\0'; ++i) r[f.offset + i] = static_cast<std::uint8_t>(text[i]);
    for (; i < 8; ++i) r[f.offset + i] = 0;
}

// True when the 8 bytes at `at` are the record tag.
constexpr bool is_record_tag(std::span<const std::uint8_t> b, std::size_t at) {
    for (std::size_t i = 0; i < record_tag.size(); ++i)
        if (b[at + i] != record_tag[i]) return false;
    return true;
}

}  // namespace zephin::probe

// The readers and writers are found beside the storage types they take.
namespace zephin::fields {
using probe::get;
using probe::put;
}  // namespace zephin::fields
