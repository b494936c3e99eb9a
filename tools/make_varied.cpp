// Writes a tree of varied image files for the tests and benchmarks of the
// Python package, every record byte drawn from a seeded generator:
//
//   make_varied DIR COUNT [SEED]
//   make_varied --far-blocks FILE
//
// writes COUNT files into DIR and three folders below it (a, a/b, c):
// FRACTINT GIFs of every record layout (-1 to 9) with their extension
// blocks, FRACTINT Targa files, GIFs without a record, ordinary Targa
// images, files cut short after their header, and names that end in .gif,
// .GIF, .tga or .Tga; a text file beside them that a walk passes over.
// The same arguments give the same bytes. --far-blocks writes one GIF whose
// FRACTINT blocks begin 400 KiB before its end: a resume block of 400 KiB,
// then the record.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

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

Bytes far_blocks() {
    const Bytes resume = fixture::filler_block(2, 400 * 1024);
    fixture::Record r(8);
    r.set(f::type, std::int16_t{1}).set(f::maxiter, std::int16_t{150});
    const std::size_t chain = resume.size() + fixture::info_block(r).size();
    r.set(f::extension_length, static_cast<std::int32_t>(chain));
    return fixture::concat({fixture::gif_header({}), fixture::image_data(200), resume,
                            fixture::info_block(r), Bytes{';'}});
}

bool write(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (out) return true;
    std::fprintf(stderr, "make_varied: cannot write %s\n", path.string().c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--far-blocks")
        return write(argv[2], far_blocks()) ? 0 : 1;
    if (argc < 3 || argc > 4) {
        std::fputs("usage: make_varied DIR COUNT [SEED] | make_varied --far-blocks FILE\n", stderr);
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
        if (!write(dir / folders[i % 4] / name, bytes)) return 1;
    }
    std::ofstream(dir / "a" / "notes.txt") << "not an image\n";
    return 0;
}
