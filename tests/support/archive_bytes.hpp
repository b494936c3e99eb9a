// Archives for the tests, written in memory through libarchive's writer:
// a ZIP, 7z, tar under a filter, or one compressed file (the raw format).
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace fixture {

struct ArchiveEntry {
    std::string name;
    Bytes bytes;
    bool encrypted = false;      // a ZIP's entry flagged so (bit 0 of its flags)
    unsigned type = AE_IFREG;    // AE_IFLNK, AE_IFDIR: a link or a folder
    const char* link = nullptr;  // a link's target
};

// The general purpose flags of the ZIP entry `name`, in its local header
// and in the central directory, or'ed with `flags`.
inline void set_zip_flags(Bytes& zip, const std::string& name, std::uint8_t flags) {
    const auto at16 = [&](std::size_t at) {
        return static_cast<std::size_t>(zip[at] | zip[at + 1] << 8);
    };
    for (std::size_t at = 0; at + 46 < zip.size(); ++at) {
        if (zip[at] != 'P' || zip[at + 1] != 'K') continue;
        const bool local = zip[at + 2] == 3 && zip[at + 3] == 4;
        const bool central = zip[at + 2] == 1 && zip[at + 3] == 2;
        if (!local && !central) continue;
        const std::size_t name_at = at + (local ? 30 : 46);
        const std::size_t length = at16(at + (local ? 26 : 28));
        if (name_at + length > zip.size() ||
            std::string(zip.begin() + static_cast<std::ptrdiff_t>(name_at),
                        zip.begin() + static_cast<std::ptrdiff_t>(name_at + length)) != name)
            continue;
        zip[at + (local ? 6 : 8)] |= flags;
    }
}

// An archive of `entries` in libarchive's `format`, compressed by `filter`,
// with libarchive's `options` when given, and no padding after its end.
inline Bytes archive_of(int format, int filter, const std::vector<ArchiveEntry>& entries,
                        const char* options = nullptr) {
    Bytes out;
    const auto append = [](archive*, void* to, const void* data, std::size_t size) {
        auto& bytes = *static_cast<Bytes*>(to);
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return static_cast<la_ssize_t>(size);
    };
    archive* a = archive_write_new();
    archive_write_set_format(a, format);
    if (options != nullptr) archive_write_set_options(a, options);
    if (filter != ARCHIVE_FILTER_NONE) archive_write_add_filter(a, filter);
    archive_write_set_bytes_in_last_block(a, 1);
    EXPECT_EQ(archive_write_open(a, &out, nullptr, append, nullptr), ARCHIVE_OK);
    for (const ArchiveEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, 0644);
        if (e.link != nullptr) archive_entry_set_symlink(entry, e.link);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.bytes.size()));
        EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
        if (!e.bytes.empty()) archive_write_data(a, e.bytes.data(), e.bytes.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    for (const ArchiveEntry& e : entries)
        if (e.encrypted) set_zip_flags(out, e.name, 1);
    return out;
}

}  // namespace fixture
