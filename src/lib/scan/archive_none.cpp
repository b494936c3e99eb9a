// A build without libarchive (Windows, the web page for now, or a build of
// one's own where it was missing): archives are not read, and each one
// named or found gives one row that says so.
#include "scan/archive.hpp"

namespace zephin::scan {

bool archives_supported() {
    return false;
}

struct ArchiveReader::Impl {
    std::optional<Row> row;
};

ArchiveReader::ArchiveReader(const Rules& rules) : rules_(rules) {}
ArchiveReader::~ArchiveReader() = default;

bool ArchiveReader::open(const std::string& path, const Reader*) {
    static_cast<void>(rules_);
    impl_ = std::make_unique<Impl>();
    impl_->row = failed_row(path, std::nullopt, Status::not_decodable, archives_elsewhere);
    return true;
}

bool ArchiveReader::open_compressed(const std::string& path, const Reader* reader, std::string) {
    return open(path, reader);
}

bool ArchiveReader::next(Row& row) {
    if (impl_ == nullptr || !impl_->row) return false;
    row = std::move(*impl_->row);
    impl_->row.reset();
    return true;
}

}  // namespace zephin::scan
