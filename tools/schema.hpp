// The JSON schema of zephin-export's lines, written from the table of
// fields and from the writers' own rules: each key's type comes from its
// kind and the C type of its value, its words from its rule over every
// value its source can hold, and whether it is null, or there at all, from
// the state the writers give it in each kind of file (read or not, GIF or
// Targa, with a whole record, a cut one or none). The tool field_docs
// writes schema/zephin-export.schema.json with it, and a test fails when
// the file holds anything else.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "export/values.hpp"
#include "fields/fields.hpp"

namespace field_docs {

// A JSON value, laid out as Python's json.dumps(indent=2) lays it out.
struct Json {
    enum class Type : std::uint8_t { literal, string, array, object };
    Type type = Type::literal;
    std::string text;  // a literal's or a string's
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    static Json literal(std::string t) { return {Type::literal, std::move(t), {}, {}}; }
    static Json string(std::string_view t) { return {Type::string, std::string(t), {}, {}}; }
    static Json array(std::vector<Json> items = {}) {
        return {Type::array, {}, std::move(items), {}};
    }
    static Json object() { return {Type::object, {}, {}, {}}; }
    Json& add(std::string key, Json value) {
        members.emplace_back(std::move(key), std::move(value));
        return *this;
    }
    Json& push(Json value) {
        items.push_back(std::move(value));
        return *this;
    }

    std::string dump(std::size_t indent = 0) const {
        const std::string in(indent + 2, ' ');
        const std::string out(indent, ' ');
        switch (type) {
            case Type::literal:
                return text;
            case Type::string:
                return quoted(text);
            case Type::array: {
                if (items.empty()) return "[]";
                std::string s = "[\n";
                for (std::size_t i = 0; i < items.size(); ++i)
                    s += in + items[i].dump(indent + 2) + (i + 1 < items.size() ? ",\n" : "\n");
                return s + out + "]";
            }
            case Type::object: {
                if (members.empty()) return "{}";
                std::string s = "{\n";
                for (std::size_t i = 0; i < members.size(); ++i)
                    s += in + quoted(members[i].first) + ": " + members[i].second.dump(indent + 2) +
                         (i + 1 < members.size() ? ",\n" : "\n");
                return s + out + "}";
            }
        }
        return {};
    }

    static std::string quoted(std::string_view t) {
        std::string s = "\"";
        for (char c : t) {
            if (c == '"' || c == '\\') s += '\\';
            s += c;
        }
        return s + '"';
    }
};

namespace schema_detail {

using zephin::Container;
using zephin::Result;
using zephin::Status;
using zephin::fields::Id;
using zephin::fields::Kind;
using zephin::fields::Presence;
using zephin::lines::State;

inline Json null_type() {
    return Json::object().add("type", Json::string("null"));
}
inline Json not_null() {
    return Json::object().add("not", null_type());
}
inline Json ref(std::string_view def) {
    return Json::object().add("$ref", Json::string("#/$defs/" + std::string(def)));
}
inline Json any_of(Json a, Json b) {
    return Json::object().add("anyOf", Json::array({std::move(a), std::move(b)}));
}

// What a value's C type says of it.
struct ValueType {
    bool is_integer = false;
    bool is_signed = false;
    long long least = 0, most = 0;
    std::size_t text_size = 0;  // a fixed text's buffer, its terminator included
};

template <typename T>
ValueType value_type() {
    using U = std::remove_cvref_t<T>;
    ValueType v;
    if constexpr (std::is_integral_v<U> && !std::is_same_v<U, bool>) {
        v.is_integer = true;
        v.is_signed = std::is_signed_v<U>;
        v.least = static_cast<long long>(std::numeric_limits<U>::min());
        v.most = static_cast<long long>(std::numeric_limits<U>::max());
    } else if constexpr (requires { std::tuple_size<U>::value; }) {
        v.text_size = std::tuple_size<U>::value;
    }
    return v;
}

// Sets the value of a field or an element (a key read from the record or
// the image) in a result, as the table reads it back.
template <typename V>
void assign(Result& result, Id id, V value) {
    zephin::Settings& s = result.settings;
    zephin::RecordFacts& r = result.record;
    zephin::ImageFacts& image = result.image;
    const bool none = !result.record.found;
    (void)s, (void)r, (void)image, (void)none;
    const auto set = [&](auto& field) {
        using F = std::remove_cvref_t<decltype(field)>;
        if constexpr (std::is_arithmetic_v<F>) field = static_cast<F>(value);
    };
    switch (id) {
#define ZEPHIN_FIELD(key, kind, presence, value, ...) \
    case Id::key:                                     \
        set(value);                                   \
        return;
#define ZEPHIN_ITEM(key, array, index, value, ...) \
    case Id::key:                                  \
        set(value);                                \
        return;
#include "fields/fields.def"
        default:
            return;
    }
}

// The C type of a key's or an element's value.
inline ValueType type_of(Id id, const zephin::lines::Line& line) {
    return zephin::lines::with_value(
        id, line, [](auto, const auto& value) { return value_type<decltype(value)>(); });
}

// The word a key has in a line, or nothing for null.
inline std::optional<std::string> word_of(Id id, const zephin::lines::Line& line) {
    return zephin::lines::with_value(
        id, line, [](auto, const auto& value) -> std::optional<std::string> {
            using V = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<V, std::optional<std::string_view>>) {
                if (value) return std::string(*value);
            } else if constexpr (std::is_convertible_v<V, std::string_view>) {
                return std::string(std::string_view(value));
            }
            return std::nullopt;
        });
}

// One kind of file the lines tell apart.
struct Case {
    Status status;
    Container container;
    bool found;
    bool cut;
    bool utf8_name;
    int entry;  // 0 none, 1 an entry named in UTF-8, 2 one named otherwise
    Result result{};

    zephin::Name name() const {
        const std::string_view file = utf8_name ? "a.zip" : "\xff.zip";
        if (entry == 0) return {file, std::nullopt};
        return {file, entry == 1 ? std::string_view("a.gif") : std::string_view("\xff.gif")};
    }
};

inline std::vector<Case> cases() {
    std::vector<Case> all;
    for (Status status : {Status::ok, Status::not_found, Status::not_decodable, Status::read_error,
                          Status::cannot_open})
        for (Container container : {Container::gif, Container::targa})
            for (bool found : {true, false})
                for (bool cut : {false, true})
                    for (bool utf8_name : {true, false})
                        for (int entry : {0, 1, 2}) {
                            if (cut && !found) continue;
                            Case c{status, container, found, cut, utf8_name, entry};
                            c.result.status = status;
                            c.result.image.container = container;
                            c.result.record.found = found;
                            c.result.record.info_version = 8;
                            c.result.settings.flag_3d = 1;
                            c.result.record.size =
                                found ? static_cast<std::uint16_t>(cut ? 0 : 350) : 0;
                            all.push_back(c);
                        }
    return all;
}

// What the lines give a key (a JSON key: a key of its own or an array) in
// one kind of file: left out, null, or a value.
inline State state_in(Id id, const Case& c) {
    const zephin::Name name = c.name();
    const zephin::lines::Line line(name, c.result);
    const zephin::fields::Row& row = zephin::fields::row(id);
    // An array is null or left out as a whole; a cut copy nulls its elements.
    return row.is_array() ? line.state(id) : line.cell_state(id);
}

// The words a word key (or a word array's element) may be: its rule over
// every value its source can hold, or over the kinds of file for a word
// made from what the file is; `null` tells whether it may have none.
struct Words {
    std::vector<std::string> words;
    bool null = false;
    void add(const std::optional<std::string>& w) {
        if (!w) {
            null = true;
            return;
        }
        for (const std::string& seen : words)
            if (seen == *w) return;
        words.push_back(*w);
    }
};

inline Words words_of(Id id) {
    Words out;
    const Id from = zephin::fields::row(id).from;
    if (from == zephin::fields::no_array) {
        for (const Case& c : cases()) {
            if (state_in(id, c) != State::value) continue;
            const zephin::Name name = c.name();
            out.add(word_of(id, zephin::lines::Line(name, c.result)));
        }
        return out;
    }
    Result result{};
    result.status = Status::ok;
    result.record.found = true;
    result.record.size = 350;
    const zephin::Name name("a.gif");
    const ValueType source = type_of(from, zephin::lines::Line(name, result));
    for (long long v = source.least; v <= source.most; ++v) {
        assign(result, from, v);
        out.add(word_of(id, zephin::lines::Line(name, result)));
    }
    return out;
}

// The type of one value of a key or an element.
inline Json value_schema(Id id, bool nullable) {
    const zephin::fields::Row& row = zephin::fields::row(id);
    Result result{};
    result.status = Status::ok;
    const zephin::Name name("a.gif");
    Json type;
    bool null_in_type = false;
    switch (row.kind) {
        case Kind::integer: {
            const ValueType v = type_of(id, zephin::lines::Line(name, result));
            if (v.least == -32768 && v.most == 32767)
                type = ref("int16");
            else if (v.least == 0 && v.most == 65535)
                type = ref("uint16");
            else if (v.least == 0 && v.most == 255)
                type = ref("uint8");
            else
                type = Json::object()
                           .add("type", Json::string("integer"))
                           .add("minimum", Json::literal(std::to_string(v.least)))
                           .add("maximum", Json::literal(std::to_string(v.most)));
            break;
        }
        case Kind::real:
        case Kind::single:
            type = ref("real");
            break;
        case Kind::boolean:
            type = Json::object().add("type", Json::string("boolean"));
            break;
        case Kind::text: {
            const ValueType v = type_of(id, zephin::lines::Line(name, result));
            type = Json::object().add("type", Json::string("string"));
            // One character a byte of the record's code page; names of
            // the extension blocks have no fixed size in the record.
            if (v.text_size > 0 && row.store.form != zephin::fields::Form::none)
                type.add("maxLength", Json::literal(std::to_string(v.text_size - 1)));
            break;
        }
        case Kind::character:
            type = Json::object()
                       .add("type", Json::string("string"))
                       .add("maxLength", Json::literal("1"));
            break;
        case Kind::name:
            type = Json::object().add("type", Json::string("string"));
            break;
        case Kind::bytes:
            type = Json::object()
                       .add("type", Json::string("string"))
                       .add("pattern", Json::string("^([0-9a-f]{2})+$"));
            break;
        case Kind::word: {
            const Words w = words_of(id);
            Json list = Json::array();
            for (const std::string& word : w.words) list.push(Json::string(word));
            if (w.null) list.push(Json::literal("null"));
            null_in_type = w.null;
            if (id == Id::error)  // the reason of a file that was not read: any words
                type = Json::object()
                           .add("type", Json::string("string"))
                           .add("minLength", Json::literal("1"));
            else
                type = Json::object().add("enum", std::move(list));
            break;
        }
    }
    return nullable && !null_in_type ? any_of(std::move(type), null_type()) : type;
}

// Whether a word key may be null for its value's sake, whatever the file.
inline bool null_by_word(Id id) {
    const zephin::fields::Row& row = zephin::fields::row(id);
    return row.kind == Kind::word && !row.is_array() && id != Id::error && words_of(id).null;
}

}  // namespace schema_detail

// The schema, whole.
inline std::string schema_text() {
    using namespace schema_detail;
    namespace f = zephin::fields;
    const std::vector<Case> all = cases();
    std::vector<Id> keys;  // the JSON keys: keys of their own and arrays
    for (std::size_t i = 0; i < f::count; ++i)
        if (!f::rows[i].is_element()) keys.push_back(static_cast<Id>(i));

    const auto in_every = [&](Id id, auto&& which, auto&& test) {
        bool any = false;
        for (const Case& c : all) {
            if (!which(c)) continue;
            any = true;
            if (!test(state_in(id, c))) return false;
        }
        return any;
    };
    const auto in_some = [&](Id id, auto&& which, auto&& test) {
        for (const Case& c : all)
            if (which(c) && test(state_in(id, c))) return true;
        return false;
    };
    const auto every = [](const Case&) { return true; };
    const auto read = [](const Case& c) { return c.status == Status::ok; };
    const auto unread = [](const Case& c) { return c.status != Status::ok; };
    const auto is = [](State s) { return [s](State t) { return t == s; }; };
    const auto is_not = [](State s) { return [s](State t) { return t != s; }; };

    Json defs = Json::object();
    defs.add("int16", Json::object()
                          .add("type", Json::string("integer"))
                          .add("minimum", Json::literal("-32768"))
                          .add("maximum", Json::literal("32767")));
    defs.add("uint16", Json::object()
                           .add("type", Json::string("integer"))
                           .add("minimum", Json::literal("0"))
                           .add("maximum", Json::literal("65535")));
    defs.add("uint8", Json::object()
                          .add("type", Json::string("integer"))
                          .add("minimum", Json::literal("0"))
                          .add("maximum", Json::literal("255")));
    defs.add("real",
             Json::object()
                 .add("description",
                      Json::string("the shortest decimal text that reads back to the same value, "
                                   "always with a decimal point or an exponent (0.0, 4.0, -0.0 "
                                   "with its sign, 1e+21); JSON has no NaN or infinity, so those "
                                   "are strings"))
                 .add("oneOf",
                      Json::array(
                          {Json::object().add("type", Json::string("number")),
                           Json::object().add(
                               "enum", Json::array({Json::string("NaN"), Json::string("Infinity"),
                                                    Json::string("-Infinity")}))})));

    Json properties = Json::object();
    for (Id id : keys) {
        const f::Row& row = f::row(id);
        const bool nullable = in_some(id, every, is(State::null));
        Json p = Json::object();
        p.add("description", Json::string(f::meaning(id)));
        Json type;
        if (row.is_array()) {
            const auto first = static_cast<Id>(static_cast<std::size_t>(id) + 1);
            bool item_null = false;
            for (std::size_t k = 0; k < row.size; ++k) {
                const auto element = static_cast<Id>(static_cast<std::size_t>(first) + k);
                for (const Case& c : all) {
                    const zephin::Name name = c.name();
                    const zephin::lines::Line line(name, c.result);
                    if (line.state(id) == State::value && line.cell_state(element) == State::null)
                        item_null = true;
                }
            }
            Json array = Json::object()
                             .add("type", Json::string("array"))
                             .add("items", value_schema(first, item_null))
                             .add("minItems", Json::literal(std::to_string(row.size)))
                             .add("maxItems", Json::literal(std::to_string(row.size)));
            type = nullable ? any_of(std::move(array), null_type()) : std::move(array);
        } else {
            type = value_schema(id, nullable);
        }
        for (auto& member : type.members) p.members.push_back(std::move(member));
        properties.add(std::string(row.key), std::move(p));
    }

    // Every line has these; a file that was read has these too, and never
    // an error; one that was not has only these.
    Json required = Json::array();
    Json read_required = Json::array();
    Json unread_required = Json::array();
    Json unread_names = Json::array();
    Json never_read = Json::array();
    for (Id id : keys) {
        const Json key = Json::string(f::row(id).key);
        const bool always = in_every(id, every, is_not(State::omit));
        if (always) required.push(key);
        if (in_every(id, read, is_not(State::omit))) read_required.push(key);
        if (in_every(id, read, is(State::omit)) && !always) never_read.push(key);
        if (!always && in_every(id, unread, is_not(State::omit))) unread_required.push(key);
        if (in_some(id, unread, is_not(State::omit))) unread_names.push(key);
    }

    // Which values are null, or are not, by what the file holds.
    const auto properties_when = [&](auto&& which, bool null_keys) {
        Json list = Json::object();
        for (Id id : keys) {
            const bool nullable = in_some(id, every, is(State::null)) || null_by_word(id);
            if (!nullable) continue;
            if (null_keys && in_every(id, which, is(State::null)))
                list.add(std::string(f::row(id).key), null_type());
            else if (!null_keys && in_every(id, which, is(State::value)) && !null_by_word(id))
                list.add(std::string(f::row(id).key), not_null());
        }
        return list;
    };
    const auto when = [](Json condition, Json then) {
        return Json::object()
            .add("if", Json::object().add("properties", std::move(condition)))
            .add("then", Json::object().add("properties", std::move(then)));
    };
    const auto constant = [](std::string_view value) {
        return Json::object().add("const", Json::string(value));
    };
    const auto literal = [](std::string_view value) {
        return Json::object().add("const", Json::literal(std::string(value)));
    };
    const auto whole = [](const Case& c) { return c.status == Status::ok && c.found && !c.cut; };
    const auto none = [](const Case& c) { return c.status == Status::ok && !c.found; };
    const auto none_gif = [](const Case& c) {
        return c.status == Status::ok && !c.found && c.container == Container::gif;
    };
    // What holds with no record, for a GIF only, beyond what holds for every file without one.
    Json gif_only = Json::object();
    {
        const Json for_none = properties_when(none, false);
        for (auto& [key, value] : properties_when(none_gif, false).members) {
            bool known = false;
            for (const auto& [k, v] : for_none.members) known = known || k == key;
            if (!known) gif_only.add(key, std::move(value));
        }
    }
    Json null_none = properties_when(none, true);
    for (auto& member : properties_when(none, false).members)
        null_none.members.push_back(std::move(member));

    Json conditions = Json::array();
    conditions.push(
        when(Json::object().add("record", constant("found")).add("truncated", literal("false")),
             properties_when(whole, false)));
    conditions.push(when(Json::object().add("record", constant("none")), std::move(null_none)));
    if (!gif_only.members.empty())
        conditions.push(
            when(Json::object().add("record", constant("none")).add("container", constant("gif")),
                 std::move(gif_only)));

    Json then = Json::object();
    then.add("required", std::move(read_required));
    if (!never_read.items.empty())
        then.add("not", Json::object().add("required", std::move(never_read)));
    then.add("allOf", std::move(conditions));

    Json schema = Json::object();
    schema.add("$schema", Json::string("https://json-schema.org/draft/2020-12/schema"))
        .add("$id", Json::string("https://zephin.invalid/zephin-export.schema.json"))
        .add("title", Json::string("zephin-export: one object a file"))
        .add("description",
             Json::string(
                 "One line of zephin-export's JSON Lines output: the file and its status; for a "
                 "file that was read, what its image says and every field of FRACTINT's "
                 "parameter record as ZEPHIN's loader leaves it, or null for each of those when "
                 "the file holds no record (or, in a copy cut short, for each value it lacks). "
                 "The CSV output has the same keys as columns, arrays flattened as name_0, "
                 "name_1, ..., null as an empty cell."))
        .add("type", Json::string("object"))
        .add("$defs", std::move(defs))
        .add("properties", std::move(properties))
        .add("required", std::move(required))
        .add("additionalProperties", Json::literal("false"))
        .add("if", Json::object().add("properties", Json::object().add("status", constant("ok"))))
        .add("then", std::move(then))
        .add("else",
             Json::object()
                 .add("required", std::move(unread_required))
                 .add("propertyNames", Json::object().add("enum", std::move(unread_names))));
    return schema.dump() + "\n";
}

}  // namespace field_docs
