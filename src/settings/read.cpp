// The library's entry: one file read through a reader, probed and loaded
// into one zephin::Result. Nothing here prints or keeps anything between
// calls.
#include "image/fractal_info.hpp"
#include "image/probe.hpp"
#include "platform/file.hpp"
#include "settings/loader.hpp"
#include "zephin/zephin.hpp"

namespace zephin {

// Reports failure through the result's status and error, and has no exception to throw, since it
// is noexcept.
Result read(const Reader& reader) noexcept {
    Result result;
    image::Probe found;
    image::probe_image(reader, found);
    result.status = found.status;
    result.error = found.error;
    result.image = found.facts;
    // Status, error and image facts are copied before this test, so a failed probe still reports
    // them while record, names and settings keep their defaults.
    if (found.status != Status::ok) return result;
    namespace field = image::field;
    const image::RecordBuffer& r = found.record;
    // Positional values: their order must match the members of the record's type.
    result.record = {found.record_found,
                     image::get(r, field::info_version),
                     image::get(r, field::videomodeax),
                     image::get(r, field::videomodebx),
                     image::get(r, field::videomodecx),
                     image::get(r, field::videomodedx),
                     found.record_offset,
                     r};
    result.names = found.names;
    settings::load_settings(found, result.settings);
    return result;
}

Result read_file(const char* name) noexcept {
    Result result;
    platform::FileHandle file;
    switch (file.open(name)) {
        case platform::OpenResult::ok:
            // The handle is a local of this function, so the file must be read completely before
            // returning.
            return read(file.reader());
        case platform::OpenResult::failed:
            result.error = file.error();
            result.status =
                platform::is_not_found(result.error) ? Status::not_found : Status::cannot_open;
            return result;
        case platform::OpenResult::not_regular:
            break;
    }
    // Something that is not a regular file, such as a directory, gets here with error still at its
    // default.
    result.status = Status::not_decodable;
    return result;
}

Result read_bytes(const void* data, std::size_t size) noexcept {
    // A named local, so the view of the caller's bytes outlasts the read.
    const platform::Memory memory{static_cast<const std::uint8_t*>(data), size};
    return read(platform::memory_reader(memory));
}

}  // namespace zephin
