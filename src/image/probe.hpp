// The image probe: recognises a GIF or a FRACTINT Targa file, takes the
// image geometry from its header, finds the fractal info record and walks
// FRACTINT's extension blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/fractal_info.hpp"

namespace platform {
class File;
}

namespace image {

inline constexpr std::size_t name_size = 80;
using NameBuffer = std::array<char, name_size>;

// The names carried by FRACTINT extension block 3; at most one is set.
struct Names {
    NameBuffer formula_name;
    NameBuffer lsystem_name;
    NameBuffer ifs_name;
};

// Why a probe failed.
enum class ProbeFailure : std::uint8_t {
    none,
    not_found,      // nothing of that name to open (ImageFacts::error)
    cannot_open,    // the system refused to open it (ImageFacts::error)
    not_decodable,  // not a regular file, or neither a GIF nor an accepted Targa file
    read_error,     // a read failed before the probe was done (ImageFacts::error)
};

// What the probe finds out about one file besides its record.
struct ImageFacts {
    std::int16_t is_targa;
    std::uint16_t xdots;  // the header's unsigned 16-bit width and height
    std::uint16_t ydots;
    std::int16_t colors;
    float aspect_ratio;   // height over width
    std::int16_t has_resume_block;  // extension block 2 seen
    std::int16_t has_name_block;    // extension block 3 seen
    std::int16_t has_ranges_block;  // extension block 4 seen
    Names names;
    // Where the record was found, counted from the end of the file (-353
    // for the fixed probe, -880 to -81 for the window search); 0 when the
    // file held none or is a Targa file.
    std::int64_t record_offset;
    ProbeFailure failure;
    int error;  // the errno behind not_found, cannot_open and read_error
};

// The program-wide facts of the current file.
extern ImageFacts facts;

// Opens `file_name`, fills `record` (a record from the file, or the default
// PLASMA record for a GIF that holds none) and `found`; closes the file.
// Returns 0, or -1 when the file cannot be opened, is neither a GIF nor an
// accepted Targa file, or a read failed (found.failure says which).
// Prints nothing.
int probe_image(const char* file_name, RecordBuffer& record, ImageFacts& found);

// Reads the data sub-blocks of the extension block whose first size byte is
// at the file's position, storing the first `buffer.size()` data bytes and
// dropping the rest; leaves the position after the block terminator.
void read_ext_data(platform::File& file, std::span<std::uint8_t> buffer);

// Passes over the data sub-blocks of the extension block at the position.
void skip_ext_data(platform::File& file);

}  // namespace image
