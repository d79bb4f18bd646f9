// Image files built in the tests, so their bytes are visible: ZTI, PSD (raw and RLE), BMP, and
// a scratch folder to put them in.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace zt::fixture {

using Bytes = std::vector<uint8_t>;

inline void le32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void be16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
inline void be32(Bytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

// ZTI: two ignored words, width, height, then blue, green, red, alpha per pixel.
inline Bytes zti(int32_t w, int32_t h, const Bytes& pixels) {
    Bytes b;
    le32(b, 0);
    le32(b, 0);
    le32(b, uint32_t(w));
    le32(b, uint32_t(h));
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

struct PsdHeader {
    uint16_t version = 1;
    uint16_t channels = 3;
    uint32_t width = 1, height = 1;
    uint16_t depth = 8, mode = 3, compression = 0;
};

// A PSD: header, empty colour-mode and image-resource sections, a layer section of 4 bytes,
// compression, then `data` (for RLE the caller includes the row-length table).
inline Bytes psd(const PsdHeader& h, const Bytes& data) {
    Bytes b = {'8', 'B', 'P', 'S'};
    be16(b, h.version);
    b.insert(b.end(), 6, 0);
    be16(b, h.channels);
    be32(b, h.height);
    be32(b, h.width);
    be16(b, h.depth);
    be16(b, h.mode);
    be32(b, 0);
    be32(b, 0);
    be32(b, 4);
    be32(b, 0xDEADBEEF);
    be16(b, h.compression);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A 24-bit BMP (BITMAPINFOHEADER, top-down, rows padded to 4 bytes) from top-down RGB rows.
inline Bytes bmp(int32_t w, int32_t h, const Bytes& rgb) {
    const uint32_t stride = uint32_t(w * 3 + 3) / 4 * 4;
    const uint32_t pixelBytes = stride * uint32_t(h);
    Bytes b = {'B', 'M'};
    le32(b, 14 + 40 + pixelBytes);
    le32(b, 0);
    le32(b, 14 + 40);
    le32(b, 40);
    le32(b, uint32_t(w));
    le32(b, uint32_t(-h));
    b.push_back(1);
    b.push_back(0);
    b.push_back(24);
    b.push_back(0);
    le32(b, 0);
    le32(b, pixelBytes);
    le32(b, 2835);
    le32(b, 2835);
    le32(b, 0);
    le32(b, 0);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y * w + x) * 3;
            b.push_back(rgb[i + 2]);
            b.push_back(rgb[i + 1]);
            b.push_back(rgb[i]);
        }
        for (uint32_t pad = uint32_t(w) * 3; pad < stride; ++pad) b.push_back(0);
    }
    return b;
}

// A fresh folder under the test temp directory, removed at the end.
struct ScratchFolder {
    std::filesystem::path path;
    explicit ScratchFolder(const std::string& tag) {
        static int counter = 0;
        path = std::filesystem::temp_directory_path() /
               ("zt_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string write(const std::string& relative, const Bytes& bytes) const {
        const std::filesystem::path p = path / relative;
        std::filesystem::create_directories(p.parent_path());
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return p.string();
    }
    std::string str() const { return path.string(); }
};

}  // namespace zt::fixture
