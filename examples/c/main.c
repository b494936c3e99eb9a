/* zephin-c: a C99 program on the ZEPHIN library's C interface. Reads each
 * FILE by name (or, with --memory, from bytes it read itself, or, with
 * --reader, through a reader of its own over an open stdio stream), prints
 * one line of what became of it, one of two of its fields by key, then its
 * report.
 *
 *   cc -std=c99 main.c $(pkg-config --cflags --libs zephin) -o zephin-c
 *   cmake -S examples/c -B build/zephin-c && cmake --build build/zephin-c
 */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zephin.h>

/* The whole file in memory, or NULL. */
static unsigned char* slurp(const char* name, size_t* size) {
    FILE* in = fopen(name, "rb");
    unsigned char* bytes = NULL;
    size_t used = 0, room = 0;
    if (in == NULL) return NULL;
    for (;;) {
        if (used == room) {
            unsigned char* more = realloc(bytes, room = room * 2 + 4096);
            if (more == NULL) break;
            bytes = more;
        }
        {
            const size_t n = fread(bytes + used, 1, room - used, in);
            used += n;
            if (n == 0) break;
        }
    }
    fclose(in);
    *size = used;
    return bytes;
}

/* The reader's context is an open stream. */
static int64_t read_stream(void* context, uint8_t* dst, size_t count, int64_t offset, int* error) {
    FILE* in = context;
    size_t n;
    if (fseek(in, (long)offset, SEEK_SET) != 0) {
        *error = errno;
        return -1;
    }
    n = fread(dst, 1, count, in);
    if (n < count && ferror(in)) {
        *error = EIO;
        return -1;
    }
    return (int64_t)n;
}

static zephin_result* read_one(const char* name, const char* mode) {
    if (strcmp(mode, "--memory") == 0) {
        size_t size = 0;
        unsigned char* bytes = slurp(name, &size);
        zephin_result* r;
        if (bytes == NULL) return zephin_read_file(name); /* the library says why */
        r = zephin_read_bytes(bytes, size);
        free(bytes);
        return r;
    }
    if (strcmp(mode, "--reader") == 0) {
        FILE* in = fopen(name, "rb");
        zephin_reader reader;
        zephin_result* r;
        if (in == NULL) return zephin_read_file(name);
        fseek(in, 0, SEEK_END);
        reader.context = in;
        reader.read_at = read_stream;
        reader.size = ftell(in);
        r = zephin_read(&reader);
        fclose(in);
        return r;
    }
    return zephin_read_file(name);
}

int main(int argc, char** argv) {
    const char* mode = "";
    int status = 0;
    int i = 1;
    if (argc > 1 && strncmp(argv[1], "--", 2) == 0) mode = argv[i++];
    if (i == argc) {
        fprintf(stderr, "usage: zephin-c [--memory | --reader] FILE...\n");
        return 2;
    }
    if (strcmp(zephin_version(), ZEPHIN_VERSION_STRING) != 0)
        fprintf(stderr, "zephin-c: built with %s, runs with %s\n", ZEPHIN_VERSION_STRING,
                zephin_version());
    for (; i < argc; ++i) {
        zephin_result* r = read_one(argv[i], mode);
        size_t length;
        char* report;
        if (r == NULL) {
            fprintf(stderr, "zephin-c: out of memory\n");
            return 1;
        }
        printf("%s: %s, record %d\n", argv[i], zephin_status_word(zephin_status(r)),
               zephin_has_record(r));
        {
            /* Fields by zephin-export's keys: null for a file without a record. */
            double maxiter = 0;
            const char* type_name = NULL;
            if (zephin_number(r, "maxiter", &maxiter) == 1 &&
                zephin_text(r, "type_name", &type_name) == 1)
                printf("  type %s, maxiter %.0f\n", type_name, maxiter);
            else
                printf("  no record\n");
        }
        if (zephin_status(r) != ZEPHIN_OK) {
            fprintf(stderr, "zephin-c: %s: %s\n", argv[i], zephin_reason(r));
            status = 1;
        }
        /* Asked for its length first, then written whole. */
        length = zephin_format_report(NULL, 0, r, argv[i]);
        report = malloc(length + 1);
        if (report != NULL && zephin_format_report(report, length + 1, r, argv[i]) == length)
            fwrite(report, 1, length, stdout);
        free(report);
        zephin_free(r);
    }
    return status;
}
