// The report, byte for byte: whole reports of a few typical files, and a
// table of the pieces that are chosen at run time (the image block's two
// layouts, the potential lines, the words for coded values and the bare
// numbers printed for values outside their tables).

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "probe/fractal_info.hpp"
#include "runner.hpp"
#include "zephin/zephin.hpp"

namespace {

using namespace std::string_literals;
namespace f = zephin::probe::field;
using fixture::Bytes;
using fixture::Record;
using zephin::Settings;

// Narrows an int to the type of the 16-bit record fields. A cast is needed because braces, as in
// std::int16_t{v}, refuse an int that is not a constant, such as the p3d[k] values below. Keep
// arguments within -32768 to 32767, or the stored number will differ from the one written.
constexpr std::int16_t i16(int v) {
    return static_cast<std::int16_t>(v);
}

// The title and the five pages of one report, as written with no pause.
struct Pages {
    // The title belongs to page[0]. The texts are std::string literals (the s suffix) because page
    // 4 can hold a NUL after "Passes (1/2/g/b/t)"; built from a plain char pointer, the string
    // would end there and lose the rest of the page. whole() joins the pages with nothing between
    // them, so each page must carry its own final newline.
    std::array<std::string, 5> page;
    std::string whole() const { return page[0] + page[1] + page[2] + page[3] + page[4]; }
};

// The report of `result`, as write_report writes it (no pause).
std::string report_text(const zephin::Result& result, const char* file_name) {
    // The return value of write_report is dropped on purpose, as the callers judge the text alone:
    // a report that stops early shows up as a mismatch, not as an error code. `result` and
    // `file_name` are captured by reference, which is enough because the callback's output is
    // already in hand when this returns.
    return fixture::written(
        [&](std::FILE* out) { (void)zephin::write_report(out, result, file_name); });
}

// ---------------------------------------------------------------------------
// Expected reports, written from the report formats with the values that the
// probe and loader rules give for each fixture.

// A GIF without a record
const Pages default_ = {{
    // Title and page 1
    "\n"
    "                               ZEPHIN   Ver 1.1\n"
    "\n"
    "Parameter              Value                Parameter                Value\n"
    "=========              =====                =========                =====\n"
    "File Name         plasma.gif           |    FRACTINT Ver          11.00\n"
    "Creating System          DOS           |    Read_info ver             0\n"
    "Resume Ext Blk            No           |    Form/IFS/L Ext Blk       No\n"
    "Ranges Ext Blk            No\n"
    "\n"
    "Type #                     7           |    Videomodeax             255\n"
    "Type desc             PLASMA           |    Videomodebx             255\n"
    "Info_id              GIFFILE           |    Videomodecx             255\n"
    "Xdots                    640           |    Videomodedx             255\n"
    "Ydots                    480           |    Dotmode                   0\n"
    "Colors                   256           |    Aspectratio               0.750000\n"
    "3d                        No\n"
    "\n"
    "Calc_status                0    Parameterss Have Changed Since Generated\n"
    "Calctime          0:00:00.00\n"s,
    // Page 2
    "                        Continuous Potential\n"
    "                        ====================\n"
    "Continuous Potential      No\n"
    "\n"
    "                              Corners\n"
    "                              =======\n"
    "Xmin                                                                  -1\n"
    "Xmax                                                                   1\n"
    "Ymin                                                                  -1\n"
    "Ymax                                                                   1\n"
    "X3rd                                                                  -1\n"
    "Y3rd                                                                  -1\n"s,
    // Page 3
    "                             Parameters\n"
    "                             ==========\n"
    "Param[0] (creal)                                                       0\n"
    "Param[1] (cimag)                                                       0\n"
    "Param[2]                                                               0\n"
    "Param[3]                                                               0\n"
    "                             Inversion\n"
    "                             =========\n"
    "Invert                                                                 0\n"
    "Radius                                                                 0\n"
    "X Center                                                               0\n"
    "Y Center                                                               0\n"s,
    // Page 4
    "Parameter              Value                Parameter              Value\n"
    "=========              =====                =========              =====\n"
    "Inside                     0           |    Outside                    0\n"
    "Maxiter                  150           |    Bailout                    0\n"
    "Rflag                      0           |    Rseed                      0\n"
    "Decomp[0]                  0           |    Decomp[1]                  0\n"
    "Float                     No           |    Passes (1/2/g/b/t)         \0\n"
    "\n"
    "Trigndx[0]          0    SIN           |    Trigndx[1]          0    SIN\n"
    "Trigndx[2]          0    SIN           |    Trigndx[3]          0    SIN\n"
    "Finattract                No           |    Biomorph                   0\n"
    "Useinitorbit           Pixel           |    Periodicity              Yes\n"
    "Distest                    0           |    Distestwidth              71\n"
    "Rotate_lo                  1           |    Rotate_hi                255\n"
    "Logmap                    No           |    Fillcolor                  0\n"
    "Symmetry            0   None\n"s,
    // Page 5
    "                                 3D Parameters\n"
    "                                 =============\n"
    "Parameter              Value                Parameter              Value\n"
    "=========              =====                =========              =====\n"
    "Previewfactor              0           |    Sphere                    No\n"
    "Filltype                   0           |    Glassestype                0\n"
    "\n"
    "Xrot                       0           |    Yrot                       0\n"
    "Zrot                       0           |    Xscale                     0\n"
    "Yscale                     0           |    Rough                      0\n"
    "Waterline                  0           |    Persp Dist                 0\n"
    "X-shift                    0           |    Y-shift                    0\n"
    "Xtrans                     0           |    Ytrans                     0\n"
    "Transparent[0]             0           |    Transparent[1]             0\n"
    "Randomize                  0\n"
    "\n"s,
}};

// The version 8 GIF with blocks 2, 3, 4, 1 (v8_gif below).
const Pages v8 = {{
    // Title and page 1
    "\n"
    "                               ZEPHIN   Ver 1.1\n"
    "\n"
    "Parameter              Value                Parameter                Value\n"
    "=========              =====                =========                =====\n"
    "File Name         dragon.gif           |    FRACTINT Ver          16.73\n"
    "Creating System       Windows           |    Read_info ver             8\n"
    "Resume Ext Blk           Yes           |    Form/IFS/L Ext Blk      Yes\n"
    "Ranges Ext Blk           Yes\n"
    "\n"
    "Type #                    72           |    Videomodeax              16\n"
    "Type desc            FORMULA           |    Videomodebx             300\n"
    "FormName           MYFORMULA           |    Videomodecx              -7\n"
    "Info_id              Fractal           |    Videomodedx            1234\n"
    "Xdots                    640           |    Dotmode                  28\n"
    "Ydots                    480           |    Aspect Ratio              0.750000\n"
    "Colors                   256           |    3d                      Yes\n"
    "\n"
    "Calc_status                4    Image Completed\n"
    "Calctime         34:17:36.78\n"s,
    // Page 2
    "                        Continuous Potential\n"
    "                        ====================\n"
    "Continuous Potential     Yes\n"
    "\n"
    "Max Color                                                           255\n"
    "Slope                                                               820\n"
    "Bailout                                                              50\n"
    "16-bit Values             No\n"
    "\n"
    "                              Corners\n"
    "                              =======\n"
    "Xmin                                                                -2.5\n"
    "Xmax                                                                 1.5\n"
    "Ymin                                                                -1.5\n"
    "Ymax                                                                 1.5\n"
    "X3rd                                                                -2.5\n"
    "Y3rd                                                                -1.5\n"s,
    // Page 3
    "                             Parameters\n"
    "                             ==========\n"
    "Param[0] (creal)                                                    0.25\n"
    "Param[1] (cimag)                                                    -0.5\n"
    "Param[2]                                                               3\n"
    "Param[3]                                                          -0.125\n"
    "                             Inversion\n"
    "                             =========\n"
    "Invert                                                                 3\n"
    "Radius                                                               0.5\n"
    "X Center                                                            0.25\n"
    "Y Center                                                           -0.75\n"s,
    // Page 4
    "Parameter              Value                Parameter              Value\n"
    "=========              =====                =========              =====\n"
    "Inside                   -60           |    Outside                 Real\n"
    "Maxiter                  255           |    Bailout                    4\n"
    "Rflag                      1           |    Rseed                   1234\n"
    "Decomp[0]                  2           |    Decomp[1]                256\n"
    "Float                    Yes           |    Passes (1/2/g/b/t)         g\n"
    "\n"
    "Trigndx[0]          0    SIN           |    Trigndx[1]          1    COS\n"
    "Trigndx[2]         10    TAN           |    Trigndx[3]         13  COTANH\n"
    "Finattract               Yes           |    Biomorph                  -1\n"
    "Initorbit.x                  0.5    |    Initorbit.y                -0.25f\n"
    "Periodicity               No\n"
    "Distest                    0           |    Distestwidth              50\n"
    "Rotate_lo                  2           |    Rotate_hi                250\n"
    "Logmap                   Yes           |    Fillcolor           S_normal\n"
    "Symmetry           -3 XYaxis\n"s,
    // Page 5
    "                                 3D Parameters\n"
    "                                 =============\n"
    "Parameter              Value                Parameter              Value\n"
    "=========              =====                =========              =====\n"
    "Previewfactor             20           |    Sphere                   Yes\n"
    "Filltype                   6           |    Glassestype                1\n"
    "\n"
    "Eyeseparation              3           |    Xadjust                    2\n"
    "Red_crop_left              4           |    Red_crop_right             0\n"
    "Blue_crop_left             0           |    Blue_crop_right            4\n"
    "Red_bright                80           |    Blue_bright              100\n"
    "\n"
    "Phi1                     180           |    Phi2                     -90\n"
    "Theta1                    45           |    Theta2                   -45\n"
    "Radius                   100           |    Rough                     30\n"
    "Waterline                  5           |    Persp Dist                25\n"
    "X-shift                   -3           |    Y-shift                    4\n"
    "Xtrans                     5           |    Ytrans                    -5\n"
    "Transparent[0]            10           |    Transparent[1]            20\n"
    "Randomize                  3\n"
    "\n"
    "Xlight                     1           |    Ylight                    -1\n"
    "Zlight                     1           |    Lightavg                   2\n"
    "Ambient                   20           |    Haze                      15\n"s,
}};

// The version 3 GIF (v3_gif below).
const Pages v3 = {{
    // Title and page 1
    "\n"
    "                               ZEPHIN   Ver 1.1\n"
    "\n"
    "Parameter              Value                Parameter                Value\n"
    "=========              =====                =========                =====\n"
    "File Name            old.gif           |    FRACTINT Ver          13.00\n"
    "Creating System          DOS           |    Read_info ver             3\n"
    "Resume Ext Blk            No           |    Form/IFS/L Ext Blk       No\n"
    "Ranges Ext Blk            No\n"
    "\n"
    "Type #                    49           |    Videomodeax              19\n"
    "Type desc       LAMBDATRIGFP           |    Videomodebx               0\n"
    "Info_id              Fractal           |    Videomodecx               0\n"
    "Xdots                    640           |    Videomodedx               0\n"
    "Ydots                    400           |    Dotmode                   1\n"
    "Colors                    16           |    Aspectratio               0.750000\n"
    "3d                        No\n"
    "\n"
    "Calc_status                0    Parameterss Have Changed Since Generated\n"
    "Calctime          0:00:00.00\n"s,
    // Page 2
    "                        Continuous Potential\n"
    "                        ====================\n"
    "Continuous Potential      No\n"
    "\n"
    "                              Corners\n"
    "                              =======\n"
    "Xmin                                                               -1.25\n"
    "Xmax                                                                1.25\n"
    "Ymin                                                                  -1\n"
    "Ymax                                                                   1\n"
    "X3rd                                                               -1.25\n"
    "Y3rd                                                                  -1\n"s,
    // Page 3
    "                             Parameters\n"
    "                             ==========\n"
    "Param[0] (creal)                                                    0.75\n"
    "Param[1] (cimag)                                                   0.125\n"
    "Param[2]                                                             0.1\n"
    "Param[3]                                                               0\n"
    "                             Inversion\n"
    "                             =========\n"
    "Invert                                                                 0\n"
    "Radius                                                                 0\n"
    "X Center                                                               0\n"
    "Y Center                                                               0\n"s,
    // Page 4
    "Parameter              Value                Parameter              Value\n"
    "=========              =====                =========              =====\n"
    "Inside                     1           |    Outside                 Iter\n"
    "Maxiter                  512           |    Bailout                   16\n"
    "Rflag                      0           |    Rseed                   -100\n"
    "Decomp[0]                  2           |    Decomp[1]                 16\n"
    "Float                     No           |    Passes (1/2/g/b/t)         \0\n"
    "\n"
    "Trigndx[0]          1    COS           |    Trigndx[1]          0    SIN\n"
    "Trigndx[2]          0    SIN           |    Trigndx[3]          0    SIN\n"
    "Finattract                No           |    Biomorph                   3\n"
    "Useinitorbit           Pixel           |    Periodicity              Yes\n"
    "Distest                    0           |    Distestwidth              71\n"
    "Rotate_lo                  1           |    Rotate_hi                255\n"
    "Logmap                   Old           |    Fillcolor                  0\n"
    "Symmetry (Unforced)      999\n"s,
    // Page 5
    "                                 3D Parameters\n"
    "                                 =============\n"
    "Parameter              Value                Parameter              Value\n"
    "=========              =====                =========              =====\n"
    "Previewfactor             20           |    Sphere                    No\n"
    "Filltype                   4           |    Glassestype                0\n"
    "\n"
    "Xrot                      60           |    Yrot                      30\n"
    "Zrot                       0           |    Xscale                    90\n"
    "Yscale                    90           |    Rough                     30\n"
    "Waterline                  0           |    Persp Dist                 0\n"
    "X-shift                    0           |    Y-shift                    0\n"
    "Xtrans                     0           |    Ytrans                     0\n"
    "Transparent[0]             0           |    Transparent[1]             0\n"
    "Randomize                  0\n"
    "\n"s,
}};

// The 16-bit Targa file (targa_16bit below).
const Pages targa = {{
    // Title and page 1
    "\n"
    "                               ZEPHIN   Ver 1.1\n"
    "\n"
    "Parameter              Value                Parameter                Value\n"
    "=========              =====                =========                =====\n"
    "File Name           deep.tga           |    FRACTINT Ver          15.10\n"
    "Creating System          DOS           |    Read_info ver             5\n"
    "Resume Ext Blk            No           |    Form/IFS/L Ext Blk       No\n"
    "Ranges Ext Blk            No\n"
    "\n"
    "Type #                     0           |    Videomodeax               5\n"
    "Type desc             MANDEL           |    Videomodebx               0\n"
    "Info_id              Fractal           |    Videomodecx               0\n"
    "Xdots                    320           |    Videomodedx               0\n"
    "Ydots                    480           |    Dotmode                  11\n"
    "Colors                   256           |    Aspectratio               0.750000\n"
    "3d                        No\n"
    "\n"
    "Calc_status                2    Interrupted, Resumable\n"
    "Calctime          1:00:00.00\n"s,
    // Page 2
    "                        Continuous Potential\n"
    "                        ====================\n"
    "Continuous Potential     Yes\n"
    "\n"
    "Max Color                                                           255\n"
    "Slope                                                0.1000000014901161\n"
    "Bailout                                                             600\n"
    "16-bit Values            Yes          |    Targa-16 Format          Yes\n"
    "\n"
    "                              Corners\n"
    "                              =======\n"
    "Xmin                                                                  -2\n"
    "Xmax                                                                 0.5\n"
    "Ymin                                                               -1.25\n"
    "Ymax                                                                1.25\n"
    "X3rd                                                                  -2\n"
    "Y3rd                                                               -1.25\n"s,
    // Page 3
    "                             Parameters\n"
    "                             ==========\n"
    "Param[0] (creal)                                                       0\n"
    "Param[1] (cimag)                                                       0\n"
    "Param[2]                                                               0\n"
    "Param[3]                                                               0\n"
    "                             Inversion\n"
    "                             =========\n"
    "Invert                                                                 0\n"
    "Radius                                                                 0\n"
    "X Center                                                               0\n"
    "Y Center                                                               0\n"s,
    // Page 4
    "Parameter              Value                Parameter              Value\n"
    "=========              =====                =========              =====\n"
    "Inside                     0           |    Outside                    0\n"
    "Maxiter                 1000           |    Bailout                    4\n"
    "Rflag                      0           |    Rseed                      0\n"
    "Decomp[0]                  0           |    Decomp[1]                  0\n"
    "Float                     No           |    Passes (1/2/g/b/t)         1\n"
    "\n"
    "Trigndx[0]          6    SQR           |    Trigndx[1]          7  RECIP\n"
    "Trigndx[2]          8  IDENT           |    Trigndx[3]          9    COS\n"
    "Finattract                No           |    Biomorph                   0\n"
    "Useinitorbit           Pixel           |    Periodicity             Show\n"
    "Distest                    0           |    Distestwidth              71\n"
    "Rotate_lo                  1           |    Rotate_hi                255\n"
    "Logmap                   Old           |    Fillcolor                  0\n"
    "Symmetry            0   None\n"s,
    // Page 5
    "                                 3D Parameters\n"
    "                                 =============\n"
    "Parameter              Value                Parameter              Value\n"
    "=========              =====                =========              =====\n"
    "Previewfactor              0           |    Sphere                    No\n"
    "Filltype                   0           |    Glassestype                0\n"
    "\n"
    "Xrot                       0           |    Yrot                       0\n"
    "Zrot                       0           |    Xscale                     0\n"
    "Yscale                     0           |    Rough                      0\n"
    "Waterline                  0           |    Persp Dist                 0\n"
    "X-shift                    0           |    Y-shift                    0\n"
    "Xtrans                     0           |    Ytrans                     0\n"
    "Transparent[0]             0           |    Transparent[1]             0\n"
    "Randomize                  0\n"
    "\n"s,
}};

// A GIF with no record: the default record (FRACTINT 11.00, PLASMA).
Bytes default_gif() {
    // The file holds a header, image data and the trailer byte ';', with no FRACTINT block between
    // them, so the values in default_ cannot come from a record. The braces in Bytes{';'} matter:
    // they make one byte of that value, while parentheses would make a buffer of 59 zero bytes.
    return fixture::concat({fixture::gif_header({}), fixture::image_data(200), Bytes{';'}});
}

// A version 8 GIF whose FRACTINT blocks lie in the order 2, 3, 4, 1, with a
// formula name, a 3D sphere projection with glasses and light settings.
Bytes v8_gif() {
    // Fills nearly every field a version 8 record can show, mostly with values that differ from
    // their neighbours, so that a field read from the wrong place changes the v8 text. When a
    // value is edited here, the matching line of v8 has to change with it.
    Record r(8);
    r.set(f::maxiter, i16(255)).set(f::type, i16(72));
    r.set(f::xmin, -2.5).set(f::xmax, 1.5).set(f::ymin, -1.5).set(f::ymax, 1.5);
    r.set(f::creal, 0.25).set(f::cimag, -0.5);
    // These print as plain signed numbers at the right of page 1. The -7 checks the sign, and 300
    // and 1234 need more than one byte, so a reader that took only the low byte would fail.
    r.set(f::videomodeax, i16(16)).set(f::videomodebx, i16(300));
    r.set(f::videomodecx, i16(-7)).set(f::videomodedx, i16(1234));
    r.set(f::dotmode, i16(28)).set(f::xdots, i16(640)).set(f::ydots, i16(480));
    r.set(f::colors, i16(256));
    // A nonzero first value turns the potential block on, and the three values then appear as Max
    // Color 255, Slope 820 and Bailout 50. This Bailout is separate from the one on page 4, which
    // is 4 and is set from f::bailout.
    r.set(f::potential[0], 255.0f).set(f::potential[1], 820.0f).set(f::potential[2], 50.0f);
    r.set(f::rseed, i16(1234)).set(f::rflag, i16(1)).set(f::biomorph, i16(-1));
    // Inside is expected as the bare -60, negative as it is, while Outside further down has words
    // for some of its negative values: -2 there prints as Real.
    r.set(f::inside, i16(-60)).set(f::logmap, i16(1));
    // Printed as Radius, X Center and Y Center, in that order. No field here is set for the Invert
    // line, yet v8 expects 3 on it, where the fixtures that leave the inversion at zero expect 0;
    // the number follows from these values.
    r.set(f::inversion[0], 0.5f).set(f::inversion[1], 0.25f).set(f::inversion[2], -0.75f);
    // The symmetry code -3 comes out as both the number and its word, "-3 XYaxis", whereas the two
    // decomposition values stay plain numbers.
    r.set(f::decomp[0], i16(2)).set(f::decomp[1], i16(256)).set(f::symmetry, i16(-3));
    // Slot 0 is the sphere flag and chooses what slots 1 to 5 mean: with 1 they print as Phi1 180,
    // Phi2 -90, Theta1 45, Theta2 -45 and Radius 100. Slots 6 and 7 are Rough and Waterline, slot
    // 8 is Filltype, 9 is Persp Dist, and 10 and 11 are the shifts. Filltype 6 is above 4, so
    // slots 12 to 15 also appear, as the light position and Lightavg.
    const int p3d[16] = {1, 180, -90, 45, -45, 100, 30, 5, 6, 25, -3, 4, 1, -1, 1, 2};
    for (std::size_t k = 0; k < 16; ++k) r.set(f::params_3d[k], i16(p3d[k]));
    r.set(f::previewfactor, i16(20)).set(f::xtrans, i16(5)).set(f::ytrans, i16(-5));
    // Red has 4 on the left and 0 on the right, blue the reverse. Swapping left with right, or red
    // with blue, would therefore change the report.
    r.set(f::red_crop_left, i16(4)).set(f::red_crop_right, i16(0));
    r.set(f::blue_crop_left, i16(0)).set(f::blue_crop_right, i16(4));
    r.set(f::red_bright, i16(80)).set(f::blue_bright, i16(100));
    // The nonzero glassestype is what brings in the four rows from Eyeseparation to Blue_bright;
    // with 0 the crop and brightness values set above would not be printed.
    r.set(f::xadjust, i16(2)).set(f::eyeseparation, i16(3)).set(f::glassestype, i16(1));
    r.set(f::outside, i16(-2)).set(f::x3rd, -2.5).set(f::y3rd, -1.5);
    // passes is a character code, printed as the letter g. With useinitorbit at 1, the line
    // "Useinitorbit ... Pixel" gives way to Initorbit.x and Initorbit.y, and Periodicity moves to
    // a line of its own.
    r.set(f::passes, std::uint8_t{'g'}).set(f::useinitorbit, std::uint8_t{1});
    r.set(f::calc_status, i16(4)).set(f::distest, i16(0)).set(f::float_flag, std::uint8_t{1});
    // calctime counts hundredths of a second: 12345678 is 123456 seconds and 78 hundredths; 34
    // hours take 122400 seconds, leaving 1056, which is 17 minutes and 36 seconds, hence
    // 34:17:36.78.
    r.set(f::bailout, i16(4)).set(f::calctime, std::int32_t{12345678});
    // These codes cover the first word of the trig table (0, SIN), the last one (13, COTANH) and
    // two between. The report prints the number as well as the word, so a wrong code and a wrong
    // word can be told apart.
    r.set(f::trigndx[0], std::uint8_t{0}).set(f::trigndx[1], std::uint8_t{1});
    r.set(f::trigndx[2], std::uint8_t{10}).set(f::trigndx[3], std::uint8_t{13});
    r.set(f::finattract, i16(1)).set(f::initorbit[0], 0.5).set(f::initorbit[1], -0.25);
    // Periodicity reads the other way round from the plain flags: 1 prints as No and 0 as Yes.
    // values_16bit at 0 keeps the potential block to "16-bit Values No", with no format named
    // beside it.
    r.set(f::periodicity, i16(1)).set(f::values_16bit, i16(0)).set(f::aspect_ratio, 0.75f);
    // The release is stored times 100, so 1673 prints as 16.73. flag_3d must be 1 for the 3D
    // values set in this function to reach page 5; targa_16bit() shows what is expected of a
    // record that leaves it at 0.
    r.set(f::creating_system, i16(1)).set(f::release, i16(1673)).set(f::flag_3d, i16(1));
    r.set(f::transparent[0], i16(10)).set(f::transparent[1], i16(20));
    r.set(f::ambient, i16(20)).set(f::haze, i16(15)).set(f::randomize, i16(3));
    r.set(f::rotate_lo, i16(2)).set(f::rotate_hi, i16(250)).set(f::distestwidth, i16(50));
    // From this version Param[2] and Param[3] come from the double fields param2 and param3, not
    // from the float fields that v3_gif() fills. A fillcolor of -1 prints as S_normal.
    r.set(f::param2, 3.0).set(f::param3, -0.125).set(f::fillcolor, i16(-1));
    // Block 1, the record itself, comes last, after the resume block (2), the name block (3) and
    // the ranges block (4). All three must be found for the Ext Blk lines to say Yes, and the name
    // block supplies the FormName line.
    return fixture::fractint_gif(r, {2, 3, 4, 1}, "MYFORMULA");
}

// A version 3 record at the fixed place near the end of a 640 x 400 GIF of
// 16 colours: an old type code, an old log map, the bailout taken from the
// decomposition, and fields of later versions that must not be read.
Bytes v3_gif() {
    // The version number decides which fields the loader believes. The record carries good values
    // for version 3 together with misleading ones in later fields, and the v3 text shows which of
    // the two groups counts.
    Record r(3);
    // Code 9 must come out as type 49 with COS in Trigndx[0]; no trig field is set here, so that
    // COS can only come from translating the type.
    r.set(f::maxiter, i16(512)).set(f::type, i16(9));  // old code: LAMBDATRIGFP with COS
    // The third corner is left unset, yet v3 expects X3rd -1.25 and Y3rd -1, the same as Xmin and
    // Ymin: for this version it is filled in from them and not read as zero.
    r.set(f::xmin, -1.25).set(f::xmax, 1.25).set(f::ymin, -1.0).set(f::ymax, 1.0);
    r.set(f::creal, 0.75).set(f::cimag, 0.125);
    r.set(f::videomodeax, i16(19)).set(f::dotmode, i16(1));
    // Param[2] is expected as 0.1, not as the 0.1000000014901161 that a plain widening of 0.1f
    // gives. The Slope in targa_16bit() does expect the long form, so these two float fields must
    // not be converted by the same rule.
    r.set(f::param2_f, 0.1f).set(f::param3_f, 0.0f);
    r.set(f::potential[1], 5.0f);  // no potential: the first value is 0
    // The negative seed checks that rseed is signed, and Biomorph and Inside print as the bare
    // numbers 3 and 1.
    r.set(f::rseed, i16(-100)).set(f::biomorph, i16(3)).set(f::inside, i16(1));
    // The page 4 Bailout of 16 comes from decomp[1], not from the 7 put in f::bailout below. The
    // old log map value 5 has to be reported as Old.
    r.set(f::logmap, i16(5)).set(f::decomp[0], i16(2)).set(f::decomp[1], i16(16));
    // 999 gets its own layout, with "(Unforced)" after the label, where other codes print a number
    // and a word.
    r.set(f::symmetry, i16(999));
    // Slot 0 is 0, so slots 1 to 5 print as Xrot 60, Yrot 30, Zrot 0, Xscale 90 and Yscale 90.
    // These are expected although page 1 says "3d No". Filltype 4 is the highest that shows no
    // light rows, so the four ones at the end must stay out of the report.
    const int p3d[16] = {0, 60, 30, 0, 90, 90, 30, 0, 4, 0, 0, 0, 1, 1, 1, 1};
    for (std::size_t k = 0; k < 16; ++k) r.set(f::params_3d[k], i16(p3d[k]));
    // The eye separation must not show: the glasses type is zero, so page 5 goes straight from
    // Filltype to Xrot. Outside -1 prints as Iter.
    r.set(f::previewfactor, i16(20)).set(f::eyeseparation, i16(3)).set(f::outside, i16(-1));
    // Fields of versions 4 and later, never read for version 3.
    r.set(f::calc_status, i16(4)).set(f::calctime, std::int32_t{999}).set(f::bailout, i16(7));
    // Each of these unread fields holds something that would be noticed: calctime 999 would print
    // 0:00:09.99, and release 1673 would print 16.73 in place of the 13.00 that v3 expects.
    // Likewise Fillcolor must stay 0, Rotate_lo 1 and Passes a NUL.
    r.set(f::values_16bit, i16(1)).set(f::release, i16(1673)).set(f::fillcolor, i16(5));
    r.set(f::rotate_lo, i16(9)).set(f::passes, std::uint8_t{'g'});
    fixture::GifHeader h;
    // The record leaves xdots, ydots and colors unset, so the size and colour count in v3 have to
    // come from the GIF header: 400 lines here, and the header's own default width of 640.
    h.height = 400;
    // In a GIF header the low three bits of this byte give the size of the colour table as 2 to
    // the power n + 1: here n is 3, so 16 colours. The top bit says that the table is present.
    h.packed = 0x83;
    return fixture::gif_with_record_at(r, 353, 1000, h);
}

// A FRACTINT Targa file of 640 x 480 with 16-bit potential values (the
// reported width is halved); version 5, not 3D, so its 3D fields are unread.
Bytes targa_16bit() {
    // Version 5 is late enough for release, calc_status and calctime to be read, unlike in
    // v3_gif(), and for the flag_3d field to decide whether the 3D values count.
    Record r(5);
    // The 640 here and the 640 passed to fixture::targa() agree, yet the report expects Xdots 320:
    // 640 halved for the 16-bit potential. Ydots stays 480.
    r.set(f::xdots, i16(640)).set(f::ydots, i16(480)).set(f::colors, i16(256));
    r.set(f::maxiter, i16(1000)).set(f::type, i16(0));
    r.set(f::xmin, -2.0).set(f::xmax, 0.5).set(f::ymin, -1.25).set(f::ymax, 1.25);
    r.set(f::x3rd, -2.0).set(f::y3rd, -1.25);
    r.set(f::videomodeax, i16(5)).set(f::dotmode, i16(11));
    // The float nearest to 0.1 is widened to a double as it stands, so Slope prints its 16 digits,
    // 0.1000000014901161. Max Color 255 and Bailout 600 are exact in a float and print short.
    r.set(f::potential[0], 255.0f).set(f::potential[1], 0.1f).set(f::potential[2], 600.0f);
    // Together with a nonzero first potential value, this gives the Targa-16 Format line and the
    // halved width.
    r.set(f::values_16bit, i16(1)).set(f::aspect_ratio, 0.75f);
    r.set(f::release, i16(1510)).set(f::creating_system, i16(0));
    // 360000 hundredths are 3600 seconds, exactly one hour, so minutes, seconds and hundredths
    // must all print as two zeros. Status 2 prints as "Interrupted, Resumable".
    r.set(f::calc_status, i16(2)).set(f::calctime, std::int32_t{360000});
    // passes holds the character '1', not the number 1. A useinitorbit of 2 prints as Pixel, like
    // 0, so the Initorbit values stay hidden.
    r.set(f::passes, std::uint8_t{'1'}).set(f::useinitorbit, std::uint8_t{2});
    // Old is expected for this logmap of 2, while a cleared settings record given 2 directly in
    // pieces() prints the bare number. The value is therefore recoded between the record and the
    // printed line. Periodicity -1 prints as Show.
    r.set(f::periodicity, i16(-1)).set(f::logmap, i16(2)).set(f::bailout, i16(4));
    // Code 9 prints COS, the same word that code 1 gives in the other reports, so the word alone
    // does not identify the code.
    r.set(f::trigndx[0], std::uint8_t{6}).set(f::trigndx[1], std::uint8_t{7});
    r.set(f::trigndx[2], std::uint8_t{8}).set(f::trigndx[3], std::uint8_t{9});
    // 3D data in a record that says it is not 3D.
    r.set(f::params_3d[1], i16(77)).set(f::glassestype, i16(1)).set(f::ambient, i16(9));
    return fixture::targa(640, 480, r);
}

// One load-and-print case. `file` is a function, so the bytes are built only when the case runs.
// `file_name` is just the text for the File Name line and has to match the name inside `expected`,
// which points at one of the constant Pages above.
struct WholeReport {
    const char* name;
    Bytes (*file)();
    const char* file_name;
    const Pages* expected;
};

TEST(Report, WholeReportsByteForByte) {
    const WholeReport cases[] = {
        {"GIF without a record", default_gif, "plasma.gif", &default_},
        {"version 8 GIF, blocks 2 3 4 1", v8_gif, "dragon.gif", &v8},
        {"version 3 GIF", v3_gif, "old.gif", &v3},
        {"Targa with 16-bit values", targa_16bit, "deep.tga", &targa},
    };
    for (const WholeReport& c : cases) {
        // The four cases share one test body, so the trace puts the fixture's name beside a
        // mismatch.
        SCOPED_TRACE(c.name);
        const zephin::Result loaded = fixture::load_bytes(c.file());
        // A failed load leaves no report worth comparing. ASSERT ends the whole test function
        // here, so the cases after the failing one are not run.
        ASSERT_EQ(loaded.status, zephin::Status::ok);
        // Both sides are std::string, so the NUL in the Passes line is compared like any other
        // character, and so are trailing spaces and the last newline.
        EXPECT_EQ(report_text(loaded, c.file_name), c.expected->whole());
    }
}

// The program itself, with "\N": the report goes to standard output whole,
// with nothing between the pages, then the farewell line.
TEST(Report, ProgramPrintsTheWholeReportWithNoPause) {
    // The directory object has to outlive the loop, since each run starts in its path and opens
    // the files by their bare names.
    fixture::TempDir dir;
    // The names on disk repeat the ones inside the expected pages, because the report prints the
    // file name on page 1.
    dir.write("plasma.gif", default_gif());
    dir.write("dragon.gif", v8_gif());
    dir.write("deep.tga", targa_16bit());
    const std::string bye = "\nThank You For Using ZEPHIN\n";
    // "plasma" is given without an extension, yet default_ expects "plasma.gif" on the File Name
    // line: the program has to find the file and also report it under its full name. The other two
    // arguments carry their extensions and must be used as given.
    for (auto [arg, expected] : {std::pair{"plasma", &default_}, std::pair{"dragon.gif", &v8},
                                 std::pair{"deep.tga", &targa}}) {
        SCOPED_TRACE(arg);
        // The C++ text "\\N" is the two characters \N. Without a pause the output has no prompts
        // in it and can be compared whole.
        const fixture::RunResult r = fixture::run_zephin({arg, "\\N"}, "", dir.path());
        EXPECT_EQ(r.status, 0);
        // The farewell line begins with its own newline, which leaves an empty line after the last
        // page. Standard error must stay empty, so a stray message there fails the test even if
        // the report is right.
        EXPECT_EQ(r.out, expected->whole() + bye);
        EXPECT_EQ(r.err, "");
    }
}

// ---------------------------------------------------------------------------
// The pieces chosen at run time. Each case starts from a cleared settings
// record, record buffer and name buffers, changes a few values, and names
// text that must stand in the report (whole lines, so that the field widths
// and what shares a line are checked) and text that must not.

struct Piece {
    // Used twice: as the printed form of the case and, with other characters replaced, as part of
    // the test's name.
    const char* name;
    // Gets the three parts of one Result by reference and changes them in place. What it does not
    // touch keeps its cleared value, so the expected text can count on zeros and empty names
    // elsewhere.
    std::function<void(Settings&, zephin::Names&, zephin::RecordFacts&)> change;
    // Each text must occur somewhere in the report. A text that spans several lines therefore also
    // fixes their order and that nothing stands between them, while separate texts are searched
    // for independently.
    std::vector<std::string> present;
    // Empty unless given, so a case may end after `present`.
    std::vector<std::string> absent = {};
};

// Copies at most size() - 1 characters and always ends them with a NUL, so a text that is too long
// is cut and cannot run past the buffer. The "%s" keeps a percent sign in the text from being
// taken as a format.
void set_name(zephin::NameBuffer& buffer, const char* text) {
    std::snprintf(buffer.data(), buffer.size(), "%s", text);
}

const std::vector<Piece>& pieces() {
    // Built on the first call and kept for the rest of the run. Being local to the function, the
    // table cannot be used before it is constructed, whenever the test registration asks for it.
    static const std::vector<Piece> cases = {
        // The image block: a name line and the "Aspect Ratio" layout, or none.
        {"formula name",
         [](Settings& s, zephin::Names& n, zephin::RecordFacts& r) {
             // A nonempty name does two things: it adds the FormName line, which moves Videomodecx
             // up beside it, and it switches the rest of the block to the layout with "Aspect
             // Ratio" beside Ydots and "3d" beside Colors.
             set_name(n.formula_name, "FRACTAL1");
             std::snprintf(s.info_id.data(), s.info_id.size(), "Fractal");
             // The video mode numbers live in the record facts, not in the settings. Two different
             // values, one of them negative, show if the lines on the right have slipped by one.
             r.videomodecx = 3;
             r.videomodedx = -4;
             s.xdots = 320;
             s.ydots = 200;
             s.dotmode = 9;
             s.aspect_ratio = 0.625f;
             s.colors = 16;
             s.flag_3d = 1;
         },
         {"Type desc             MANDEL           |    Videomodebx               0\n"
          "FormName            FRACTAL1           |    Videomodecx               3\n"
          "Info_id              Fractal           |    Videomodedx              -4\n"
          "Xdots                    320           |    Dotmode                   9\n"
          "Ydots                    200           |    Aspect Ratio              0.625000\n"
          "Colors                    16           |    3d                      Yes\n"
          "\nCalc_status"},
         {"Aspectratio", "IFSName", "LName"}},
        {"IFS name",
         [](Settings&, zephin::Names& n, zephin::RecordFacts&) { set_name(n.ifs_name, "FERN"); },
         {"Type desc             MANDEL           |    Videomodebx               0\n"
          "IFSName                 FERN           |    Videomodecx               0\n"
          "Info_id                                |    Videomodedx               0\n"},
         {"FormName", "LName", "Aspectratio"}},
        {"L-system name",
         [](Settings&, zephin::Names& n, zephin::RecordFacts&) {
             // L-system names have a label of their own, LName, but take the same place in the
             // block as the other two kinds and push Videomodecx up in the same way.
             set_name(n.lsystem_name, "KOCH2");
         },
         {"MANDEL           |    Videomodebx               0\n"
          "LName                  KOCH2           |    Videomodecx               0\n"
          "Info_id                                |    Videomodedx               0\n"},
         {"FormName", "IFSName", "Aspectratio"}},
        {"all three names share the one name line",
         [](Settings&, zephin::Names& n, zephin::RecordFacts&) {
             // The three labels follow one another without a newline, and the right-hand column
             // comes once, after the last. The order in the text is IFS, formula, L-system,
             // whichever buffer was filled first.
             set_name(n.ifs_name, "A");
             set_name(n.formula_name, "B");
             set_name(n.lsystem_name, "C");
         },
         {"\nIFSName                    AFormName                   BLName                      C"
          "           |    Videomodecx               0\n"}},
        {"no name",
         [](Settings& s, zephin::Names&, zephin::RecordFacts& r) {
             // With all three names empty, Info_id takes the place beside Videomodecx, the label
             // is the single word "Aspectratio" beside Colors, and "3d" drops to a line by itself.
             std::snprintf(s.info_id.data(), s.info_id.size(), "GIFFILE");
             r.videomodecx = 255;
             r.videomodedx = -255;
             s.xdots = 640;
             s.ydots = 480;
             s.dotmode = 28;
             s.colors = 256;
             s.aspect_ratio = 0.75f;
         },
         {"Type desc             MANDEL           |    Videomodebx               0\n"
          "Info_id              GIFFILE           |    Videomodecx             255\n"
          "Xdots                    640           |    Videomodedx            -255\n"
          "Ydots                    480           |    Dotmode                  28\n"
          "Colors                   256           |    Aspectratio               0.750000\n"
          "3d                        No\n"
          "\nCalc_status"},
         {"Aspect Ratio", "FormName", "IFSName", "LName"}},

        // Reals of 14 to 17 digits that end in zeros, the smallest
        // subnormal and normal numbers, negative zero and an infinity.
        {"round and extreme reals",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) {
             // The values step over the point where the format changes: with 16 significant
             // digits, numbers up to 1e15 print in full, and 1e16 is the first here to need an
             // exponent.
             s.xmin = 1e13;
             s.xmax = 1e14;
             s.ymin = 2.5e14;
             s.ymax = -1e14;
             s.x3rd = 1e15;
             s.y3rd = 1e16;
             // The first literal is 0.01 below 1e15, where neighbouring doubles lie 0.125 apart,
             // so it becomes exactly 1e15 and prints that way. The last one must keep its .98:
             // fewer digits would round it up to 100000000000000. Negative zero keeps its sign and
             // prints as -0.
             s.param = {9.9999999999999999e14, 1e17, -0.0, 99999999999999.98};
             // The literals have 17 digits and the report shows 16, so the final 4 of each is
             // dropped: ...4654e-324 prints as ...465e-324. The infinity after them prints as inf.
             s.inversion = {4.9406564584124654e-324, 2.2250738585072014e-308,
                            std::numeric_limits<double>::infinity()};
         },
         {"Xmin                                                      10000000000000\nXmax                                                     100000000000000\nYmin                                                     250000000000000\n"
          "Ymax                                                    -100000000000000\nX3rd                                                    1000000000000000\nY3rd                                                               1e+16\n",
          "Param[0] (creal)                                        1000000000000000\nParam[1] (cimag)                                                   1e+17\n"
          "Param[2]                                                              -0\nParam[3]                                               99999999999999.98\n",
          "Radius                                               4.940656458412465e-324\nX Center                                             2.225073858507201e-308\nY Center                                                             inf\n"}},
        // Continuous potential and the 16-bit lines.
        {"no potential, 16-bit set",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.values_16bit = 1; },
         {"Continuous Potential      No\n\n                              Corners\n"},
         {"16-bit", "Targa-16", "Double Wide", "Max Color"}},
        {"potential, 16-bit clear",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) {
             // The flag alone opens the block, and the settings carry it apart from the three
             // values. With the 16-bit value left at 0, the line ends after No and names no
             // format.
             s.potential_flag = 1;
             // A whole number, a negative fraction and a very large number share one column, so
             // the right alignment is tested with texts of different length.
             s.potential = {255.0, -1.5, 1e300};
         },
         {"Continuous Potential     Yes\n\n"
          "Max Color                                                           255\n"
          "Slope                                                              -1.5\n"
          "Bailout                                                          1e+300\n"
          "16-bit Values             No\n\n                              Corners\n"},
         {"Targa-16", "Double Wide"}},
        {"potential, 16-bit GIF",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) {
             s.potential_flag = 1;
             // Compare the first potential case, where the same value without potential_flag
             // prints nothing about 16 bits.
             s.values_16bit = 1;
         },
         {"16-bit Values            Yes          |    Double Wide GIF Format   Yes\n\n"
          "                              Corners\n"},
         {"Targa-16"}},
        {"potential, 16-bit Targa",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) {
             s.potential_flag = 1;
             s.values_16bit = 1;
             // The one difference from the GIF case: is_targa picks which of the two format names
             // follows, and the other must be absent. The file name plays no part, as every case
             // here is printed as "x.gif".
             s.is_targa = 1;
         },
         {"16-bit Values            Yes          |    Targa-16 Format          Yes\n\n"
          "                              Corners\n"},
         {"Double Wide"}},
        {"potential, 16-bit value 2",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) {
             s.potential_flag = 1;
             // 2 has no word, so the number itself is printed, but it is still nonzero and the
             // format name follows as it does for 1.
             s.values_16bit = 2;
         },
         {"16-bit Values              2          |    Double Wide GIF Format   Yes\n\n"}},
        {"potential, 16-bit value -1",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) {
             s.potential_flag = 1;
             // A negative value counts as set too; a test for greater than zero would lose the
             // format name here.
             s.values_16bit = -1;
         },
         {"16-bit Values             -1          |    Double Wide GIF Format   Yes\n\n"}},

        // Page 1 values.
        {"release 1673, Windows",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) {
             // 1673 divided by 100 gives 16, and the remainder 73 follows the point.
             s.release = 1673;
             s.creating_system = 1;
         },
         {"FRACTINT Ver          16.73\n"
          "Creating System       Windows           |    Read_info ver             0\n"}},
        {"release 0, creating system out of range",
         [](Settings& s, zephin::Names&, zephin::RecordFacts& r) {
             // 5 has no system name, so it prints as a number in the same column. The release left
             // at 0 has to print as 0.00, with both decimals.
             s.creating_system = 5;
             r.info_version = -2;
         },
         {"FRACTINT Ver           0.00\n"
          "Creating System            5           |    Read_info ver            -2\n"}},
        {"type -1",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.type = -1; },
         {"Type #                    -1           |    Videomodeax               0\n"
          "Type desc          NOFRACTAL           |"}},
        {"type 123",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.type = 123; },
         {"Type desc           LYUPANOV           |"}},
        {"types beyond the table",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.type = 200; },
         {"Type #                   200           |    Videomodeax               0\n"
          "Type desc                200           |"}},
        {"type -2",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.type = -2; },
         {"Type desc                 -2           |"}},
        {"3d -1",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.flag_3d = -1; },
         {"\n3d                       Yes\n"}},
        {"3d 2",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.flag_3d = 2; },
         {"\n3d                        No\n"}},
        {"3d -32768",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.flag_3d = -32768; },
         {"\n3d                        No\n"}},
        {"block flags",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) {
             // Two of the three block flags are set and the third left clear, so the report must
             // say No for the name block alone.
             s.has_resume_block = 1;
             s.has_ranges_block = 1;
         },
         {"Resume Ext Blk           Yes           |    Form/IFS/L Ext Blk       No\n"
          "Ranges Ext Blk           Yes\n\n"}},
        {"calc_status 5",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.calc_status = 5; },
         {"\nCalc_status                5    \nCalctime"}},
        {"calc_status -1",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.calc_status = -1; },
         {"\nCalc_status               -1    \nCalctime"}},
        {"calc_status 3",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.calc_status = 3; },
         {"\nCalc_status                3    Interrupted, Non-Resumable\n"}},
        {"calctime 0",
         [](Settings&, zephin::Names&, zephin::RecordFacts&) {},
         {"\nCalctime          0:00:00.00\n"}},
        {"calctime 999",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.calctime = 999; },
         {"\nCalctime          0:00:09.99\n"}},
        {"calctime 6000",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.calctime = 6000; },
         {"\nCalctime          0:01:00.00\n"}},
        {"calctime 360000",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.calctime = 360000; },
         {"\nCalctime          1:00:00.00\n"}},
        {"calctime 100 hours",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.calctime = 36000000; },
         {"\nCalctime        100:00:00.00\n"}},
        {"calctime 1000 hours",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.calctime = 360000000; },
         {"\nCalctime        1000:00:00.00\n"}},
        {"calctime -61",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.calctime = -61; },
         {"\nCalctime          0:00:00.-61\n"}},
        {"calctime at its 32-bit limits",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.calctime = INT32_MIN; },
         {"\nCalctime        -5965:-13:-56.-48\n"}},

        // Page 4: Outside.
        {"outside 0",
         [](Settings&, zephin::Names&, zephin::RecordFacts&) {},
         {"Inside                     0           |    Outside                    0\n"}},
        {"outside -1",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) {
             // -1 has the word Iter. Inside is given the lowest 16-bit value on the same line, and
             // its six characters must fit without pushing the right column along.
             s.outside = -1;
             s.inside = -32768;
         },
         {"Inside                -32768           |    Outside                 Iter\n"}},
        {"outside -5",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.outside = -5; },
         {"|    Outside                 Summ\n"}},
        {"outside 7",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.outside = 7; },
         {"|    Outside                    7\n"}},
        {"outside -7 is beyond the table",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.outside = -7; },
         {"|    Outside                   -7\n"}},
        {"outside -32768",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.outside = -32768; },
         {"|    Outside               -32768\n"}},

        // Page 4: Float, Passes, the trig words, Finattract.
        {"float 1, passes b, finattract 1",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) {
             s.float_flag = 1;
             // The letter is printed as it is stored; the list "1/2/g/b/t" is part of the label
             // and does not change with it.
             s.passes = 'b';
             s.finattract = 1;
             s.biomorph = -1;
         },
         {"Float                    Yes           |    Passes (1/2/g/b/t)         b\n\n",
          "Finattract               Yes           |    Biomorph                  -1\n"}},
        {"passes 0 prints the character of code 0",
         [](Settings&, zephin::Names&, zephin::RecordFacts&) {},
         {"Float                     No           |    Passes (1/2/g/b/t)         \0\n\n"s}},
        {"float and finattract beyond their tables",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) {
             // Neither 2 nor -1 is a Yes or a No for these fields, so both print as numbers. The
             // -1 would be an index before the table's first word, so the lower bound matters as
             // much as the upper one.
             s.float_flag = 2;
             s.finattract = -1;
         },
         {"Float                      2           |", "Finattract                -1           |"}},
        {"float -128",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.float_flag = -128; },
         {"Float                   -128           |"}},
        {"trig 9, 13 and beyond",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) {
             // 200 and 255 lie above the range of a signed char. They must print as positive
             // numbers, in the number column and again where the word would be.
             s.trigndx = {9, 13, 200, 255};
         },
         {"Trigndx[0]          9    COS           |    Trigndx[1]         13  COTANH\n"
          "Trigndx[2]        200    200           |    Trigndx[3]        255    255\n"}},
        {"trig 14",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) {
             // 14 is the first code without a word, next after 13 (COTANH) in the case above;
             // together the two cases fix where the table ends.
             s.trigndx = {14, 12, 11, 5};
         },
         {"Trigndx[0]         14     14           |    Trigndx[1]         12  COTAN\n"
          "Trigndx[2]         11   TANH           |    Trigndx[3]          5    LOG\n"}},

        // Page 4: the initial orbit and Periodicity.
        {"useinitorbit 0",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) {
             // The orbit values are set but the flag is 0, so they must not appear. The search is
             // case-sensitive, so the unwanted "Initorbit" does not match the label
             // "Useinitorbit".
             s.initorbit = {1.5, 2.5};
         },
         {"\nUseinitorbit           Pixel           |    Periodicity              Yes\n"
          "Distest"},
         {"Initorbit"}},
        {"useinitorbit 1",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) {
             s.useinitorbit = 1;
             // The orbit is printed with 8 significant digits, fewer than the other reals:
             // -123456789 becomes -1.2345679e+08. The letter f after the second value is part of
             // the expected text, and a value this long pushes the end of its column outward.
             s.initorbit = {1.5, -123456789.0};
         },
         {"\nInitorbit.x                  1.5    |    Initorbit.y           -1.2345679e+08f\n"
          "Periodicity              Yes\nDistest"},
         {"Useinitorbit", "Pixel"}},
        {"useinitorbit 2",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.useinitorbit = 2; },
         {"\nUseinitorbit           Pixel           |    Periodicity              Yes\n"},
         {"Initorbit"}},
        {"periodicity -1",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.periodicity = -1; },
         {"|    Periodicity             Show\n"}},
        {"periodicity 1",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.periodicity = 1; },
         {"|    Periodicity               No\n"}},
        {"periodicity 2",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.periodicity = 2; },
         {"|    Periodicity                2\n"}},
        {"periodicity -2 is beyond the table",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.periodicity = -2; },
         {"|    Periodicity               -2\n"}},

        // Page 4: Logmap, Fillcolor, Symmetry.
        {"logmap -1, fillcolor -1",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) {
             // -1 has a word in both fields, Old and S_normal. The next case shows that Fillcolor
             // 0 prints as a plain number, so only some of its values have words.
             s.logmap = -1;
             s.fillcolor = -1;
         },
         {"\nLogmap                   Old           |    Fillcolor           S_normal\n"
          "Symmetry "}},
        {"logmap 1, fillcolor 0",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.logmap = 1; },
         {"\nLogmap                   Yes           |    Fillcolor                  0\n"}},
        {"logmap 2, fillcolor -2",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) {
             // The first logmap value above the worded ones -1, 0 and 1. Set directly in the
             // settings it stays 2, whereas the same value in a loaded version 5 record is
             // reported as Old; see targa_16bit().
             s.logmap = 2;
             // One below the worded -1, so the number is expected.
             s.fillcolor = -2;
         },
         {"\nLogmap                     2           |    Fillcolor                 -2\n"}},
        {"logmap -2 is beyond the table",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.logmap = -2; },
         {"\nLogmap                    -2           |    Fillcolor"}},
        {"symmetry 999",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.symmetry = 999; },
         {"\nSymmetry (Unforced)      999\n"}},
        {"symmetry -1",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.symmetry = -1; },
         {"\nSymmetry           -1  Xaxis\n"}},
        {"symmetry -3",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.symmetry = -3; },
         {"\nSymmetry           -3 XYaxis\n"}},
        {"symmetry 6",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.symmetry = 6; },
         {"\nSymmetry            6 Newton\n"}},
        {"symmetry 7 is beyond the table",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.symmetry = 7; },
         {"\nSymmetry            7      7\n"}},
        {"symmetry -32768",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.symmetry = -32768; },
         {"\nSymmetry       -32768 -32768\n"}},

        // Page 5.
        {"glassestype 0",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.eyeseparation = 3; },
         {"Filltype                   0           |    Glassestype                0\n\n"
          "Xrot                       0           |    Yrot                       0\n"},
         {"Eyeseparation", "Red_crop", "Blue_crop", "_bright", "Xadjust"}},
        {"glassestype -1",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) {
             // The glasses rows depend on the type being nonzero, not positive, and -1 is printed
             // as it is.
             s.glassestype = -1;
             s.eyeseparation = 3;
             s.xadjust = -2;
             // The four crop values are all different, so exchanging any two of them would show.
             s.red_crop_left = 1;
             s.red_crop_right = 2;
             s.blue_crop_left = 3;
             s.blue_crop_right = 4;
             s.red_bright = 80;
             s.blue_bright = -100;
         },
         {"Filltype                   0           |    Glassestype               -1\n\n"
          "Eyeseparation              3           |    Xadjust                   -2\n"
          "Red_crop_left              1           |    Red_crop_right             2\n"
          "Blue_crop_left             3           |    Blue_crop_right            4\n"
          "Red_bright                80           |    Blue_bright             -100\n\n"
          "Xrot                       0           |"}},
        {"sphere 1",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) {
             // From slot 1 on, each slot holds its own index, so a printed number tells which slot
             // it was read from: Filltype 8 comes from slot 8, and Persp Dist 9 from slot 9, just
             // after Waterline 7. Slot 0 is the flag that selects the sphere labels, and these
             // must replace the rotation and scale labels altogether.
             s.params_3d = {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
         },
         {"|    Sphere                   Yes\n"
          "Filltype                   8           |",
          "Phi1                       1           |    Phi2                       2\n"
          "Theta1                     3           |    Theta2                     4\n"
          "Radius                     5           |    Rough                      6\n"
          "Waterline                  7           |    Persp Dist                 9\n"
          "X-shift                   10           |    Y-shift                   11\n"
          "Xtrans"},
         {"Xrot", "Yrot", "Zrot", "Xscale", "Yscale"}},
        {"sphere 0",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) {
             // The same numbering with the flag cleared, so slots 1 to 5 take the rotation and
             // scale labels. Slot 8 holds 4 and not 8, which keeps the light rows out of this
             // case.
             s.params_3d = {0, 1, 2, 3, 4, 5, 6, 7, 4, 9, 10, 11, 12, 13, 14, 15};
         },
         {"|    Sphere                    No\n",
          "Xrot                       1           |    Yrot                       2\n"
          "Zrot                       3           |    Xscale                     4\n"
          "Yscale                     5           |    Rough                      6\n"},
         {"Phi1", "Phi2", "Theta1", "Theta2"}},
        {"sphere flag 2 is beyond the table but still a sphere",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) { s.params_3d[0] = 2; },
         {"|    Sphere                     2\n", "\nPhi1                       0           |"}},
        {"filltype 4: no light rows",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) {
             // 4 is the highest fill type without light rows. Ambient is set so that its absence
             // comes from the fill type and not from a zero value.
             s.params_3d[8] = 4;
             s.ambient = 20;
         },
         {"Randomize                  0\n\n"},
         {"Xlight", "Ambient", "Haze"}},
        {"filltype 5: the light rows",
         [](Settings& s, zephin::Names&, zephin::RecordFacts&) {
             // One more than the case above, and the light rows appear: the limit lies between 4
             // and 5.
             s.params_3d[8] = 5;
             // Slots 12 to 15 print as Xlight, Ylight, Zlight and Lightavg, and their four values
             // differ, so a wrong order would show.
             s.params_3d[12] = 1;
             s.params_3d[13] = -1;
             s.params_3d[14] = 2;
             s.params_3d[15] = 3;
             s.transparent = {7, -8};
             s.randomize = 9;
             s.ambient = 20;
             // Negative values are printed with their sign here and for Transparent[1].
             s.haze = -15;
         },
         {"Transparent[0]             7           |    Transparent[1]            -8\n"
          "Randomize                  9\n\n"
          "Xlight                     1           |    Ylight                    -1\n"
          "Zlight                     2           |    Lightavg                   3\n"
          "Ambient                   20           |    Haze                     -15\n"}},
    };
    return cases;
}

// GoogleTest finds this function through the namespace of Piece, so it has to stay in the same
// one. Without it a failing case would be described by the raw bytes of the struct.
void PrintTo(const Piece& p, std::ostream* os) {
    *os << p.name;
}

// Empty because the cases need no shared setup: the base class provides GetParam(), and the name
// ties the test body to the list of cases given further down.
class ReportPieces : public ::testing::TestWithParam<Piece> {};

// Runs once for each Piece. No file is loaded: the result is built in memory, changed by the case
// and printed, so a failure here points at the report and not at the probe or the loader.
TEST_P(ReportPieces, StandInTheReport) {
    const Piece& p = GetParam();
    // A fresh Result for each case, so no change made by one Piece can leak into another.
    zephin::Result result;
    result.status = zephin::Status::ok;
    // Has to come before the report is made, as report_text() prints the values it finds at that
    // moment.
    p.change(result.settings, result.names, result.record);
    const std::string text = report_text(result, "x.gif");
    // EXPECT and not ASSERT, so one run lists every text that is missing, each with the whole
    // report below it.
    for (const std::string& want : p.present)
        EXPECT_NE(text.find(want), std::string::npos) << "missing:\n" << want << "\nin:\n" << text;
    // The search covers the whole report, including the title and the file name. An unwanted word
    // must therefore not occur anywhere else, such as in another label.
    for (const std::string& unwanted : p.absent)
        EXPECT_EQ(text.find(unwanted), std::string::npos) << "unexpected: " << unwanted;
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique. Other characters become underscores, and the index keeps names apart that would then be
// equal: the first case, "formula name", becomes formula_name_0. Since the index is the place in
// the table, a case inserted in the middle renames the ones after it.
std::string piece_name(const ::testing::TestParamInfo<Piece>& info) {
    std::string name;
    // The cast to unsigned char is needed because isalnum is undefined for negative values, which
    // a plain char can hold.
    for (const char* c = info.param.name; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name + "_" + std::to_string(info.index);
}

// ValuesIn takes its own copy of the table, so the cases do not depend on the vector afterwards.
// "Cases" becomes the prefix of the test names, and piece_name supplies their endings.
INSTANTIATE_TEST_SUITE_P(Cases, ReportPieces, ::testing::ValuesIn(pieces()), piece_name);

// A file name longer than its field is printed whole; page 5 ends the report
// with no light rows after a fill type of 4 or less.
TEST(Report, LongFileNameAndReportEnd) {
    // Only the status is set, so all else is at its cleared value; that is why the release prints
    // as 0.00 and the fill type is 0.
    zephin::Result result;
    result.status = zephin::Status::ok;
    const std::string text = report_text(result, "a-very-long-directory/with-a-name.gif");
    // The name has 37 characters, more than the column holds. It must be neither cut nor run into
    // its label: one space stays before it, and the rest of the line moves to the right.
    EXPECT_NE(text.find("\nFile Name a-very-long-directory/with-a-name.gif           |    "
                        "FRACTINT Ver           0.00\n"),
              std::string::npos);
    const std::string end = "Randomize                  0\n\n";
    // Guards the subtraction below: sizes are unsigned, so with a report shorter than `end` the
    // difference would wrap to a huge position and substr would throw.
    ASSERT_GE(text.size(), end.size());
    // Compares the tail and does not search for it, so anything printed after the empty line, a
    // light row for instance, fails the test.
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

}  // namespace
