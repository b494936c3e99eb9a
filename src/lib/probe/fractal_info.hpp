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

namespace zephin::probe {

inline constexpr std::size_t record_size = 350;
using RecordBuffer = std::array<std::uint8_t, record_size>;

// The tag that opens every record the probe accepts: "Fractal" and a NUL.
inline constexpr std::array<std::uint8_t, 8> record_tag{'F', 'r', 'a', 'c', 't', 'a', 'l', 0};

// clang-format off: the tables below are laid out as tables.
// One field type per storage form.
struct I16 {
    std::size_t offset;
};  // 16-bit two's complement
struct I32 {
    std::size_t offset;
};  // 32-bit two's complement
struct U8 {
    std::size_t offset;
};  // one byte
struct F32 {
    std::size_t offset;
};  // IEEE single
struct F64 {
    std::size_t offset;
};  // IEEE double
struct Text8 {
    std::size_t offset;
};  // 8 bytes of text, NUL-terminated

template <typename Field, std::size_t N, std::size_t Stride>
constexpr std::array<Field, N> field_array(std::size_t first) {
    std::array<Field, N> fields{};
    for (std::size_t i = 0; i < N; ++i) fields[i] = Field{first + i * Stride};
    return fields;
}

// The record layout. The comment gives the first layout version from which
// the loader interprets the field.
namespace field {
inline constexpr Text8 info_id{0};                                // all
inline constexpr I16 maxiter{8};                                  // all
inline constexpr I16 type{10};                                    // all (old codes below 4)
inline constexpr F64 xmin{12};                                    // all
inline constexpr F64 xmax{20};                                    // all
inline constexpr F64 ymin{28};                                    // all
inline constexpr F64 ymax{36};                                    // all
inline constexpr F64 creal{44};                                   // all
inline constexpr F64 cimag{52};                                   // all
inline constexpr I16 videomodeax{60};                             // all, report only
inline constexpr I16 videomodebx{62};                             // all, report only
inline constexpr I16 videomodecx{64};                             // all, report only
inline constexpr I16 videomodedx{66};                             // all, report only
inline constexpr I16 dotmode{68};                                 // all
inline constexpr I16 xdots{70};                                   // all, not copied
inline constexpr I16 ydots{72};                                   // all, not copied
inline constexpr I16 colors{74};                                  // all
inline constexpr I16 info_version{76};                            // all
inline constexpr F32 param2_f{78};                                // 1
inline constexpr F32 param3_f{82};                                // 1
inline constexpr auto potential = field_array<F32, 3, 4>(86);     // 1
inline constexpr I16 rseed{98};                                   // 1
inline constexpr I16 rflag{100};                                  // 1
inline constexpr I16 biomorph{102};                               // 1
inline constexpr I16 inside{104};                                 // 1
inline constexpr I16 logmap{106};                                 // 1
inline constexpr auto inversion = field_array<F32, 3, 4>(108);    // 1
inline constexpr auto decomp = field_array<I16, 2, 2>(120);       // 1
inline constexpr I16 symmetry{124};                               // 1
inline constexpr auto params_3d = field_array<I16, 16, 2>(126);   // 2, 3D rule
inline constexpr I16 previewfactor{158};                          // 2, 3D rule
inline constexpr I16 xtrans{160};                                 // 2, 3D rule
inline constexpr I16 ytrans{162};                                 // 2, 3D rule
inline constexpr I16 red_crop_left{164};                          // 2, 3D rule
inline constexpr I16 red_crop_right{166};                         // 2, 3D rule
inline constexpr I16 blue_crop_left{168};                         // 2, 3D rule
inline constexpr I16 blue_crop_right{170};                        // 2, 3D rule
inline constexpr I16 red_bright{172};                             // 2, 3D rule
inline constexpr I16 blue_bright{174};                            // 2, 3D rule
inline constexpr I16 xadjust{176};                                // 2, 3D rule
inline constexpr I16 eyeseparation{178};                          // 2, 3D rule
inline constexpr I16 glassestype{180};                            // 2, 3D rule
inline constexpr I16 outside{182};                                // 3
inline constexpr F64 x3rd{184};                                   // 4
inline constexpr F64 y3rd{192};                                   // 4
inline constexpr U8 passes{200};                                  // 4
inline constexpr U8 useinitorbit{201};                            // 4
inline constexpr I16 calc_status{202};                            // 4
inline constexpr I32 extension_length{204};                       // 4, used by the block walk
inline constexpr I16 distest{208};                                // 4
inline constexpr U8 float_flag{210};                              // 4, low byte of a 16-bit field
inline constexpr I16 bailout{212};                                // 4
inline constexpr I32 calctime{214};                               // 4
inline constexpr auto trigndx = field_array<U8, 4, 1>(218);       // 4
inline constexpr I16 finattract{222};                             // 4
inline constexpr auto initorbit = field_array<F64, 2, 8>(224);    // 4
inline constexpr I16 periodicity{240};                            // 4
inline constexpr I16 values_16bit{242};                           // 5
inline constexpr F32 aspect_ratio{244};                           // 5
inline constexpr I16 creating_system{248};                        // 5
inline constexpr I16 release{250};                                // 5
inline constexpr I16 flag_3d{252};                                // all
inline constexpr auto transparent = field_array<I16, 2, 2>(254);  // 5, 3D only
inline constexpr I16 ambient{258};                                // 5, 3D only
inline constexpr I16 haze{260};                                   // 5, 3D only
inline constexpr I16 randomize{262};                              // 5, 3D only
inline constexpr I16 rotate_lo{264};                              // 7
inline constexpr I16 rotate_hi{266};                              // 7
inline constexpr I16 distestwidth{268};                           // 7
inline constexpr F64 param2{270};                                 // 7
inline constexpr F64 param3{278};                                 // 7
inline constexpr I16 fillcolor{286};                              // 8
// Bytes 288 to 349 are reserved and never read.
}  // namespace field
// clang-format on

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
