// One file's values by the table of fields: whether each key has a value
// for the file, and the value itself, for the JSON and CSV writers and the
// C interface alike.
#pragma once

#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "fields/fields.hpp"
#include "zephin/labels.hpp"
#include "zephin/zephin.hpp"

namespace zephin::lines {

using fields::Id;
using fields::Kind;

// What one key is for one file.
enum class State : std::uint8_t {
    value,
    null,  // a key the file has, without a value
    omit,  // a key the file does not have (a JSON object leaves it out)
};

bool is_valid_utf8(std::string_view s);

// A text of the record (code page 437) as UTF-8 into `dst`, NUL-terminated;
// a character that would not fit is left out with all after it. Returns
// the length written.
std::size_t cp437_to_utf8(std::string_view text, std::span<char> dst);

// The text up to its terminator in a fixed buffer.
template <std::size_t N>
std::string_view c_text(const std::array<char, N>& buffer) {
    const void* end = std::memchr(buffer.data(), '\0', N);
    return {buffer.data(), end == nullptr ? N
                                          : static_cast<std::size_t>(static_cast<const char*>(end) -
                                                                     buffer.data())};
}

// Whether the value of a key or an element is missing from a copy cut short
// inside its record: read from bytes past the file's end, made from such a
// value, or hanging on one (the 3D values on flag_3d), or found in the
// blocks that the record's cut block would have led to. False for every
// key of a file whose record is whole.
bool is_missing(const Result& result, Id id);

// The facts about one file that decide each key's state.
struct Line {
    Line(const Name& name, const Result& r)
        : result(r),
          file(name.file),
          entry(name.entry),
          reason(name.reason),
          ok(r.status == Status::ok),
          none(!r.record.found),
          targa(r.image.container == Container::targa) {}

    const Result& result;
    std::string_view file;
    std::optional<std::string_view> entry;
    std::string_view reason;  // the caller's, in place of the result's own
    bool ok;
    bool none;
    bool targa;

    // The state of one CSV column or JSON value (an array's element, or a
    // key): its key's, and null for a value a cut copy lacks.
    State cell_state(Id id) const {
        const fields::Row& row = fields::row(id);
        const State s = state(row.is_element() ? row.array : id);
        return s == State::value && is_missing(result, id) ? State::null : s;
    }

    State state(Id id) const {
        const fields::Row& row = fields::row(id);
        switch (row.presence) {
            case fields::Presence::head:
                return head_state(id);
            case fields::Presence::read:
            case fields::Presence::image:
                return ok ? State::value : State::omit;
            case fields::Presence::image_gif:
                // A Targa header gives neither a colour count nor an aspect ratio.
                return !ok ? State::omit : none && targa ? State::null : State::value;
            case fields::Presence::gif:
                return !ok ? State::omit : targa ? State::null : State::value;
            case fields::Presence::record:
                break;
        }
        return !ok ? State::omit : none ? State::null : State::value;
    }

  private:
    State head_state(Id id) const {
        switch (id) {
            case Id::entry:
                return entry ? State::value : State::null;
            case Id::file_bytes:
                return is_valid_utf8(file) ? State::omit : State::value;
            case Id::entry_bytes:
                return entry && !is_valid_utf8(*entry) ? State::value : State::omit;
            case Id::error:
                return ok ? State::omit : State::value;
            default:
                return State::value;
        }
    }
};

template <Kind K>
using Tag = std::integral_constant<Kind, K>;

// Calls f(Tag<kind>, value) with the value of `id` (a key or an element,
// not an array) for the file of `line`.
template <typename F>
decltype(auto) with_value(Id id, const Line& line, F&& f) {
    const Result& result = line.result;
    const Settings& s = result.settings;
    const RecordFacts& r = result.record;
    const ImageFacts& image = result.image;
    const Names& n = result.names;
    const bool none = line.none;
    (void)s, (void)r, (void)image, (void)n, (void)none;
    switch (id) {
        case Id::file:
            return f(Tag<Kind::name>{}, line.file);
        case Id::entry:
            return f(Tag<Kind::name>{}, line.entry.value_or(std::string_view{}));
        case Id::file_bytes:
            return f(Tag<Kind::bytes>{}, line.file);
        case Id::entry_bytes:
            return f(Tag<Kind::bytes>{}, line.entry.value_or(std::string_view{}));
        case Id::status:
            return f(Tag<Kind::word>{},
                     std::optional<std::string_view>(status_word(result.status)));
        case Id::error:
            return f(Tag<Kind::word>{},
                     std::optional<std::string_view>(line.reason.empty()
                                                         ? std::string_view(reason_text(result))
                                                         : line.reason));
#define ZEPHIN_KEY(key, kind, presence, value, ...) \
    case Id::key:                                   \
        return f(Tag<Kind::kind>{}, value);
#define ZEPHIN_FIELD(key, kind, presence, value, ...) \
    case Id::key:                                     \
        return f(Tag<Kind::kind>{}, value);
#define ZEPHIN_ITEM(key, array, index, value, ...) \
    case Id::key:                                  \
        return f(Tag<fields::row(Id::array).kind>{}, value);
#define ZEPHIN_WORD_ITEM(key, array, index, value) \
    case Id::key:                                  \
        return f(Tag<Kind::word>{}, value);
#include "fields/fields.def"
        default:
            break;
    }
    // An array as a whole has no single value.
    return f(Tag<Kind::integer>{}, 0);
}

}  // namespace zephin::lines
