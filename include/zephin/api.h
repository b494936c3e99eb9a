/* ZEPHIN_API marks the library's public functions. The shared library
 * exports those of zephin.h alone, under the version nodes of
 * src/lib/c_api/symbols.map, and hides everything else (built with
 * -fvisibility=hidden); the C++ functions are the static library's, where
 * a program that uses them needs no mark.
 *
 * Copyright (c) 2026 the ZEPHIN developers. MIT License: see LICENSE. */
#ifndef ZEPHIN_API_H
#define ZEPHIN_API_H

#if defined(_WIN32) && defined(ZEPHIN_SHARED)
#ifdef ZEPHIN_BUILDING
#define ZEPHIN_API __declspec(dllexport)
#else
#define ZEPHIN_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && !defined(_WIN32)
#define ZEPHIN_API __attribute__((visibility("default")))
#else
#define ZEPHIN_API
#endif

#endif /* ZEPHIN_API_H */
