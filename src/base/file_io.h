// Whole-file reading with a size limit, and saving through a temporary file and rename so a
// failed save never damages the file already on disk.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zt {

// Model files larger than this are not read into memory.
inline constexpr size_t kMaxModelFileBytes = size_t(1) << 30;

// Reads the whole file. False when it cannot be opened or read, or exceeds maxBytes.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& out,
                   size_t maxBytes = kMaxModelFileBytes);

// Writes bytes to a temporary file in the target's folder, flushes it and renames it over
// the target. False (and the target untouched) when any step fails.
bool writeFileAtomic(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace zt
