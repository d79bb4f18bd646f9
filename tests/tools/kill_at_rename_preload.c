/* Preloaded into ztpconv by a test: the process kills itself (SIGKILL) the moment a save
 * renames its hidden temporary file over the target, as a kill -9 at that instant would. */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static void dieIfSaving(const char* from) {
    const char* slash = strrchr(from, '/');
    const char* name = slash ? slash + 1 : from;
    if (strncmp(name, ".ztp-save-", 10) == 0) kill(getpid(), SIGKILL);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    (void)fromDir; (void)toDir; (void)to;
    dieIfSaving(from);
    return -1;
}

int rename(const char* from, const char* to) {
    (void)to;
    dieIfSaving(from);
    return -1;
}
