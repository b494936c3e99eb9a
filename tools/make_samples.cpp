// Writes the sample images of examples/: real pictures, rendered here, that
// carry FRACTINT's parameter record the way FRACTINT stores it.
//
//   make_samples DIR
//
// writes into DIR:
//   mandel.gif     Mandelbrot set, 320x240, 256 colours; version 8 record in
//                  extension block 1, after blocks 2 (resume), 3 (formula
//                  name) and 4 (ranges)
//   lambdasin.gif  lambda*sin(z), 320x200; version 3 record after the GIF
//                  trailer, no extension blocks
//   plasma.gif     a plasma cloud, 320x200; no record at all
//   sphere3d.gif   the Mandelbrot set mapped onto a lit sphere, drawn for
//                  red/blue glasses; version 8 record with 3D, glasses and
//                  light settings
//   julia.tga      a Julia set lit as a height field, 16-bit FRACTINT Targa
//                  file with a version 8 record after its header
//
// Every output depends only on this program: the same bytes on every run.
// The calculation times in the records are the iteration counts at a
// nominal million iterations a second, not measured times.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "image_bytes.hpp"
#include "probe/fractal_info.hpp"

namespace {

using fixture::append;
using fixture::Bytes;
using fixture::put16;
namespace f = zephin::probe::field;

struct Rgb {
    std::uint8_t r, g, b;
};
using Palette = std::array<Rgb, 256>;

// An 8-bit indexed picture.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // row by row, top row first
    Palette palette{};
    std::int64_t iterations = 0;  // work done to render it
};

// GIF's variable-length LZW: codes from 9 to 12 bits, packed least
// significant bit first; a clear code whenever the table is full. Returns
// the packed codes.
Bytes lzw_encode(const std::vector<std::uint8_t>& pixels) {
    constexpr unsigned min_code_size = 8;
    constexpr unsigned clear_code = 1u << min_code_size;
    constexpr unsigned end_code = clear_code + 1;
    fixture::CodePacker packer;
    unsigned code_size = min_code_size + 1;
    auto emit = [&](unsigned code) { packer.put(code, code_size); };
    std::unordered_map<std::uint32_t, unsigned> table;
    unsigned next_code = end_code + 1;
    emit(clear_code);
    if (pixels.empty()) {
        emit(end_code);
    } else {
        unsigned prefix = pixels[0];
        for (std::size_t i = 1; i < pixels.size(); ++i) {
            const std::uint32_t key = prefix << 8 | pixels[i];
            if (auto it = table.find(key); it != table.end()) {
                prefix = it->second;
                continue;
            }
            emit(prefix);
            prefix = pixels[i];
            if (next_code < 4096) {
                table.emplace(key, next_code++);
                // The decoder adds its entries one code later, so the
                // width grows once the code just assigned needs more bits.
                if (next_code > (1u << code_size) && code_size < 12) ++code_size;
            } else {
                emit(clear_code);
                table.clear();
                next_code = end_code + 1;
                code_size = min_code_size + 1;
            }
        }
        emit(prefix);
        emit(end_code);
    }
    return packer.finish();
}

// A GIF89a: header, logical screen with a global colour table of 256
// entries, one image, then `extensions`, the trailer and `after_trailer`.
Bytes gif(const Picture& p, const Bytes& extensions, const Bytes& after_trailer = {}) {
    fixture::GifHeader h;
    h.width = static_cast<std::uint16_t>(p.width);
    h.height = static_cast<std::uint16_t>(p.height);
    h.packed = 0xF7;  // global colour table, 8 bits of colour, 256 entries
    h.aspect = 0;     // pixel aspect ratio not given
    Bytes out = fixture::gif_header(h);
    for (const Rgb& c : p.palette) out.insert(out.end(), {c.r, c.g, c.b});
    append(out, fixture::gif_image(h.width, h.height, 8, lzw_encode(p.pixels)));
    append(out, extensions);
    out.push_back(0x3B);
    append(out, after_trailer);
    return out;
}

using fixture::fractint_block;

Bytes record_bytes(const zephin::probe::RecordBuffer& r) {
    return Bytes(r.begin(), r.end());
}

// FRACTINT's blocks in the order given, block 1 (the record) last;
// extension_length is set to their total length, the step back from the
// end of block 1 to the first of them.
Bytes fractint_chain(zephin::probe::RecordBuffer record, const std::vector<Bytes>& before_record) {
    std::size_t total = fractint_block(1, record_bytes(record)).size();
    for (const Bytes& b : before_record) total += b.size();
    zephin::probe::put(record, f::extension_length, static_cast<std::int32_t>(total));
    Bytes chain;
    for (const Bytes& b : before_record) append(chain, b);
    append(chain, fractint_block(1, record_bytes(record)));
    return chain;
}

// A record with the tag, the layout version, the picture's geometry and the
// settings every sample shares.
zephin::probe::RecordBuffer base_record(std::int16_t version, int width, int height) {
    zephin::probe::RecordBuffer r{};
    zephin::probe::put(r, f::info_id, "Fractal");
    zephin::probe::put(r, f::info_version, version);
    zephin::probe::put(r, f::xdots, static_cast<std::int16_t>(width));
    zephin::probe::put(r, f::ydots, static_cast<std::int16_t>(height));
    zephin::probe::put(r, f::colors, std::int16_t{256});
    zephin::probe::put(r, f::videomodeax, std::int16_t{19});  // BIOS mode 13h
    zephin::probe::put(r, f::dotmode, std::int16_t{1});
    zephin::probe::put(r, f::symmetry, std::int16_t{999});  // not forced
    zephin::probe::put(r, f::biomorph, std::int16_t{-1});   // off
    return r;
}

void set_corners(zephin::probe::RecordBuffer& r, double xmin, double xmax, double ymin,
                 double ymax) {
    zephin::probe::put(r, f::xmin, xmin);
    zephin::probe::put(r, f::xmax, xmax);
    zephin::probe::put(r, f::ymin, ymin);
    zephin::probe::put(r, f::ymax, ymax);
    zephin::probe::put(r, f::x3rd, xmin);  // an unrotated image: the third corner is bottom left
    zephin::probe::put(r, f::y3rd, ymin);
}

// Fields of layout version 4 and later, the way FRACTINT 16.73 writes a
// finished image.
void set_modern(zephin::probe::RecordBuffer& r, std::int64_t iterations) {
    zephin::probe::put(r, f::outside, std::int16_t{-1});  // colour by iteration
    zephin::probe::put(r, f::passes, std::uint8_t{'g'});  // solid guessing
    zephin::probe::put(r, f::calc_status, std::int16_t{4});
    zephin::probe::put(r, f::calctime, static_cast<std::int32_t>(iterations / 10000));
    zephin::probe::put(r, f::bailout, std::int16_t{4});
    zephin::probe::put(r, f::trigndx[0], std::uint8_t{0});  // sin
    zephin::probe::put(r, f::trigndx[1], std::uint8_t{6});  // sqr
    zephin::probe::put(r, f::trigndx[2], std::uint8_t{2});  // sinh
    zephin::probe::put(r, f::trigndx[3], std::uint8_t{3});  // cosh
    zephin::probe::put(r, f::periodicity, std::int16_t{1});
    zephin::probe::put(r, f::aspect_ratio, 0.75f);
    zephin::probe::put(r, f::creating_system, std::int16_t{0});
    zephin::probe::put(r, f::release, std::int16_t{1673});
    zephin::probe::put(r, f::rotate_lo, std::int16_t{1});
    zephin::probe::put(r, f::rotate_hi, std::int16_t{255});
    zephin::probe::put(r, f::distestwidth, std::int16_t{71});
    zephin::probe::put(r, f::fillcolor, std::int16_t{-1});
}

// Bands of 32 entries, from deep blue through white and gold to black;
// entry 0 stays black for the inside of the set.
Palette band_palette() {
    struct Stop {
        double at;
        double r, g, b;
    };
    constexpr std::array<Stop, 6> stops{{{0.0, 0, 7, 100},
                                         {0.16, 32, 107, 203},
                                         {0.42, 237, 255, 255},
                                         {0.6425, 255, 170, 0},
                                         {0.8575, 0, 2, 0},
                                         {1.0, 0, 7, 100}}};
    Palette p{};
    for (int i = 1; i < 256; ++i) {
        const double t = ((i - 1) % 32) / 32.0;
        std::size_t k = 0;
        while (stops[k + 1].at < t) ++k;
        const Stop& a = stops[k];
        const Stop& b = stops[k + 1];
        const double w = (t - a.at) / (b.at - a.at);
        auto mix = [&](double x, double y) {
            return static_cast<std::uint8_t>(std::lround(x + (y - x) * w));
        };
        p[static_cast<std::size_t>(i)] = {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
    }
    return p;
}

// One smooth cycle through the colours; entry 0 black.
Palette rainbow_palette() {
    Palette p{};
    for (int i = 1; i < 256; ++i) {
        const double t = (i - 1) / 255.0 * 6.283185307179586;
        auto ramp = [&](double phase) {
            return static_cast<std::uint8_t>(std::lround(127.5 + 127.5 * std::sin(t + phase)));
        };
        p[static_cast<std::size_t>(i)] = {ramp(0.0), ramp(2.094), ramp(4.189)};
    }
    return p;
}

// Pixel (x, y) to the complex plane; y grows upwards.
std::complex<double> plane(int x, int y, int width, int height, double xmin, double xmax,
                           double ymin, double ymax) {
    return {xmin + (xmax - xmin) * x / (width - 1), ymax - (ymax - ymin) * y / (height - 1)};
}

// Iterations of z*z + c until |z| > 2; maxiter when it stays bounded.
int mandel_iterations(std::complex<double> c, int maxiter) {
    double zr = 0, zi = 0;
    for (int n = 0; n < maxiter; ++n) {
        const double r2 = zr * zr, i2 = zi * zi;
        if (r2 + i2 > 4.0) return n;
        zi = 2 * zr * zi + c.imag();
        zr = r2 - i2 + c.real();
    }
    return maxiter;
}

std::uint8_t escape_colour(int n, int maxiter) {
    return n >= maxiter ? std::uint8_t{0} : static_cast<std::uint8_t>(1 + (n % 255));
}

// mandel.gif
constexpr double mandel_xmin = -2.5, mandel_xmax = 1.5, mandel_ymin = -1.5, mandel_ymax = 1.5;
constexpr int mandel_maxiter = 255;

Bytes make_mandel() {
    Picture p{320, 240, {}, band_palette(), 0};
    p.pixels.resize(320 * 240);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const int n = mandel_iterations(
                plane(x, y, p.width, p.height, mandel_xmin, mandel_xmax, mandel_ymin, mandel_ymax),
                mandel_maxiter);
            p.iterations += n;
            p.pixels[static_cast<std::size_t>(y * p.width + x)] = escape_colour(n, mandel_maxiter);
        }

    // Drawn by a formula, z = z*z + c, in integer math.
    zephin::probe::RecordBuffer r = base_record(8, p.width, p.height);
    zephin::probe::put(r, f::type, std::int16_t{72});  // FORMULA
    zephin::probe::put(r, f::maxiter, std::int16_t{mandel_maxiter});
    set_corners(r, mandel_xmin, mandel_xmax, mandel_ymin, mandel_ymax);
    set_modern(r, p.iterations);

    // Resume data: the state a later run continues from (opaque here).
    Bytes resume(120);
    for (std::size_t i = 0; i < resume.size(); ++i)
        resume[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // The formula's name, NUL-padded to its 40 bytes.
    Bytes name(40, 0);
    const std::string_view formula = "Mandelbrot";
    std::copy(formula.begin(), formula.end(), name.begin());
    // Ranges: 16-bit values, an iteration range in colour 1 to 63 followed
    // by its end marker.
    Bytes ranges;
    for (int v : {-1, 63, 0, 127, 255}) put16(ranges, static_cast<unsigned>(v) & 0xFFFF);

    const Bytes chain = fractint_chain(
        r, {fractint_block(2, resume), fractint_block(3, name), fractint_block(4, ranges)});
    return gif(p, chain);
}

// lambdasin.gif: lambda * sin(z), an old type code (8) converted on reading.
Bytes make_lambdasin() {
    Picture p{320, 200, {}, band_palette(), 0};
    p.pixels.resize(320 * 200);
    const std::complex<double> lambda{1.0, 0.4};
    constexpr double xmin = -8.0, xmax = 8.0, ymin = -6.0, ymax = 6.0;
    constexpr int maxiter = 150;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            std::complex<double> z = plane(x, y, p.width, p.height, xmin, xmax, ymin, ymax);
            int n = 0;
            while (n < maxiter && std::fabs(z.imag()) < 50.0) {
                z = lambda * std::sin(z);
                ++n;
            }
            p.iterations += n;
            p.pixels[static_cast<std::size_t>(y * p.width + x)] = escape_colour(n, maxiter);
        }

    zephin::probe::RecordBuffer r = base_record(3, p.width, p.height);
    zephin::probe::put(r, f::type, std::int16_t{8});  // old code of LAMBDATRIGFP with sin
    zephin::probe::put(r, f::maxiter, std::int16_t{maxiter});
    zephin::probe::put(r, f::xmin, xmin);
    zephin::probe::put(r, f::xmax, xmax);
    zephin::probe::put(r, f::ymin, ymin);
    zephin::probe::put(r, f::ymax, ymax);
    zephin::probe::put(r, f::creal, lambda.real());
    zephin::probe::put(r, f::cimag, lambda.imag());
    zephin::probe::put(r, f::inside, std::int16_t{0});
    zephin::probe::put(r, f::outside, std::int16_t{-1});
    zephin::probe::put(r, f::params_3d[4], std::int16_t{90});  // 3D defaults of the day
    zephin::probe::put(r, f::params_3d[5], std::int16_t{90});
    zephin::probe::put(r, f::params_3d[1], std::int16_t{60});
    zephin::probe::put(r, f::params_3d[2], std::int16_t{30});
    // Records of this age follow the image data; this one follows the
    // trailer, where every GIF reader stops, and the backward search finds
    // it 350 bytes before the end.
    return gif(p, {}, record_bytes(r));
}

// plasma.gif: midpoint displacement on a 513 x 513 grid, cut to 320 x 200.
Bytes make_plasma() {
    constexpr int n = 513;
    std::vector<double> g(static_cast<std::size_t>(n * n), 0.0);
    std::uint32_t seed = 12345;
    auto random = [&]() {  // uniform in [-1, 1), the same on every machine
        seed = seed * 1103515245u + 12345u;
        return static_cast<double>((seed >> 8) & 0xFFFF) / 32768.0 - 1.0;
    };
    auto at = [&](int x, int y) -> double& { return g[static_cast<std::size_t>(y * n + x)]; };
    at(0, 0) = random();
    at(n - 1, 0) = random();
    at(0, n - 1) = random();
    at(n - 1, n - 1) = random();
    double scale = 1.0;
    for (int step = n - 1; step > 1; step /= 2, scale *= 0.55) {
        const int half = step / 2;
        for (int y = half; y < n; y += step)
            for (int x = half; x < n; x += step)
                at(x, y) = (at(x - half, y - half) + at(x + half, y - half) +
                            at(x - half, y + half) + at(x + half, y + half)) /
                               4 +
                           random() * scale;
        for (int y = 0; y < n; y += half)
            for (int x = (y / half % 2 == 0) ? half : 0; x < n; x += step) {
                double sum = 0;
                int count = 0;
                for (auto [dx, dy] : {std::pair{-half, 0}, {half, 0}, {0, -half}, {0, half}}) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx >= 0 && xx < n && yy >= 0 && yy < n) {
                        sum += at(xx, yy);
                        ++count;
                    }
                }
                at(x, y) = sum / count + random() * scale;
            }
    }
    Picture p{320, 200, {}, rainbow_palette(), 0};
    p.pixels.resize(320 * 200);
    double lo = 1e9, hi = -1e9;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            lo = std::min(lo, at(x, y));
            hi = std::max(hi, at(x, y));
        }
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.pixels[static_cast<std::size_t>(y * p.width + x)] =
                static_cast<std::uint8_t>(1 + std::lround((at(x, y) - lo) / (hi - lo) * 508) % 255);
    Bytes out = gif(p, {});
    const std::array<std::uint8_t, 8> tag = zephin::probe::record_tag;
    if (std::search(out.begin(), out.end(), tag.begin(), tag.end()) != out.end())
        throw std::runtime_error("plasma.gif happens to hold the record tag");
    return out;
}

// The escape colour of the Mandelbrot set at c as a brightness 0..1.
double mandel_brightness(std::complex<double> c, std::int64_t& iterations) {
    const int n = mandel_iterations(c, mandel_maxiter);
    iterations += n;
    if (n >= mandel_maxiter) return 0.15;
    return 0.35 + 0.65 * (0.5 + 0.5 * std::cos(n * 0.35));
}

// The 3D settings both 3D samples share: light from the upper left front.
void set_light(zephin::probe::RecordBuffer& r) {
    zephin::probe::put(r, f::flag_3d, std::int16_t{1});
    zephin::probe::put(r, f::params_3d[6], std::int16_t{30});  // roughness
    zephin::probe::put(r, f::params_3d[7], std::int16_t{0});   // water line
    zephin::probe::put(r, f::params_3d[8], std::int16_t{6});   // light source after interpolation
    zephin::probe::put(r, f::params_3d[12], std::int16_t{1});  // light vector
    zephin::probe::put(r, f::params_3d[13], std::int16_t{-1});
    zephin::probe::put(r, f::params_3d[14], std::int16_t{1});
    zephin::probe::put(r, f::params_3d[15], std::int16_t{0});
    zephin::probe::put(r, f::previewfactor, std::int16_t{20});
    zephin::probe::put(r, f::ambient, std::int16_t{20});
}

// sphere3d.gif: the Mandelbrot set mapped onto the front of a sphere, lit
// from the upper left, drawn once per eye and superimposed for red/blue
// glasses: colour index = 16 * red level + blue level.
Bytes make_sphere3d() {
    Picture p{320, 240, {}, {}, 0};
    for (int i = 0; i < 256; ++i)
        p.palette[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>((i >> 4) * 17), 0,
                                                  static_cast<std::uint8_t>((i & 15) * 17)};
    p.pixels.assign(320 * 240, 0);
    constexpr int radius = 100;                            // pixels
    constexpr int separation = 8;                          // pixels between the two eyes' spheres
    const double light[3] = {-0.57735, 0.57735, 0.57735};  // towards the viewer's upper left
    std::vector<std::uint8_t> levels(320 * 240);
    for (int eye = 0; eye < 2; ++eye) {
        std::fill(levels.begin(), levels.end(), 0);
        const int cx = p.width / 2 + (eye == 0 ? -separation / 2 : separation / 2);
        const int cy = p.height / 2;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const double nx = double(x - cx) / radius, ny = double(cy - y) / radius;
                const double r2 = nx * nx + ny * ny;
                if (r2 >= 1.0) continue;
                const double nz = std::sqrt(1.0 - r2);
                // Longitude 180..0 degrees across, latitude -90..90 up.
                const double u = (std::atan2(nx, nz) + 1.5707963267948966) / 3.141592653589793;
                const double v = (std::asin(ny) + 1.5707963267948966) / 3.141592653589793;
                const std::complex<double> c{mandel_xmin + u * (mandel_xmax - mandel_xmin),
                                             mandel_ymin + v * (mandel_ymax - mandel_ymin)};
                const double diffuse = std::max(0.0, nx * light[0] + ny * light[1] + nz * light[2]);
                const double shade = 0.2 + 0.8 * diffuse;
                const double level = mandel_brightness(c, p.iterations) * shade * 15.0;
                levels[static_cast<std::size_t>(y * p.width + x)] =
                    static_cast<std::uint8_t>(std::clamp<long>(std::lround(level), 0, 15));
            }
        for (std::size_t i = 0; i < levels.size(); ++i)
            p.pixels[i] =
                static_cast<std::uint8_t>(p.pixels[i] | (eye == 0 ? levels[i] << 4 : levels[i]));
    }

    zephin::probe::RecordBuffer r = base_record(8, p.width, p.height);
    zephin::probe::put(r, f::type, std::int16_t{0});  // MANDEL
    zephin::probe::put(r, f::maxiter, std::int16_t{mandel_maxiter});
    set_corners(r, mandel_xmin, mandel_xmax, mandel_ymin, mandel_ymax);
    set_modern(r, p.iterations);
    set_light(r);
    zephin::probe::put(r, f::params_3d[0], std::int16_t{1});    // sphere
    zephin::probe::put(r, f::params_3d[1], std::int16_t{180});  // longitude start
    zephin::probe::put(r, f::params_3d[2], std::int16_t{0});    // longitude end
    zephin::probe::put(r, f::params_3d[3], std::int16_t{-90});  // latitude start
    zephin::probe::put(r, f::params_3d[4], std::int16_t{90});   // latitude end
    zephin::probe::put(r, f::params_3d[5], std::int16_t{100});  // radius, per cent
    zephin::probe::put(r, f::glassestype, std::int16_t{2});     // superimposed red/blue
    zephin::probe::put(r, f::eyeseparation, std::int16_t{3});
    zephin::probe::put(r, f::xadjust, std::int16_t{0});
    zephin::probe::put(r, f::red_crop_left, std::int16_t{4});
    zephin::probe::put(r, f::red_crop_right, std::int16_t{0});
    zephin::probe::put(r, f::blue_crop_left, std::int16_t{0});
    zephin::probe::put(r, f::blue_crop_right, std::int16_t{4});
    zephin::probe::put(r, f::red_bright, std::int16_t{80});
    zephin::probe::put(r, f::blue_bright, std::int16_t{100});
    return gif(p, fractint_chain(r, {}));
}

// julia.tga: a Julia set as a landscape, its escape potential the height,
// seen from straight above and lit from the upper left; 16-bit colour.
Bytes make_julia_targa() {
    constexpr int width = 320, height = 240, maxiter = 255;
    constexpr double xmin = -1.6, xmax = 1.6, ymin = -1.2, ymax = 1.2;
    const std::complex<double> c{-0.8, 0.156};
    std::int64_t iterations = 0;
    std::vector<double> potential(static_cast<std::size_t>(width * height));
    std::vector<int> counts(potential.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::complex<double> z = plane(x, y, width, height, xmin, xmax, ymin, ymax);
            int n = 0;
            while (n < maxiter && std::norm(z) < 1e6) {
                z = z * z + c;
                ++n;
            }
            iterations += n;
            const std::size_t i = static_cast<std::size_t>(y * width + x);
            counts[i] = n;
            // Smooth escape count; the inside is the highest plateau.
            potential[i] = n >= maxiter
                               ? maxiter
                               : n + 1 - std::log2(std::log(std::norm(z)) / 2 / std::log(2.0));
        }
    const Palette palette = band_palette();
    Bytes pixels;  // 16 bits each: 5 bits of red, green and blue
    pixels.reserve(potential.size() * 2);
    const double light[3] = {-0.57735, 0.57735, 0.57735};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto h = [&](int xx, int yy) {
                xx = std::clamp(xx, 0, width - 1);
                yy = std::clamp(yy, 0, height - 1);
                return std::sqrt(potential[static_cast<std::size_t>(yy * width + xx)]) * 3.0;
            };
            const double gx = (h(x + 1, y) - h(x - 1, y)) / 2, gy = (h(x, y - 1) - h(x, y + 1)) / 2;
            const double len = std::sqrt(gx * gx + gy * gy + 1.0);
            const double diffuse = std::max(0.0, (-gx * light[0] - gy * light[1] + light[2]) / len);
            const double shade = 0.2 + 0.8 * diffuse;
            const int n = counts[static_cast<std::size_t>(y * width + x)];
            const double height_here = potential[static_cast<std::size_t>(y * width + x)];
            const Rgb base = n >= maxiter
                                 ? Rgb{40, 40, 60}
                                 : palette[1 + static_cast<std::size_t>(height_here * 2) % 255];
            auto lit = [&](std::uint8_t v) {
                return static_cast<unsigned>(
                    std::clamp<long>(std::lround(v * shade / 255.0 * 31), 0, 31));
            };
            put16(pixels, lit(base.r) << 10 | lit(base.g) << 5 | lit(base.b));
        }

    zephin::probe::RecordBuffer r = base_record(8, width, height);
    zephin::probe::put(r, f::type, std::int16_t{6});  // JULIAFP
    zephin::probe::put(r, f::maxiter, std::int16_t{maxiter});
    set_corners(r, xmin, xmax, ymin, ymax);
    zephin::probe::put(r, f::creal, c.real());
    zephin::probe::put(r, f::cimag, c.imag());
    set_modern(r, iterations);
    zephin::probe::put(r, f::float_flag, std::uint8_t{1});
    set_light(r);
    zephin::probe::put(r, f::params_3d[4], std::int16_t{90});  // scale in x and y, per cent
    zephin::probe::put(r, f::params_3d[5], std::int16_t{90});
    zephin::probe::put(r, f::params_3d[8], std::int16_t{5});  // light source before interpolation

    // The 18-byte header, then the record, then the pixels. A reader of
    // Targa files takes the record's 350 bytes for the first 175 pixels of
    // the top row; so that the picture stays in place around them, the
    // pixel data starts with pixel 175.
    constexpr std::size_t record_pixels = zephin::probe::record_size / 2;
    Bytes out = fixture::targa_header(width, height, 16, 0x20);  // 16 bits a pixel, top row first
    append(out, record_bytes(r));
    out.insert(out.end(), pixels.begin() + 2 * record_pixels, pixels.end());
    return out;
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
    std::printf("%-28s %7zu bytes\n", path.c_str(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples DIR\n");
        return 2;
    }
    try {
        const std::string dir = argv[1];
        write_file(dir + "/mandel.gif", make_mandel());
        write_file(dir + "/lambdasin.gif", make_lambdasin());
        write_file(dir + "/plasma.gif", make_plasma());
        write_file(dir + "/sphere3d.gif", make_sphere3d());
        write_file(dir + "/julia.tga", make_julia_targa());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_samples: %s\n", e.what());
        return 1;
    }
    return 0;
}
