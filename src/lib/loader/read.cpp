// The library's entry: one file read through a reader, probed and loaded
// into one zephin::Result. Nothing here prints or keeps anything between
// calls.
#include <cerrno>

#include "io/file.hpp"
#include "loader/loader.hpp"
#include "probe/fractal_info.hpp"
#include "probe/probe.hpp"
#include "zephin/zephin.hpp"

namespace zephin {

namespace {

// A call given nothing to read: a read that failed, with EINVAL, in C and
// C++ alike.
Result invalid_argument() {
    Result result;
    result.status = Status::read_error;
    result.error = EINVAL;
    return result;
}

}  // namespace

Result read(const Reader& reader) noexcept {
    // Checked before anything else, so the probe is never handed a reader without a read function.
    if (reader.read_at == nullptr) return invalid_argument();
    Result result;
    probe::Probe found;
    probe::probe_image(reader, found);
    result.status = found.status;
    result.error = found.error;
    result.image = found.facts;
    // On any status but ok the caller gets the status, error and image facts only; record, names
    // and settings stay as a fresh Result has them.
    if (found.status != Status::ok) return result;
    namespace field = probe::field;
    const probe::RecordBuffer& r = found.record;
    // Filled by position, not by name: the order here must follow the member order of the record
    // type.
    result.record = {found.record_found,
                     probe::get(r, field::info_version),
                     probe::get(r, field::videomodeax),
                     probe::get(r, field::videomodebx),
                     probe::get(r, field::videomodecx),
                     probe::get(r, field::videomodedx),
                     found.record_offset,
                     r,
                     static_cast<std::uint16_t>(found.record_held),
                     found.record_position};
    result.names = found.names;
    loader::load_settings(found, result.settings);
    return result;
}

Result read_file(const char* name) noexcept {
    if (name == nullptr) return invalid_argument();
    Result result;
    io::FileHandle file;
    switch (file.open(name)) {
        case io::OpenResult::ok:
            // The whole read finishes inside this return expression, before `file` goes out of
            // scope and its destructor closes the handle the reader uses.
            return read(file.reader());
        case io::OpenResult::failed:
            result.error = file.error();
            result.status =
                io::is_not_found(result.error) ? Status::not_found : Status::cannot_open;
            return result;
        case io::OpenResult::not_regular:
            break;
    }
    // Reached through the not_regular case: a directory or device, say, ends as not_decodable,
    // without a read being tried.
    result.status = Status::not_decodable;
    return result;
}

Result read_bytes(const void* data, std::size_t size) noexcept {
    // Null with size 0 passes as empty data; null with size 10, say, is refused with EINVAL.
    if (data == nullptr && size > 0) return invalid_argument();
    const io::Memory memory{static_cast<const std::uint8_t*>(data), size};
    return read(io::memory_reader(memory));
}

}  // namespace zephin
