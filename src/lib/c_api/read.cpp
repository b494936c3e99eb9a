// The C interface's reads, statuses and report: each result is one
// zephin::Result on the heap, read and written by the same code as the C++
// interface's.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <utility>

#include "c_api/result.hpp"
#include "fields/fields.hpp"
#include "report/report.hpp"
#include "zephin.h"
#include "zephin/zephin.hpp"

namespace {

using zephin::Result;
using zephin::Status;

// The casts in zephin_status, zephin_status_word and zephin_failed convert by number alone, so
// renumbering either enum has to stop the build here.
static_assert(ZEPHIN_OK == static_cast<int>(Status::ok));
static_assert(ZEPHIN_NOT_FOUND == static_cast<int>(Status::not_found));
static_assert(ZEPHIN_CANNOT_OPEN == static_cast<int>(Status::cannot_open));
static_assert(ZEPHIN_NOT_DECODABLE == static_cast<int>(Status::not_decodable));
static_assert(ZEPHIN_READ_ERROR == static_cast<int>(Status::read_error));

// Gives NULL instead of throwing when the allocation fails, so bad_alloc does not cross into C
// from here. The caller owns the result and releases it with zephin_free.
zephin_result* keep(const Result& result) {
    return new (std::nothrow) zephin_result(result);
}

// Gives `made` its own copy of a caller's reason (none for NULL or "");
// NULL, with `made` freed, when memory runs out.
zephin_result* with_reason(zephin_result* made, const char* reason) {
    if (made == nullptr || reason == nullptr || *reason == '\0') return made;
    const std::size_t length = std::strlen(reason);
    made->reason.reset(new (std::nothrow) char[length + 1]);
    if (made->reason == nullptr) {
        delete made;
        return nullptr;
    }
    std::memcpy(made->reason.get(), reason, length + 1);
    return made;
}

// What a call given nothing to read from gives: a read that failed, as
// the C++ reads give it.
Result invalid_argument() {
    Result r;
    r.status = Status::read_error;
    r.error = EINVAL;
    return r;
}

// What a NULL result (memory ran out before the read) reads as.
const Result& out_of_memory() {
    // Static, so the reference handed out stays valid after the return.
    static constexpr Result r = [] {
        Result f;
        f.status = Status::read_error;
        f.error = ENOMEM;
        return f;
    }();
    return r;
}

// The accessors below go through this, which lets a caller pass on an unchecked NULL: it reads as
// read_error with ENOMEM.
const Result& of(const zephin_result* result) {
    return result != nullptr ? result->result : out_of_memory();
}

}  // namespace

namespace zephin {

const Result& result_of(const zephin_result* result) noexcept {
    return of(result);
}

}  // namespace zephin

extern "C" {

const char* zephin_version(void) {
    return zephin::version;
}

zephin_result* zephin_read_file(const char* name) {
    return keep(zephin::read_file(name));
}

zephin_result* zephin_read_bytes(const void* data, size_t size) {
    return keep(zephin::read_bytes(data, size));
}

zephin_result* zephin_read(const zephin_reader* reader) {
    if (reader == nullptr) return keep(invalid_argument());
    return keep(zephin::read(zephin::Reader{reader->context, reader->read_at, reader->size}));
}

zephin_result* zephin_copy(const zephin_result* result) {
    return with_reason(keep(of(result)), result != nullptr ? result->reason.get() : nullptr);
}

// Ends the life of the texts the result holds, a reason from zephin_failed included. NULL is
// allowed.
void zephin_free(zephin_result* result) {
    delete result;
}

int zephin_status(const zephin_result* result) {
    return static_cast<int>(of(result).status);
}

int zephin_error(const zephin_result* result) {
    return of(result).error;
}

int zephin_has_record(const zephin_result* result) {
    const Result& r = of(result);
    return r.status == Status::ok && r.record.found ? 1 : 0;
}

const char* zephin_status_word(int status) {
    // The range check comes before the cast, and relies on ZEPHIN_OK being the lowest status and
    // ZEPHIN_READ_ERROR the highest.
    if (status < ZEPHIN_OK || status > ZEPHIN_READ_ERROR) return nullptr;
    return zephin::status_word(static_cast<Status>(status));
}

zephin_result* zephin_failed(int status, int error, const char* reason) {
    // A status that is no failure's is a misuse: a read_error for EINVAL.
    if (status < ZEPHIN_NOT_FOUND || status > ZEPHIN_READ_ERROR) return keep(invalid_argument());
    Result r;
    r.status = static_cast<Status>(status);
    r.error = error;
    return with_reason(keep(r), reason);
}

const char* zephin_reason(const zephin_result* result) {
    if (result != nullptr && result->reason != nullptr) return result->reason.get();
    return zephin::reason_text(of(result));
}

size_t zephin_format_report(char* dst, size_t size, const zephin_result* result, const char* name) {
    if (dst == nullptr) size = 0;                              // no buffer: only the length
    const std::span<char> room(dst, size > 0 ? size - 1 : 0);  // the last byte: the NUL
    const std::size_t length = zephin::format_report(room, of(result), name);
    if (size > 0) dst[length < room.size() ? length : room.size()] = '\0';
    return length;
}

size_t zephin_format_report_utf8(char* dst, size_t size, const zephin_result* result,
                                 const char* name) {
    if (dst == nullptr) size = 0;                              // no buffer: only the length
    const std::span<char> room(dst, size > 0 ? size - 1 : 0);  // the last byte: the NUL
    const std::size_t length =
        zephin::format_report_utf8(room, of(result), name != nullptr ? name : "");
    if (size > 0) dst[length < room.size() ? length : room.size()] = '\0';
    return length;
}

size_t zephin_report_labels(size_t* offsets, size_t* lengths, const char** keys, size_t count,
                            const zephin_result* result, const char* name) {
    // The report prints each label at most once.
    std::array<zephin::report::Mark, zephin::fields::label_rows.size()> marks{};
    const std::size_t total = zephin::report::label_marks(marks, of(result), name);
    const std::size_t kept = std::min({count, total, marks.size()});
    for (std::size_t i = 0; i < kept; ++i) {
        const zephin::report::Mark& m = marks[i];
        const auto label = static_cast<zephin::fields::Label>(m.id);
        if (offsets != nullptr) offsets[i] = m.offset;
        if (lengths != nullptr) lengths[i] = m.length;
        if (keys != nullptr)  // each key is a whole static text
            keys[i] = zephin::fields::row(zephin::fields::label_row(label).key).key.data();
    }
    return total;
}

int zephin_write_report(FILE* out, const zephin_result* result, const char* name) {
    const zephin::ReportEnd end = zephin::write_report(out, of(result), name);
    return end == zephin::ReportEnd::written ? 0 : -1;
}

int zephin_write_report_utf8(FILE* out, const zephin_result* result, const char* name) {
    if (out == nullptr) return -1;
    const zephin::ReportEnd end =
        zephin::write_report_utf8(out, of(result), name != nullptr ? name : "");
    return end == zephin::ReportEnd::written ? 0 : -1;
}

}  // extern "C"
