#include "image/png_writer.h"

#include <libdeflate.h>

#include <cstring>
#include <memory>
#include <new>

namespace zt {

namespace {

void putBig32(std::vector<uint8_t>& out, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    out.insert(out.end(), b, b + 4);
}

// Closes the chunk whose length field stands at `start`: its length and CRC.
void endChunk(std::vector<uint8_t>& out, size_t start) {
    const size_t length = out.size() - start - 8;
    for (int i = 0; i < 4; ++i) out[start + size_t(i)] = uint8_t(length >> (24 - 8 * i));
    putBig32(out, libdeflate_crc32(0, out.data() + start + 4, length + 4));
}

size_t beginChunk(std::vector<uint8_t>& out, const char* type) {
    const size_t start = out.size();
    putBig32(out, 0);
    out.insert(out.end(), type, type + 4);
    return start;
}

struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

// Every row is filtered by its difference to the row above ("up": one subtraction a byte,
// which the compiler vectorises) and the whole deflated at level 1: stronger filters and levels
// cost most of the time for little size on textures and flat-coloured pictures.
bool encodePng(const uint8_t* rgba, int width, int height, std::vector<uint8_t>& out) {
    // A chunk's length is 31-bit, so the filtered rows are held below that.
    if (!rgba || width <= 0 || height <= 0) return false;
    const size_t stride = size_t(width) * 4;
    constexpr size_t kChunkLimit = 0x7FFFFFFF;
    if (stride + 1 > kChunkLimit || size_t(height) > kChunkLimit / (stride + 1)) return false;
    try {
        static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        out.assign(kSignature, kSignature + 8);
        size_t chunk = beginChunk(out, "IHDR");
        putBig32(out, uint32_t(width));
        putBig32(out, uint32_t(height));
        // 8 bits, RGBA, deflate, adaptive filters, no interlace
        const uint8_t format[5] = {8, 6, 0, 0, 0};
        out.insert(out.end(), format, format + 5);
        endChunk(out, chunk);

        // The filtered rows, each behind its filter byte, deflated in one call.
        std::vector<uint8_t> rows(size_t(height) * (stride + 1));
        for (int y = 0; y < height; ++y) {
            const uint8_t* line = rgba + size_t(y) * stride;
            uint8_t* to = rows.data() + size_t(y) * (stride + 1);
            if (y == 0) {
                to[0] = 0;
                std::memcpy(to + 1, line, stride);
                continue;
            }
            to[0] = 2;
            const uint8_t* above = line - stride;
            for (size_t i = 0; i < stride; ++i) to[i + 1] = uint8_t(line[i] - above[i]);
        }
        std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(
            libdeflate_alloc_compressor(1));
        if (!compressor) return false;
        chunk = beginChunk(out, "IDAT");
        const size_t at = out.size();
        out.resize(at + libdeflate_zlib_compress_bound(compressor.get(), rows.size()));
        const size_t written = libdeflate_zlib_compress(compressor.get(), rows.data(), rows.size(),
                                                        out.data() + at, out.size() - at);
        if (written == 0 || written > kChunkLimit) return false;
        out.resize(at + written);
        endChunk(out, chunk);
        endChunk(out, beginChunk(out, "IEND"));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace zt
