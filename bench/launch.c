/* Runs one command for the comparison and reports on it:
 *
 *   zephin_launch STDIN_PATH PROGRAM [ARGS ...]
 *
 * The command runs with STDIN_PATH on standard input and standard output
 * and error into /dev/null. On file descriptor 3 this writes one line:
 * seconds, bytes read (rchar), peak memory in KiB (ru_maxrss) and the exit
 * status. This program is small and static on purpose: a child's ru_maxrss
 * starts from the memory of the process it was spawned from, so the
 * measured command is spawned from here, not from the large harness. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static long long read_rchar(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/io", (int)pid);
    int fd = open(path, O_RDONLY);
    if (fd < 0) return -1;
    char text[512];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return -1;
    text[n] = '\0';
    long long value = -1;
    const char* at = strstr(text, "rchar:");
    if (at != NULL) sscanf(at + 6, "%lld", &value);
    return value;
}

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, argv[1], O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, 3);
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid;
    if (posix_spawn(&pid, argv[2], &fa, NULL, argv + 2, environ) != 0) return 3;
    siginfo_t info;
    /* The clock stops when the command has ended; its /proc entry is read
     * before it is reaped. */
    waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT);
    clock_gettime(CLOCK_MONOTONIC, &end);
    long long rchar = read_rchar(pid);
    int status = 0;
    struct rusage ru;
    memset(&ru, 0, sizeof ru);
    wait4(pid, &status, 0, &ru);
    double seconds =
        (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) * 1e-9;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    dprintf(3, "%.9f %lld %ld %d\n", seconds, rchar, ru.ru_maxrss, code);
    return 0;
}
