// The C interface's field side: a field by its key, the keys and their
// kinds, meanings and units, and zephin-export's lines into a caller's
// buffer, all from the table of fields.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "c_api/result.hpp"
#include "export/values.hpp"
#include "fields/fields.hpp"
#include "zephin.h"
#include "zephin/zephin.hpp"

using zephin::fields::Id;
using zephin::fields::Kind;
using zephin::lines::State;

zephin_result::zephin_result(const zephin::Result& read) : result(read) {
    using zephin::lines::c_text;
    using zephin::lines::cp437_to_utf8;
    cp437_to_utf8(c_text(result.settings.info_id), info_id);
    cp437_to_utf8(c_text(result.names.formula_name), formula_name);
    cp437_to_utf8(c_text(result.names.lsystem_name), lsystem_name);
    cp437_to_utf8(c_text(result.names.ifs_name), ifs_name);
    const char pass = result.settings.passes;
    cp437_to_utf8(std::string_view(&pass, pass != '\0' ? 1 : 0), passes);
}

namespace {

// A column of the CSV (a key or an array's element), or nothing.
std::optional<Id> column(const char* key) {
    if (key == nullptr) return std::nullopt;
    const std::optional<Id> id = zephin::fields::find(key);
    if (!id || zephin::fields::row(*id).is_array()) return std::nullopt;
    return id;
}

// Which C kind a kind of the table is.
int c_kind(Kind kind) {
    switch (kind) {
        case Kind::integer:
            return ZEPHIN_INTEGER;
        case Kind::real:
        case Kind::single:
            return ZEPHIN_REAL;
        case Kind::boolean:
            return ZEPHIN_BOOLEAN;
        default:
            return ZEPHIN_TEXT;
    }
}

// The value of a column as a number: 1 and the value, 0 for null, -1 when
// the column holds no number.
struct Number {
    int found;
    double value;
};

// The result's own texts for a column: the UTF-8 copies made with it, or
// static words.
struct Text {
    int found;
    const char* text;
};

// What a NULL result (a read that ran out of memory) reads as.
constexpr zephin::Result out_of_memory = [] {
    zephin::Result f;
    f.status = zephin::Status::read_error;
    f.error = ENOMEM;
    return f;
}();

const zephin::Result& read_of(const zephin_result* r) {
    return r != nullptr ? r->result : out_of_memory;
}

// A caller's reason the result carries, or nothing.
std::string_view reason_of(const zephin_result* r) {
    return r != nullptr ? r->own_reason() : std::string_view{};
}

// What the line of a file with no name and no entry says of the result.
zephin::lines::Line line_of(const zephin_result* r) {
    return zephin::lines::Line(zephin::Name(std::string_view{}, std::nullopt, reason_of(r)),
                               read_of(r));
}

// A text of a result that holds it (a record's texts are null in any
// other).
Text text_of(const zephin_result* r, Id id) {
    switch (id) {
        case Id::info_id:
            return {1, r->info_id.data()};
        case Id::formula_name:
            return {1, r->formula_name.data()};
        case Id::lsystem_name:
            return {1, r->lsystem_name.data()};
        case Id::ifs_name:
            return {1, r->ifs_name.data()};
        case Id::passes:
            return {1, r->passes.data()};
        default:
            break;
    }
    const zephin::lines::Line line = line_of(r);
    return zephin::lines::with_value(id, line, [](auto kind, const auto& v) -> Text {
        if constexpr (decltype(kind)::value == Kind::word) {
            const std::optional<std::string_view> word = v;
            // Every word is a whole static text, terminator included.
            return word ? Text{1, word->data()} : Text{0, nullptr};
        } else {
            return {-1, nullptr};
        }
    });
}

// The snprintf form of a writer into a span: the whole length, at most
// size bytes written, the last of them a NUL when size > 0.
template <typename Format>
size_t snprintf_form(char* dst, size_t size, Format format) {
    if (dst == nullptr || size == 0) return format(std::span<char>{});
    const size_t n = format(std::span<char>(dst, size - 1));
    dst[std::min(n, size - 1)] = '\0';
    return n;
}

std::optional<std::string_view> entry_of(const char* entry) {
    if (entry == nullptr) return std::nullopt;
    return std::string_view(entry);
}

}  // namespace

extern "C" {

int zephin_number(const zephin_result* result, const char* key, double* value) {
    const std::optional<Id> id = column(key);
    if (!id) return -1;
    const int kind = c_kind(zephin::fields::row(*id).kind);
    if (kind == ZEPHIN_TEXT) return -1;
    const zephin::lines::Line line = line_of(result);
    if (line.cell_state(*id) != State::value) return 0;
    const Number n = zephin::lines::with_value(*id, line, [](auto kind_tag, const auto& v) {
        constexpr Kind k = decltype(kind_tag)::value;
        if constexpr (k == Kind::integer || k == Kind::real || k == Kind::single ||
                      k == Kind::boolean)
            return Number{1, static_cast<double>(v)};
        else
            return Number{-1, 0.0};
    });
    if (n.found == 1 && value != nullptr) *value = n.value;
    return n.found;
}

int zephin_text(const zephin_result* result, const char* key, const char** text) {
    const std::optional<Id> id = column(key);
    if (!id || c_kind(zephin::fields::row(*id).kind) != ZEPHIN_TEXT) return -1;
    // The names are the caller's, given to the format functions.
    if (*id == Id::file || *id == Id::entry || *id == Id::file_bytes || *id == Id::entry_bytes)
        return 0;
    const zephin::lines::Line line = line_of(result);
    if (line.cell_state(*id) != State::value) return 0;
    // Only a result that was read (never NULL) has a value of its record.
    const Text t = text_of(result, *id);
    if (t.found == 1 && text != nullptr) *text = t.text;
    return t.found;
}

const char* zephin_missing_key(const zephin_result* result, size_t index) {
    std::array<const char*, zephin::fields::count> keys{};
    const std::size_t n = zephin::missing_keys(keys, read_of(result));
    return index < n ? keys[index] : nullptr;
}

size_t zephin_key_count(void) {
    size_t n = 0;
    for (const zephin::fields::Row& row : zephin::fields::rows) n += row.is_array() ? 0 : 1;
    return n;
}

const char* zephin_key(size_t index) {
    for (const zephin::fields::Row& row : zephin::fields::rows) {
        if (row.is_array()) continue;
        if (index-- == 0) return row.key.data();  // each key is a whole static text
    }
    return nullptr;
}

int zephin_key_kind(const char* key) {
    if (key == nullptr) return -1;
    const std::optional<Id> id = zephin::fields::find(key);
    if (!id) return -1;
    return c_kind(zephin::fields::row(*id).kind);
}

const char* zephin_key_meaning(const char* key) {
    if (key == nullptr) return nullptr;
    const std::optional<Id> id = zephin::fields::find(key);
    if (!id) return nullptr;
    return zephin::fields::meaning(*id).data();  // static, terminated
}

const char* zephin_key_unit(const char* key) {
    if (key == nullptr) return nullptr;
    const std::optional<Id> id = zephin::fields::find(key);
    if (!id) return nullptr;
    const zephin::fields::Row& row = zephin::fields::row(*id);
    return (row.is_element() ? zephin::fields::row(row.array) : row).unit.data();
}

const char* zephin_key_array(const char* key, size_t* index) {
    if (key == nullptr) return nullptr;
    const std::optional<Id> id = zephin::fields::find(key);
    if (!id) return nullptr;
    const zephin::fields::Row& row = zephin::fields::row(*id);
    if (!row.is_element()) return nullptr;
    if (index != nullptr) *index = row.index;
    return zephin::fields::row(row.array).key.data();  // static, terminated
}

size_t zephin_format_json_line(char* dst, size_t size, const zephin_result* result,
                               const char* name) {
    return zephin_format_json_entry(dst, size, result, name, nullptr);
}

size_t zephin_format_csv_header(char* dst, size_t size) {
    return snprintf_form(dst, size,
                         [](std::span<char> out) { return zephin::format_csv_header(out); });
}

size_t zephin_format_csv_row(char* dst, size_t size, const zephin_result* result,
                             const char* name) {
    return zephin_format_csv_entry(dst, size, result, name, nullptr);
}

size_t zephin_format_json_entry(char* dst, size_t size, const zephin_result* result,
                                const char* file, const char* entry) {
    const zephin::Name name(std::string_view(file != nullptr ? file : ""), entry_of(entry),
                            reason_of(result));
    return snprintf_form(dst, size, [&](std::span<char> out) {
        return zephin::format_json_line(out, name, read_of(result));
    });
}

size_t zephin_format_csv_entry(char* dst, size_t size, const zephin_result* result,
                               const char* file, const char* entry) {
    const zephin::Name name(std::string_view(file != nullptr ? file : ""), entry_of(entry),
                            reason_of(result));
    return snprintf_form(dst, size, [&](std::span<char> out) {
        return zephin::format_csv_row(out, name, read_of(result));
    });
}

}  // extern "C"
