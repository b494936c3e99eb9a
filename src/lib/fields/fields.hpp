// The table of fields (fields.def) as data: one row a key, in the order
// zephin-export writes them, for the writers, the key choice, the loader's
// version gates and the C interface. The storage types name a field of the
// 350-byte record by its typed offset, so that a reader can only take a
// field as the type it is stored in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zephin::fields {

// One storage form of the record: the field's offset and how it is stored.
struct I16 {  // 16-bit two's complement
    std::size_t offset;
};
struct I32 {  // 32-bit two's complement
    std::size_t offset;
};
struct U8 {  // one byte
    std::size_t offset;
};
struct F32 {  // IEEE single
    std::size_t offset;
};
struct F64 {  // IEEE double
    std::size_t offset;
};
struct Text8 {  // 8 bytes of text, NUL-terminated
    std::size_t offset;
};

enum class Form : std::uint8_t { none, i16, i32, u8, f32, f64, text8 };
struct Store {
    Form form;
    std::uint16_t offset;
};
constexpr Store store_of(I16 f) {
    return {Form::i16, static_cast<std::uint16_t>(f.offset)};
}
constexpr Store store_of(I32 f) {
    return {Form::i32, static_cast<std::uint16_t>(f.offset)};
}
constexpr Store store_of(U8 f) {
    return {Form::u8, static_cast<std::uint16_t>(f.offset)};
}
constexpr Store store_of(F32 f) {
    return {Form::f32, static_cast<std::uint16_t>(f.offset)};
}
constexpr Store store_of(F64 f) {
    return {Form::f64, static_cast<std::uint16_t>(f.offset)};
}
constexpr Store store_of(Text8 f) {
    return {Form::text8, static_cast<std::uint16_t>(f.offset)};
}

enum class Kind : std::uint8_t {
    integer,
    real,
    single,  // a real held as a single
    boolean,
    text,       // from the record, in code page 437
    character,  // one byte of text from the record, or none
    word,       // the program's own words; null where a value has none
    name,       // a name as given, written as UTF-8
    bytes,      // a name's bytes, in hex
};

enum class Presence : std::uint8_t { head, read, image, image_gif, gif, record };

enum class Rule : std::uint8_t { none, probe, plain, in_3d, only_3d, keep };

// Every key, array element and word element, in output order.
enum class Id : std::uint8_t {
#define ZEPHIN_HEAD(key, ...) key,
#define ZEPHIN_KEY(key, ...) key,
#define ZEPHIN_FIELD(key, ...) key,
#define ZEPHIN_ARRAY(key, ...) key,
#define ZEPHIN_ITEM(key, ...) key,
#define ZEPHIN_WORD_ITEM(key, ...) key,
#include "fields/fields.def"
};

inline constexpr std::size_t count = [] {
    std::size_t n = 0;
#define ZEPHIN_HEAD(key, ...) ++n;
#define ZEPHIN_KEY(key, ...) ++n;
#define ZEPHIN_FIELD(key, ...) ++n;
#define ZEPHIN_ARRAY(key, ...) ++n;
#define ZEPHIN_ITEM(key, ...) ++n;
#define ZEPHIN_WORD_ITEM(key, ...) ++n;
#include "fields/fields.def"
    return n;
}();

// No row: the array of a key that is none's element, the source of a key
// made from none.
inline constexpr Id no_array = static_cast<Id>(count);

struct Row {
    std::string_view key;
    Kind kind;
    Presence presence;
    Id array = no_array;     // the array an element belongs to
    std::uint8_t index = 0;  // an element's place in its array
    std::uint8_t size = 0;   // an array's number of elements
    std::int16_t since = 0;  // the first layout version read
    Rule rule = Rule::none;
    Store store{Form::none, 0};
    std::string_view meaning{};  // with its {since} marks
    std::string_view unit{};
    Id from = no_array;  // the key a word or a flag is made from

    constexpr bool is_array() const { return size > 0; }
    constexpr bool is_element() const { return array != no_array; }
};

// An element takes its kind from its array's row: the element kinds are
// written once, on the arrays; a key made from another names it.
inline constexpr std::array<Row, count> rows = [] {
    std::array<Row, count> table{{
#define ZEPHIN_HEAD(key, kind, meaning, unit)             \
    {#key, Kind::kind, Presence::head,  no_array, 0,   0, \
     0,    Rule::none, {Form::none, 0}, meaning,  unit},
#define ZEPHIN_KEY(key, kind, presence, value, meaning, unit) \
    {#key, Kind::kind, Presence::presence, no_array, 0,   0,  \
     0,    Rule::none, {Form::none, 0},    meaning,  unit},
#define ZEPHIN_FIELD(key, kind, presence, value, store, since, rule, before, meaning, unit) \
    {#key,  Kind::kind, Presence::presence, no_array, 0,   0,                               \
     since, Rule::rule, store_of(store),    meaning,  unit},
#define ZEPHIN_ARRAY(key, size, kind, presence, meaning, unit)  \
    {#key, Kind::kind, Presence::presence, no_array, 0,   size, \
     0,    Rule::none, {Form::none, 0},    meaning,  unit},
#define ZEPHIN_ITEM(key, array, index, value, store, since, rule, before) \
    {#key, Kind::integer, Presence::record, Id::array,      index,        \
     0,    since,         Rule::rule,       store_of(store)},
#define ZEPHIN_WORD_ITEM(key, array, index, value) \
    {#key, Kind::word, Presence::record, Id::array, index, 0, 0, Rule::none, {Form::none, 0}},
#include "fields/fields.def"
    }};
    for (Row& r : table)
        if (r.is_element()) r.kind = table[static_cast<std::size_t>(r.array)].kind;
#define ZEPHIN_FROM(key, source) table[static_cast<std::size_t>(Id::key)].from = Id::source;
#include "fields/fields.def"
    return table;
}();

constexpr const Row& row(Id id) {
    return rows[static_cast<std::size_t>(id)];
}

// The first layout version from which the loader reads a field.
constexpr std::int16_t since(Id id) {
    return row(id).since;
}

// The record's fields that have no key of their own.
struct RecordRow {
    std::string_view name;
    Store store;
    std::int16_t since;
    std::string_view meaning;
};
inline constexpr auto record_rows = std::to_array<RecordRow>({
#define ZEPHIN_RECORD(name, store, since, meaning) {#name, store_of(store), since, meaning},
#include "fields/fields.def"
});

constexpr std::int16_t record_since(std::string_view name) {
    for (const RecordRow& r : record_rows)
        if (r.name == name) return r.since;
    return -1;
}

// The report's labels, one a place the report prints one: the label's
// text, the key whose value it labels, its page and its heading.
enum class Label : std::uint8_t {
#define ZEPHIN_LABEL(key, ...) key,
#define ZEPHIN_LABEL_OR(name, ...) name,
#include "fields/fields.def"
};
struct LabelRow {
    std::string_view text;
    Id key;
    std::uint8_t page;
    std::string_view section;
};
inline constexpr auto label_rows = std::to_array<LabelRow>({
#define ZEPHIN_LABEL(key, page, section, text) {text, Id::key, page, section},
#define ZEPHIN_LABEL_OR(name, key, page, section, text) {text, Id::key, page, section},
#include "fields/fields.def"
});
constexpr const LabelRow& label_row(Label l) {
    return label_rows[static_cast<std::size_t>(l)];
}

// The row of a key or CSV column name, or nothing.
constexpr std::optional<Id> find(std::string_view key) {
    for (std::size_t i = 0; i < count; ++i)
        if (rows[i].key == key) return static_cast<Id>(i);
    return std::nullopt;
}

// A key's meaning with its layout versions written in, as the manual and
// the schema give it; an element has its array's. Static text.
std::string_view meaning(Id id);

}  // namespace zephin::fields
