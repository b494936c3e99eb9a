// The image probe: recognises a GIF or a FRACTINT Targa file, takes the
// image geometry from its header, finds the fractal info record and walks
// FRACTINT's extension blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/fractal_info.hpp"

namespace platform {
class File;
}

namespace image {

// Opens `file_name`, fills `record` (a record from the file, or the default
// PLASMA record for a GIF that holds none) and the image facts of
// settings::current, the block flags and settings::names; closes the file.
// Returns 0, or -1 when the file cannot be opened or is neither a GIF nor an
// accepted Targa file. Prints nothing.
int probe_image(const char* file_name, RecordBuffer& record);

// Reads the data sub-blocks of the extension block whose first size byte is
// at the file's position, storing the first `buffer.size()` data bytes and
// dropping the rest; leaves the position after the block terminator.
void read_ext_data(platform::File& file, std::span<std::uint8_t> buffer);

// Passes over the data sub-blocks of the extension block at the position.
void skip_ext_data(platform::File& file);

// Where the last probe found the record, counted from the end of the file
// (-353 for the fixed probe, -880 to -81 for the window search); 0 when the
// file held none or was a Targa file.
extern std::int64_t record_offset;

}  // namespace image
