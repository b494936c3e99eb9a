// The C interface's reads, statuses and report: each result is one
// zephin::Result on the heap, read and written by the same code as the C++
// interface's.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <utility>

#include "c_api/result.hpp"
#include "zephin.h"
#include "zephin/zephin.hpp"

namespace {

using zephin::Result;
using zephin::Status;

static_assert(ZEPHIN_OK == static_cast<int>(Status::ok));
static_assert(ZEPHIN_NOT_FOUND == static_cast<int>(Status::not_found));
static_assert(ZEPHIN_CANNOT_OPEN == static_cast<int>(Status::cannot_open));
static_assert(ZEPHIN_NOT_DECODABLE == static_cast<int>(Status::not_decodable));
static_assert(ZEPHIN_READ_ERROR == static_cast<int>(Status::read_error));

zephin_result* keep(const Result& result) {
    return new (std::nothrow) zephin_result(result);
}

// What a call given nothing to read from gives: a read that failed.
Result invalid_argument() {
    Result r;
    r.status = Status::read_error;
    r.error = EINVAL;
    return r;
}

// What a NULL result (memory ran out before the read) reads as.
const Result& out_of_memory() {
    static constexpr Result r = [] {
        Result f;
        f.status = Status::read_error;
        f.error = ENOMEM;
        return f;
    }();
    return r;
}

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
    return keep(name != nullptr ? zephin::read_file(name) : invalid_argument());
}

zephin_result* zephin_read_bytes(const void* data, size_t size) {
    if (data == nullptr && size > 0) return keep(invalid_argument());
    return keep(zephin::read_bytes(data, size));
}

zephin_result* zephin_read(const zephin_reader* reader) {
    if (reader == nullptr || reader->read_at == nullptr) return keep(invalid_argument());
    return keep(zephin::read(zephin::Reader{reader->context, reader->read_at, reader->size}));
}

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
    if (status < ZEPHIN_OK || status > ZEPHIN_READ_ERROR) return nullptr;
    return zephin::status_word(static_cast<Status>(status));
}

zephin_result* zephin_failed(int status, int error, const char* reason) {
    // A status that is no failure's is a misuse: a read_error for EINVAL.
    if (status < ZEPHIN_NOT_FOUND || status > ZEPHIN_READ_ERROR) return keep(invalid_argument());
    Result r;
    r.status = static_cast<Status>(status);
    r.error = error;
    zephin_result* made = keep(r);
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

const char* zephin_reason(const zephin_result* result) {
    if (result != nullptr && result->reason != nullptr) return result->reason.get();
    return zephin::reason_text(of(result));
}

size_t zephin_format_report(char* dst, size_t size, const zephin_result* result, const char* name) {
    const std::span<char> room(dst, size > 0 ? size - 1 : 0);  // the last byte: the NUL
    const std::size_t length = zephin::format_report(room, of(result), name != nullptr ? name : "");
    if (size > 0) dst[length < room.size() ? length : room.size()] = '\0';
    return length;
}

int zephin_write_report(FILE* out, const zephin_result* result, const char* name) {
    if (out == nullptr) return -1;
    const zephin::ReportEnd end =
        zephin::write_report(out, of(result), name != nullptr ? name : "");
    return end == zephin::ReportEnd::written ? 0 : -1;
}

}  // extern "C"
