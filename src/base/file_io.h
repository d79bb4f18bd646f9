// Whole-file reading with a size limit, and saving through a temporary file and rename so a
// failed save never damages the file already on disk.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zt {

// Model files larger than this are not read into memory.
inline constexpr size_t kMaxModelFileBytes = size_t(1) << 30;

// Why a file could not be opened, read or written: an errno value, or this for a path that
// names something other than a regular file (a FIFO, a device, a socket; folders give EISDIR).
inline constexpr int kNotRegularFile = -1;

// Opens a regular file for reading without ever blocking on what the path names: FIFOs and
// devices are refused before anything waits on them. The descriptor, or -1 with `error` set.
int openRegularFile(const std::string& path, int* error = nullptr);

// Reads the whole file. False when it cannot be opened or read, is not a regular file,
// exceeds maxBytes (EFBIG) or no memory is left for it (ENOMEM); `error` then names why.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& out,
                   size_t maxBytes = kMaxModelFileBytes, int* error = nullptr);

// A whole file's bytes in storage the read fills directly, never cleared first: for large
// files read once and parsed, where clearing would cost a pass over memory of its own.
class FileBytes {
public:
    std::span<const uint8_t> bytes() const { return {data_.get(), size_}; }
    size_t size() const { return size_; }
    void clear() {
        data_.reset();
        size_ = 0;
    }

private:
    friend bool readWholeFile(const std::string& path, FileBytes& out, size_t maxBytes, int* error);
    std::unique_ptr<uint8_t[]> data_;
    size_t size_ = 0;
};

// The same as above, into FileBytes.
bool readWholeFile(const std::string& path, FileBytes& out, size_t maxBytes = kMaxModelFileBytes,
                   int* error = nullptr);

// Writes bytes to a new file in the target's folder, flushes its data and puts it in the
// target's place in one step: after a failure, a kill or a power cut the target holds the old
// file or the whole new one. The folder is not flushed (see flushFolderOf), so a power cut
// soon after the save may bring back the old file, or no file for a new one. A symbolic link
// at `path` is followed: the file it names is replaced, the link stays. False (and the target
// untouched) when any step fails; errno then names the cause (kNotRegularFile when the target
// is a FIFO, a device or a socket). Hidden temporary files that killed saves left in the
// folder are removed first.
bool writeFileAtomic(const std::string& path, std::span<const uint8_t> bytes);

// Makes the names saves gave in the folder of the file `path` saves to durable: one flush
// for any number of saves, such as a batch's at its end. False with errno set (EIO) when the
// disk failed to take them.
bool flushFolderOf(const std::string& path);

// The path a save to `path` writes: the end of the chain of symbolic links at `path` (relative
// link texts taken from each link's folder), or `path` itself when it is no link.
std::string saveTargetOf(const std::string& path);

}  // namespace zt
