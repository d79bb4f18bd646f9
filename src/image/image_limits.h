// Size limits every image decoder checks before it allocates anything.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zt {

// Widest and tallest image accepted, and the most pixels (64 MB of RGBA).
inline constexpr int32_t kMaxImageSide = 16384;
inline constexpr int64_t kMaxImagePixels = int64_t(1) << 24;
// Image files larger than this are not read into memory.
inline constexpr size_t kMaxImageFileBytes = size_t(256) << 20;

// True when a width x height image may be decoded.
constexpr bool imageSizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

}  // namespace zt
