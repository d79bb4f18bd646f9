#include "image/image_decoder.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "image/dds_reader.h"
#include "image/image_limits.h"
#include "base/text_catalogue.h"
#include "image/psd_reader.h"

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
// past its table for), segments that run past the file, and a scan that uses a Huffman or
// quantisation table no segment before it defined (stb_image's tables are uninitialised
// memory then, and a code looked up in one indexes far outside it). Walks the markers,
// entropy-coded data included, since progressive files define tables between their scans.
bool jpegTablesSound(std::span<const uint8_t> b) {
    // stb_image, like the format, takes any number of 0xFF fill bytes before a marker.
    size_t at = 0;
    while (at < b.size() && b[at] == 0xFF) ++at;
    if (at == 0 || at >= b.size() || b[at] != 0xD8) return true;  // not a JPEG
    ++at;
    unsigned huffman[2] = {0, 0};  // bit t: the DC (0) or AC (1) table t is defined
    unsigned quantisation = 0;     // bit t: quantisation table t is defined
    bool progressive = false;
    uint8_t componentTable[256];   // the quantisation table of each component id of the frame
    std::memset(componentTable, 0xFF, sizeof componentTable);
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
        const size_t p0 = at + 4;
        const size_t end = at + 2 + length;
        if (marker == 0xC4) {
            size_t p = p0;
            while (p < end) {
                if (end - p < 17) return false;
                size_t codes = 0;
                for (size_t i = 1; i <= 16; ++i) codes += b[p + i];
                if (codes > 256 || codes > end - p - 17) return false;
                if ((b[p] >> 4) <= 1) huffman[b[p] >> 4] |= 1u << (b[p] & 15);
                p += 17 + codes;
            }
        } else if (marker == 0xDB) {
            for (size_t p = p0; p < end;) {
                quantisation |= 1u << (b[p] & 15);
                p += (b[p] >> 4) ? 129 : 65;
            }
        } else if (marker >= 0xC0 && marker <= 0xC2) {
            progressive = marker == 0xC2;
            if (end - p0 < 6) return false;
            const size_t count = b[p0 + 5];
            if (end - p0 - 6 < count * 3) return false;
            for (size_t c = 0; c < count; ++c) componentTable[b[p0 + 6 + c * 3]] = b[p0 + 8 + c * 3];
        } else if (marker == 0xDA) {
            if (end - p0 < 1) return false;
            const size_t count = b[p0];
            if (end - p0 - 1 < count * 2 + 3) return false;
            const uint8_t spectralStart = b[p0 + 1 + count * 2];
            const uint8_t approximationHigh = b[p0 + 3 + count * 2] >> 4;
            // Baseline scans decode with both tables; progressive DC scans with the DC table
            // in their first pass only, AC scans with the AC table.
            const bool dc = !progressive || (spectralStart == 0 && approximationHigh == 0);
            const bool ac = !progressive || spectralStart != 0;
            for (size_t c = 0; c < count; ++c) {
                const uint8_t id = b[p0 + 1 + c * 2];
                const uint8_t tables = b[p0 + 2 + c * 2];
                if (dc && (tables >> 4) < 4 && !(huffman[0] >> (tables >> 4) & 1)) return false;
                if (ac && (tables & 15) < 4 && !(huffman[1] >> (tables & 15) & 1)) return false;
                if (componentTable[id] < 4 && !(quantisation >> componentTable[id] & 1)) return false;
            }
        }
        at = end;
    }
    return true;
}

// What the PNG walk before stb_image found.
enum class PngCheck { asIs, copy, refuse };

// Two faults of stb_image 2.27 in PNG chunks, found before it sees the file. It grows its
// buffer for an IDAT chunk to the length the chunk states before finding that the file is
// shorter (up to gigabytes for a small file): such a file is refused, as stb_image would
// refuse it after. And it copies an empty IDAT chunk that comes before any image data to a
// null buffer (undefined, though nothing is copied): such chunks carry nothing, so the file is
// decoded from a copy without them (`copy`).
PngCheck checkPng(std::span<const uint8_t> b, std::vector<uint8_t>& copy) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() < 8 || std::memcmp(b.data(), kSignature, 8) != 0) return PngCheck::asIs;
    bool dropping = false;  // empty IDAT chunks before the data are being left out
    bool data = false;      // an IDAT chunk with data has come
    size_t at = 8;
    // stb_image reads a chunk from its 8-byte header on (a CRC the file lacks reads as 0).
    while (b.size() - at >= 8) {
        const size_t length = size_t(b[at]) << 24 | size_t(b[at + 1]) << 16 | size_t(b[at + 2]) << 8 | b[at + 3];
        const bool idat = std::memcmp(&b[at + 4], "IDAT", 4) == 0;
        const bool fits = length <= b.size() - at - 8;
        if (idat && !fits) return PngCheck::refuse;
        const size_t end = fits ? std::min(b.size(), at + 8 + length + 4) : b.size();
        if (idat && length == 0 && !data) {
            if (!dropping) copy.assign(b.begin(), b.begin() + long(at));
            dropping = true;
        } else if (dropping) {
            copy.insert(copy.end(), b.begin() + long(at), b.begin() + long(end));
        }
        if (idat && length > 0) data = true;
        const bool last = !fits || std::memcmp(&b[at + 4], "IEND", 4) == 0;  // stb stops there
        at = end;
        if (last) break;
    }
    if (!dropping) return PngCheck::asIs;
    copy.insert(copy.end(), b.begin() + long(at), b.end());
    return PngCheck::copy;
}

// PSD files are decoded as far as the own PSD reader takes them, and besides only 16-bit RGB
// without alpha, by stb_image: what else the own reader refuses (another colour mode, 32
// bits, ZIP compression) stb_image refuses too, and here it is refused with the own reader's
// reason. stb_image takes the white matte off a PSD with alpha by a float formula whose result
// it casts to a byte unchecked (a colour darker than the matte gives a value out of range,
// undefined), so 8-bit files with alpha are decoded here by the same formula, clamped, and
// 16-bit ones are refused. True when `bytes` is a PSD that is done with here; `decoded` tells
// whether `out` holds it.
bool decodeOwnPsd(std::span<const uint8_t> b, RgbaImage& out, bool& decoded, std::string* why,
                  TextLanguage language) {
    decoded = false;
    if (b.size() < 4 || b[0] != '8' || b[1] != 'B' || b[2] != 'P' || b[3] != 'S') return false;
    PsdImage psd;
    if (!readPsdBytes(b, psd, why, language)) {
        const bool deepRgb = b.size() >= 26 && (unsigned(b[12]) << 8 | b[13]) < 4 &&
                             (unsigned(b[22]) << 8 | b[23]) == 16 && (unsigned(b[24]) << 8 | b[25]) == 3;
        if (deepRgb && why) why->clear();
        return !deepRgb;
    }
    if (psd.channels < 4) return false;
    const size_t pixels = size_t(psd.width) * size_t(psd.height);
    out.width = psd.width;
    out.height = psd.height;
    out.rgba.resize(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t alpha = psd.samples[3][i];
        uint8_t* px = &out.rgba[i * 4];
        px[3] = uint8_t(alpha);
        for (int c = 0; c < 3; ++c) {
            const uint32_t value = psd.samples[size_t(c)][i];
            if (alpha == 0 || alpha == 255) {
                px[c] = uint8_t(value);
                continue;
            }
            const float ra = 255.0f / float(alpha);
            const float v = float(value) * ra + 255.0f * (1 - ra);
            px[c] = uint8_t(std::clamp(v, 0.0f, 255.0f));
        }
    }
    decoded = true;
    return true;
}

}  // namespace

namespace {

// Sets the reason unless one more precise was given already.
void tell(std::string* why, std::string text) {
    if (why && why->empty()) *why = std::move(text);
}

std::string tooLargeText(int64_t w, int64_t h, TextLanguage language) {
    char line[160];
    std::snprintf(line, sizeof line, localText(text::kImageTooLarge, language), int(std::min<int64_t>(w, INT_MAX)),
                  int(std::min<int64_t>(h, INT_MAX)), int(kMaxImageSide), int(kMaxImagePixels));
    return line;
}

// The reason of a failure stb_image reports by its short code.
std::string stbReason(TextLanguage language) {
    const char* r = stbi_failure_reason();
    const std::string_view code = r ? r : "";
    if (code == "outofmem") return localText(text::kNoMemory, language);
    if (code == "outofdata" || code == "not enough pixels" || code == "read past buffer")
        return localText(text::kImageTruncated, language);
    return localText(text::kImageDamaged, language);
}

// The reason of a file stb_image's header probe refused. The probe ends on the last kind it
// tried, so a PNG beyond its cap is told by the size its header states, and (`ownPsd`) a PSD
// the own reader refuses by its reason.
std::string probeRefusal(std::span<const uint8_t> bytes, TextLanguage language, bool ownPsd) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= 24 && std::memcmp(bytes.data(), kPng, 8) == 0) {
        const auto be = [&](size_t at) {
            return int64_t(bytes[at]) << 24 | int64_t(bytes[at + 1]) << 16 | int64_t(bytes[at + 2]) << 8 | bytes[at + 3];
        };
        if (!imageSizeAllowed(be(16), be(20)) && be(16) > 0 && be(20) > 0) return tooLargeText(be(16), be(20), language);
    }
    const std::string reason = stbReason(language);
    std::string own;
    PsdImage psd;
    if (ownPsd && bytes.size() >= 4 && std::memcmp(bytes.data(), "8BPS", 4) == 0 &&
        !readPsdBytes(bytes, psd, &own, language))
        return own;
    return reason;
}

}  // namespace

namespace {

// True-colour TGA of 24 or 32 bits, plain or run-length coded (no colour map), the most common
// kind of texture: decoded straight into the RGBA rows, as stb_image decodes it (its lower-left
// origin unless the descriptor's bit 5 says top-down, alpha 255 for 24 bits) but without its
// two intermediate images. False for every other file, and for one whose pixels run past its
// end, which stb_image decodes then as before. No other kind stb_image reads has a zero
// second byte and type 2 or 10 (their signatures differ there).
bool decodeTruecolourTga(std::span<const uint8_t> b, RgbaImage& out) {
    if (b.size() < 18 || b[1] != 0 || (b[2] != 2 && b[2] != 10)) return false;
    const int w = b[12] | b[13] << 8, h = b[14] | b[15] << 8, bits = b[16];
    if (w < 1 || h < 1 || (bits != 24 && bits != 32) || !imageSizeAllowed(w, h)) return false;
    const size_t pixelBytes = size_t(bits / 8), pixels = size_t(w) * size_t(h);
    const bool bottomUp = !(b[17] & 0x20);
    size_t at = 18 + size_t(b[0]);
    if (at > b.size()) return false;
    // Memory only for pixels the file can hold: a packet gives at most 128.
    const size_t least = b[2] == 2 ? pixels * pixelBytes : (pixels + 127) / 128 * (1 + pixelBytes);
    if (least > b.size() - at) return false;
    std::vector<uint8_t> rgba(pixels * 4);
    const size_t rowBytes = size_t(w) * 4;
    // Pixel i of the file (rows in file order) lands at its top-down place.
    auto place = [&](size_t i) {
        const size_t row = i / size_t(w), column = i - row * size_t(w);
        return (bottomUp ? size_t(h) - 1 - row : row) * rowBytes + column * 4;
    };
    auto put = [&](uint8_t* d, const uint8_t* s) {
        d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = pixelBytes == 4 ? s[3] : 255;
    };
    if (b[2] == 2) {
        for (size_t y = 0; y < size_t(h); ++y) {
            uint8_t* d = rgba.data() + place(y * size_t(w));
            const uint8_t* s = b.data() + at + y * size_t(w) * pixelBytes;
            for (int x = 0; x < w; ++x, d += 4, s += pixelBytes) put(d, s);
        }
    } else {
        for (size_t i = 0; i < pixels;) {
            if (at >= b.size()) return false;
            const uint8_t packet = b[at++];
            const size_t count = std::min<size_t>(1 + (packet & 127), pixels - i);
            const bool repeated = packet & 128;
            if ((repeated ? pixelBytes : count * pixelBytes) > b.size() - at) return false;
            for (size_t k = 0; k < count; ++k, ++i) put(rgba.data() + place(i), b.data() + at + (repeated ? 0 : k * pixelBytes));
            at += repeated ? pixelBytes : count * pixelBytes;
        }
    }
    out.width = w;
    out.height = h;
    out.rgba = std::move(rgba);
    return true;
}

}  // namespace

bool decodeImageBytes(std::span<const uint8_t> bytes, RgbaImage& out, std::string* why, TextLanguage language) {
    out = RgbaImage{};
    if (bytes.empty()) {
        tell(why, localText(text::kImageTruncated, language));
        return false;
    }
    if (bytes.size() > size_t(INT_MAX)) return false;
    if (isDds(bytes)) return decodeDds(bytes, out, why, language);
    if (!jpegTablesSound(bytes)) {
        tell(why, localText(text::kImageDamaged, language));
        return false;
    }
    if (bool decoded = false; decodeOwnPsd(bytes, out, decoded, why, language)) return decoded;
    std::vector<uint8_t> copy;
    switch (checkPng(bytes, copy)) {
    case PngCheck::refuse: tell(why, localText(text::kImageTruncated, language)); return false;
    case PngCheck::copy: return decodeImageBytes(copy, out, why, language);
    case PngCheck::asIs: break;
    }
    if (decodeTruecolourTga(bytes, out)) return true;
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = int(bytes.size());
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &w, &h, &channels)) {
        tell(why, probeRefusal(bytes, language, false));  // a PSD's own reason is told above
        return false;
    }
    // A top-down BMP states a negative height, which the header probe passes on.
    if (!imageSizeAllowed(w, h < 0 ? -int64_t(h) : int64_t(h))) {
        tell(why, tooLargeText(w, h < 0 ? -int64_t(h) : int64_t(h), language));
        return false;
    }
    stbi_uc* pixels = stbi_load_from_memory(data, length, &w, &h, &channels, 4);
    if (!pixels) {
        tell(why, stbReason(language));
        return false;
    }
    if (!imageSizeAllowed(w, h)) {
        stbi_image_free(pixels);
        tell(why, tooLargeText(w, h, language));
        return false;
    }
    out.width = w;
    out.height = h;
    out.rgba.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
    stbi_image_free(pixels);
    return true;
}

bool probeImageBytes(std::span<const uint8_t> bytes, int32_t& width, int32_t& height, std::string* why,
                     TextLanguage language) {
    if (bytes.empty() || bytes.size() > size_t(INT_MAX)) {
        tell(why, localText(text::kImageTruncated, language));
        return false;
    }
    if (isDds(bytes)) {  // no header probe of its own: decoded, within the image limits
        RgbaImage img;
        if (!decodeDds(bytes, img, why, language)) return false;
        width = img.width;
        height = img.height;
        return true;
    }
    // The header probe reads a JPEG's tables too: the same check as before decoding.
    if (!jpegTablesSound(bytes)) {
        tell(why, localText(text::kImageDamaged, language));
        return false;
    }
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &w, &h,
                               &channels)) {
        tell(why, probeRefusal(bytes, language, true));
        return false;
    }
    const int64_t tall = h < 0 ? -int64_t(h) : int64_t(h);
    if (!imageSizeAllowed(w, tall)) {
        tell(why, tooLargeText(w, tall, language));
        return false;
    }
    width = w;
    height = int32_t(tall);
    return true;
}

}  // namespace zt
