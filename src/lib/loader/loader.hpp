// The settings loader: fills the settings record from the fractal info
// record of one file, whatever its layout version.
#pragma once

#include "probe/fractal_info.hpp"
#include "probe/probe.hpp"
#include "zephin/zephin.hpp"

namespace zephin::loader {

// Fills `s` from what the probe found (the record and the image facts)
// under the version rules; every field the record's version does not
// supply keeps the zero of a fresh record or gets its fixed default.
void load_settings(const probe::Probe& found, Settings& s);

// Turns an old (before layout version 4) type code in `s` into the later
// numbering; may set trigndx[0], useinitorbit and distest.
void convert_legacy_type(const probe::RecordBuffer& record, Settings& s);

// Replaces `value` by the double nearest its 7-significant-digit form.
void round_to_7_digits(double& value);

}  // namespace zephin::loader
