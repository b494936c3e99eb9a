// What a zephin_result of the C interface holds: one read, and what the
// C functions hand out from it (texts that live as long as the result).
#pragma once

#include "zephin.h"
#include "zephin/zephin.hpp"

struct zephin_result {
    zephin::Result result;
};
