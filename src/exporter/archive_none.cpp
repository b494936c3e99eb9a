// A build without libarchive (Windows, or a build of one's own where it was
// missing): archives are not read.
#include "exporter/archive.hpp"

namespace exporter {

bool archives_supported() {
    return false;
}

bool read_archive(const std::string& path, const Rules&, const RowSink& emit) {
    emit(failed_row(path, std::nullopt, zephin::Status::not_decodable, archives_elsewhere));
    return true;
}

bool read_archive_bytes(std::span<const std::uint8_t>, const std::string& name, const Rules&,
                        const RowSink& emit) {
    emit(failed_row(name, std::nullopt, zephin::Status::not_decodable, archives_elsewhere));
    return true;
}

}  // namespace exporter
