// What a zephin_result of the C interface holds: one read, and what the
// C functions hand out from it (texts that live as long as the result).
#pragma once

#include <array>

#include "zephin.h"
#include "zephin/zephin.hpp"

struct zephin_result {
    // Takes one read and makes the UTF-8 forms of its texts.
    explicit zephin_result(const zephin::Result& read);

    zephin::Result result;
    // The record's texts (code page 437) as UTF-8, as the exporter writes
    // them: at most three bytes a character, and the terminator.
    std::array<char, 8 * 3 + 1> info_id{};
    std::array<char, zephin::name_size * 3 + 1> formula_name{};
    std::array<char, zephin::name_size * 3 + 1> lsystem_name{};
    std::array<char, zephin::name_size * 3 + 1> ifs_name{};
    std::array<char, 3 + 1> passes{};
};
