// The record every benchmark file carries: a version-8 Mandelbrot record
// of the given image size, as FRACTINT 16.73 would write it.
#pragma once

#include <cstdint>

#include "fixture.hpp"
#include "probe/fractal_info.hpp"

inline fixture::Record bench_record(std::uint16_t width, std::uint16_t height,
                                    std::int16_t colors) {
    namespace field = zephin::probe::field;
    fixture::Record r(8);
    r.set(field::type, std::int16_t{25})
        .set(field::maxiter, std::int16_t{1000})
        .set(field::xmin, -2.5)
        .set(field::xmax, 1.5)
        .set(field::ymin, -1.5)
        .set(field::ymax, 1.5)
        .set(field::xdots, static_cast<std::int16_t>(width))
        .set(field::ydots, static_cast<std::int16_t>(height))
        .set(field::colors, colors)
        .set(field::calctime, std::int32_t{123456})
        .set(field::release, std::int16_t{1673});
    return r;
}
