/*
 * libarchive's child processes for WebAssembly (wasm32-wasi): a page has
 * no processes, so a filter that runs an external program (lrzip, lzop,
 * grzip, a "program:" filter) cannot start it. Creating the child fails
 * with ENOSYS, and libarchive reports that the program could not run.
 *
 * This file takes the place of libarchive's filter_fork_posix.c in the
 * page's build (web/deps/build).
 */
// libarchive's own configuration comes first, as in each of its sources.
// clang-format off
#include "archive_platform.h"
// clang-format on
#include <errno.h>
#include <sys/types.h>

#include "archive.h"
#include "filter_fork.h"

int __archive_create_child(const char *cmd, int *child_stdin, int *child_stdout, pid_t *out_child) {
    (void)cmd;
    *child_stdin = -1;
    *child_stdout = -1;
    *out_child = -1;
    errno = ENOSYS;
    return ARCHIVE_FAILED;
}

void __archive_check_child(int in, int out) {
    (void)in;
    (void)out;
}
