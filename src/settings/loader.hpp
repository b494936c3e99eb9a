// The settings loader: fills the settings record from the fractal info
// record of one file, whatever its layout version.
#pragma once

#include <cstdint>

#include "image/fractal_info.hpp"

namespace settings {

// Probes `file_name` and fills settings::current under the version rules.
// Returns 0, or -1 after printing the "Sorry ... Isn't A File I Can
// Decode." message to standard output when the probe fails.
std::int16_t load_settings(const char* file_name);

// Turns an old (before layout version 4) type code in settings::current
// into the later numbering; may set trigndx[0], useinitorbit and distest.
void convert_legacy_type(const image::RecordBuffer& record);

// Replaces `value` by the double nearest its 7-significant-digit form.
void round_to_7_digits(double& value);

}  // namespace settings
