// The manual's table of keys and the schema, written from the table of
// fields: the tool field_docs rewrites man/zephin-export.1 and
// schema/zephin-export.schema.json with them, and a test fails when either
// file holds anything else.
#pragma once

#include <cctype>
#include <cstddef>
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

// How the report shows a key, for the manual's last column: the labels
// it stands under (its own, its elements', or else those of the keys made
// from it or of the key it is made from), then the table's note.
inline std::string report_line(zephin::fields::Id id) {
    namespace f = zephin::fields;
    const auto labels_of = [](auto&& wanted) {
        std::string text;
        for (const f::LabelRow& label : f::label_rows)
            if (wanted(label.key)) text += (text.empty() ? "" : ", ") + std::string(label.text);
        return text;
    };
    const auto own = [&](f::Id key) { return key == id || f::row(key).array == id; };
    std::string text = labels_of(own);
    if (text.empty())
        text = labels_of([&](f::Id key) {
            return f::row(key).from == id ||
                   (f::row(key).is_element() && f::row(f::row(key).array).from == id);
        });
    if (text.empty())
        text = labels_of([&](f::Id key) {
            for (std::size_t i = 0; i < f::count; ++i) {
                const f::Row& r = f::rows[i];
                if ((static_cast<f::Id>(i) == id || r.array == id) && r.from == key) return true;
            }
            return false;
        });
    std::string_view note;
#define ZEPHIN_SHOWN(key, words) \
    if (id == f::Id::key) note = words;
#include "fields/fields.def"
    if (!note.empty()) text += (text.empty() ? "" : ", ") + std::string(note);
    return text.empty() ? "\\(em" : roff(text);
}

// The manual with its table of keys written from the table of fields: one
// row a key in the table's order, each with its meaning and its report
// line. Gives the text unchanged when it has no table of keys.
inline std::string manual(const std::string& text) {
    const std::size_t table = text.find("\nKey\tMeaning, unit and coding\tReport line\n_\n");
    if (table == std::string::npos) return text;
    const std::size_t begin = text.find("_\n", table) + 2;
    const std::size_t end = text.find(".TE\n", begin);
    if (end == std::string::npos) return text;
    std::string rows;
    for (std::size_t i = 0; i < zephin::fields::count; ++i) {
        const zephin::fields::Row& row = zephin::fields::rows[i];
        if (row.is_element()) continue;
        const auto id = static_cast<zephin::fields::Id>(i);
        rows += std::string(row.key) + "\tT{\n" + roff(zephin::fields::meaning(id)) + "\nT}\tT{\n" +
                report_line(id) + "\nT}\n";
    }
    return text.substr(0, begin) + rows + text.substr(end);
}

// The schema, written whole from the table (schema.hpp): the text it is
// given is replaced.
inline std::string schema(const std::string&) {
    return schema_text();
}

}  // namespace field_docs
