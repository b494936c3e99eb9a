// The manual's table of keys and the schema, written from the table of
// fields: the tool field_docs rewrites man/zephin-export.1 and
// schema/zephin-export.schema.json with them, and a test fails when either
// file holds anything else.
#pragma once

#include <cctype>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "fields/fields.hpp"
#include "schema.hpp"

namespace field_docs {

// A meaning as roff text: a minus sign before a number is \-.
inline std::string roff(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool minus = text[i] == '-' && i + 1 < text.size() &&
                           std::isdigit(static_cast<unsigned char>(text[i + 1])) != 0 &&
                           (i == 0 || std::isalnum(static_cast<unsigned char>(text[i - 1])) == 0);
        if (minus) out += '\\';
        out += text[i];
    }
    return out;
}

// A text as a JSON string's contents.
inline std::string json_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// The manual with its table of keys written from the table of fields: one
// row a key in the table's order, each with its meaning; the last column,
// the report line, is the manual's own and kept (a dash for a new key).
// Gives the text unchanged when it has no table of keys.
inline std::string manual(const std::string& text) {
    const std::size_t table = text.find("\nKey\tMeaning, unit and coding\tReport line\n_\n");
    if (table == std::string::npos) return text;
    const std::size_t begin = text.find("_\n", table) + 2;
    const std::size_t end = text.find(".TE\n", begin);
    if (end == std::string::npos) return text;

    std::map<std::string, std::string, std::less<>> report;  // key -> its last column
    for (std::size_t at = begin; at < end;) {
        const std::size_t tab = text.find('\t', at);
        const std::size_t last = text.find("T}\tT{\n", tab);
        const std::size_t row_end = text.find("\nT}\n", last);
        if (tab >= end || last >= end || row_end >= end) break;
        report[text.substr(at, tab - at)] = text.substr(last + 6, row_end - last - 6);
        at = row_end + 4;
    }

    std::string rows;
    for (std::size_t i = 0; i < zephin::fields::count; ++i) {
        const zephin::fields::Row& row = zephin::fields::rows[i];
        if (row.is_element()) continue;
        const auto id = static_cast<zephin::fields::Id>(i);
        const auto known = report.find(row.key);
        rows += std::string(row.key) + "\tT{\n" + roff(zephin::fields::meaning(id)) + "\nT}\tT{\n" +
                (known != report.end() ? known->second : "\\(em") + "\nT}\n";
    }
    return text.substr(0, begin) + rows + text.substr(end);
}

// The schema, written whole from the table (schema.hpp): the text it is
// given is replaced.
inline std::string schema(const std::string&) {
    return schema_text();
}

}  // namespace field_docs
