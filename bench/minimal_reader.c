/* The floor for one file: open it, read the 18 header bytes and the 350
 * bytes that begin 353 bytes before its end, close it. Nothing is printed. */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0) return 1;
    unsigned char header[18];
    unsigned char tail[350];
    struct stat st;
    int ok = fstat(fd, &st) == 0 && read(fd, header, sizeof header) == (ssize_t)sizeof header &&
             st.st_size >= 353 &&
             pread(fd, tail, sizeof tail, st.st_size - 353) == (ssize_t)sizeof tail;
    close(fd);
    return ok ? 0 : 1;
}
