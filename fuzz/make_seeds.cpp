// Writes the fuzzer's seed corpus into the directory named by its argument:
// FRACTINT GIFs of every record version (0 to 9 and a negative one) with
// their extension blocks in every order, records that the window search
// finds, block 1 split into small sub-blocks, GIFs without a record, and
// Targa files. Built by the tests' fixtures, so the seeds are the same
// kind of files the tests read.
#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace {

using fixture::Bytes;
using fixture::Record;
namespace field = zephin::probe::field;

std::string out_dir;
int written = 0;

void emit(const std::string& name, const Bytes& b) {
    // Named as image files, so that the program takes the names as they are.
    const bool targa = name.rfind("targa", 0) == 0;
    std::ofstream f(out_dir + "/" + name + (targa ? ".tga" : ".gif"), std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    if (!f) {
        std::fprintf(stderr, "make_seeds: cannot write %s/%s\n", out_dir.c_str(), name.c_str());
        std::exit(1);
    }
    ++written;
}

// A record with something in most fields, so that the report's branches
// (potential, inversion, 3D, glasses, names) are reached from the seeds.
Record busy_record(std::int16_t version, std::int16_t type) {
    Record r(version);
    r.set(field::type, type)
        .set(field::maxiter, std::int16_t{1023})
        .set(field::xmin, -2.5)
        .set(field::xmax, 1.5)
        .set(field::ymin, -1.5)
        .set(field::ymax, 1.5)
        .set(field::xdots, std::int16_t{640})
        .set(field::ydots, std::int16_t{480})
        .set(field::colors, std::int16_t{256})
        .set(field::param2_f, 0.1f)
        .set(field::potential[0], 255.0f)
        .set(field::inversion[0], 0.5f)
        .set(field::decomp[0], std::int16_t{2})
        .set(field::decomp[1], std::int16_t{256})
        .set(field::logmap, std::int16_t{2})
        .set(field::outside, std::int16_t{-2})
        .set(field::flag_3d, std::int16_t{1})
        .set(field::params_3d[0], std::int16_t{1})
        .set(field::params_3d[8], std::int16_t{6})
        .set(field::glassestype, std::int16_t{1})
        .set(field::calc_status, std::int16_t{4})
        .set(field::calctime, std::int32_t{360061})
        .set(field::useinitorbit, std::uint8_t{1})
        .set(field::values_16bit, std::int16_t{1})
        .set(field::aspect_ratio, 0.75f)
        .set(field::release, std::int16_t{1673})
        .set(field::rotate_lo, std::int16_t{1})
        .set(field::rotate_hi, std::int16_t{255})
        .set(field::param2, 0.25)
        .set(field::fillcolor, std::int16_t{-1})
        .set(field::symmetry, std::int16_t{999});
    return r;
}

std::string order_name(const std::vector<int>& order) {
    std::string s;
    for (int n : order) s += static_cast<char>('0' + n);
    return s;
}

// The blocks in the given order after 64 bytes of image data.
Bytes gif_in_order(const Record& r, const std::vector<int>& order, std::string_view name) {
    return fixture::fractint_gif(r, order, name, {}, 64);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    out_dir = argv[1];

    // Every version, with the plain chain, the full chain and a Targa file.
    for (int v = -1; v <= 9; ++v) {
        const auto version = static_cast<std::int16_t>(v);
        const std::string tag = "v" + std::to_string(v);
        emit("gif-" + tag + "-1", fixture::fractint_gif(busy_record(version, 1), {1}));
        emit("gif-" + tag + "-2341",
             fixture::fractint_gif(busy_record(version, 101), {2, 3, 4, 1}, "MandelFormula"));
        emit("gif-" + tag + "-plain", fixture::fractint_gif(Record(version), {1}));
        emit("targa-" + tag, fixture::targa(640, 480, busy_record(version, 30)));
        // Below version 4 the record sits in the file without blocks.
        emit("gif-" + tag + "-bare353",
             fixture::gif_with_record_at(busy_record(version, 8), 353, 900));
    }

    // Every order of the four blocks (record version 8), names for the
    // three name buffers.
    std::vector<int> order{1, 2, 3, 4};
    do {
        emit("gif-order-" + order_name(order), gif_in_order(busy_record(8, 26), order, "fern.ifs"));
    } while (std::next_permutation(order.begin(), order.end()));
    emit("gif-order-31-lsystem", gif_in_order(busy_record(8, 107), {3, 1}, "KochCurve"));
    emit("gif-order-5-1", gif_in_order(busy_record(8, 1), {5, 1}, ""));

    // Block 1 in small sub-blocks, and longer than a record.
    for (std::size_t chunk : {1u, 7u, 100u}) {
        const Record r = busy_record(6, 1);
        emit("gif-chunk-" + std::to_string(chunk),
             fixture::concat({fixture::gif_header({}), fixture::info_block(r, chunk), Bytes{';'}}));
    }

    // Records the window search finds: nearest, farthest and a cut one.
    for (std::size_t distance : {81u, 150u, 180u, 279u, 500u, 880u}) {
        emit("gif-at-" + std::to_string(distance),
             fixture::gif_with_record_at(busy_record(3, 9), distance, 1000));
    }

    // GIFs without a record: aspect bytes and sizes.
    emit("gif-none-640x480", fixture::concat({fixture::gif_header({}), fixture::image_data(400)}));
    emit("gif-none-aspect49",
         fixture::concat(
             {fixture::gif_header({.width = 320, .height = 200, .packed = 0x03, .aspect = 49}),
              fixture::image_data(40)}));
    emit("gif-none-13", fixture::gif_header({.width = 0, .height = 0, .packed = 0, .aspect = 1}));

    // Targa files that fail: wrong size, wrong tag.
    emit("targa-mismatch", fixture::targa(640, 400, busy_record(8, 1)));
    {
        Record r = busy_record(8, 1);
        r.bytes[7] = 'x';
        emit("targa-badtag", fixture::targa(640, 480, r));
    }

    std::printf("make_seeds: %d files in %s\n", written, out_dir.c_str());
    return 0;
}
