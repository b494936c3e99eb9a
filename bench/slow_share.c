/* A slow share for the benchmarks: a read-only FUSE view of a folder that
 * answers each open and each read only after a delay (2 ms unless told),
 * as a network share or a seeking disk does. Everything else (looking up
 * names, their attributes, listing folders) answers at once. The data is
 * never cached by the kernel, so every read a program makes reaches this
 * process and waits.
 *
 *   slow_share [--delay-ms=N] FOLDER MOUNTPOINT [FUSE options]
 *   fusermount3 -u MOUNTPOINT
 *
 * FUSE answers from several threads (-o max_threads=N, 10 by default in
 * libfuse), so waits of reads made at once overlap, as on a real share. */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int source_fd = -1; /* the folder shown */
static long delay_ns = 2000000;

static void wait_a_while(void) {
    struct timespec t = {delay_ns / 1000000000L, delay_ns % 1000000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

/* A path below the folder, as openat() takes it. */
static const char* relative(const char* path) {
    while (*path == '/') ++path;
    return *path == '\0' ? "." : path;
}

static void* share_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
    (void)conn;
    cfg->use_ino = 0;
    cfg->direct_io = 1; /* no page cache: each read comes here */
    cfg->kernel_cache = 0;
    return NULL;
}

static int share_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    (void)fi;
    return fstatat(source_fd, relative(path), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int share_readlink(const char* path, char* buf, size_t size) {
    const ssize_t n = readlinkat(source_fd, relative(path), buf, size - 1);
    if (n < 0) return -errno;
    buf[n] = '\0';
    return 0;
}

static int share_open(const char* path, struct fuse_file_info* fi) {
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    wait_a_while();
    const int fd = openat(source_fd, relative(path), O_RDONLY);
    if (fd < 0) return -errno;
    fi->fh = (uint64_t)fd;
    fi->direct_io = 1;
    return 0;
}

static int share_read(const char* path, char* buf, size_t size, off_t offset,
                      struct fuse_file_info* fi) {
    (void)path;
    wait_a_while();
    const ssize_t n = pread((int)fi->fh, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int share_release(const char* path, struct fuse_file_info* fi) {
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int share_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset,
                         struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
    (void)offset;
    (void)fi;
    (void)flags;
    const int fd = openat(source_fd, relative(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return -errno;
    DIR* dir = fdopendir(fd);
    if (dir == NULL) {
        const int error = errno;
        close(fd);
        return -error;
    }
    for (struct dirent* e; (e = readdir(dir)) != NULL;)
        if (fill(buf, e->d_name, NULL, 0, 0) != 0) break;
    closedir(dir);
    return 0;
}

static const struct fuse_operations share_operations = {
    .init = share_init,
    .getattr = share_getattr,
    .readlink = share_readlink,
    .open = share_open,
    .read = share_read,
    .release = share_release,
    .readdir = share_readdir,
};

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 1 && strncmp(argv[1], "--delay-ms=", 11) == 0) {
        delay_ns = strtol(argv[1] + 11, NULL, 10) * 1000000L;
        first = 2;
    }
    if (argc - first < 2) {
        fprintf(stderr, "usage: slow_share [--delay-ms=N] FOLDER MOUNTPOINT [FUSE options]\n");
        return 2;
    }
    source_fd = open(argv[first], O_RDONLY | O_DIRECTORY);
    if (source_fd < 0) {
        fprintf(stderr, "slow_share: %s: %s\n", argv[first], strerror(errno));
        return 1;
    }
    /* fuse_main gets the program name, the mount point and the rest. */
    argv[first] = argv[0];
    return fuse_main(argc - first, argv + first, &share_operations, NULL);
}
