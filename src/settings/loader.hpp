// The settings loader: fills the settings record from the fractal info
// record of one file, whatever its layout version.
#pragma once

#include <cstdint>

#include "image/fractal_info.hpp"

namespace settings {

// Why a file could not be loaded.
enum class LoadStatus : std::uint8_t {
    ok,
    not_found,      // nothing of that name (LoadResult::error)
    cannot_open,    // there, but the system refused to open it (LoadResult::error)
    not_decodable,  // neither a GIF nor an accepted Targa file, or not a file
    read_error,     // a read failed (LoadResult::error)
};

struct LoadResult {
    LoadStatus status = LoadStatus::ok;
    int error = 0;  // the errno behind not_found, cannot_open and read_error
};

// Probes `file_name` and fills settings::current and settings::names under
// the version rules, or says why it could not. Prints nothing.
LoadResult read_settings(const char* file_name);

// Probes `file_name` and fills settings::current under the version rules.
// Returns 0, or -1 after printing the "Sorry ... Isn't A File I Can
// Decode." message to standard output when the probe fails; `why` then
// says what went wrong.
std::int16_t load_settings(const char* file_name, LoadResult& why);
std::int16_t load_settings(const char* file_name);

// Turns an old (before layout version 4) type code in settings::current
// into the later numbering; may set trigndx[0], useinitorbit and distest.
void convert_legacy_type(const image::RecordBuffer& record);

// Replaces `value` by the double nearest its 7-significant-digit form.
void round_to_7_digits(double& value);

}  // namespace settings
