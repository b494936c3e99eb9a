// The image probe: recognises a GIF or a FRACTINT Targa file, takes the
// image geometry from its header, finds the fractal info record and walks
// FRACTINT's extension blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "probe/fractal_info.hpp"
#include "zephin/zephin.hpp"

namespace zephin::io {
class File;
}

namespace zephin::probe {

// Everything the probe finds out about one file.
struct Probe {
    zephin::Status status;
    int error;  // the errno behind not_found, cannot_open and read_error
    zephin::ImageFacts facts;
    zephin::Names names;
    // The record from the file, or the default PLASMA record for a GIF that
    // holds none.
    RecordBuffer record;
    bool record_found;
    // Where the record was found, counted from the end of the file (-353
    // for the fixed probe, -880 to -81 for the window search), or 18 from
    // the start of a Targa file; 0 when the file held none.
    std::int64_t record_offset;
    // The same counted from the start of the file: where the record's
    // first byte, its tag's, stands; 0 when the file held none.
    std::int64_t record_position;
    // How many of the record's bytes the file holds: record_size, or fewer
    // in a copy cut short inside its record, whose bytes past the end are
    // zeros in `record`.
    std::size_t record_held;
};

// Reads the image through `reader` into `found`. Returns 0, or -1 when it
// is neither a GIF nor an accepted Targa file (not_decodable) or a read
// failed (read_error); found.status says which. Prints nothing.
int probe_image(const zephin::Reader& reader, Probe& found);

// Reads the data sub-blocks of the extension block whose first size byte is
// at the file's position, storing the first `buffer.size()` data bytes and
// dropping the rest; leaves the position after the block terminator.
// Returns how many bytes it stored.
std::size_t read_ext_data(io::File& file, std::span<std::uint8_t> buffer);

// Passes over the data sub-blocks of the extension block at the position.
void skip_ext_data(io::File& file);

}  // namespace zephin::probe
