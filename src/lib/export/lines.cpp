// zephin-export's forms of one result: one JSON object on one line, or one
// CSV row under a fixed header. Both list the same keys in the same order:
// the file and its status, then, for a file that was read, the container,
// the record's version and video mode values, every field of the settings
// record (coded values followed by the word the report prints for them),
// and the three names.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "io/file.hpp"
#include "report/sink.hpp"
#include "zephin/labels.hpp"
#include "zephin/zephin.hpp"

namespace zephin {

namespace {

using Word = std::optional<std::string_view>;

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

// DOS code page 437, bytes 0x80 to 0xFF, as Unicode code points.
constexpr std::array<std::uint16_t, 128> cp437_high{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// The UTF-8 form of a code point below 0x10000.
struct Utf8 {
    std::array<char, 3> bytes;
    std::size_t size;
    std::string_view view() const { return {bytes.data(), size}; }
};
constexpr Utf8 utf8(std::uint16_t cp) {
    if (cp < 0x80) return {{static_cast<char>(cp), 0, 0}, 1};
    if (cp < 0x800)
        return {{static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F)), 0}, 2};
    return {{static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
             static_cast<char>(0x80 | (cp & 0x3F))},
            3};
}

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0
// when its first byte does not start one (overlong forms, surrogates and
// code points above U+10FFFF are not well formed).
std::size_t utf8_sequence(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    if (lead < 0x80) return 1;
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < n || b(1) < lo || b(1) > hi) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (b(i) < 0x80 || b(i) > 0xBF) return 0;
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

enum class Source : std::uint8_t {
    ascii,  // the program's own words
    cp437,  // texts from the file
    name,   // a file name: UTF-8, a bad byte becomes U+FFFD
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
            other(utf8(cp437_high[byte - 0x80u]).view());
            text.remove_prefix(1);
        } else {
            const std::size_t n = source == Source::name ? utf8_sequence(text) : 0;
            other(n == 0 ? replacement : text.substr(0, n));
            text.remove_prefix(n == 0 ? 1 : n);
        }
    }
}

// The text up to its terminator in a fixed buffer.
template <std::size_t N>
std::string_view c_text(const std::array<char, N>& buffer) {
    const void* end = std::memchr(buffer.data(), '\0', N);
    return {buffer.data(), end == nullptr ? N
                                          : static_cast<std::size_t>(static_cast<const char*>(end) -
                                                                     buffer.data())};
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

// The bytes in lower-case hex, two digits each.
void put_hex(Out& out, std::string_view bytes) {
    static constexpr std::string_view digits = "0123456789abcdef";
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.put(digits[b >> 4]);
        out.put(digits[b & 0xF]);
    }
}

// ------------------------------------------------------------ sinks

// Which keys a sink writes: every key, or only the one at a place in the
// order of the visit (so that a list of keys can be written in its own
// order, one visit a key). Inside an array the elements follow the
// array's key. A sink can also be told to write every value as missing
// (null, or an empty cell) until told otherwise.
class Pick {
  public:
    // Only the key at `place` from now on (-1: every key), counted from 0.
    void only(int place) {
        want_ = place;
        at_ = -1;
    }
    void nulls(bool on) { nulls_ = on; }
    // Counts a key that is not there for this file.
    void absent() { ++at_; }

  protected:
    // Whether the value for `key` (nullptr: an array element) is written.
    bool take(const char* key) {
        if (key == nullptr) return array_taken_;
        ++at_;
        return want_ < 0 || at_ == want_;
    }
    bool begin_take(const char* key) { return array_taken_ = take(key); }
    bool array_taken() const { return array_taken_; }
    bool null_values() const { return nulls_; }

  private:
    int want_ = -1;
    int at_ = -1;
    bool array_taken_ = false;
    bool nulls_ = false;
};

// JSON: keys and values as the record is visited.
class JsonSink : public Pick {
  public:
    explicit JsonSink(Out& out) : out_(out) {}

    void integer(const char* key, long long v) {
        if (!value_start(key)) return;
        put_number(out_, v);
    }
    void boolean(const char* key, bool v) {
        if (!value_start(key)) return;
        out_.put(v ? "true" : "false");
    }
    template <typename Real>
    void real(const char* key, Real v) {
        if (!value_start(key)) return;
        if (const auto name = non_finite_name(v)) {
            quoted(*name, Source::ascii);
            return;
        }
        put_number(out_, v);
    }
    void text(const char* key, std::string_view v, Source source) {
        if (!value_start(key)) return;
        quoted(v, source);
    }
    void word(const char* key, Word w) {
        if (!value_start(key)) return;
        if (w)
            quoted(*w, Source::ascii);
        else
            out_.put("null");
    }
    void hex(const char* key, std::string_view bytes) {
        if (!value_start(key)) return;
        out_.put('"');
        put_hex(out_, bytes);
        out_.put('"');
    }
    // A missing array is null as a whole; its elements are not written.
    void begin_array(const char* key) {
        if (!begin_take(key)) return;
        start(key);
        if (null_values()) {
            out_.put("null");
            in_null_array_ = true;
            return;
        }
        out_.put('[');
        first_ = true;
    }
    void end_array() {
        if (!array_taken()) return;
        if (in_null_array_) {
            in_null_array_ = false;
            return;
        }
        out_.put(']');
        first_ = false;
    }

    void open() { out_.put('{'); }
    void close() { out_.put("}\n"); }

  private:
    // The key, and true when its value is to be written; a missing value
    // is written here as null.
    bool value_start(const char* key) {
        if (!take(key) || in_null_array_) return false;
        start(key);
        if (!null_values() || key == nullptr) return true;
        out_.put("null");
        return false;
    }
    // A key (nullptr inside an array) and the separator before it.
    void start(const char* key) {
        if (!first_) out_.put(',');
        first_ = false;
        if (key == nullptr) return;
        out_.put('"');
        out_.put(key);
        out_.put("\":");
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
    bool first_ = true;
    bool in_null_array_ = false;
};

// CSV: the column names (header), the values of one row, or an empty cell
// for every column (a file that was not read). A missing value is an
// empty cell, a missing array one empty cell an element.
class CsvSink : public Pick {
  public:
    enum class Mode : std::uint8_t { header, values, blank };
    CsvSink(Out& out, Mode mode) : out_(out), mode_(mode) {}

    void integer(const char* key, long long v) {
        if (start(key)) put_number(out_, v);
    }
    void boolean(const char* key, bool v) {
        if (start(key)) out_.put(v ? "true" : "false");
    }
    template <typename Real>
    void real(const char* key, Real v) {
        if (!start(key)) return;
        if (const auto name = non_finite_name(v))
            out_.put(*name);
        else
            put_number(out_, v);
    }
    void text(const char* key, std::string_view v, Source source) {
        if (start(key)) cell(v, source);
    }
    // Words may hold a comma too ("Interrupted, Resumable").
    void word(const char* key, Word w) {
        if (start(key) && w) cell(*w, Source::ascii);
    }
    void hex(const char* key, std::string_view bytes) {
        if (start(key)) put_hex(out_, bytes);
    }
    void begin_array(const char* key) {
        begin_take(key);
        array_ = key;
        index_ = 0;
    }
    void end_array() { array_ = nullptr; }
    void set_mode(Mode mode) { mode_ = mode; }

    void close() { out_.put('\n'); }

  private:
    // The separator and, in the header, the column name; true when the
    // value is to be written.
    bool start(const char* key) {
        if (!take(key)) return false;
        if (!first_) out_.put(',');
        first_ = false;
        if (mode_ == Mode::header) {
            if (key != nullptr) {
                out_.put(key);
            } else {
                out_.put(array_);
                out_.put('_');
                put_number(out_, index_++);
            }
            return false;
        }
        return mode_ == Mode::values && !null_values();
    }
    // Quoted (RFC 4180) when it holds a comma, a quote or a line end.
    void cell(std::string_view v, Source source) {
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
    Mode mode_;
    bool first_ = true;
    const char* array_ = nullptr;
    int index_ = 0;
};

// SQL: in the header, each column's name and type for CREATE TABLE; in a
// row, each column's literal for its INSERT, NULL where JSON has null or
// no key. Columns as the CSV has them, arrays flattened.
class SqlSink : public Pick {
  public:
    using Mode = CsvSink::Mode;
    SqlSink(Out& out, Mode mode) : out_(out), mode_(mode) {}

    void integer(const char* key, long long v) {
        if (start(key, "INTEGER")) put_number(out_, v);
    }
    // TRUE and FALSE: sqlite takes them as 1 and 0.
    void boolean(const char* key, bool v) {
        if (start(key, "BOOLEAN")) out_.put(v ? "TRUE" : "FALSE");
    }
    // A NaN or an infinity is written as the JSON Lines write it, a text
    // ('NaN'): PostgreSQL reads it back as that number, sqlite keeps the
    // text.
    template <typename Real>
    void real(const char* key, Real v) {
        if (!start(key, "DOUBLE PRECISION")) return;
        if (const auto name = non_finite_name(v))
            literal(*name, Source::ascii);
        else
            put_number(out_, v);
    }
    void text(const char* key, std::string_view v, Source source) {
        if (start(key, "TEXT")) literal(v, source);
    }
    void word(const char* key, Word w) {
        if (!start(key, "TEXT")) return;
        if (w)
            literal(*w, Source::ascii);
        else
            put_null();
    }
    // No bytes at all: the name is UTF-8, and JSON has no key.
    void hex(const char* key, std::string_view bytes) {
        if (!start(key, "TEXT")) return;
        if (bytes.empty()) {
            put_null();
            return;
        }
        out_.put('\'');
        put_hex(out_, bytes);
        out_.put('\'');
    }
    void begin_array(const char* key) {
        begin_take(key);
        array_ = key;
        index_ = 0;
    }
    void end_array() { array_ = nullptr; }
    void set_mode(Mode mode) { mode_ = mode; }

  private:
    // The separator, and in the header the column and its type; true when
    // a value is to be written (a missing one is NULL here).
    bool start(const char* key, const char* type) {
        if (!take(key)) return false;
        out_.put(first_ ? "" : ",");
        first_ = false;
        if (mode_ == Mode::header) {
            out_.put("\n  \"");
            if (key != nullptr) {
                out_.put(sql_column_name(key));
            } else {
                out_.put(array_);
                out_.put('_');
                put_number(out_, index_++);
            }
            out_.put("\" ");
            out_.put(type);
            return false;
        }
        if (mode_ == Mode::values && !null_values()) return true;
        put_null();
        return false;
    }
    void put_null() { out_.put("NULL"); }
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
    Mode mode_;
    bool first_ = true;
    const char* array_ = nullptr;
    int index_ = 0;
};

// The keys alone, in the order of the visit.
class KeySink : public Pick {
  public:
    explicit KeySink(std::span<const char*> dst) : dst_(dst) {}

    void integer(const char* key, long long) { add(key); }
    void boolean(const char* key, bool) { add(key); }
    template <typename Real>
    void real(const char* key, Real) {
        add(key);
    }
    void text(const char* key, std::string_view, Source) { add(key); }
    void word(const char* key, Word) { add(key); }
    void hex(const char* key, std::string_view) { add(key); }
    void begin_array(const char* key) { add(key); }
    void end_array() {}
    std::size_t count() const { return count_; }

  private:
    void add(const char* key) {
        if (key == nullptr) return;
        if (count_ < dst_.size()) dst_[count_] = key;
        ++count_;
    }

    std::span<const char*> dst_;
    std::size_t count_ = 0;
};

// ------------------------------------------------------------ the record

template <typename Sink, typename T, std::size_t N>
void integers(Sink& k, const char* key, const std::array<T, N>& values) {
    k.begin_array(key);
    for (T v : values) k.integer(nullptr, v);
    k.end_array();
}

template <typename Sink, std::size_t N>
void reals(Sink& k, const char* key, const std::array<double, N>& values) {
    k.begin_array(key);
    for (double v : values) k.real(nullptr, v);
    k.end_array();
}

// Everything after the status of a file that was read, in output order.
// For a file without a record only the image's own facts are given (its
// container, size, colours, aspect ratio and the extension blocks seen);
// every value that would come from a record is missing.
template <typename Sink>
void visit_record(Sink& k, const Result& result) {
    const Settings& s = result.settings;
    const Names& n = result.names;
    const RecordFacts& r = result.record;
    const ImageFacts& image = result.image;
    const bool none = !r.found;
    // A Targa header gives neither a colour count nor an aspect ratio.
    const bool bare_targa = none && image.container == Container::targa;

    k.word("container", image.container == Container::targa ? "targa" : "gif");
    k.word("record", none ? "none" : "found");
    k.nulls(none);
    k.integer("info_version", r.info_version);
    k.integer("videomodeax", r.videomodeax);
    k.integer("videomodebx", r.videomodebx);
    k.integer("videomodecx", r.videomodecx);
    k.integer("videomodedx", r.videomodedx);

    k.integer("release", s.release);
    k.integer("creating_system", s.creating_system);
    k.word("creating_system_name", creating_system_name(s.creating_system));
    k.nulls(false);
    k.boolean("has_resume_block", image.has_resume_block);
    k.boolean("has_name_block", image.has_name_block);
    k.boolean("has_ranges_block", image.has_ranges_block);
    k.nulls(none);
    k.integer("type", s.type);
    k.word("type_name", type_name(s.type));
    k.text("info_id", c_text(s.info_id), Source::cp437);
    k.nulls(false);
    k.integer("xdots", none ? image.xdots : s.xdots);
    k.integer("ydots", none ? image.ydots : s.ydots);
    k.nulls(bare_targa);
    k.integer("colors", none ? image.colors : s.colors);
    k.nulls(none);
    k.integer("dotmode", s.dotmode);
    k.nulls(bare_targa);
    k.real("aspect_ratio", none ? image.aspect_ratio : s.aspect_ratio);
    k.nulls(none);
    k.integer("flag_3d", s.flag_3d);
    k.integer("calc_status", s.calc_status);
    k.word("calc_status_text", calc_status_text(s.calc_status));
    k.integer("calctime", s.calctime);
    k.integer("potential_flag", s.potential_flag);
    reals(k, "potential", s.potential);
    k.integer("values_16bit", s.values_16bit);
    k.boolean("is_targa", s.is_targa != 0);
    k.real("xmin", s.xmin);
    k.real("xmax", s.xmax);
    k.real("ymin", s.ymin);
    k.real("ymax", s.ymax);
    k.real("x3rd", s.x3rd);
    k.real("y3rd", s.y3rd);
    reals(k, "param", s.param);
    k.integer("invert", s.invert);
    reals(k, "inversion", s.inversion);

    k.integer("maxiter", s.maxiter);
    k.integer("bailout", s.bailout);
    k.integer("inside", s.inside);
    k.integer("outside", s.outside);
    k.word("outside_name", outside_name(s.outside));
    k.integer("rflag", s.rflag);
    k.integer("rseed", s.rseed);
    integers(k, "decomp", s.decomp);
    k.integer("float_flag", s.float_flag);
    const char passes[1] = {s.passes};
    k.text("passes", std::string_view(passes, s.passes != '\0' ? 1 : 0), Source::cp437);
    integers(k, "trigndx", s.trigndx);
    k.begin_array("trigndx_names");
    for (std::uint8_t t : s.trigndx) k.word(nullptr, trig_name(t));
    k.end_array();
    k.integer("finattract", s.finattract);
    k.integer("biomorph", s.biomorph);
    reals(k, "initorbit", s.initorbit);
    k.integer("useinitorbit", s.useinitorbit);
    k.integer("periodicity", s.periodicity);
    k.word("periodicity_name", periodicity_name(s.periodicity));
    k.integer("distest", s.distest);
    k.integer("distestwidth", s.distestwidth);
    k.integer("rotate_lo", s.rotate_lo);
    k.integer("rotate_hi", s.rotate_hi);
    k.integer("logmap", s.logmap);
    k.word("logmap_name", logmap_name(s.logmap));
    k.integer("fillcolor", s.fillcolor);
    k.integer("symmetry", s.symmetry);
    k.word("symmetry_name", symmetry_name(s.symmetry));

    integers(k, "params_3d", s.params_3d);
    k.integer("previewfactor", s.previewfactor);
    k.integer("glassestype", s.glassestype);
    k.integer("eyeseparation", s.eyeseparation);
    k.integer("xadjust", s.xadjust);
    k.integer("red_crop_left", s.red_crop_left);
    k.integer("red_crop_right", s.red_crop_right);
    k.integer("blue_crop_left", s.blue_crop_left);
    k.integer("blue_crop_right", s.blue_crop_right);
    k.integer("red_bright", s.red_bright);
    k.integer("blue_bright", s.blue_bright);
    k.integer("xtrans", s.xtrans);
    k.integer("ytrans", s.ytrans);
    integers(k, "transparent", s.transparent);
    k.integer("randomize", s.randomize);
    k.integer("ambient", s.ambient);
    k.integer("haze", s.haze);

    k.text("formula_name", c_text(n.formula_name), Source::cp437);
    k.text("lsystem_name", c_text(n.lsystem_name), Source::cp437);
    k.text("ifs_name", c_text(n.ifs_name), Source::cp437);
    k.nulls(false);
}

// The reason a line gives for a file that was not read: the caller's, or
// the result's own.
std::string_view reason_of(const Result& result, std::string_view reason) {
    return reason.empty() ? std::string_view(reason_text(result)) : reason;
}

// Every key of one file in order: the name, its bytes when it is not
// UTF-8, the status, the reason for a file that was not read and the
// record of one that was. A JSON object leaves out what a file does not
// have; a CSV row has every column.
template <typename Sink>
void visit_json(Sink& k, std::string_view name, const Result& result, std::string_view reason) {
    const bool ok = result.status == Status::ok;
    k.text("file", name, Source::name);
    if (is_valid_utf8(name))
        k.absent();
    else
        k.hex("file_bytes", name);
    k.word("status", status_word(result.status));
    if (!ok) {
        k.word("error", reason_of(result, reason));
        return;
    }
    k.absent();
    visit_record(k, result);
}

template <typename Sink>
void csv_visit(Sink& k, std::string_view name, const Result& result, std::string_view reason) {
    const bool ok = result.status == Status::ok;
    k.set_mode(CsvSink::Mode::values);
    k.text("file", name, Source::name);
    k.hex("file_bytes", is_valid_utf8(name) ? std::string_view{} : name);
    k.word("status", status_word(result.status));
    k.word("error", ok ? Word{} : Word{reason_of(result, reason)});
    if (!ok) k.set_mode(CsvSink::Mode::blank);
    visit_record(k, result);
}

template <typename Sink>
void csv_header_visit(Sink& k) {
    k.text("file", {}, Source::ascii);
    k.text("file_bytes", {}, Source::ascii);
    k.word("status", {});
    k.word("error", {});
    visit_record(k, Result{});
}

// Runs `visit` once for every key, or once for each chosen key in the
// order chosen.
template <typename Sink, typename Visit>
void each_field(Sink& k, Fields fields, Visit visit) {
    if (fields.empty()) {
        visit();
        return;
    }
    for (const std::size_t place : fields) {
        k.only(static_cast<int>(place));
        visit();
    }
}

// The three forms, each into an Out.
void json_line(Out& out, std::string_view name, const Result& result, Fields fields,
               std::string_view reason) {
    JsonSink k(out);
    k.open();
    each_field(k, fields, [&] { visit_json(k, name, result, reason); });
    k.close();
}

void csv_header(Out& out, Fields fields) {
    CsvSink k(out, CsvSink::Mode::header);
    each_field(k, fields, [&] { csv_header_visit(k); });
    k.close();
}

void csv_row(Out& out, std::string_view name, const Result& result, Fields fields,
             std::string_view reason) {
    CsvSink k(out, CsvSink::Mode::values);
    each_field(k, fields, [&] { csv_visit(k, name, result, reason); });
    k.close();
}

// The SQL script's parts: BEGIN and CREATE TABLE, one INSERT a row, and
// COMMIT.
void sql_header(Out& out, std::string_view table, Fields fields) {
    out.put("BEGIN;\nCREATE TABLE IF NOT EXISTS \"");
    out.put(table);
    out.put("\" (");
    SqlSink k(out, SqlSink::Mode::header);
    each_field(k, fields, [&] { csv_header_visit(k); });
    out.put("\n);\n");
}

void sql_row(Out& out, std::string_view table, std::string_view name, const Result& result,
             Fields fields, std::string_view reason) {
    out.put("INSERT INTO \"");
    out.put(table);
    out.put("\" VALUES (");
    SqlSink k(out, SqlSink::Mode::values);
    each_field(k, fields, [&] { csv_visit(k, name, result, reason); });
    out.put(");\n");
}

}  // namespace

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

std::size_t format_sql_header(std::span<char> dst, std::string_view table, Fields fields) {
    Out out(dst);
    sql_header(out, table, fields);
    return out.total();
}

std::size_t format_sql_row(std::span<char> dst, std::string_view table, std::string_view name,
                           const Result& result, Fields fields, std::string_view reason) {
    Out out(dst);
    sql_row(out, table, name, result, fields, reason);
    return out.total();
}

bool write_sql_header(std::FILE* file, std::string_view table, Fields fields) {
    Out out(file);
    sql_header(out, table, fields);
    return out.finish();
}

bool write_sql_row(std::FILE* file, std::string_view table, std::string_view name,
                   const Result& result, Fields fields, std::string_view reason) {
    Out out(file);
    sql_row(out, table, name, result, fields, reason);
    return out.finish();
}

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

std::size_t export_keys(std::span<const char*> dst) {
    KeySink k(dst);
    k.text("file", {}, Source::ascii);
    k.hex("file_bytes", {});
    k.word("status", {});
    k.word("error", {});
    visit_record(k, Result{});
    return k.count();
}

std::size_t format_json_line(std::span<char> dst, std::string_view name, const Result& result,
                             Fields fields, std::string_view reason) {
    Out out(dst);
    json_line(out, name, result, fields, reason);
    return out.total();
}

std::size_t format_csv_header(std::span<char> dst, Fields fields) {
    Out out(dst);
    csv_header(out, fields);
    return out.total();
}

std::size_t format_csv_row(std::span<char> dst, std::string_view name, const Result& result,
                           Fields fields, std::string_view reason) {
    Out out(dst);
    csv_row(out, name, result, fields, reason);
    return out.total();
}

bool write_json_line(std::FILE* file, std::string_view name, const Result& result, Fields fields,
                     std::string_view reason) {
    Out out(file);
    json_line(out, name, result, fields, reason);
    return out.finish();
}

bool write_csv_header(std::FILE* file, Fields fields) {
    Out out(file);
    csv_header(out, fields);
    return out.finish();
}

bool write_csv_row(std::FILE* file, std::string_view name, const Result& result, Fields fields,
                   std::string_view reason) {
    Out out(file);
    csv_row(out, name, result, fields, reason);
    return out.finish();
}

}  // namespace zephin
