/* Preloaded into ztpconv by a test: writes one line per flush, link and rename to the file
 * $ZT_SAVE_TRACE ("data" for a file's flush, "folder" for a folder's, "name" for a link or
 * rename), so the test sees their order. The calls themselves go through unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void note(const char* what) {
    const char* path = getenv("ZT_SAVE_TRACE");
    if (!path) return;
    int (*realOpen)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    const int fd = realOpen(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char line[32];
    snprintf(line, sizeof line, "%s\n", what);
    (void)!write(fd, line, strlen(line));
    close(fd);
}

static void noteFlush(int fd) {
    struct stat st;
    note(fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? "folder" : "data");
}

int fsync(int fd) {
    noteFlush(fd);
    return ((int (*)(int))dlsym(RTLD_NEXT, "fsync"))(fd);
}

int fdatasync(int fd) {
    noteFlush(fd);
    return ((int (*)(int))dlsym(RTLD_NEXT, "fdatasync"))(fd);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    note("name");
    return ((int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat"))(fromDir, from, toDir, to,
                                                                                          flags);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    note("name");
    return ((int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat"))(fromDir, from, toDir, to);
}

int rename(const char* from, const char* to) {
    note("name");
    return ((int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename"))(from, to);
}
