// Archives read in place through libarchive: ZIP, 7z, tar and its
// compressed forms, LHA/LZH, RAR, CAB and ISO. Nothing is unpacked to disk;
// each entry is streamed through, and of its bytes only the first and the
// last are kept, as much as the image reader can ask for.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "exporter/rows.hpp"

namespace exporter {

// Whether this build reads archives (not where libarchive was missing at
// build time, nor on Windows, where Debian has no libarchive to build with).
bool archives_supported();

// The reason an archive is not read by a build without libarchive.
inline constexpr const char* archives_elsewhere =
    "archives are read by the Linux build and the web page";

// An archive inside an archive is read to this depth, the outermost one
// counted as 1.
inline constexpr int max_archive_depth = 8;

// Reads every entry of the archive file `path` and gives a row for each
// image in it (by the rules; every regular entry with --all-files), and one
// for a failure. False, with nothing given, when the file is not an archive
// that libarchive knows.
bool read_archive(const std::string& path, const Rules& rules, const RowSink& emit);
// The same for an archive held in memory, its rows named `name`.
bool read_archive_bytes(std::span<const std::uint8_t> data, const std::string& name,
                        const Rules& rules, const RowSink& emit);

}  // namespace exporter
