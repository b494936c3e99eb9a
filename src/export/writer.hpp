// The export writer: one file's outcome as one JSON object on one line, or
// as one CSV row under a fixed header. Both list the same keys in the same
// order: the file and its status, then, for a file that was read, the
// container, the record's version and video mode values, every field of the
// settings record (coded values followed by the word the report prints for
// them), and the three names.
//
// The writer reads what read_settings left: settings::current,
// settings::names, image::record_buffer and image::facts.
#pragma once

#include <cstdio>
#include <string_view>

#include "settings/loader.hpp"

namespace exporter {

// The status word of a load result: "ok", "not_found", "not_decodable" or
// "read_error". A file that is there but could not be opened counts as a
// read error.
const char* status_word(settings::LoadStatus status);

// Why a file could not be read, for the `error` field and standard error.
const char* reason_text(const settings::LoadResult& result);

// Writes one JSON object and a line feed for the file named `name`.
void write_json_line(std::FILE* out, std::string_view name, const settings::LoadResult& result);

// Writes the CSV header row, and one row for the file named `name`. Every
// row has every column; rows end in a line feed.
void write_csv_header(std::FILE* out);
void write_csv_row(std::FILE* out, std::string_view name, const settings::LoadResult& result);

}  // namespace exporter
