// The settings record: the program's one record of FRACTINT's parameters for
// the file being reported, in one form whatever the record's layout version,
// together with the facts the image probe finds about the file.
#pragma once

#include <array>
#include <cstdint>

#include "image/probe.hpp"

namespace settings {

struct Settings {
    // Read by report pages 1 to 3. The image facts (Targa or GIF, the
    // geometry, the aspect ratio and the block flags) are the probe's.
    std::int16_t release;           // FRACTINT release times 100
    std::int16_t creating_system;   // index into system_names
    std::int16_t has_resume_block;  // extension block 2 seen
    std::int16_t has_name_block;    // extension block 3 seen
    std::int16_t has_ranges_block;  // extension block 4 seen
    std::int16_t type;              // index into type_names
    std::array<char, 8> info_id;    // the record's tag, NUL-terminated
    // Width and height come from the image header, whose fields are
    // unsigned 16-bit: they are held unsigned so that images of 32768 to
    // 65535 pixels report their true size.
    std::uint16_t xdots;
    std::uint16_t ydots;
    std::int16_t colors;
    std::int16_t dotmode;
    float aspect_ratio;             // height over width
    std::int16_t flag_3d;
    std::int16_t calc_status;       // index into calc_status_texts
    std::int32_t calctime;          // hundredths of a second
    std::int16_t potential_flag;
    std::array<double, 3> potential;  // max colour, slope, bailout
    std::int16_t values_16bit;
    std::int16_t is_targa;
    double xmin, xmax, ymin, ymax, x3rd, y3rd;
    std::array<double, 4> param;
    std::int16_t invert;            // 3 when inversion is in use
    std::array<double, 3> inversion;  // radius, x centre, y centre

    // Read by report pages 4 and 5.
    std::int16_t maxiter;
    std::int16_t bailout;
    std::int16_t inside;
    std::int16_t outside;
    std::int16_t rflag, rseed;
    std::array<std::int16_t, 2> decomp;
    std::int8_t float_flag;
    char passes;
    std::array<std::uint8_t, 4> trigndx;
    std::int16_t finattract;
    std::int16_t biomorph;
    std::array<double, 2> initorbit;
    std::uint8_t useinitorbit;
    std::int16_t periodicity;
    std::int16_t distest, distestwidth;
    std::int16_t rotate_lo, rotate_hi;
    std::int16_t logmap;
    std::int16_t fillcolor;
    std::int16_t symmetry;
    std::array<std::int16_t, 16> params_3d;  // [0] sphere flag, [8] fill type
    std::int16_t previewfactor;
    std::int16_t glassestype;
    std::int16_t eyeseparation;
    std::int16_t xadjust;
    std::int16_t red_crop_left, red_crop_right, blue_crop_left, blue_crop_right;
    std::int16_t red_bright, blue_bright;
    std::int16_t xtrans, ytrans;
    std::array<std::int16_t, 2> transparent;
    std::int16_t randomize;
    std::int16_t ambient;
    std::int16_t haze;
};

// The names carried by FRACTINT extension block 3, as the probe found them.
using image::NameBuffer;
using image::Names;

// The program-wide records for the current file.
extern Settings current;
extern Names names;

// Sets every number to zero and every text to empty, before each file.
void clear(Settings& s, Names& n);

}  // namespace settings
