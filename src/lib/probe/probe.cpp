#include "probe/probe.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>

#include "io/file.hpp"

namespace zephin::probe {

namespace {

constexpr std::size_t header_size = 18;    // GIF screen descriptor, or Targa header
constexpr std::size_t gif_min_size = 13;   // GIF header and logical screen descriptor
constexpr std::int64_t fixed_probe = 353;  // 352 bytes of record and the trailer
constexpr std::size_t window_size = 110;   // 100 tested positions and a tag's length
constexpr std::size_t window_positions = 100;
constexpr std::int64_t first_window = 180;
constexpr std::int64_t last_window = 880;
constexpr std::int64_t window_step = 100;
// From the block introducer to the record: introducer, 13 header bytes and
// the first sub-block size byte.
constexpr std::int64_t introducer_to_record = 15;
constexpr std::size_t block_header_size = 13;
constexpr std::size_t name_data_size = 40;
constexpr std::size_t name_max = 18;
constexpr int gif_trailer = 0x3B;
// The bytes a whole GIF may have after its trailer: padding of old
// transfers, a stray byte, CR LF, a SAUCE record and its comments.
constexpr std::int64_t max_trailing = 1024;
// Readings of data that shrank while it was read, after the first one.
constexpr int max_passes = 3;

constexpr std::int16_t type_ifs = 26;
constexpr std::int16_t type_ifs3d = 27;
constexpr std::int16_t type_lsystem = 107;
constexpr std::int16_t type_plasma = 7;

constexpr std::array<std::uint8_t, 8> fractint_id{'f', 'r', 'a', 'c', 't', 'i', 'n', 't'};

enum class WalkState { before_block_1, after_block_1, ended };

// A header an ordinary Targa image could have: colour-map type 0 or 1, an
// uncompressed or run-length image type, a size and a usual pixel depth.
bool is_plausible_targa(std::span<const std::uint8_t> header, std::size_t got) {
    if (got < header_size) return false;
    const std::uint8_t map_type = header[1];
    const std::uint8_t image_type = header[2];
    const std::uint8_t depth = header[16];
    const bool type_ok = image_type == 1 || image_type == 2 || image_type == 3 || image_type == 9 ||
                         image_type == 10 || image_type == 11;
    const bool depth_ok = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    return map_type <= 1 && type_ok && depth_ok && le16(header, 12) != 0 && le16(header, 14) != 0;
}

// Whether a Targa image is cut short, from its header and its size alone:
// an uncompressed image whose identifier, colour map and pixels (width ×
// height × depth) need more bytes than the data holds; a run-length one
// shorter than the least its pixels could take, every packet a run of 128
// pixels (where its packets end beyond that, only reading them all could
// tell: the cost of a file stays that of its header).
std::int64_t targa_least_size(std::span<const std::uint8_t> header) {
    const std::int64_t id_length = header[0];
    const std::int64_t map_bytes =
        header[1] == 1 ? std::int64_t{le16(header, 5)} * ((header[7] + 7) / 8) : 0;
    const std::int64_t pixels = std::int64_t{le16(header, 12)} * le16(header, 14);
    const std::int64_t pixel_bytes = (header[16] + 7) / 8;
    const bool run_length = header[2] >= 9;
    const std::int64_t data =
        run_length ? (pixels + 127) / 128 * (1 + pixel_bytes) : pixels * pixel_bytes;
    return std::int64_t{header_size} + id_length + map_bytes + data;
}
// The size a reader gives may be more than its data holds (a file cut after
// it was opened): where it says the data is long enough, the last byte the
// image needs is read, which makes a shorter data's real end its size (the
// probe then reads the file again against it). The place read from stays.
bool is_targa_cut_short(io::File& file, std::span<const std::uint8_t> header) {
    const std::int64_t least = targa_least_size(header);
    if (file.size() < least) return true;
    const std::int64_t at = file.tell();
    if (file.seek_end(least - 1 - file.size())) (void)file.read_byte();
    file.seek_cur(at - file.tell());
    return file.size() < least;
}

// Targa path: the record follows the 18-byte header directly and must agree
// with the header's width and height.
// A file shorter than the header has no record after it and fails here.
int probe_targa(io::File& file, std::span<const std::uint8_t> header, std::size_t got,
                Probe& found) {
    zephin::ImageFacts& s = found.facts;
    const bool plausible = is_plausible_targa(header, got);
    if (plausible) {
        // What the header says stands even when no record follows.
        s.container = zephin::Container::targa;
        s.xdots = le16(header, 12);
        s.ydots = le16(header, 14);
    }
    RecordBuffer& record = found.record;
    const std::uint16_t width = le16(header, 12);
    const std::uint16_t height = le16(header, 14);
    // A record that does not agree with the header is no record of this
    // image: the file is then only what its header says it is, an ordinary
    // Targa image (read, with no record), or nothing known.
    if (file.read(record) < record.size() || !is_record_tag(record, 0) ||
        static_cast<std::uint16_t>(get(record, field::ydots)) != height ||
        static_cast<std::uint16_t>(get(record, field::xdots)) != width) {
        record.fill(0);
        // Judged after the record's read, which the window at the start serves.
        if (plausible) s.truncated = is_targa_cut_short(file, header);
        return plausible ? 0 : -1;
    }
    s.container = zephin::Container::targa;
    s.xdots = width;
    s.ydots = height;
    // Also a record whose header is no plausible one (a depth of its own,
    // say): what the header gives is all there is to go by.
    s.truncated = is_targa_cut_short(file, header);
    s.colors = get(record, field::colors);
    s.aspect_ratio = 0.75f;
    found.record_found = true;
    found.record_offset = static_cast<std::int64_t>(header_size);
    found.record_position = found.record_offset;
    found.record_held = record_size;
    return 0;
}

// The aspect ratio of a GIF from its pixel aspect byte.
float gif_aspect_ratio(std::uint8_t aspect_byte, std::uint16_t xdots, std::uint16_t ydots) {
    if (aspect_byte == 0) {
        const long wide = 3L * xdots;
        const long high = 4L * ydots;
        return wide == high ? 0.75f : 0.0f;
    }
    // A zero width gives no ratio; it is left at 0.0 (no shape known).
    if (xdots == 0) return 0.0f;
    const double r = 64.0 / (aspect_byte + 15.0) * ydots / xdots;
    if (r >= 0.72 && r <= 0.78) return 0.75f;
    return static_cast<float>(r);
}

// Fixed probe, then the backward window search. Leaves the record (or
// zeros) in `record` and returns record_offset.
std::int64_t find_record(io::File& file, RecordBuffer& record) {
    record.fill(0);
    if (file.size() >= fixed_probe && file.seek_end(-fixed_probe)) {
        file.read(record);
        if (is_record_tag(record, 0)) return -fixed_probe;
        record.fill(0);
    }
    std::array<std::uint8_t, window_size> window{};
    for (std::int64_t d = first_window; d <= last_window; d += window_step) {
        if (file.size() < d) break;  // this window and the farther ones lie before the start
        file.seek_end(-d);
        if (file.read(window) < window.size()) break;
        for (std::size_t i = 0; i < window_positions; ++i) {
            if (!is_record_tag(window, i)) continue;
            const std::int64_t offset = static_cast<std::int64_t>(i) - d;
            file.seek_end(offset);
            file.read(record);
            return offset;
        }
    }
    return 0;
}

// The record FRACTINT's reader assumes for a GIF it did not write: version
// 0, type PLASMA, the GIF's own geometry.
void build_default_record(RecordBuffer& record, const zephin::ImageFacts& s) {
    put(record, field::info_id, "GIFFILE");
    put(record, field::maxiter, 150);
    put(record, field::type, type_plasma);
    put(record, field::xmin, -1.0);
    put(record, field::xmax, 1.0);
    put(record, field::ymin, -1.0);
    put(record, field::ymax, 1.0);
    put(record, field::x3rd, -1.0);
    put(record, field::y3rd, -1.0);
    put(record, field::creal, 0.0);
    put(record, field::cimag, 0.0);
    put(record, field::videomodeax, 255);
    put(record, field::videomodebx, 255);
    put(record, field::videomodecx, 255);
    put(record, field::videomodedx, 255);
    put(record, field::dotmode, 0);
    put(record, field::xdots, static_cast<std::int16_t>(s.xdots));
    put(record, field::ydots, static_cast<std::int16_t>(s.ydots));
    put(record, field::colors, s.colors);
    put(record, field::info_version, 0);
}

// Keeps the name carried by block 3 in the buffer its fractal type calls for.
void keep_block_name(io::File& file, const RecordBuffer& record, zephin::Names& names) {
    std::array<std::uint8_t, name_data_size> data{};
    read_ext_data(file, data);
    const auto* text = reinterpret_cast<const char*>(data.data());
    const std::size_t len = strnlen(text, name_max);
    const std::int16_t type = get(record, field::type);
    zephin::NameBuffer& target = (type == type_ifs || type == type_ifs3d) ? names.ifs_name
                                 : type == type_lsystem                   ? names.lsystem_name
                                                                          : names.formula_name;
    target.fill('\0');
    std::memcpy(target.data(), text, len);
}

// Walks the chain of FRACTINT extension blocks, starting at the introducer
// of the block that holds the record. Every step moves forward except the
// one step back by extension_length after the first block 1, and the
// second block 1 ends the walk, so the walk always ends.
void walk_extension_chain(io::File& file, Probe& found) {
    RecordBuffer& record = found.record;
    zephin::ImageFacts& s = found.facts;
    file.seek_end(found.record_offset - introducer_to_record);  // not made if before the start
    WalkState state = WalkState::before_block_1;
    while (state != WalkState::ended) {
        if (file.read_byte() != '!') return;
        std::array<std::uint8_t, block_header_size> header{};
        if (file.read(header) < header.size()) return;
        if (!std::equal(fractint_id.begin(), fractint_id.end(), header.begin() + 2)) return;
        const std::array<char, 4> digits{static_cast<char>(header[10]),
                                         static_cast<char>(header[11]),
                                         static_cast<char>(header[12]), '\0'};
        const int block = std::atoi(digits.data());
        switch (block) {
            case 1:
                if (state == WalkState::after_block_1) {
                    state = WalkState::ended;
                    break;
                }
                // A block 1 cut short holds only the record's first bytes:
                // the rest are zeros, not what the read at the record's
                // place found there.
                if (const std::size_t held = read_ext_data(file, record); held < record.size()) {
                    std::fill(record.begin() + static_cast<std::ptrdiff_t>(held), record.end(),
                              std::uint8_t{0});
                    found.record_held = std::min(found.record_held, held);
                }
                state = WalkState::after_block_1;
                file.seek_cur(-static_cast<std::int64_t>(get(record, field::extension_length)));
                break;
            case 2:
                skip_ext_data(file);
                s.has_resume_block = true;
                break;
            case 3:
                s.has_name_block = true;
                keep_block_name(file, record, found.names);
                break;
            case 4:
                skip_ext_data(file);
                s.has_ranges_block = true;
                break;
            default:
                skip_ext_data(file);
                break;
        }
    }
}

// Whether the byte `back` bytes before the end is a GIF trailer where a
// stream can end: after the terminator (a zero size byte) of its last
// block, or right after the header and its global colour table when it
// holds no block. A cut that ends on a 0x3B inside image data is then
// mostly told apart from a whole file.
bool is_trailer_at(io::File& file, std::int64_t back, std::int64_t blocks_start) {
    if (!file.seek_end(-back)) return false;
    const std::int64_t at = file.tell();
    if (at < blocks_start || file.read_byte() != gif_trailer) return false;
    if (at == blocks_start) return true;
    file.seek_end(-back - 1);
    return file.read_byte() == 0;
}

// Whether a trailer where a stream can end lies in the data's last
// max_trailing + 1 bytes: whatever follows it (a stray byte, CR LF, SUB
// or NUL padding, a SAUCE record) is no part of the GIF. The last
// window's worth first, which the window holds since the record search
// (one read serves the whole tail); the few bytes before it only when the
// trailer is not there. Each part is read in one piece.
bool has_trailer_in_tail(io::File& file, std::int64_t blocks_start) {
    std::array<std::uint8_t, static_cast<std::size_t>(max_trailing) + 2> tail{};
    static_assert(io::File::window_size <= tail.size());
    for (const std::size_t part : {io::File::window_size, tail.size()}) {
        const std::int64_t from =
            std::max(blocks_start - 1, file.size() - static_cast<std::int64_t>(part));
        if (from < 0 || !file.seek_end(from - file.size())) return false;
        const std::size_t got = file.read(std::span(tail).first(part));
        for (std::size_t i = got; i-- > 0;) {
            const std::int64_t at = from + static_cast<std::int64_t>(i);
            if (tail[i] != gif_trailer || at < blocks_start) continue;
            if (at == blocks_start || (i > 0 && tail[i - 1] == 0)) return true;
        }
    }
    return false;
}

// How the blocks that follow FRACTINT's block 1 end.
enum class BlocksEnd : std::uint8_t {
    not_there,  // no block 1 where the record's place says it begins
    trailer,    // at a trailer, with at most max_trailing bytes after it
    cut,        // past the end of the data, or at something no GIF holds there
};

// Walks the GIF's blocks from FRACTINT's block 1, whose introducer is at
// `introducer` from the start: extensions and images, each with its chain
// of sub-blocks, up to the trailer. The record lies at most 880 bytes
// before the end, so the walk reads only the tail. The blocks begin at
// `blocks_start`, after the header and its colour table.
BlocksEnd blocks_from_record(io::File& file, std::int64_t introducer, std::int64_t blocks_start) {
    // A block inside the header's colour table is none: the table runs on.
    if (introducer < blocks_start || !file.seek_end(introducer - file.size()))
        return BlocksEnd::not_there;
    std::array<std::uint8_t, 11> head{};
    if (file.read_byte() != '!' || file.read_byte() != 0xFF || file.read(head) < head.size() ||
        head[0] != 0x0B || !std::equal(fractint_id.begin(), fractint_id.end(), head.begin() + 1))
        return BlocksEnd::not_there;
    file.seek_end(introducer - file.size() + 2);  // the block's first sub-block, its header
    for (;;) {
        // One chain of sub-blocks, to its terminator.
        for (;;) {
            const int size = file.read_byte();
            if (size < 0) return BlocksEnd::cut;
            if (size == 0) break;
            file.seek_cur(size);
        }
        if (file.tell() > file.size()) return BlocksEnd::cut;
        const int next = file.read_byte();
        if (next == gif_trailer)
            return file.size() - file.tell() <= max_trailing ? BlocksEnd::trailer : BlocksEnd::cut;
        if (next == '!') {
            if (file.read_byte() < 0) return BlocksEnd::cut;  // the label
        } else if (next == ',') {
            // An image: its descriptor, its local colour table, the LZW code size.
            std::array<std::uint8_t, 9> descriptor{};
            if (file.read(descriptor) < descriptor.size()) return BlocksEnd::cut;
            if ((descriptor[8] & 0x80) != 0) file.seek_cur(3 * (2 << (descriptor[8] & 7)));
            if (file.read_byte() < 0) return BlocksEnd::cut;
        } else {
            return BlocksEnd::cut;
        }
    }
}

// Whether a GIF is cut short, told by its structure near its end: a whole
// copy ends at a trailer where a stream can end, and may have up to
// max_trailing bytes of anything after it (or after a record appended
// after it, as FRACTINT wrote records before it had extension blocks).
// With the record in block 1, the blocks from there on are walked to the
// trailer; otherwise the tail is looked through for one. Only the tail is
// read, from the window the record search left.
bool is_cut_short(io::File& file, const Probe& found, std::int64_t blocks_start) {
    const std::int64_t size = file.size();
    if (found.record_found) {
        const std::int64_t record_end =
            found.record_offset + static_cast<std::int64_t>(record_size);
        if (record_end > 0) return true;  // the end cuts into the record
        const std::int64_t introducer = size + found.record_offset - introducer_to_record;
        switch (blocks_from_record(file, introducer, blocks_start)) {
            case BlocksEnd::trailer:
                return false;
            case BlocksEnd::cut:
                return true;
            case BlocksEnd::not_there:
                break;
        }
        if (is_trailer_at(file, 1 - found.record_offset, blocks_start))
            return -record_end > max_trailing;
    }
    return !has_trailer_in_tail(file, blocks_start);
}

// GIF path, from the header on. Never fails: a GIF without a record gets
// the default record.
int probe_gif(io::File& file, std::span<const std::uint8_t> header, Probe& found) {
    zephin::ImageFacts& s = found.facts;
    RecordBuffer& record = found.record;
    s.container = zephin::Container::gif;
    s.xdots = le16(header, 6);
    s.ydots = le16(header, 8);
    s.colors = static_cast<std::int16_t>(2 << (header[10] & 7));
    s.aspect_ratio = gif_aspect_ratio(header[12], s.xdots, s.ydots);

    found.record_offset = find_record(file, record);
    found.record_found = found.record_offset != 0;
    found.record_position = found.record_found ? file.size() + found.record_offset : 0;
    // The file's end may lie inside the record (zeros are read past it).
    found.record_held = found.record_found ? static_cast<std::size_t>(std::min<std::int64_t>(
                                                 -found.record_offset, std::int64_t{record_size}))
                                           : record_size;
    // Decided while the window still holds the tail the search read. The
    // blocks begin after the header and its global colour table.
    const std::int64_t colour_table = (header[10] & 0x80) != 0 ? 3 * (2 << (header[10] & 7)) : 0;
    s.truncated = is_cut_short(file, found, std::int64_t{gif_min_size} + colour_table);
    if (!found.record_found) {
        build_default_record(record, s);
        return 0;
    }
    if (get(record, field::info_version) >= 4) walk_extension_chain(file, found);
    s.aspect_ratio = 0.75f;
    return 0;
}

}  // namespace

std::size_t read_ext_data(io::File& file, std::span<std::uint8_t> buffer) {
    std::size_t stored = 0;
    for (;;) {
        const int size = file.read_byte();
        if (size <= 0) return stored;  // terminator or end of file
        for (int i = 0; i < size; ++i) {
            const int byte = file.read_byte();
            if (byte < 0) return stored;
            if (stored < buffer.size()) buffer[stored++] = static_cast<std::uint8_t>(byte);
        }
    }
}

void skip_ext_data(io::File& file) {
    for (;;) {
        const int size = file.read_byte();
        if (size <= 0) return;
        file.seek_cur(size);
    }
}

namespace {

// Recognises the container and reads it; the reads stop at the end of the
// data or at a failed read, which probe_image tells apart afterwards.
int probe_container(io::File& file, Probe& found) {
    std::array<std::uint8_t, header_size> header{};
    const std::size_t got = file.read(header);
    const bool is_gif = got >= 3 && header[0] == 'G' && header[1] == 'I' && header[2] == 'F';
    if (!is_gif) return probe_targa(file, header, got, found);
    if (got < gif_min_size) return -1;
    return probe_gif(file, header, found);
}

}  // namespace

int probe_image(const zephin::Reader& reader, Probe& found) {
    io::File file(reader);
    int result = 0;
    // Data that ends before the reader's size (a file cut after it was
    // opened) is read again from the start against its real end, since the
    // record and the windows lie at places counted from the end. Each pass
    // again needs the data to have shrunk; one that keeps shrinking is
    // given up on as a failed read.
    for (int pass = 0;; ++pass) {
        const std::int64_t size = file.size();
        found = Probe{};
        file.rewind();
        result = probe_container(file, found);
        if (file.failed() || file.size() == size) break;
        if (pass == max_passes) {
            found = Probe{};
            found.status = zephin::Status::read_error;
            found.error = EIO;
            return -1;
        }
    }
    // A failed read anywhere makes what was read worthless, even where the
    // rules would have taken a short read for the end of the file.
    if (file.failed()) {
        found.status = zephin::Status::read_error;
        found.error = file.error();
        return -1;
    }
    found.status = result == 0 ? zephin::Status::ok : zephin::Status::not_decodable;
    return result;
}

}  // namespace zephin::probe
