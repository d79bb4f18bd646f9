// ZTI: the maker's raw 32-bit image. Little-endian: two u32 header fields that are not
// interpreted, i32 width, i32 height, then width x height pixels, rows top to bottom, each the
// bytes blue, green, red, alpha.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zt {

struct ZtiImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // width x height x 4 bytes: blue, green, red, alpha
};

// Decodes a ZTI file's bytes. A short file leaves the missing pixels zero. False (and `out`
// empty) when the size is not positive or beyond the decoders' limits. Safe for any input.
bool readZtiBytes(std::span<const uint8_t> bytes, ZtiImage& out);
// Reads and decodes the file; false also when it cannot be read.
bool readZtiImage(const std::string& path, ZtiImage& out);

}  // namespace zt
