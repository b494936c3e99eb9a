/* A C99 program written for release 1.3.0 and built against its headers
 * (tests/abi/1.3/include): for each FILE, what became of it, its maxiter,
 * zephin-export's JSON line and zephin's report, then the line of a file
 * the caller could not read itself (zephin_failed, new in 1.3). Against
 * libzephin.so.2 it runs unchanged. Its first line names the header it was
 * built with and the library it runs with.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <zephin.h>

/* A format function's text and its length (the report may hold a NUL: a
   record's "passes" of none), or NULL when memory runs out. */
static char* line_of(const zephin_result* r, const char* name, int report, size_t* size) {
    size_t n =
        report ? zephin_format_report(NULL, 0, r, name) : zephin_format_json_line(NULL, 0, r, name);
    char* text = malloc(n + 1);
    *size = n;
    if (text == NULL) return NULL;
    if (report)
        zephin_format_report(text, n + 1, r, name);
    else
        zephin_format_json_line(text, n + 1, r, name);
    return text;
}

static int print_one(const zephin_result* r, const char* name) {
    double maxiter = 0;
    size_t json_size = 0, report_size = 0;
    char* json = line_of(r, name, 0, &json_size);
    char* report = line_of(r, name, 1, &report_size);
    if (json == NULL || report == NULL) return 1;
    printf("%s: %s, record %d\n", name, zephin_status_word(zephin_status(r)), zephin_has_record(r));
    if (zephin_number(r, "maxiter", &maxiter) == 1)
        printf("  maxiter %.0f\n", maxiter);
    else
        printf("  maxiter null\n");
    fwrite(json, 1, json_size, stdout);
    fwrite(report, 1, report_size, stdout);
    free(json);
    free(report);
    return 0;
}

int main(int argc, char** argv) {
    int i, failed = 0;
    zephin_result* broken;
    printf("header %s, library %s\n", ZEPHIN_VERSION_STRING, zephin_version());
    for (i = 1; i < argc; ++i) {
        zephin_result* r = zephin_read_file(argv[i]);
        failed |= print_one(r, argv[i]);
        zephin_free(r);
    }
    broken = zephin_failed(ZEPHIN_READ_ERROR, EIO, "damaged entry");
    failed |= print_one(broken, "broken.gif");
    zephin_free(broken);
    return failed;
}
