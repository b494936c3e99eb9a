// The settings record: FRACTINT's parameters for one file in one form
// whatever the record's layout version, together with the facts the image
// probe finds about the file. Its type is the library's public
// zephin::Settings; each read fills its own.
#pragma once

#include "zephin/zephin.hpp"

namespace settings {

using Settings = zephin::Settings;
using zephin::NameBuffer;
using zephin::Names;

}  // namespace settings
