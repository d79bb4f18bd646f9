/* Preloaded into ztpconv by a test: openat() refuses anonymous files (O_TMPFILE) as file systems
 * without them do, so saves take the named temporary file instead. Says how often it refused
 * on standard error when the process ends, so the test knows the path was taken. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/types.h>

static int refused;

int openat(int dir, const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list ap;
        va_start(ap, flags);
        mode = (mode_t)va_arg(ap, int);
        va_end(ap);
    }
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        ++refused;
        errno = EOPNOTSUPP;
        return -1;
    }
    int (*real)(int, const char*, int, ...) = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
    return real(dir, path, flags, mode);
}

/* The same function under the large-file name (one and the same call on 64-bit systems). */
int openat64(int dir, const char* path, int flags, ...) __attribute__((alias("openat")));

__attribute__((destructor)) static void report(void) {
    if (refused) fprintf(stderr, "no_tmpfile: refused %d\n", refused);
}
