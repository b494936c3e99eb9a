// Writes a tree of varied image files for the tests and benchmarks of the
// Python package, every record byte drawn from a seeded generator:
//
//   make_varied DIR COUNT [SEED]
//
// writes COUNT files into DIR and three folders below it (a, a/b, c):
// FRACTINT GIFs of every record layout (-1 to 9) with their extension
// blocks, FRACTINT Targa files, GIFs without a record, ordinary Targa
// images, files cut short after their header, and names that end in .gif,
// .GIF, .tga or .Tga; a text file beside them that a walk passes over.
// The same arguments give the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "fixture.hpp"
#include "probe/fractal_info.hpp"

namespace {

using fixture::Bytes;
namespace f = zephin::probe::field;

Bytes varied_file(int i, std::mt19937& random) {
    const auto byte = [&] { return static_cast<std::uint8_t>(random() & 0xFF); };
    fixture::Record r(static_cast<std::int16_t>(i % 11 - 1));  // layouts -1 to 9
    for (std::size_t at = 8; at < 288; ++at)
        if (at < 76 || at > 77) r.bytes[at] = byte();
    r.set(f::passes, static_cast<std::uint8_t>(0x20 + random() % 0x5F));
    const auto width = static_cast<std::uint16_t>(1 + random() % 2000);
    const auto height = static_cast<std::uint16_t>(1 + random() % 2000);
    switch (i % 40) {
        case 7:  // a GIF without a record
            return fixture::concat({fixture::gif_header({width, height, byte(), byte()}),
                                    fixture::image_data(300), Bytes{';'}});
        case 8:  // an ordinary Targa image
            return fixture::concat(
                {fixture::targa_header(width, height, 24), fixture::image_data(30)});
        case 9: {  // cut short after its header
            Bytes cut = fixture::gif_header({width, height, byte(), byte()});
            cut.resize(1 + random() % cut.size());
            return cut;
        }
        default:
            break;
    }
    if (i % 5 == 0) {
        r.set(f::xdots, static_cast<std::int16_t>(width))
            .set(f::ydots, static_cast<std::int16_t>(height));
        return fixture::targa(width, height, r);
    }
    // Appended, not "n" + to_string: g++ 12 at -O3 warns of an overlap
    // that cannot happen (-Wrestrict).
    std::string name = "n";
    name += std::to_string(i);
    return fixture::fractint_gif(r, {2, 3, 4, 1}, name, {width, height, byte(), byte()});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fputs("usage: make_varied DIR COUNT [SEED]\n", stderr);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const int count = std::atoi(argv[2]);
    std::mt19937 random(argc == 4 ? static_cast<unsigned>(std::atoi(argv[3])) : 25u);
    const char* folders[] = {"", "a", "a/b", "c"};
    const char* endings[] = {".gif", ".GIF", ".gif", ".Gif"};
    for (const char* folder : folders) std::filesystem::create_directories(dir / folder);
    for (int i = 0; i < count; ++i) {
        const Bytes bytes = varied_file(i, random);
        const bool targa = bytes.size() > 2 && bytes[0] != 'G';
        std::string name = "f";
        name += std::to_string(i);
        name += targa ? (i % 2 ? ".Tga" : ".tga") : endings[i % 4];
        std::ofstream out(dir / folders[i % 4] / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "make_varied: cannot write %s\n", name.c_str());
            return 1;
        }
    }
    std::ofstream(dir / "a" / "notes.txt") << "not an image\n";
    return 0;
}
