#include "base/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string_view>
#include <vector>

#include "base/paths.h"

namespace zt {

namespace {

void setError(int* error, int value) {
    if (error) *error = value;
}

}  // namespace

int openRegularFile(const std::string& path, int* error) {
    setError(error, 0);
    if (path.empty()) {
        setError(error, ENOENT);
        return -1;
    }
    // Non-blocking, so that opening a FIFO with no writer returns at once; the type is then
    // checked on the descriptor itself, never on a name that could change in between.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        setError(error, S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile);
        ::close(fd);
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

namespace {

// Opens `path` and checks its size against maxBytes: the descriptor and the size, or -1.
int openForWholeRead(const std::string& path, size_t maxBytes, size_t& size, int* error) {
    int fd = openRegularFile(path, error);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || size_t(st.st_size) > maxBytes) {
        setError(error, EFBIG);
        ::close(fd);
        return -1;
    }
    size = size_t(st.st_size);
    return fd;
}

// Reads up to `size` bytes into `to` and closes fd: how many were read (fewer when the file
// shrank meanwhile), or -1 with `error` set.
ptrdiff_t readAndClose(int fd, uint8_t* to, size_t size, int* error) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, to + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            setError(error, errno);
            ::close(fd);
            return -1;
        }
        if (n == 0) break;
        done += size_t(n);
    }
    ::close(fd);
    return ptrdiff_t(done);
}

}  // namespace

bool readWholeFile(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes, int* error) {
    out.clear();
    size_t size = 0;
    int fd = openForWholeRead(path, maxBytes, size, error);
    if (fd < 0) return false;
    try {
        out.resize(size);
    } catch (const std::bad_alloc&) {
        setError(error, ENOMEM);
        ::close(fd);
        return false;
    }
    const ptrdiff_t done = readAndClose(fd, out.data(), out.size(), error);
    if (done < 0) {
        out.clear();
        return false;
    }
    out.resize(size_t(done));  // a file that shrank while being read keeps what was read
    return true;
}

bool readWholeFile(const std::string& path, FileBytes& out, size_t maxBytes, int* error) {
    out.clear();
    size_t size = 0;
    int fd = openForWholeRead(path, maxBytes, size, error);
    if (fd < 0) return false;
    try {
        out.data_ = std::make_unique_for_overwrite<uint8_t[]>(size);
    } catch (const std::bad_alloc&) {
        setError(error, ENOMEM);
        ::close(fd);
        return false;
    }
    const ptrdiff_t done = readAndClose(fd, out.data_.get(), size, error);
    if (done < 0) {
        out.clear();
        return false;
    }
    out.size_ = size_t(done);  // only the bytes read are ever seen
    return true;
}

namespace {

// The file-creation mask, read once: reading it means setting it, which must not happen while
// other threads save files (one would see the mask 0 for a moment).
mode_t processUmask() {
    static const mode_t mask = [] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

// The folder a path's file lies in ("." for a bare name).
std::string folderOrHere(const std::string& path) {
    std::string folder = folderOf(path);
    return folder.empty() ? std::string(".") : folder;
}

// The file a chain of symbolic links at `path` ends in (the path itself when it is no link,
// or does not exist yet). Relative link texts are taken from the link's own folder.
std::string followLinks(std::string path) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(4096, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || size_t(n) >= target.size()) return path;
        target.resize(size_t(n));
        path = target[0] == '/' ? target : folderOrHere(path) + "/" + target;
    }
    return path;
}

bool writeAll(int fd, std::span<const uint8_t> bytes, int& err) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Fills a new file's descriptor: the bytes, the permissions an ordinary new file gets (or
// the replaced file's), then its data to the disk. The flush comes before the file has a
// name: after a power cut a name holds either the old file or the whole new one, never an
// empty or cut file (the file system may otherwise commit the rename before the data).
bool fillFile(int fd, std::span<const uint8_t> bytes, mode_t mode, int& err) {
    if (!writeAll(fd, bytes, err)) return false;
    if (::fchmod(fd, mode) != 0) { err = errno; return false; }
    if (::fdatasync(fd) != 0) { err = errno; return false; }
    return true;
}

// Temporary files of a save start with this; the saving process holds an exclusive lock on
// each for as long as the name exists, so a file of that name that nobody locks is what a
// killed save left.
constexpr char kTemporaryPrefix[] = ".ztp-save-";

// A hidden name in the folder that is free at the moment.
std::string freshTemporaryName(std::mt19937& rng) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = kTemporaryPrefix;
    for (int i = 0; i < 10; ++i) name += kLetters[rng() % (sizeof kLetters - 1)];
    return name;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the temporary files of saves that died in this folder (killed between linking
// the new file under its hidden name and renaming it). A file is taken only while this
// process holds its lock, so a save still running elsewhere keeps its own.
void removeLeftovers(int dir) {
    const int listing = ::dup(dir);
    if (listing < 0) return;
    DIR* d = ::fdopendir(listing);
    if (!d) {
        ::close(listing);
        return;
    }
    ::rewinddir(d);
    std::vector<std::string> candidates;
    while (const dirent* e = ::readdir(d))
        if (std::string_view(e->d_name).starts_with(kTemporaryPrefix)) candidates.emplace_back(e->d_name);
    ::closedir(d);
    for (const std::string& name : candidates) {
        int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) fd = ::openat(dir, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(held, named))
            ::unlinkat(dir, name.c_str(), 0);
        ::close(fd);
    }
}

// Writes into an anonymous file of the folder (nothing is left behind if the process dies),
// then links it in under the target's name: directly when no file has that name, otherwise
// under a hidden name that is at once renamed over the target. 1 done, 0 failed (err set),
// -1 when the file system or the kernel refuses anonymous files or linking them.
int saveThroughAnonymousFile(int dir, const std::string& name, std::span<const uint8_t> bytes,
                             mode_t mode, bool targetExists, int& err) {
#ifdef O_TMPFILE
    int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    // Locked before it has any name, so no other save takes it for a leftover (a file system
    // without locks only loses that guard).
    (void)::flock(fd, LOCK_EX);
    if (!fillFile(fd, bytes, mode, err)) {
        ::close(fd);
        return 0;
    }
    auto linkAs = [&](const std::string& as) {
        if (::linkat(fd, "", dir, as.c_str(), AT_EMPTY_PATH) == 0) return 0;
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, self.c_str(), dir, as.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
        return errno;
    };
    int result = -1;
    if (!targetExists) {
        int e = linkAs(name);
        if (e == 0) result = 1;
        else if (e == EEXIST) targetExists = true;  // created meanwhile: replace it as below
    }
    if (targetExists && result == -1) {
        std::mt19937 rng(std::random_device{}());
        for (int attempt = 0; attempt < 100 && result == -1; ++attempt) {
            const std::string temporary = freshTemporaryName(rng);
            int e = linkAs(temporary);
            if (e == EEXIST) continue;
            if (e != 0) break;
            if (::renameat(dir, temporary.c_str(), dir, name.c_str()) == 0) {
                result = 1;
            } else {
                err = errno;
                ::unlinkat(dir, temporary.c_str(), 0);
                result = 0;
            }
        }
    }
    if (::close(fd) != 0 && result == 1) {
        err = errno;
        result = 0;
    }
    return result;
#else
    (void)dir; (void)name; (void)bytes; (void)mode; (void)targetExists; (void)err;
    return -1;
#endif
}

// The portable way: a named temporary file in the folder, renamed over the target.
bool saveThroughNamedFile(const std::string& folder, const std::string& path,
                          std::span<const uint8_t> bytes, mode_t mode, int& err) {
    std::string tmpl;
    int fd = -1;
    // The file has its name a moment before its lock: another save may have taken it for a
    // leftover meanwhile, and then it is made again.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmpl = folder + "/" + kTemporaryPrefix + "XXXXXX";
        fd = ::mkstemp(tmpl.data());
        if (fd < 0) {
            err = errno;
            return false;
        }
        struct stat held {}, named {};
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
        if (!locked || ::fstat(fd, &held) != 0 ||
            ::lstat(tmpl.c_str(), &named) != 0 || !sameFile(held, named)) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        err = EEXIST;
        return false;
    }
    bool ok = fillFile(fd, bytes, mode, err);
    if (::close(fd) != 0 && ok) {
        err = errno;
        ok = false;
    }
    if (ok && std::rename(tmpl.c_str(), path.c_str()) != 0) {
        err = errno;
        ok = false;
    }
    if (!ok) ::unlink(tmpl.c_str());
    return ok;
}

}  // namespace

std::string saveTargetOf(const std::string& path) { return followLinks(path); }

bool flushFolderOf(const std::string& path) {
    const int dir = ::open(folderOrHere(followLinks(path)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    // Some file systems refuse to flush folders (EINVAL); only a failed write counts.
    const bool ok = ::fsync(dir) == 0 || errno != EIO;
    const int err = errno;
    ::close(dir);
    errno = err;
    return ok;
}

bool writeFileAtomic(const std::string& path, std::span<const uint8_t> bytes) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // Saving through a link replaces the file it names, in that file's folder.
    const std::string target = followLinks(path);
    const std::string folder = folderOrHere(target);
    const std::string name = fileNameOf(target);

    // Keep the permissions of the file replaced, or those an ordinary new file would get.
    const mode_t mask = processUmask();
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // A FIFO, a device or a socket is never replaced by a file of its name.
    if (exists && !S_ISREG(st.st_mode)) {
        errno = kNotRegularFile;
        return false;
    }
    const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~mask);

    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    removeLeftovers(dir);
    int err = 0;
    int done = saveThroughAnonymousFile(dir, name, bytes, mode, exists, err);
    if (done < 0) done = saveThroughNamedFile(folder, target, bytes, mode, err) ? 1 : 0;
    // The folder is not flushed here: that only makes the new name durable sooner (a power
    // cut before the file system commits it brings back the old file, or none, whole either
    // way). Callers that need it, as a batch at its end, call flushFolderOf.
    ::close(dir);
    if (done != 1) {
        errno = err ? err : EIO;
        return false;
    }
    return true;
}

}  // namespace zt
