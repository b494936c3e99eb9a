/* ZEPHIN's core for C and every language with a C foreign-function
 * interface (Python's ctypes, Rust, Go, C#): reads the parameter record
 * that the fractal generator FRACTINT stores in its GIF and Targa images,
 * gives its fields by name, and writes zephin's report and zephin-export's
 * JSON and CSV lines.
 *
 * Copyright (c) 2026 the ZEPHIN developers. MIT License: see LICENSE.
 *
 * The contract:
 * - One call reads one image and returns one result, which the caller
 *   frees with zephin_free. A result is never changed after it is made, so
 *   any number of threads may read files at once and read one result
 *   together. The library keeps no state between calls.
 * - Nothing here prints (except zephin_write_report, into the stream it is
 *   given), reads the terminal, exits or throws.
 * - Texts are UTF-8, NUL-terminated (but for zephin_format_report's,
 *   which is zephin's bytes: see there). A text the library returns is static
 *   or lives as long as the result it came from, as each function says.
 * - The format functions work as snprintf does: they return the whole
 *   length of what they would write, write at most `size` bytes and end
 *   what they wrote with a NUL when `size` > 0.
 * - Misuse has one rule, never a crash, and the C++ interface
 *   (zephin/zephin.hpp) keeps it too, with the same status and errno:
 *   - a NULL buffer is a buffer of no bytes, whatever `size` says: nothing
 *     is written and the whole length is returned (as snprintf with size
 *     0), so NULL, 0 asks for the length; a buffer of size 0 is not
 *     written either;
 *   - a read given nothing to read (a NULL name, reader or read_at, or NULL
 *     data of a size above 0) is a result with ZEPHIN_READ_ERROR and the
 *     error EINVAL;
 *   - a NULL result (a read that ran out of memory) is a result too: its
 *     status is ZEPHIN_READ_ERROR with the error ENOMEM, and it has no
 *     record and no report;
 *   - a NULL name for a report or a line is the empty name; a NULL entry
 *     is a file that is not in an archive (an empty entry is an entry
 *     named "");
 *   - a NULL stream is a write that failed (-1); a NULL key is no key (-1,
 *     or NULL), and a NULL place for a value is not written.
 * - Every struct a caller fills has room to grow without a break:
 *   zephin_reader keeps its members and its size in every release (one
 *   that needs more of a reader adds a new struct and a new function that
 *   takes it, and zephin_read keeps taking this one); zephin_scan_options
 *   begins with its size as the caller knows it, and grows at its end. A
 *   result, a scan and a row are opaque, read through functions only.
 * - The shared library (libzephin.so.2) exports these functions alone,
 *   each under the version node of the release that added it
 *   (ZEPHIN_<major>.<minor>); a release of the same major version only
 *   adds.
 *
 *     zephin_result* r = zephin_read_file("dragon.gif");
 *     double maxiter;
 *     if (r && zephin_status(r) == ZEPHIN_OK && zephin_number(r, "maxiter", &maxiter) == 1)
 *         printf("%g\n", maxiter);
 *     zephin_free(r);
 */
#ifndef ZEPHIN_H
#define ZEPHIN_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "zephin/api.h"

/* The library's version: these macros for the header a program was built
 * with, zephin_version() for the library it runs with. The three numbers
 * are the one place a release's version is written: CMake, the packages,
 * zephin.pc, the manuals and the Python package take it from here. */
#define ZEPHIN_VERSION_MAJOR 2
#define ZEPHIN_VERSION_MINOR 1
#define ZEPHIN_VERSION_PATCH 0
#define ZEPHIN_VERSION_TEXT_(major, minor, patch) #major "." #minor "." #patch
#define ZEPHIN_VERSION_TEXT(major, minor, patch) ZEPHIN_VERSION_TEXT_(major, minor, patch)
/* "2.0.0", made of the three numbers. */
#define ZEPHIN_VERSION_STRING \
    ZEPHIN_VERSION_TEXT(ZEPHIN_VERSION_MAJOR, ZEPHIN_VERSION_MINOR, ZEPHIN_VERSION_PATCH)
/* One number that grows with every release: 10200 for 1.2.0. */
#define ZEPHIN_VERSION_NUMBER \
    (ZEPHIN_VERSION_MAJOR * 10000 + ZEPHIN_VERSION_MINOR * 100 + ZEPHIN_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

/* The version of the library that runs, "2.0.0" say: static. */
ZEPHIN_API const char* zephin_version(void);

/* What became of one read. */
enum {
    ZEPHIN_OK,            /* read, and its image kind recognised; whether it holds a
                             record: zephin_has_record */
    ZEPHIN_NOT_FOUND,     /* nothing of that name (zephin_error: the errno) */
    ZEPHIN_CANNOT_OPEN,   /* there, but the system refused to open it */
    ZEPHIN_NOT_DECODABLE, /* not a regular file, or neither a GIF nor a Targa image */
    ZEPHIN_READ_ERROR     /* a read failed before the file was read whole */
};
/* When the status is not ZEPHIN_OK, only zephin_error and zephin_reason
   say anything of the file: its fields are null. */

/* One read: opaque. */
typedef struct zephin_result zephin_result;

/* Where the bytes of one image come from, for a caller's own storage (an
 * archive member, a network buffer, a test's faults). `read_at` reads up
 * to `count` bytes at `offset` into `dst` and returns how many it read
 * (fewer, or 0, only at the end of the data), or -1 with an errno value in
 * `*error` when the read failed. A count above `count` is taken as
 * `count`; -1 that sets no errno is a read error of EIO; EINTR is tried
 * again, up to 16 times in a row, and is a read error the 17th time. It is
 * called from the reading thread only, never after zephin_read has
 * returned. `size` is the data's length when reading began. Data that ends
 * earlier (a file cut after it was opened) is read as data of its real
 * length, found with a few more reads; data that keeps shrinking while it
 * is read is a read error. Its three members and its size stay as they
 * are (see the contract above): room to grow is a new struct beside it,
 * never a member added to it. */
typedef struct zephin_reader {
    void* context;
    int64_t (*read_at)(void* context, uint8_t* dst, size_t count, int64_t offset, int* error);
    int64_t size;
} zephin_reader;

/* Each returns a new result, NULL only when memory runs out. */
/* Opens the file `name` (UTF-8 on Windows too), reads it and closes it.
   Anything but a regular file is not_decodable and is not read. */
ZEPHIN_API zephin_result* zephin_read_file(const char* name);
/* Reads an image held in memory; the bytes are not kept. */
ZEPHIN_API zephin_result* zephin_read_bytes(const void* data, size_t size);
/* Reads an image through `reader`. */
ZEPHIN_API zephin_result* zephin_read(const zephin_reader* reader);
/* A result for a file (or an archive's entry) whose bytes the caller read
   itself and could not read: an entry of an archive whose data is damaged,
   say. `status` is one of ZEPHIN_NOT_FOUND ... ZEPHIN_READ_ERROR, `error`
   its errno (0 for none), `reason` (copied; NULL or "" for the status's
   own words) what zephin_reason and the lines give as its error. Another
   status gives a ZEPHIN_READ_ERROR for EINVAL. NULL when memory ran out. */
ZEPHIN_API zephin_result* zephin_failed(int status, int error, const char* reason);
/* A new result equal to `result`, for a caller that keeps it past what it
   came from (a row of a scan lives until the next row); freed with
   zephin_free. NULL only when memory runs out; a NULL result's copy is
   a NULL result's equal (a read error of ENOMEM, made anew). */
ZEPHIN_API zephin_result* zephin_copy(const zephin_result* result);
/* Frees a result; NULL is allowed. */
ZEPHIN_API void zephin_free(zephin_result* result);

/* One of ZEPHIN_OK ... ZEPHIN_READ_ERROR. */
ZEPHIN_API int zephin_status(const zephin_result* result);
/* The errno behind not_found, cannot_open and read_error, or 0. */
ZEPHIN_API int zephin_error(const zephin_result* result);
/* 1 when the file holds a FRACTINT record, 0 otherwise (a GIF without one,
   an ordinary Targa image, a file that was not read). */
ZEPHIN_API int zephin_has_record(const zephin_result* result);
/* The exporter's word for a status: "ok", "not_found", "not_decodable",
   "read_error" (cannot_open is a read error there too); static. NULL for
   a value that is no status. */
ZEPHIN_API const char* zephin_status_word(int status);
/* Why a file could not be read, in words; "" when it was read. Lives as
   long as the result. */
ZEPHIN_API const char* zephin_reason(const zephin_result* result);

/* A field by zephin-export's key or CSV column name ("maxiter", "param_0",
   "type_name"). Each returns 1 and the value, 0 when the value is null (as
   the exporter writes it: a file without a record, a file not read, a code
   without a word), or -1 for a name that is no such key or not of that
   kind. Numbers and booleans (1 or 0) through zephin_number; texts and
   words through zephin_text, which lives as long as the result. An array
   as a whole ("param") is not of either kind: its elements are. "file",
   "entry" and their "_bytes" are the names a caller gives the format
   functions, not the result's: 0 here. */
ZEPHIN_API int zephin_number(const zephin_result* result, const char* key, double* value);
ZEPHIN_API int zephin_text(const zephin_result* result, const char* key, const char** text);

/* A copy cut short inside its record holds only the first bytes of it:
   the fields stored past the file's end (and the words made from them, and
   the extension blocks the record's cut block would lead to) are missing,
   null in zephin_number, zephin_text and the lines, never 0. The missing
   CSV columns in zephin-export's order: the one at `index`, NULL past the
   last (and for a file whose record is whole); static. */
ZEPHIN_API const char* zephin_missing_key(const zephin_result* result, size_t index);

/* The keys in zephin-export's order, as CSV column names (an array is one
   name an element: "param_0" to "param_3"): how many there are, the name
   at `index` (NULL past the end; static), and the kind of a key. */
enum { ZEPHIN_INTEGER = 1, ZEPHIN_REAL, ZEPHIN_BOOLEAN, ZEPHIN_TEXT };
ZEPHIN_API size_t zephin_key_count(void);
ZEPHIN_API const char* zephin_key(size_t index);
/* One of ZEPHIN_INTEGER ... ZEPHIN_TEXT, or -1 for no such key (an array's
   key, "param", gives its elements' kind). */
ZEPHIN_API int zephin_key_kind(const char* key);
/* What a key or CSV column means, as zephin-export(1) says it (an array's
   element has its array's words), and its unit ("" for none, "pixels",
   "hundredths of a second" ...): static; NULL for no such key. */
ZEPHIN_API const char* zephin_key_meaning(const char* key);
ZEPHIN_API const char* zephin_key_unit(const char* key);
/* An array's element: for a CSV column that is one ("param_2"), its
   array's key ("param"), and its place in the array in *index (when index
   is not NULL); NULL, and *index not written, for any other key or NULL.
   Static. Since 2.1. */
ZEPHIN_API const char* zephin_key_array(const char* key, size_t* index);

/* zephin's report, without its farewell line: what `zephin NAME '\N'`
   prints with `name` as the File Name. Nothing (length 0) for a file
   zephin refuses. The report is zephin's bytes, not UTF-8 throughout: the
   name as given, and the record's own texts (formula name, Info_id,
   Passes) as stored, in the code page 437 FRACTINT wrote them in. */
ZEPHIN_API size_t zephin_format_report(char* dst, size_t size, const zephin_result* result,
                                       const char* name);
/* The same report in UTF-8: each byte of the record above 0x7F as its code
   page 437 character (0x82 as U+00E9), the name's UTF-8 as it is and each
   byte of it that is not UTF-8 as U+FFFD. */
ZEPHIN_API size_t zephin_format_report_utf8(char* dst, size_t size, const zephin_result* result,
                                            const char* name);
/* Where the labels stand in zephin's report: for the report that
   zephin_format_report_utf8 writes for the same result and name, each
   label's first byte (an offset into that text), its length in bytes and
   the key whose value it labels (static), in the report's order ("Maxiter"
   is "maxiter"; "Radius" is "inversion_0" on page 3 and, with the sphere,
   "params_3d_5" on page 5). Writes the first `count` labels into the three
   arrays (a NULL array is not written) and returns how many labels the
   report has (0 for a file zephin refuses). Since 2.1. */
ZEPHIN_API size_t zephin_report_labels(size_t* offsets, size_t* lengths, const char** keys,
                                       size_t count, const zephin_result* result, const char* name);
/* zephin-export's JSON line and CSV row for `name` (any bytes), each with
   its line feed, and the CSV header row above them. */
ZEPHIN_API size_t zephin_format_json_line(char* dst, size_t size, const zephin_result* result,
                                          const char* name);
ZEPHIN_API size_t zephin_format_csv_header(char* dst, size_t size);
ZEPHIN_API size_t zephin_format_csv_row(char* dst, size_t size, const zephin_result* result,
                                        const char* name);
/* The same two for an entry of an archive: `file` is the archive's path,
   `entry` the entry's path inside it (NULL: a file that is not in an
   archive, as above). */
ZEPHIN_API size_t zephin_format_json_entry(char* dst, size_t size, const zephin_result* result,
                                           const char* file, const char* entry);
ZEPHIN_API size_t zephin_format_csv_entry(char* dst, size_t size, const zephin_result* result,
                                          const char* file, const char* entry);
/* The report into a stream, as zephin_format_report gives it (and as
   zephin_format_report_utf8 gives it): 0, or -1 when the stream did not
   take all of it (or `out` is NULL). */
ZEPHIN_API int zephin_write_report(FILE* out, const zephin_result* result, const char* name);
ZEPHIN_API int zephin_write_report_utf8(FILE* out, const zephin_result* result, const char* name);

/* The scanner: the files, folders and archives zephin-export reads, as
 * rows, one row a line of zephin-export.
 *
 * - Order: the names in the order given; below a folder, its paths in byte
 *   order (zephin_path_compare); an archive's entries in the archive's
 *   order. The rows are the same for every number of jobs.
 * - A folder is walked: the files whose names zephin_scan_kind reads (with
 *   all_files, every file), the folders below it, and the folders links
 *   lead to with follow. A link that leads nowhere (dangling, to itself, a
 *   loop of links) gives the row its name gives when named; a link back to
 *   a folder of the walk gives a read_error row and is not walked again.
 *   A folder that cannot be listed gives a read_error row with the reason.
 * - A file named is read as an image; when it is none, as an archive (in
 *   a build that reads archives, zephin_scan_archives); a file that is one
 *   compressed image (mandel.gif.gz, .bz2, .xz, .Z) is read as an archive
 *   of one entry, the name without the compression's ending. An archive
 *   gives a row for each image in it (every regular entry with all_files),
 *   archives inside it read to a depth of 8, and a row for a failure; a
 *   build without archives gives an archive one not_decodable row.
 * - Memory is bounded by the jobs, not by the entries: rows are handed on
 *   as they are made, and only a few wait for each reading thread.
 * - A scan is used by one thread at a time (its reading threads are its
 *   own); any number of scans may run at once. Nothing is shared between
 *   scans, and nothing is kept after zephin_scan_close.
 *
 *     const char* names[] = {"fractals", "old.zip"};
 *     zephin_scan* scan = zephin_scan_open(names, 2, NULL);
 *     const zephin_row* row;
 *     while ((row = zephin_scan_next(scan)) != NULL)
 *         printf("%s %s\n", zephin_row_file(row),
 *                zephin_status_word(zephin_status(zephin_row_result(row))));
 *     zephin_scan_close(scan);
 */
typedef struct zephin_scan zephin_scan;
typedef struct zephin_row zephin_row;

/* How a scan reads. `size` is sizeof(zephin_scan_options) as the caller
   knows it: fields past it take their defaults, so the struct can grow.
   all_files: every file of a folder and every entry of an archive, not
   only the images' and archives' names; follow: walk the folders links in
   a folder lead to; jobs: threads that read at once, 1 to
   ZEPHIN_SCAN_MAX_JOBS (256; more is taken as 256, less than 0 as 0), 0 for
   automatic (one at a time until reads prove slow; a build without
   threads reads one at a time); check: when not NULL, asked of each
   regular file (named, or found in a folder) before it is opened, with
   check_context, its path, its size in bytes and its modification time in
   nanoseconds since 1970 (UTC), as a stat gives them: 1 reads it, 0
   passes it over with no row (a catalogue that holds it already, say).
   It is called from the thread that calls zephin_scan_next, never after
   zephin_scan_close; the stat a file was read with is its rows'
   (zephin_row_stat). share and shares: see there. A NULL options pointer
   means the defaults: 0 or NULL for each. */
#define ZEPHIN_SCAN_MAX_JOBS 256
typedef int (*zephin_file_check)(void* context, const char* path, int64_t size, int64_t mtime);
typedef struct zephin_scan_options {
    size_t size;
    int all_files;
    int follow;
    int jobs;
    zephin_file_check check;
    void* check_context;
    /* Since 2.1: one share of each archive, for readers that split an
       archive between them (the web page's workers, which cannot share
       one stream). With shares above 1, an archive gives the rows of its
       own entries (counted from 0, what is nested in each going with it:
       zephin_row_place) in the runs of 64 places that are share's (places
       0 to 63 share 0's, 64 to 127 share 1's, and so on round the shares),
       and a failure of it in the share whose place comes next; a name that
       is no archive has its row in share 0 only. Only an archive whose
       entries are listed whatever was read of the others is shared out (a
       ZIP with its central directory, 7z, tar); any other is share 0's
       whole. The scans of shares 0 to shares - 1
       together give each row of one scan once; ordered by their places
       (stably), they are its rows in order, but for this: a failure that
       ends an archive (an entry whose data cannot be read) is one share's,
       and the rows the other shares read past it, of later places, are
       none of one scan's (zephin_row_place says which row ends). 0 or 1:
       every entry. */
    int share;
    int shares;
} zephin_scan_options;

/* A scan of `count` names (files, folders and archives, UTF-8 on Windows
   too); the names are copied. NULL only when memory runs out; a NULL name
   is the empty name, which names no file. */
ZEPHIN_API zephin_scan* zephin_scan_open(const char* const* names, size_t count,
                                         const zephin_scan_options* options);
/* Gives the next name of a scan: 1 with the name's bytes in *name and their
   count in *size (any bytes: a name with a NUL in it names no file), valid
   until the next call; 0 at the end. Called from the thread that calls
   zephin_scan_next, as the scan needs names. */
typedef int (*zephin_name_source)(void* context, const char** name, size_t* size);
/* A scan of the names `next_name` gives, as they are needed (a list read
   from a pipe, say). */
ZEPHIN_API zephin_scan* zephin_scan_names(zephin_name_source next_name, void* context,
                                          const zephin_scan_options* options);
/* A scan of one file whose bytes come through `reader` (copied; its
   context must outlive the scan), read as a file named by the user is: an
   image, else an archive. Its rows name it `name`. read_at is called from
   the thread that calls zephin_scan_next alone (jobs do not apply). A NULL reader or
   read_at gives one read_error row for EINVAL. */
ZEPHIN_API zephin_scan* zephin_scan_reader(const zephin_reader* reader, const char* name,
                                           const zephin_scan_options* options);
/* The next row, or NULL at the end (or for a NULL scan). A row lives until
   the next call or the close. */
ZEPHIN_API const zephin_row* zephin_scan_next(zephin_scan* scan);
/* 0, or ENOMEM when the scan ended early because memory ran out. */
ZEPHIN_API int zephin_scan_error(const zephin_scan* scan);
/* Ends a scan, its reading threads with it; NULL is allowed. */
ZEPHIN_API void zephin_scan_close(zephin_scan* scan);

/* A row's file: the path as given or found (NUL-terminated; its length in
   bytes, NUL bytes of a name given counted, by zephin_row_file_size); its
   entry's path inside the archive, or NULL for a file not in an archive;
   and its result, owned by the row. zephin_format_json_entry(dst, size,
   zephin_row_result(r), zephin_row_file(r), zephin_row_entry(r)) is
   zephin-export's line for the row. */
ZEPHIN_API const char* zephin_row_file(const zephin_row* row);
ZEPHIN_API size_t zephin_row_file_size(const zephin_row* row);
ZEPHIN_API const char* zephin_row_entry(const zephin_row* row);
ZEPHIN_API const zephin_result* zephin_row_result(const zephin_row* row);
/* The size and modification time (as zephin_file_check has them) of the
   row's file, for an archive's entry the archive's, as they were before it
   was read: 1 with them in *size and *mtime (either may be NULL), or 0
   when the scan has no check or the file is no regular file. */
ZEPHIN_API int zephin_row_stat(const zephin_row* row, int64_t* size, int64_t* mtime);
/* A row's place in its archive: the archive's own entry the row comes
   from (an entry of an archive nested in it shares its place), counted
   from 0; for a failure of the archive, the place of the entry it would
   have read next; 0 for a row that is not an archive's. *ends (when ends
   is not NULL) is 1 for a row after which the archive was read no
   further (a failure that ended it), else 0. Since 2.1. */
ZEPHIN_API size_t zephin_row_place(const zephin_row* row, int* ends);

/* How a walk reads a name found in a folder, for a caller that lists a
   folder itself (the web page): passed over; an image; an archive; one
   compressed image (its one entry); or, with all_files, any file (an
   image, else an archive). A name is a file's name, not its path. */
enum {
    ZEPHIN_NAME_PASSED_OVER,
    ZEPHIN_NAME_IMAGE,
    ZEPHIN_NAME_ARCHIVE,
    ZEPHIN_NAME_COMPRESSED,
    ZEPHIN_NAME_ANY
};
ZEPHIN_API int zephin_scan_kind(const char* name, int all_files);
/* The order of paths: -1, 0 or 1 as `a` comes before, with or after `b`
   in byte order (UTF-8 bytes, unsigned). Sorted so, the paths below a
   folder are in the order of its walk. */
ZEPHIN_API int zephin_path_compare(const char* a, const char* b);
/* Sorts `count` paths in that order. */
ZEPHIN_API void zephin_sort_paths(const char** paths, size_t count);
/* 1 when this build reads archives, 0 when it gives each one a row that
   says it does not. */
ZEPHIN_API int zephin_scan_archives(void);

/* The whole bytes of some entries of the file whose bytes `reader` gives,
   read as zephin_scan_reader reads it under `name`: the entries whose
   rows' zephin_row_entry are the `count` paths of `entries` (inside nested
   archives too), for a caller that shows them (the web page draws their
   pictures). Only those entries and the archives on the way to them are
   read, in one pass. `sink` is called once for each path, in the order
   they are found, with its index, 0 and the entry's bytes (valid during
   the call); or with EFBIG when it holds more than `limit` bytes, EIO when
   its data could not be read to its end, ENOENT when no row of the file
   names it (after the others). Returns 0, EINVAL for a NULL reader, list
   or sink, or ENOMEM when memory ran out (the paths not given yet are not
   given). */
typedef void (*zephin_entry_sink)(void* context, size_t index, int status, const void* data,
                                  size_t size);
ZEPHIN_API int zephin_scan_entries(const zephin_reader* reader, const char* name,
                                   const char* const* entries, size_t count, size_t limit,
                                   zephin_entry_sink sink, void* context);

#ifdef __cplusplus
}
#endif

#endif /* ZEPHIN_H */
