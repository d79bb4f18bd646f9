#include "image/image_decoder.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "image/image_limits.h"

// stb_image only for the kinds the platform loader stands for, from memory only, with its own
// size cap at the decoders' limit (every file's header is also checked before decoding).
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_ONLY_BMP
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#define STBI_ONLY_GIF
#define STBI_ONLY_PSD
#define STBI_MAX_DIMENSIONS 16384
#include <stb_image.h>

namespace zt {

static_assert(STBI_MAX_DIMENSIONS == kMaxImageSide, "stb_image's cap is the decoders' limit");

bool decodeImageBytes(std::span<const uint8_t> bytes, RgbaImage& out) {
    out = RgbaImage{};
    if (bytes.empty() || bytes.size() > size_t(INT_MAX)) return false;
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = int(bytes.size());
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &w, &h, &channels)) return false;
    // A top-down BMP states a negative height, which the header probe passes on.
    if (!imageSizeAllowed(w, h < 0 ? -int64_t(h) : int64_t(h))) return false;
    stbi_uc* pixels = stbi_load_from_memory(data, length, &w, &h, &channels, 4);
    if (!pixels) return false;
    if (!imageSizeAllowed(w, h)) {
        stbi_image_free(pixels);
        return false;
    }
    out.width = w;
    out.height = h;
    out.rgba.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
    stbi_image_free(pixels);
    return true;
}

}  // namespace zt
