// Archives read in place through libarchive: ZIP, 7z, tar and its
// compressed forms, LHA/LZH, RAR, CAB and ISO, and one compressed image
// (mandel.gif.gz) as an archive of one entry. Nothing is unpacked to disk;
// each entry is streamed through, and of its bytes only the first and the
// last are kept, as much as the image reader can ask for. The rows come one
// at a time, as the archive is read: memory does not grow with the
// entries. Only libarchive's public interface is used, and a caller's
// bytes come to it through a read callback over the reader's read_at.
#pragma once

#include <memory>
#include <string>

#include "scan/rows.hpp"

namespace zephin::scan {

// Whether this build reads archives (not where libarchive was missing at
// build time, nor on Windows, where Debian has no libarchive to build with).
bool archives_supported();

class ArchiveReader {
  public:
    explicit ArchiveReader(const Rules& rules);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // Opens the archive file `path`, or the archive whose bytes `reader`
    // gives under the name `path` (the reader outlives the reading). False,
    // with no rows to give, when it is not an archive that libarchive
    // knows.
    bool open(const std::string& path, const Reader* reader = nullptr);
    // Opens one compressed file as an archive whose one entry is named
    // `entry`. False, with no rows, when it is not compressed.
    bool open_compressed(const std::string& path, const Reader* reader, std::string entry);
    // The next row: a row for each image in the archive (by the rules; every
    // regular entry with --all-files), and one for a failure. False at the
    // end.
    bool next(Row& row);

    struct Impl;

  private:
    const Rules& rules_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zephin::scan
