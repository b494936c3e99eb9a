/* ZEPHIN_API marks the names the library exports. Everything else in the
 * shared library is hidden (built with -fvisibility=hidden); the static
 * library and a program that uses it need no mark.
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
