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

static int forward(const char* symbol, int dir, const char* path, int flags, mode_t mode) {
    int (*real)(int, const char*, int, ...) = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, symbol);
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        ++refused;
        errno = EOPNOTSUPP;
        return -1;
    }
    return real(dir, path, flags, mode);
}

static mode_t modeOf(int flags, va_list ap) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

int openat(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeOf(flags, ap);
    va_end(ap);
    return forward("openat", dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeOf(flags, ap);
    va_end(ap);
    return forward("openat64", dir, path, flags, mode);
}

__attribute__((destructor)) static void report(void) {
    if (refused) fprintf(stderr, "no_tmpfile: refused %d\n", refused);
}
