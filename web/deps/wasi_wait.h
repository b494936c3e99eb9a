/*
 * What libarchive's external-program filters need of <sys/wait.h> for
 * WebAssembly (wasm32-wasi), which has no processes: since no child is ever
 * made (filter_fork_wasi.c), there is none to wait for. Included ahead of
 * archive_read_support_filter_program.c and archive_write_add_filter_program.c
 * in the page's build (web/deps/build).
 */
#ifndef ZEPHIN_WASI_WAIT_H
#define ZEPHIN_WASI_WAIT_H

#include <errno.h>
#include <sys/types.h>

static inline pid_t waitpid(pid_t pid, int *status, int options) {
    (void)pid;
    (void)options;
    *status = 0;
    errno = ECHILD;
    return -1;
}

#define WIFSIGNALED(status) 0
#define WTERMSIG(status) 0
#define WIFEXITED(status) 1
#define WEXITSTATUS(status) (((status) >> 8) & 0xff)

#endif
