// zephin-export's forms of one result: one JSON object on one line, or one
// CSV row under a fixed header. Both list the keys of the table of fields
// (fields/fields.def) in its order, or the keys a choice names in the order
// it names them: the file and its status, then, for a file that was read,
// what its image says and every field of the record.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "export/values.hpp"
#include "fields/fields.hpp"
#include "io/file.hpp"
#include "report/sink.hpp"
#include "report/text.hpp"
#include "zephin/labels.hpp"
#include "zephin/zephin.hpp"

namespace zephin {

namespace lines {

namespace {

// ------------------------------------------------------------ output

// Where a line goes: a caller's buffer, of which it counts what would not
// fit (as snprintf does), or a stream, in front of which a fixed buffer
// makes one line one fwrite (a longer line goes out in pieces).
class Out {
  public:
    explicit Out(std::FILE* file) : sink_(own_, file) {}
    explicit Out(std::span<char> dst) : sink_(dst, nullptr) {}
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;
    ~Out() { sink_.flush(); }

    void put(char c) { sink_.put(c); }
    void put(std::string_view s) { sink_.write(s); }
    std::size_t total() const { return sink_.total(); }
    // Writes out what is left; whether the stream took everything.
    bool finish() {
        sink_.flush();
        return !sink_.failed();
    }

  private:
    std::array<char, 8192> own_{};  // before sink_, which is made over it
    report::Sink sink_;
};

// ------------------------------------------------------------ texts

using report::replacement;
using report::utf8_sequence;

enum class Source : std::uint8_t {
    ascii,  // the program's own words
    cp437,  // texts from the file
    name,   // a file name or a reason (which may name one): UTF-8, a bad byte becomes U+FFFD
};

// Calls `ascii(c)` for each ASCII byte of the text and `other(piece)` for
// each piece of UTF-8 beyond it, converting from the text's source.
template <typename Ascii, typename Other>
void each_piece(std::string_view text, Source source, Ascii ascii, Other other) {
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text[0]);
        if (byte < 0x80) {
            ascii(text[0]);
            text.remove_prefix(1);
        } else if (source == Source::cp437) {
            other(report::cp437_utf8(byte).view());
            text.remove_prefix(1);
        } else {
            const std::size_t n = source == Source::name ? utf8_sequence(text) : 0;
            other(n == 0 ? replacement : text.substr(0, n));
            text.remove_prefix(n == 0 ? 1 : n);
        }
    }
}

// ------------------------------------------------------------ numbers

constexpr std::size_t number_room = 32;

// The shortest text that reads back to the same value; nothing for a NaN
// or an infinity, whose names the caller writes.
template <typename Real>
std::optional<std::string_view> non_finite_name(Real v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
    return std::nullopt;
}

template <typename Number>
void put_number(Out& out, Number v) {
    std::array<char, number_room> text{};
    const auto done = std::to_chars(text.data(), text.data() + text.size(), v);
    out.put(std::string_view(text.data(), static_cast<std::size_t>(done.ptr - text.data())));
}

// A finite real as a real: the shortest text that reads back to the same
// double (or single), always with a decimal point or an exponent, so that
// every JSON, CSV and SQL reader takes it for a real and not an integer
// (-0.0 keeps its sign). A whole number whose shortest text has neither
// gets ".0", or is written with an exponent when that is shorter:
// 4.0, -0.0, 1e+21, -1.2345678901234567e+21.
template <typename Real>
void put_real(Out& out, Real v) {
    std::array<char, number_room> text{};
    const auto done = std::to_chars(text.data(), text.data() + text.size(), v);
    const std::string_view plain(text.data(), static_cast<std::size_t>(done.ptr - text.data()));
    if (plain.find_first_of(".e") != std::string_view::npos) {
        out.put(plain);
        return;
    }
    std::array<char, number_room> other{};
    const auto sci =
        std::to_chars(other.data(), other.data() + other.size(), v, std::chars_format::scientific);
    const std::string_view exponent(other.data(), static_cast<std::size_t>(sci.ptr - other.data()));
    if (exponent.size() < plain.size() + 2) {
        out.put(exponent);
        return;
    }
    out.put(plain);
    out.put(".0");
}

// The bytes in lower-case hex, two digits each.
void put_hex(Out& out, std::string_view bytes) {
    static constexpr std::string_view digits = "0123456789abcdef";
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.put(digits[b >> 4]);
        out.put(digits[b & 0xF]);
    }
}

// ------------------------------------------------------------ values

// A word of the shared rules, or none: null.
using MaybeWord = std::optional<std::string_view>;

MaybeWord as_word(const char* w) {
    return std::string_view(w);
}
MaybeWord as_word(MaybeWord w) {
    return w;
}

template <typename V>
std::string_view as_text(const V& v) {
    if constexpr (std::is_convertible_v<const V&, std::string_view>)
        return v;
    else
        return c_text(v);
}

// Whether a value is null: a word of a value that has none.
template <Kind K, typename V>
bool is_null(Tag<K>, const V& v) {
    if constexpr (K == Kind::word)
        return !as_word(v).has_value();
    else
        return false;
}

// Writes one value as both writers write it; `text(view, source)` writes a
// text as the format quotes it (a real that is no number is its name).
template <Kind K, typename V, typename Text>
void put_value(Out& out, Tag<K>, const V& v, Text text) {
    if constexpr (K == Kind::integer) {
        put_number(out, static_cast<long long>(v));
    } else if constexpr (K == Kind::real || K == Kind::single) {
        using Real = std::conditional_t<K == Kind::single, float, double>;
        const auto real = static_cast<Real>(v);
        if (const auto name = non_finite_name(real))
            text(*name, Source::ascii);
        else
            put_real(out, real);
    } else if constexpr (K == Kind::boolean) {
        out.put(v ? "true" : "false");
    } else if constexpr (K == Kind::bytes) {
        put_hex(out, v);
    } else if constexpr (K == Kind::character) {
        const char c[1] = {v};
        text(std::string_view(c, v != '\0' ? 1 : 0), Source::cp437);
    } else if constexpr (K == Kind::word) {
        text(*as_word(v), Source::name);
    } else if constexpr (K == Kind::name) {
        text(as_text(v), Source::name);
    } else {
        text(as_text(v), Source::cp437);
    }
}

// The ids of every key (Columns false) or every column (true) in order:
// an array is one key, and one column an element.
template <bool Columns>
struct Every {
    std::array<Id, fields::count> ids{};
    std::size_t size = 0;
};
template <bool Columns>
constexpr Every<Columns> every_ids() {
    Every<Columns> e;
    for (std::size_t i = 0; i < fields::count; ++i) {
        const fields::Row& row = fields::rows[i];
        if (Columns ? !row.is_array() : !row.is_element()) e.ids[e.size++] = static_cast<Id>(i);
    }
    return e;
}
constexpr Every<false> every_key = every_ids<false>();
constexpr Every<true> every_column = every_ids<true>();

// The element `i` of an array: its elements follow it in the table.
constexpr Id element(Id array, std::size_t i) {
    return static_cast<Id>(static_cast<std::size_t>(array) + 1 + i);
}

// Runs `each(id)` for every key of the choice, or of the table when no
// choice was made.
template <bool Columns, typename Each>
void each_chosen(const Fields& chosen, Each each) {
    if (chosen.size == 0) {
        constexpr auto& every = Columns ? every_column.ids : every_key.ids;
        const std::size_t n = Columns ? every_column.size : every_key.size;
        for (std::size_t i = 0; i < n; ++i) each(every[i]);
        return;
    }
    for (std::size_t i = 0; i < chosen.size; ++i) each(static_cast<Id>(chosen.ids[i]));
}

// ------------------------------------------------------------ JSON

class JsonWriter {
  public:
    JsonWriter(Out& out, const Line& line) : out_(out), line_(line) {}

    void key(Id id) {
        const fields::Row& row = fields::row(id);
        const State state = row.is_array() ? line_.state(id) : line_.cell_state(id);
        if (state == State::omit) return;
        start(row.key);
        if (state == State::null) {
            out_.put("null");
        } else if (row.is_array()) {
            out_.put('[');
            for (std::size_t i = 0; i < row.size; ++i) {
                if (i > 0) out_.put(',');
                const Id e = element(id, i);
                if (line_.cell_state(e) == State::null)
                    out_.put("null");
                else
                    value(e);
            }
            out_.put(']');
        } else {
            value(id);
        }
    }

  private:
    void start(std::string_view key) {
        if (!first_) out_.put(',');
        first_ = false;
        out_.put('"');
        out_.put(key);
        out_.put("\":");
    }
    void value(Id id) {
        with_value(id, line_, [&](auto kind, const auto& v) {
            if (is_null(kind, v)) {
                out_.put("null");
                return;
            }
            constexpr bool hex = decltype(kind)::value == Kind::bytes;
            if (hex) out_.put('"');
            put_value(out_, kind, v,
                      [&](std::string_view text, Source source) { quoted(text, source); });
            if (hex) out_.put('"');
        });
    }
    void quoted(std::string_view v, Source source) {
        out_.put('"');
        each_piece(
            v, source,
            [&](char c) {
                static constexpr char hex[] = "0123456789abcdef";
                switch (c) {
                    case '"':
                        out_.put("\\\"");
                        break;
                    case '\\':
                        out_.put("\\\\");
                        break;
                    case '\n':
                        out_.put("\\n");
                        break;
                    case '\r':
                        out_.put("\\r");
                        break;
                    case '\t':
                        out_.put("\\t");
                        break;
                    default:
                        if (static_cast<unsigned char>(c) < 0x20) {
                            out_.put("\\u00");
                            out_.put(hex[(c >> 4) & 0xF]);
                            out_.put(hex[c & 0xF]);
                        } else {
                            out_.put(c);
                        }
                }
            },
            [&](std::string_view piece) { out_.put(piece); });
        out_.put('"');
    }

    Out& out_;
    const Line& line_;
    bool first_ = true;
};

// ------------------------------------------------------------ CSV

// A row's cells, or the header's column names. Every column has a cell,
// empty where the file has no value or the value is null.
class CsvWriter {
  public:
    explicit CsvWriter(Out& out, const Line* line) : out_(out), line_(line) {}

    void key(Id id) {
        const fields::Row& row = fields::row(id);
        if (!row.is_array()) {
            cell(id);
            return;
        }
        for (std::size_t i = 0; i < row.size; ++i) cell(element(id, i));
    }

  private:
    void cell(Id id) {
        if (!first_) out_.put(',');
        first_ = false;
        const fields::Row& row = fields::row(id);
        if (line_ == nullptr) {
            out_.put(row.key);
            return;
        }
        if (line_->cell_state(id) != State::value) return;
        with_value(id, *line_, [&](auto kind, const auto& v) {
            if (is_null(kind, v)) return;
            put_value(out_, kind, v,
                      [&](std::string_view text, Source source) { quoted(text, source); });
        });
    }
    // Quoted (RFC 4180) when it holds a comma, a quote or a line end; words
    // may hold a comma too ("Interrupted, Resumable").
    void quoted(std::string_view v, Source source) {
        const bool quote = v.find_first_of(",\"\r\n") != std::string_view::npos;
        if (quote) out_.put('"');
        each_piece(
            v, source,
            [&](char c) {
                if (c == '"') out_.put('"');
                out_.put(c);
            },
            [&](std::string_view piece) { out_.put(piece); });
        if (quote) out_.put('"');
    }

    Out& out_;
    const Line* line_;
    bool first_ = true;
};

// ------------------------------------------------------------ SQL

// A column's type by its key's kind, and for an integer by its value's
// width: a 64-bit one (where a record begins in a file) is a BIGINT, which
// PostgreSQL's INTEGER of 32 bits would not hold.
template <typename Value>
constexpr std::string_view sql_type(Kind kind, const Value&) {
    switch (kind) {
        case Kind::integer:
            return sizeof(Value) > 4 ? "BIGINT" : "INTEGER";
        case Kind::real:
        case Kind::single:
            return "DOUBLE PRECISION";
        case Kind::boolean:
            return "BOOLEAN";
        default:
            return "TEXT";
    }
}

// In the header, each column's name and type for CREATE TABLE; in a row,
// each column's literal for its INSERT, NULL where JSON has null or no
// key. Columns as the CSV has them, arrays flattened.
class SqlWriter {
  public:
    SqlWriter(Out& out, const Line* line) : out_(out), line_(line) {}

    void key(Id id) {
        const fields::Row& row = fields::row(id);
        if (!row.is_array()) {
            column(id);
            return;
        }
        for (std::size_t i = 0; i < row.size; ++i) column(element(id, i));
    }

  private:
    void column(Id id) {
        out_.put(first_ ? "" : ",");
        first_ = false;
        const fields::Row& row = fields::row(id);
        if (line_ == nullptr) {
            // The type is the kind of the value the column holds.
            static const Result nothing{};
            const Line any(Name(""), nothing);
            out_.put("\n  \"");
            out_.put(sql_column_name(row.key));
            out_.put("\" ");
            with_value(id, any,
                       [&](auto kind, const auto& value) { out_.put(sql_type(kind, value)); });
            return;
        }
        if (line_->cell_state(id) != State::value) {
            out_.put("NULL");
            return;
        }
        with_value(id, *line_, [&](auto kind, const auto& v) {
            constexpr Kind k = decltype(kind)::value;
            if (is_null(kind, v)) {
                out_.put("NULL");
            } else if constexpr (k == Kind::boolean) {
                out_.put(v ? "TRUE" : "FALSE");  // sqlite keeps them as 1 and 0
            } else if constexpr (k == Kind::bytes) {
                out_.put('\'');
                put_hex(out_, v);
                out_.put('\'');
            } else if constexpr (k == Kind::real || k == Kind::single) {
                // -0.0 as a text: PostgreSQL reads an unquoted -0.0 as the
                // numeric 0 negated, which has no sign, and the text
                // '-0.0' as the double -0.0 (sqlite keeps no sign of zero
                // either way).
                if (v == 0 && std::signbit(v))
                    out_.put("'-0.0'");
                else
                    put_value(out_, kind, v,
                              [&](std::string_view text, Source source) { literal(text, source); });
            } else {
                // A NaN or an infinity is written as the JSON Lines write
                // it, a text ('NaN'): PostgreSQL reads it back as that
                // number, sqlite keeps the text.
                put_value(out_, kind, v,
                          [&](std::string_view text, Source source) { literal(text, source); });
            }
        });
    }
    // Quoted as SQL quotes a text: a quote doubled, every other byte as it
    // is (no backslash escapes, in either database). A NUL, which neither
    // holds in a text, becomes U+FFFD.
    void literal(std::string_view v, Source source) {
        out_.put('\'');
        each_piece(
            v, source,
            [&](char c) {
                if (c == '\0') {
                    out_.put(replacement);
                    return;
                }
                if (c == '\'') out_.put('\'');
                out_.put(c);
            },
            [&](std::string_view piece) { out_.put(piece); });
        out_.put('\'');
    }

    Out& out_;
    const Line* line_;
    bool first_ = true;
};

// The SQL script's parts: BEGIN and CREATE TABLE, and one INSERT a row.
void sql_header(Out& out, std::string_view table, const Fields& chosen) {
    out.put("BEGIN;\nCREATE TABLE IF NOT EXISTS \"");
    out.put(table);
    out.put("\" (");
    SqlWriter k(out, nullptr);
    each_chosen<false>(chosen, [&](Id id) { k.key(id); });
    out.put("\n);\n");
}

void sql_row(Out& out, std::string_view table, const Name& name, const Result& result,
             const Fields& chosen) {
    const Line line(name, result);
    out.put("INSERT INTO \"");
    out.put(table);
    // The columns by name: a table made by another choice of --fields
    // takes each value in its own column, or refuses a column it lacks.
    out.put("\" (");
    bool first = true;
    const auto column = [&](Id id) {
        out.put(first ? "\"" : ",\"");
        first = false;
        out.put(sql_column_name(fields::row(id).key));
        out.put('"');
    };
    each_chosen<false>(chosen, [&](Id id) {
        const fields::Row& row = fields::row(id);
        if (!row.is_array()) column(id);
        for (std::size_t i = 0; i < row.size; ++i) column(element(id, i));
    });
    out.put(") VALUES (");
    SqlWriter k(out, &line);
    each_chosen<false>(chosen, [&](Id id) { k.key(id); });
    out.put(");\n");
}

// The three forms, each into an Out.
void json_line(Out& out, const Name& name, const Result& result, const Fields& chosen) {
    const Line line(name, result);
    JsonWriter k(out, line);
    out.put('{');
    each_chosen<false>(chosen, [&](Id id) { k.key(id); });
    out.put("}\n");
}

void csv_header(Out& out, const Fields& chosen) {
    CsvWriter k(out, nullptr);
    each_chosen<false>(chosen, [&](Id id) { k.key(id); });
    out.put('\n');
}

void csv_row(Out& out, const Name& name, const Result& result, const Fields& chosen) {
    const Line line(name, result);
    CsvWriter k(out, &line);
    each_chosen<false>(chosen, [&](Id id) { k.key(id); });
    out.put('\n');
}

// The bytes one storage form takes in the record.
constexpr std::size_t width(fields::Form form) {
    switch (form) {
        case fields::Form::u8:
            return 1;
        case fields::Form::i16:
            return 2;
        case fields::Form::i32:
        case fields::Form::f32:
            return 4;
        case fields::Form::f64:
        case fields::Form::text8:
            return 8;
        case fields::Form::none:
            break;
    }
    return 0;
}

// The key a word or a flag is made from.
constexpr Id source_of(Id id) {
    const Id from = fields::row(id).from;
    return from == fields::no_array ? id : from;
}

}  // namespace

bool is_missing(const Result& result, Id id) {
    const std::size_t held = result.record.size;
    if (result.status != Status::ok || !result.record.found || held >= result.record.bytes.size())
        return false;
    const std::int16_t version = result.record.info_version;
    const auto past_end = [&](fields::Store store) {
        return store.offset + width(store.form) > held;
    };
    // A field the loader reads from the record, its layout and its rule
    // permitting; below its layout it has its fixed value.
    const auto lost = [&](Id field) {
        const fields::Row& row = fields::row(field);
        if (row.store.form == fields::Form::none || row.rule == fields::Rule::probe) return false;
        if (row.since != 0 && version < row.since) return false;
        const fields::Store flag = fields::row(Id::flag_3d).store;
        if (row.rule == fields::Rule::only_3d || (row.rule == fields::Rule::in_3d && version > 4)) {
            if (past_end(flag)) return true;  // whether they were stored is not known
            if (result.settings.flag_3d <= 0) return false;
        }
        return past_end(row.store);
    };
    id = source_of(id);
    switch (id) {
        // FRACTINT's blocks: the walk from a cut block 1 finds nothing sure.
        case Id::has_resume_block:
        case Id::has_name_block:
        case Id::has_ranges_block:
        case Id::formula_name:
        case Id::lsystem_name:
        case Id::ifs_name:
            return version >= 4;
        // Below their layout, the third and fourth parameters come from singles.
        case Id::param_2:
        case Id::param_3:
            if (version >= 1 && version < fields::since(id)) {
                const std::string_view single =
                    id == Id::param_2 ? "param2_single" : "param3_single";
                for (const fields::RecordRow& r : fields::record_rows)
                    if (r.name == single) return past_end(r.store);
                return true;
            }
            return lost(id);
        // Below layout 6, both decomposition values above 0 give the bailout.
        case Id::bailout:
            if (version < 6 && result.settings.decomp[0] > 0 && result.settings.decomp[1] > 0)
                return false;
            return lost(id);
        // A layout 6 record outside the releases is repaired, the system too.
        case Id::creating_system:
            return lost(id) || (version == 6 && lost(Id::release));
        default:
            return lost(id);
    }
}

std::size_t cp437_to_utf8(std::string_view text, std::span<char> dst) {
    std::size_t n = 0;
    const auto add = [&](std::string_view piece) {
        if (n + piece.size() >= dst.size()) return;
        for (char c : piece) dst[n++] = c;
    };
    each_piece(
        text, Source::cp437, [&](char c) { add(std::string_view(&c, 1)); }, add);
    if (!dst.empty()) dst[n] = '\0';
    return n;
}

bool is_valid_utf8(std::string_view s) {
    while (!s.empty()) {
        const std::size_t n = utf8_sequence(s);
        if (n == 0) return false;
        s.remove_prefix(n);
    }
    return true;
}

}  // namespace lines

using lines::Id;

const char* status_word(Status status) {
    switch (status) {
        case Status::ok:
            return "ok";
        case Status::not_found:
            return "not_found";
        case Status::not_decodable:
            return "not_decodable";
        case Status::cannot_open:
        case Status::read_error:
            break;
    }
    return "read_error";
}

const char* reason_text(const Result& result) {
    switch (result.status) {
        case Status::ok:
            return "";
        case Status::not_decodable:
            return "not a GIF or FRACTINT Targa file";
        case Status::not_found:
        case Status::cannot_open:
        case Status::read_error:
            break;
    }
    return io::error_text(result.error);
}

static_assert(std::tuple_size_v<decltype(Fields::ids)> >= fields::count,
              "a choice has room for every key and element");

namespace {

// The row of a key, a CSV column, or an SQL column whose name is not its
// key's (x_min for xmin): what a user sees in the database names it too.
std::optional<Id> key_or_column(std::string_view name) {
    if (const std::optional<Id> id = fields::find(name)) return id;
    for (std::size_t i = 0; i < fields::count; ++i)
        if (sql_column_name(fields::rows[i].key) == name) return static_cast<Id>(i);
    return std::nullopt;
}

}  // namespace

FieldsChoice choose_fields(std::string_view list) {
    FieldsChoice c{};
    // Which ids the list has named so far, an array's elements with it.
    std::array<bool, fields::count> named{};
    for (;;) {
        const std::size_t comma = list.find(',');
        const std::string_view key = list.substr(0, comma);
        const std::optional<Id> id = key_or_column(key);
        if (!id) return {Fields{}, FieldsError::unknown_key, key};
        const fields::Row& row = fields::row(*id);
        const auto at = static_cast<std::size_t>(*id);
        bool again = named[at] || (row.is_element() && named[static_cast<std::size_t>(row.array)]);
        for (std::size_t i = 0; i < row.size; ++i) again = again || named[at + 1 + i];
        if (again) return {Fields{}, FieldsError::repeated_key, key};
        named[at] = true;
        c.fields.ids[c.fields.size++] = static_cast<std::uint8_t>(at);
        if (comma == std::string_view::npos) return c;
        list.remove_prefix(comma + 1);
    }
}

std::size_t missing_keys(std::span<const char*> dst, const Result& result) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < lines::every_column.size; ++i) {
        const Id id = lines::every_column.ids[i];
        if (!lines::is_missing(result, id)) continue;
        if (n < dst.size()) dst[n] = fields::row(id).key.data();
        ++n;
    }
    return n;
}

std::size_t export_keys(std::span<const char*> dst) {
    for (std::size_t i = 0; i < lines::every_key.size && i < dst.size(); ++i)
        dst[i] = fields::row(lines::every_key.ids[i]).key.data();
    return lines::every_key.size;
}

std::size_t format_json_line(std::span<char> dst, const Name& name, const Result& result,
                             const Fields& fields) {
    lines::Out out(dst);
    lines::json_line(out, name, result, fields);
    return out.total();
}

std::size_t format_csv_header(std::span<char> dst, const Fields& fields) {
    lines::Out out(dst);
    lines::csv_header(out, fields);
    return out.total();
}

std::size_t format_csv_row(std::span<char> dst, const Name& name, const Result& result,
                           const Fields& fields) {
    lines::Out out(dst);
    lines::csv_row(out, name, result, fields);
    return out.total();
}

bool write_json_line(std::FILE* file, const Name& name, const Result& result,
                     const Fields& fields) {
    lines::Out out(file);
    lines::json_line(out, name, result, fields);
    return out.finish();
}

bool write_csv_header(std::FILE* file, const Fields& fields) {
    lines::Out out(file);
    lines::csv_header(out, fields);
    return out.finish();
}

bool write_csv_row(std::FILE* file, const Name& name, const Result& result, const Fields& fields) {
    lines::Out out(file);
    lines::csv_row(out, name, result, fields);
    return out.finish();
}

bool is_sql_name(std::string_view name) {
    if (name.empty() || name.size() > 63) return false;
    const auto letter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    };
    if (!letter(name[0])) return false;
    for (const char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

std::string_view sql_column_name(std::string_view key) {
    // PostgreSQL refuses these two as column names, quoted too: they name
    // its system columns.
    if (key == "xmin") return "x_min";
    if (key == "xmax") return "x_max";
    return key;
}

std::size_t format_sql_header(std::span<char> dst, std::string_view table, const Fields& fields) {
    lines::Out out(dst);
    lines::sql_header(out, table, fields);
    return out.total();
}

std::size_t format_sql_row(std::span<char> dst, std::string_view table, const Name& name,
                           const Result& result, const Fields& fields) {
    lines::Out out(dst);
    lines::sql_row(out, table, name, result, fields);
    return out.total();
}

bool write_sql_header(std::FILE* file, std::string_view table, const Fields& fields) {
    lines::Out out(file);
    lines::sql_header(out, table, fields);
    return out.finish();
}

bool write_sql_row(std::FILE* file, std::string_view table, const Name& name, const Result& result,
                   const Fields& fields) {
    lines::Out out(file);
    lines::sql_row(out, table, name, result, fields);
    return out.finish();
}

// ------------------------------------------------------------ SQL values

namespace {

// Calls each(id) for every column of the choice, arrays flattened, as the
// SQL header and rows list them.
template <typename Each>
void each_sql_column(const Fields& chosen, Each each) {
    lines::each_chosen<false>(chosen, [&](lines::Id id) {
        const fields::Row& row = fields::row(id);
        if (!row.is_array()) {
            each(id);
            return;
        }
        for (std::size_t i = 0; i < row.size; ++i) each(lines::element(id, i));
    });
}

}  // namespace

std::size_t sql_columns(std::span<SqlColumn> dst, const Fields& fields) {
    static const Result nothing{};
    const lines::Line any(Name(""), nothing);
    std::size_t n = 0;
    each_sql_column(fields, [&](lines::Id id) {
        if (n < dst.size()) {
            dst[n].name = sql_column_name(fields::row(id).key);
            lines::with_value(id, any, [&](auto kind, const auto& value) {
                dst[n].type = lines::sql_type(kind, value);
            });
        }
        ++n;
    });
    return n;
}

void sql_values(const Name& name, const Result& result, const Fields& fields, SqlVisit visit,
                void* context) {
    using lines::Kind;
    const lines::Line line(name, result);
    std::string text;
    std::size_t column = 0;
    each_sql_column(fields, [&](lines::Id id) {
        const fields::Row& row = fields::row(id);
        SqlValue value;
        if (line.state(row.is_element() ? row.array : id) == lines::State::value) {
            lines::with_value(id, line, [&](auto kind, const auto& v) {
                constexpr Kind k = decltype(kind)::value;
                if (lines::is_null(kind, v)) return;
                if constexpr (k == Kind::integer) {
                    value.type = SqlValue::Type::integer;
                    value.integer = static_cast<std::int64_t>(v);
                } else if constexpr (k == Kind::real || k == Kind::single) {
                    using Real = std::conditional_t<k == Kind::single, float, double>;
                    value.type = SqlValue::Type::real;
                    value.real = static_cast<double>(static_cast<Real>(v));
                } else if constexpr (k == Kind::boolean) {
                    value.type = SqlValue::Type::boolean;
                    value.integer = v ? 1 : 0;
                } else {
                    text.clear();
                    std::array<char, lines::number_room> room{};
                    lines::Out hex{std::span<char>(room)};
                    if constexpr (k == Kind::bytes) {
                        for (char c : std::string_view(v)) {
                            static constexpr std::string_view digits = "0123456789abcdef";
                            const auto b = static_cast<unsigned char>(c);
                            text += digits[b >> 4];
                            text += digits[b & 0xF];
                        }
                    } else {
                        // The texts as the script quotes them, less the
                        // quotes: a NUL, which no database holds in a
                        // text, is U+FFFD.
                        lines::put_value(hex, kind, v, [&](std::string_view t, lines::Source s) {
                            lines::each_piece(
                                t, s,
                                [&](char c) {
                                    if (c == '\0')
                                        text += lines::replacement;
                                    else
                                        text += c;
                                },
                                [&](std::string_view piece) { text += piece; });
                        });
                    }
                    value.type = SqlValue::Type::text;
                    value.text = text;
                }
            });
        }
        visit(context, column++, value);
    });
}

}  // namespace zephin
