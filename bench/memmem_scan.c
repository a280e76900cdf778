/* The yardstick of bench/find_compare.sh's contains search: a plain program that
 * maps a text file (a column, a line a row) and counts the lines holding NEEDLE,
 * memmem from hit to hit. Plain C, so that it starts as fast as a program can.
 *
 *   memmem_scan FILE NEEDLE
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: memmem_scan FILE NEEDLE\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0) {
        perror(argv[1]);
        return 2;
    }
    const size_t size = (size_t)status.st_size;
    const char *data = size ? mmap(NULL, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0) : "";
    if (data == MAP_FAILED) {
        perror(argv[1]);
        return 2;
    }
    const char *at = data;
    const char *end = data + size;
    const size_t length = strlen(argv[2]);
    long long rows = 0;
    while (at < end) {
        const char *hit = memmem(at, (size_t)(end - at), argv[2], length);
        if (!hit)
            break;
        ++rows;
        const char *line_end = memchr(hit, '\n', (size_t)(end - hit));
        at = line_end ? line_end + 1 : end;
    }
    printf("%lld\n", rows);
    return 0;
}
