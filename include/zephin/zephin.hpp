// ZEPHIN's core as a library: reads the parameter record that the fractal
// generator FRACTINT stores in its GIF and Targa images, and writes the
// five-page report of how an image was made.
//
// One call reads one file and returns one plain value, zephin::Result. The
// library keeps no state between calls and holds no writable global data,
// so any number of threads may read files at once, each its own Result.
// Nothing in it prints (except write_report, into the stream it is given),
// reads the terminal, allocates on the reading path, throws or ends the
// process: what to say about a result, and when to stop, is the caller's.
//
//   zephin::Result r = zephin::read_file("dragon.gif");
//   if (r.status == zephin::Status::ok && r.record.found) {
//       std::printf("%d %d\n", r.settings.type, r.settings.maxiter);
//       zephin::write_report(stdout, r, "dragon.gif");
//   }
//
// This interface lives in the static library alone (libzephin.a: CMake's
// zephin::zephin, pkg-config's zephin++). Its structs are plain values that
// grow with the record, so they are no part of the shared library's ABI:
// libzephin.so.2 exports the C functions of zephin.h only, and a C++
// program linked against it alone does not link.
//
// Copyright (c) 2026 the ZEPHIN developers. MIT License: see LICENSE.
#pragma once

// The C++ interface needs C++20 or later (the CMake targets ask for it as
// the compile feature cxx_std_20; with pkg-config, say -std=c++20 or later
// yourself). C and older C++ have zephin.h.
#if __cplusplus < 202002L
#error "zephin/zephin.hpp needs C++20 or later (-std=c++20); zephin.h is the C interface"
#endif

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "zephin.h"
#include "zephin/api.h"
#include "zephin/labels.hpp"

namespace zephin {

// The library's version, "2.0.0" say: that of zephin.h, which holds the
// one number of every release.
inline constexpr const char* version = ZEPHIN_VERSION_STRING;
inline constexpr int version_major = ZEPHIN_VERSION_MAJOR;
inline constexpr int version_minor = ZEPHIN_VERSION_MINOR;
inline constexpr int version_patch = ZEPHIN_VERSION_PATCH;

// The version the report's title line and zephin's usage banner print:
// the report's own text, kept at "1.1" on purpose whatever the library's.
inline constexpr const char* report_version = "1.1";

// What became of reading one file. Whether a file that was read holds a
// record is record.found, whatever its image kind.
enum class Status : std::uint8_t {
    ok,             // read, and its image kind recognised: a GIF, or a
                    // Targa image (a FRACTINT one, or a plausible header
                    // with no record after it)
    not_found,      // nothing of that name: missing, a missing directory on
                    // the way, a file used as a directory, a dangling link
    cannot_open,    // there, but the system refused to open it (error)
    not_decodable,  // not a regular file, or neither a GIF nor a Targa image
    read_error,     // a read failed before the file was read whole (error)
};

// The container a file's first bytes show.
enum class Container : std::uint8_t {
    unknown,  // not a GIF, and not a plausible Targa header
    gif,
    targa,  // a plausible Targa header, with or without a record after it
};

inline constexpr std::size_t name_size = 80;
using NameBuffer = std::array<char, name_size>;

// The names carried by FRACTINT extension block 3 (NUL-terminated, at most
// 18 characters); at most one is set, chosen by the fractal type.
struct Names {
    NameBuffer formula_name;
    NameBuffer lsystem_name;
    NameBuffer ifs_name;
};

// What the image's own header and FRACTINT's extension blocks say.
struct ImageFacts {
    Container container;
    std::uint16_t xdots;  // the header's unsigned 16-bit width and height
    std::uint16_t ydots;
    std::int16_t colors;
    float aspect_ratio;     // height over width as the header gives it
    bool has_resume_block;  // extension block 2 seen
    bool has_name_block;    // extension block 3 seen
    bool has_ranges_block;  // extension block 4 seen
    // A GIF whose data ends before its trailer byte (0x3B), past the
    // padding old transfers added after it (SUB 0x1A or NUL bytes, up to
    // 1 KiB) and a record appended after it: a cut-short copy. The trailer
    // counts where a stream can end, after a block's terminator (or right
    // after the header and colour table). False for a Targa file.
    bool truncated;
};

// The fractal info record as it was found.
struct RecordFacts {
    // True when the file holds a record; false for a GIF without one, whose
    // settings are then the default record FRACTINT assumes (type PLASMA,
    // release 1100, maxiter 150), as the report shows it.
    bool found;
    std::int16_t info_version;  // the record's layout version
    std::int16_t videomodeax, videomodebx, videomodecx, videomodedx;
    // Where the record begins, counted from the end of the file: -353 for
    // the fixed place, -880 to -81 found by the window search; 18 from the
    // start for a Targa file; 0 when none was found.
    std::int64_t offset;
    // The record's 350 bytes as read, little-endian (for a GIF without one,
    // those of the default record).
    std::array<std::uint8_t, 350> bytes;
    // How many of those bytes the file holds: 350, or fewer in a copy cut
    // short inside its record. The bytes past them are zeros, and the
    // fields stored there, or read from the blocks the record's cut block
    // would lead to, are missing: missing_keys lists them, and the
    // exporter's lines and the C interface give them as null. 0 for a
    // Targa image without a record.
    std::uint16_t size;
    // Where the record begins counted from the start of the file, for an
    // audit: the offset of its first byte; 0 when none was found.
    std::int64_t position;
};

// FRACTINT's parameters in one form whatever the record's layout version,
// after the version rules, defaults and legacy conversions. The member
// names are zephin-export's keys.
struct Settings {
    std::int16_t release;           // FRACTINT release times 100
    std::int16_t creating_system;   // index into system_names
    std::int16_t has_resume_block;  // extension block 2 seen (1), or not (0)
    std::int16_t has_name_block;    // extension block 3 seen
    std::int16_t has_ranges_block;  // extension block 4 seen
    std::int16_t type;              // index into type_names
    std::array<char, 8> info_id;    // the record's tag, NUL-terminated
    std::uint16_t xdots;            // width, halved for 16-bit values
    std::uint16_t ydots;
    std::int16_t colors;
    std::int16_t dotmode;
    float aspect_ratio;  // height over width
    std::int16_t flag_3d;
    std::int16_t calc_status;  // index into calc_status_texts
    std::int32_t calctime;     // hundredths of a second
    std::int16_t potential_flag;
    std::array<double, 3> potential;  // max colour, slope, bailout
    std::int16_t values_16bit;
    std::int16_t is_targa;
    double xmin, xmax, ymin, ymax, x3rd, y3rd;
    std::array<double, 4> param;
    std::int16_t invert;              // 3 when inversion is in use
    std::array<double, 3> inversion;  // radius, x centre, y centre

    std::int16_t maxiter;
    std::int16_t bailout;
    std::int16_t inside;
    std::int16_t outside;  // negative: one of outside_names
    std::int16_t rflag, rseed;
    std::array<std::int16_t, 2> decomp;
    std::int8_t float_flag;
    char passes;  // '1', '2', 'g', 'b', 't', or NUL when the record has none
    std::array<std::uint8_t, 4> trigndx;  // indexes into trig_names
    std::int16_t finattract;
    std::int16_t biomorph;
    std::array<double, 2> initorbit;
    std::uint8_t useinitorbit;  // 1: initorbit holds the orbit start
    std::int16_t periodicity;
    std::int16_t distest, distestwidth;
    std::int16_t rotate_lo, rotate_hi;
    std::int16_t logmap;
    std::int16_t fillcolor;                  // -1: normal
    std::int16_t symmetry;                   // 999: not forced
    std::array<std::int16_t, 16> params_3d;  // [0] sphere flag, [8] fill type
    std::int16_t previewfactor;
    std::int16_t glassestype;
    std::int16_t eyeseparation;
    std::int16_t xadjust;
    std::int16_t red_crop_left, red_crop_right, blue_crop_left, blue_crop_right;
    std::int16_t red_bright, blue_bright;
    std::int16_t xtrans, ytrans;
    std::array<std::int16_t, 2> transparent;
    std::int16_t randomize;
    std::int16_t ambient;
    std::int16_t haze;
};

// Everything one read found. When the status is not ok, only `status` and
// `error` mean anything: every other value is meaningless (the C
// interface's field access and the exporter give null for them). When it
// is ok, `image` says what the file is and `record.found` whether it holds
// a record. A GIF without one has the default record in `record.bytes`
// and `settings`; a Targa image without one has zeros there, and only its
// `image` facts mean anything.
struct Result {
    Status status = Status::not_decodable;
    int error = 0;  // the errno behind not_found, cannot_open, read_error
    ImageFacts image{};
    RecordFacts record{};
    Names names{};
    Settings settings{};
};

// Where the bytes of one file come from. `read_at` reads up to `count`
// bytes at `offset` into `dst` and returns how many it read (fewer, or 0,
// only at the end of the data), or -1 with an errno value in `*error` when
// the read failed. A count above `count` is taken as `count`; -1 that sets
// no errno is a read error of EIO; EINTR is tried again, up to 16 times in
// a row, and is a read error the 17th time. It is called from the reading
// thread only, never after read() has returned. `size` is the data's length
// when reading began. Data that ends earlier (a file cut after it was
// opened) is read as data of its real length, found with a few more reads:
// the record at its real end is found as in a file of that length, or,
// when the data keeps shrinking while it is read, the result is read_error.
struct Reader {
    void* context;
    std::int64_t (*read_at)(void* context, std::uint8_t* dst, std::size_t count,
                            std::int64_t offset, int* error);
    std::int64_t size;
};

// Reads one image through `reader`. Never prints, exits or throws.
// Misuse is answered as the C interface answers it (zephin.h): a reader
// without read_at, a nullptr name, or nullptr data of a size above 0 is
// read_error with EINVAL.
ZEPHIN_API Result read(const Reader& reader) noexcept;

// Opens the file `name` (UTF-8 on Windows too), reads it and closes it.
// Anything but a regular file (a directory, a FIFO, a device) is
// not_decodable and is not read, so it can neither block nor read forever.
ZEPHIN_API Result read_file(const char* name) noexcept;

// Reads an image held in memory; the bytes are not kept.
ZEPHIN_API Result read_bytes(const void* data, std::size_t size) noexcept;

// What a page break answers.
enum class Pause : std::uint8_t {
    go_on,  // print the next page
    quit,   // stop the report here
};

// Called at the end of pages 1 to 4 with the stream the report goes to.
using PageBreak = Pause (*)(std::FILE* out, void* context);

// How a report into a stream ended.
enum class ReportEnd : std::uint8_t {
    written,  // all of it (or nothing, for a result zephin refuses) went into the stream
    quit,     // a page break answered Pause::quit: the report stopped there
    failed,   // the stream did not take all that was written to it (ferror says why)
};

// A nullptr name is the empty name for both report functions, and a
// nullptr stream is ReportEnd::failed.
//
// Writes the report of a result that zephin reports: the title line and
// the five pages, exactly as `zephin NAME '\N'` prints them (without its
// farewell line), with `name` as the File Name. Writes nothing for a
// result that is not ok, nor for a Targa image without a record (zephin
// refuses both). Between pages it calls `page_break` (nullptr: none) once
// the pages before it are in the stream; Pause::quit there ends the report
// and ReportEnd::quit is returned, whatever the stream's state.
ZEPHIN_API ReportEnd write_report(std::FILE* out, const Result& result, const char* name,
                                  PageBreak page_break = nullptr, void* context = nullptr);

// The same report into `dst`, with no page breaks: returns its whole
// length and writes its first min(length, dst.size()) bytes (as snprintf,
// without a terminator). 0 for a result zephin refuses.
//
// The report is zephin's bytes: ASCII but for the name as given and the
// record's own texts (the formula, L-system or IFS name, the Info_id,
// the Passes character), whose bytes are written as stored, in the code
// page 437 that FRACTINT wrote them in; kept so, as zephin has always
// printed them.
ZEPHIN_API std::size_t format_report(std::span<char> dst, const Result& result, const char* name);

// The same report in UTF-8: each byte of the record above 0x7F as its code
// page 437 character (0x82 is U+00E9, é), the name's UTF-8 as it is and
// each of its bytes that is no part of well-formed UTF-8 as U+FFFD. The
// columns stay where the byte form has them, one character for each byte
// of the record. What a terminal, a web page or a language whose strings
// are Unicode shows.
ZEPHIN_API ReportEnd write_report_utf8(std::FILE* out, const Result& result, const char* name,
                                       PageBreak page_break = nullptr, void* context = nullptr);
ZEPHIN_API std::size_t format_report_utf8(std::span<char> dst, const Result& result,
                                          const char* name);

// The name a line gives a file: its path as given (any bytes) and, for an
// entry of an archive, the entry's path inside it (nothing for a file that
// is not in an archive). A plain name converts to one. `reason`, when not
// empty, is the error a line gives for a file that was not read, in place
// of reason_text(result): a caller that read the bytes itself (an entry of
// an archive, say) gives its own.
struct Name {
    std::string_view file;
    std::optional<std::string_view> entry;
    std::string_view reason;

    template <typename Text>
    requires std::is_convertible_v<const Text&, std::string_view> Name(const Text& file_name)
        : file(file_name) {}  // NOLINT: a name is its file's
    Name(std::string_view file_name, std::optional<std::string_view> entry_path,
         std::string_view why = {})
        : file(file_name), entry(entry_path), reason(why) {}
};

// A choice of zephin-export's keys and their order, made by choose_fields;
// one made by default (size 0) is every key.
struct Fields {
    std::array<std::uint8_t, 192> ids{};
    std::size_t size = 0;
};

enum class FieldsError : std::uint8_t {
    none,
    unknown_key,   // a name that is no key or CSV column
    repeated_key,  // a key named twice (an array and one of its columns too)
};
struct FieldsChoice {
    Fields fields;
    FieldsError error = FieldsError::none;
    std::string_view key;  // the name at fault, inside the list
};

// The keys of a comma-separated list of zephin-export's keys and CSV
// column names, in its order: "param" is the whole array, "param_0" its
// first element alone. An SQL column named otherwise than its key names
// that key ("x_min" is xmin). An empty name is unknown.
ZEPHIN_API FieldsChoice choose_fields(std::string_view list);

// zephin-export's forms of one result. Each writes one whole line ended
// by a line feed: a JSON object, or a CSV row under the header row (every
// row has every column). Both list the same keys in the same order. A name
// that is not UTF-8 is written with U+FFFD, and its bytes in hex as
// file_bytes (entry_bytes for an entry's path).
//
// A file without a record has "record":"none" and only what the image
// itself says (container, truncated, xdots, ydots, colors, aspect_ratio
// and the extension blocks seen); every other value is null, or an empty
// cell.
//
// `fields` chooses keys and their order (by default every key).
//
// The format_ forms write into `dst` and return the line's length; when it
// is longer than dst.size(), only the first dst.size() bytes are written
// (as with snprintf, no terminator is added). The write_ forms write to a
// stream, one line in one fwrite while it fits in 8 KiB, and return
// whether the stream took all of it.
ZEPHIN_API std::size_t format_json_line(std::span<char> dst, const Name& name, const Result& result,
                                        const Fields& fields = {});
ZEPHIN_API std::size_t format_csv_header(std::span<char> dst, const Fields& fields = {});
ZEPHIN_API std::size_t format_csv_row(std::span<char> dst, const Name& name, const Result& result,
                                      const Fields& fields = {});
ZEPHIN_API bool write_json_line(std::FILE* out, const Name& name, const Result& result,
                                const Fields& fields = {});
ZEPHIN_API bool write_csv_header(std::FILE* out, const Fields& fields = {});
ZEPHIN_API bool write_csv_row(std::FILE* out, const Name& name, const Result& result,
                              const Fields& fields = {});

// zephin-export's SQL: one script that sqlite3 and psql both load as it
// is. The header begins a transaction and creates the table `table` (a
// name is_sql_name accepts) if it is not there, with a typed column for
// each CSV column (INTEGER, DOUBLE PRECISION, BOOLEAN or TEXT); each row is
// one INSERT of the same values the JSON line holds, NULL where it has null
// or no key, that names its columns (a table made by another choice of
// fields takes each value in its own column, and one without a column
// named refuses the row); the script ends with "COMMIT;\n", which the
// caller writes.
// Texts are quoted by the SQL rules (a quote doubled), so that no name can
// end a statement; a NaN or an infinity is the text the JSON Lines write
// ('NaN', 'Infinity', '-Infinity'); a NUL in a text becomes U+FFFD.
// A letter or _, then letters, digits or _; 63 at most (PostgreSQL's).
ZEPHIN_API bool is_sql_name(std::string_view name);
// The column of a key: its name, but x_min and x_max for xmin and xmax,
// which PostgreSQL keeps for its system columns.
ZEPHIN_API std::string_view sql_column_name(std::string_view key);
ZEPHIN_API std::size_t format_sql_header(std::span<char> dst, std::string_view table,
                                         const Fields& fields = {});
ZEPHIN_API std::size_t format_sql_row(std::span<char> dst, std::string_view table, const Name& name,
                                      const Result& result, const Fields& fields = {});
ZEPHIN_API bool write_sql_header(std::FILE* out, std::string_view table, const Fields& fields = {});
ZEPHIN_API bool write_sql_row(std::FILE* out, std::string_view table, const Name& name,
                              const Result& result, const Fields& fields = {});

// The CSV columns (an array's elements one by one) whose values a copy cut
// short inside its record lacks, in zephin-export's order: the fields stored
// past the file's end, the words and flags made from them, and what the
// extension blocks would have given (the record's cut block leads to none
// for sure). The lines write them as null. Puts up to dst.size() of them in
// `dst`; returns how many there are (0 for a file whose record is whole).
ZEPHIN_API std::size_t missing_keys(std::span<const char*> dst, const Result& result);

// The same table and rows as values, for a caller that binds them as
// parameters (zephin-export's catalogue) in place of a script: each
// column's name and type (INTEGER, DOUBLE PRECISION, BOOLEAN or TEXT) in
// the header's order, and one row's values, NULL where the script has
// NULL. A real is the double itself (a NaN or an infinity too), a boolean
// 1 or 0, a text UTF-8 with a NUL as U+FFFD, as the script holds them.
struct SqlColumn {
    std::string_view name;
    std::string_view type;
};
struct SqlValue {
    enum class Type : std::uint8_t { null, integer, real, boolean, text };
    Type type = Type::null;
    std::int64_t integer = 0;  // an integer, or a boolean's 1 or 0
    double real = 0;
    std::string_view text;  // lives until the visit returns
};
// Puts up to dst.size() columns in `dst`; returns how many there are.
ZEPHIN_API std::size_t sql_columns(std::span<SqlColumn> dst, const Fields& fields = {});
// Calls visit(context, column, value) for each column of one row, in order.
using SqlVisit = void (*)(void* context, std::size_t column, const SqlValue& value);
ZEPHIN_API void sql_values(const Name& name, const Result& result, const Fields& fields,
                           SqlVisit visit, void* context);

// zephin-export's keys in the order it writes them: "file", "entry",
// "file_bytes", "entry_bytes", "status", "error", then those of a file that
// was read (an array is one key). Puts up to dst.size() of them in `dst`;
// returns how many there are.
ZEPHIN_API std::size_t export_keys(std::span<const char*> dst);

// The status word of the exporter: "ok", "not_found", "not_decodable" or
// "read_error" (a file that is there but could not be opened counts as a
// read error).
ZEPHIN_API const char* status_word(Status status);
// Why a file could not be read, in words ("" when it was read).
ZEPHIN_API const char* reason_text(const Result& result);

// The C interface's result as the C++ interface reads it: the read it
// holds (a NULL result is a read_error for ENOMEM, as in C). It lives as
// long as the result.
ZEPHIN_API const Result& result_of(const zephin_result* result) noexcept;

// The scanner (zephin.h: zephin_scan_open and the rest) as a range: the
// rows of files, folders and archives, one at a time and in zephin.h's
// order, each valid until the next is taken.
//
//   const char* names[] = {"fractals", "old.zip"};
//   for (const zephin::ScanRow& row : zephin::Scan(names))
//       zephin::write_json_line(stdout, row.name(), row.result());
struct ScanOptions {
    bool all_files = false;  // every file and entry, not only images and archives
    bool follow = false;     // walk the folders links lead to
    int jobs = 0;            // threads that read at once; 0: automatic
    // Asked before each regular file is read (zephin_scan_options' check).
    zephin_file_check check = nullptr;
    void* check_context = nullptr;
    // One share of each archive (zephin_scan_options' share and shares).
    int share = 0;
    int shares = 0;
};

class ScanRow {
  public:
    explicit ScanRow(const zephin_row* row) : row_(row) {}
    // The path as given or found (any bytes).
    std::string_view file() const { return {zephin_row_file(row_), zephin_row_file_size(row_)}; }
    // The entry's path inside an archive; nothing for a file not in one.
    std::optional<std::string_view> entry() const {
        const char* entry = zephin_row_entry(row_);
        if (entry == nullptr) return std::nullopt;
        return std::string_view(entry);
    }
    const zephin_result* c_result() const { return zephin_row_result(row_); }
    const Result& result() const { return result_of(c_result()); }
    // The reason the row gives for a file that was not read ("" when read).
    std::string_view reason() const { return zephin_reason(c_result()); }
    // The name its lines give it.
    Name name() const { return Name(file(), entry(), reason()); }
    // The stat it was read with (zephin_row_stat): false when not known.
    bool stat(std::int64_t& size, std::int64_t& mtime) const {
        return zephin_row_stat(row_, &size, &mtime) == 1;
    }

  private:
    const zephin_row* row_;
};

class Scan {
  public:
    // The rows of `names`, or of the names `source` gives (zephin_scan_names).
    explicit Scan(std::span<const char* const> names, const ScanOptions& options = {})
        : scan_(zephin_scan_open(names.data(), names.size(), c_options(options))) {}
    Scan(zephin_name_source source, void* context, const ScanOptions& options = {})
        : scan_(zephin_scan_names(source, context, c_options(options))) {}
    // The rows of one file whose bytes `reader` gives, named `name`.
    Scan(const Reader& reader, const char* name, const ScanOptions& options = {}) {
        const zephin_reader c{reader.context, reader.read_at, reader.size};
        scan_ = zephin_scan_reader(&c, name, c_options(options));
    }
    ~Scan() { zephin_scan_close(scan_); }
    Scan(Scan&& other) noexcept : scan_(other.scan_) { other.scan_ = nullptr; }
    Scan& operator=(Scan&& other) noexcept {
        std::swap(scan_, other.scan_);
        return *this;
    }
    Scan(const Scan&) = delete;
    Scan& operator=(const Scan&) = delete;

    // False when memory ran out: before the scan began (no rows at all),
    // or on the way (ENOMEM from error()).
    bool good() const { return scan_ != nullptr && zephin_scan_error(scan_) == 0; }
    int error() const { return scan_ != nullptr ? zephin_scan_error(scan_) : ENOMEM; }

    class iterator {
      public:
        using value_type = ScanRow;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(zephin_scan* scan) : scan_(scan), row_(zephin_scan_next(scan)) {}
        ScanRow operator*() const { return ScanRow(row_); }
        iterator& operator++() {
            row_ = zephin_scan_next(scan_);
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(std::default_sentinel_t) const { return row_ == nullptr; }

      private:
        zephin_scan* scan_ = nullptr;
        const zephin_row* row_ = nullptr;
    };
    // The rows are taken once: begin() starts where the last row was taken.
    iterator begin() { return iterator(scan_); }
    std::default_sentinel_t end() const { return {}; }

  private:
    const zephin_scan_options* c_options(const ScanOptions& o) {
        options_ = zephin_scan_options{sizeof(zephin_scan_options),
                                       o.all_files ? 1 : 0,
                                       o.follow ? 1 : 0,
                                       o.jobs,
                                       o.check,
                                       o.check_context,
                                       o.share,
                                       o.shares};
        return &options_;
    }
    zephin_scan_options options_{};
    zephin_scan* scan_ = nullptr;
};

}  // namespace zephin
