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

namespace {

// The JPEG checks stb_image 2.27 lacks: a Huffman table of more than 256 codes (which it writes
// past its table for), and segments that run past the file. Walks the markers, entropy-coded
// data included, since progressive files define tables between their scans.
bool jpegTablesSound(std::span<const uint8_t> b) {
    if (b.size() < 2 || b[0] != 0xFF || b[1] != 0xD8) return true;  // not a JPEG
    size_t at = 2;
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF) {
            ++at;  // entropy-coded data
            continue;
        }
        const uint8_t marker = b[at + 1];
        if (marker == 0xFF || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += marker == 0xFF ? 1 : 2;
            continue;
        }
        if (marker == 0xD9) return true;
        const size_t length = size_t(b[at + 2]) << 8 | b[at + 3];
        if (length < 2 || length > b.size() - at - 2) return false;
        if (marker == 0xC4) {
            size_t p = at + 4;
            const size_t end = at + 2 + length;
            while (p < end) {
                if (end - p < 17) return false;
                size_t codes = 0;
                for (size_t i = 1; i <= 16; ++i) codes += b[p + i];
                if (codes > 256 || codes > end - p - 17) return false;
                p += 17 + codes;
            }
        }
        at += 2 + length;
    }
    return true;
}

}  // namespace

bool decodeImageBytes(std::span<const uint8_t> bytes, RgbaImage& out) {
    out = RgbaImage{};
    if (bytes.empty() || bytes.size() > size_t(INT_MAX)) return false;
    if (!jpegTablesSound(bytes)) return false;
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
