// DirectDraw Surface textures: the top mip level of DXT1, DXT3 and DXT5 files (blocks decoded by
// libsquish) and of uncompressed 24- and 32-bit RGB files with their channel masks.
#include "image/dds_reader.h"

#include <squish.h>

#include <cstring>

#include "base/text_catalogue.h"
#include "image/image_limits.h"
#include "model/messages.h"

namespace zt {

namespace {

constexpr size_t kHeaderBytes = 128;  // "DDS " and the 124-byte header
constexpr uint32_t kFourCc = 0x4;
constexpr uint32_t kRgb = 0x40;
constexpr uint32_t kAlphaPixels = 0x1;

// Reads a little-endian value without a bounds check; the caller must make sure that four bytes
// exist at the offset.
uint32_t u32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A channel of an uncompressed pixel by its mask, scaled to 0..255.
uint8_t channel(uint32_t pixel, uint32_t mask, uint8_t none) {
    // Must come before the search for the lowest set bit, which would not end on an empty mask.
    if (mask == 0) return none;
    int shift = 0;
    while (!((mask >> shift) & 1u)) ++shift;
    const uint32_t top = mask >> shift;
    const uint32_t v = (pixel & mask) >> shift;
    // Adding top / 2 rounds to nearest: with mask 0xF800, top is 31, and a value of 16 gives (4080
    // + 15) / 31 = 132. The 64-bit product keeps wide masks from overflowing.
    return uint8_t(top == 255 ? v : (uint64_t(v) * 255 + top / 2) / top);
}

// Returns false so that a caller can store the reason and fail in one statement; why may be null.
bool refuse(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return false;
}

}  // namespace

bool isDds(std::span<const uint8_t> bytes) { return bytes.size() >= 4 && std::memcmp(bytes.data(), "DDS ", 4) == 0; }

// Clears the output first and checks the data's length before allocating pixels, so a refused file
// leaves an empty image. Compressed blocks go to squish, while plain pixels are unpacked here
// through their masks.
bool decodeDds(std::span<const uint8_t> bytes, RgbaImage& out, std::string* why, TextLanguage language) {
    out = RgbaImage{};
    auto inLanguage = [language](const char* text) { return localText(text, language); };
    // The length test precedes the field reads, which reach up to byte 107 in this function.
    if (!isDds(bytes) || bytes.size() < kHeaderBytes || u32(bytes, 4) != 124 || u32(bytes, 76) != 32)
        return refuse(why, inLanguage(text::kDdsHeader));
    const uint32_t height = u32(bytes, 12), width = u32(bytes, 16);
    const uint32_t flags = u32(bytes, 80), fourCc = u32(bytes, 84), bits = u32(bytes, 88);
    const uint32_t masks[4] = {u32(bytes, 92), u32(bytes, 96), u32(bytes, 100), u32(bytes, 104)};
    if (!imageSizeAllowed(width, height)) return refuse(why, formatText(inLanguage(text::kDdsSize), unsigned(width), unsigned(height)));
    const std::span<const uint8_t> data = bytes.subspan(kHeaderBytes);
    const size_t pixels = size_t(width) * height;

    if (flags & kFourCc) {
        char name[5] = {char(fourCc), char(fourCc >> 8), char(fourCc >> 16), char(fourCc >> 24), 0};
        int kind = 0;
        // DXT2 shares its block layout with DXT3, and DXT4 with DXT5, so each pair uses one
        // decoder.
        if (std::memcmp(name, "DXT1", 4) == 0) kind = squish::kDxt1;
        else if (std::memcmp(name, "DXT2", 4) == 0 || std::memcmp(name, "DXT3", 4) == 0) kind = squish::kDxt3;
        else if (std::memcmp(name, "DXT4", 4) == 0 || std::memcmp(name, "DXT5", 4) == 0) kind = squish::kDxt5;
        if (kind == 0) {
            // Makes the code printable for the message; zero bytes stay and end the string.
            for (char& c : name)
                if (c && (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)) c = '?';
            return refuse(why, formatText(inLanguage(text::kDdsFormat), name));
        }
        // Partial blocks count as whole ones: 5 by 5 pixels need 2 * 2 = 4 blocks, which is 32
        // bytes for DXT1 and 64 for the others.
        const size_t blocks = size_t((width + 3) / 4) * ((height + 3) / 4);
        if (data.size() < blocks * (kind == squish::kDxt1 ? 8 : 16)) return refuse(why, inLanguage(text::kDdsCut));
        out.rgba.resize(pixels * 4);
        squish::DecompressImage(out.rgba.data(), int(width), int(height), data.data(), kind);
    } else if ((flags & kRgb) && (bits == 24 || bits == 32)) {
        const size_t step = bits / 8;
        // Pixels are read back to back with no row padding, so 100 by 100 at 24 bits needs 30000
        // bytes.
        if (data.size() / step < pixels) return refuse(why, inLanguage(text::kDdsCut));
        // Needs both the flag and a mask; otherwise each pixel becomes opaque.
        const bool alpha = (flags & kAlphaPixels) && masks[3] != 0;
        out.rgba.resize(pixels * 4);
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* p = data.data() + i * step;
            // With 24 bits the fourth byte belongs to the next pixel, or lies past the end after
            // the last one, so it is not read.
            const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                               (step == 4 ? uint32_t(p[3]) << 24 : 0);
            uint8_t* o = &out.rgba[i * 4];
            o[0] = channel(v, masks[0], 0);
            o[1] = channel(v, masks[1], 0);
            o[2] = channel(v, masks[2], 0);
            o[3] = alpha ? channel(v, masks[3], 255) : 255;
        }
    } else {
        return refuse(why, formatText(inLanguage(text::kDdsFormat), (flags & kRgb) ? (std::to_string(bits) + " bit RGB").c_str() : "?"));
    }
    out.width = int32_t(width);
    out.height = int32_t(height);
    return true;
}

}  // namespace zt
