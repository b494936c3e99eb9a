// What a zephin_result of the C interface holds: one read, and what the
// C functions hand out from it (texts that live as long as the result).
#pragma once

#include <array>
#include <memory>
#include <string_view>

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
    // A caller's reason for a failure it made (zephin_failed): the error the
    // lines give in place of the status's own words; null for a read.
    std::unique_ptr<char[]> reason;

    std::string_view own_reason() const {
        return reason != nullptr ? std::string_view(reason.get()) : std::string_view{};
    }
};
