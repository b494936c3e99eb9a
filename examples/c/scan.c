/* zephin-scan: a C99 program on the ZEPHIN library's scanner. Scans each
 * NAME (a file, a folder, an archive) as zephin-export does and prints
 * zephin-export's JSON line for every row: a folder's images and archives
 * below it in byte order, each image in an archive as its own row. With
 * --jobs=N, N threads read at once; the lines are the same. Exits 1 when
 * any row is a file that could not be read.
 *
 *   cc -std=c99 scan.c $(pkg-config --cflags --libs zephin) -o zephin-scan
 *   ./zephin-scan fractals/ old.zip
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zephin.h>

int main(int argc, char** argv) {
    zephin_scan_options options;
    zephin_scan* scan;
    const zephin_row* row;
    char* line = NULL;
    size_t room = 0;
    int first = 1, failed = 0;

    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    if (argc > 1 && strncmp(argv[1], "--jobs=", 7) == 0) {
        options.jobs = atoi(argv[1] + 7);
        first = 2;
    }
    scan = zephin_scan_open((const char* const*)(argv + first), (size_t)(argc - first), &options);
    if (scan == NULL) {
        fputs("zephin-scan: out of memory\n", stderr);
        return 1;
    }
    while ((row = zephin_scan_next(scan)) != NULL) {
        const zephin_result* result = zephin_row_result(row);
        /* The length first, then the line into room enough for it. */
        const size_t n =
            zephin_format_json_entry(NULL, 0, result, zephin_row_file(row), zephin_row_entry(row));
        if (n + 1 > room) {
            char* more = realloc(line, n + 1);
            if (more == NULL) break;
            line = more;
            room = n + 1;
        }
        zephin_format_json_entry(line, room, result, zephin_row_file(row), zephin_row_entry(row));
        fwrite(line, 1, n, stdout);
        if (zephin_status(result) != ZEPHIN_OK) failed = 1;
    }
    if (row != NULL || zephin_scan_error(scan) != 0) {
        fputs("zephin-scan: out of memory\n", stderr);
        failed = 1;
    }
    zephin_scan_close(scan);
    free(line);
    return failed || fflush(stdout) != 0 ? 1 : 0;
}
