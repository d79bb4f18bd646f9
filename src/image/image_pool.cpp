#include "image/image_pool.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/paths.h"
#include "base/file_io.h"
#include "base/encoding.h"
#include "image/image_decoder.h"
#include "image/image_limits.h"
#include "image/psd_reader.h"
#include "image/texture_file.h"
#include "image/zti_reader.h"
#include "model/library.h"

namespace zt {

namespace {

// Texel (x, y) of a tw x th texture is pixel (floor(x * (w / tw)), floor(y * (h / th))) of the
// w x h image, the ratios in floating point. Four bytes per pixel, copied as they are.
std::vector<uint8_t> scaleNearest(const uint8_t* src, int w, int h, int tw, int th) {
    std::vector<uint8_t> out(size_t(tw) * size_t(th) * 4);
    const float rx = float(w) / float(tw), ry = float(h) / float(th);
    std::vector<int> column(static_cast<size_t>(tw));
    for (int x = 0; x < tw; ++x) column[size_t(x)] = std::min(w - 1, int(std::floor(float(x) * rx)));
    for (int y = 0; y < th; ++y) {
        const int sy = std::min(h - 1, int(std::floor(float(y) * ry)));
        const uint8_t* row = src + size_t(sy) * size_t(w) * 4;
        uint8_t* to = out.data() + size_t(y) * size_t(tw) * 4;
        for (int x = 0; x < tw; ++x) std::memcpy(to + size_t(x) * 4, row + size_t(column[size_t(x)]) * 4, 4);
    }
    return out;
}

// The platform loader's default size: the next power of two, at most kMaxTextureSide.
int powerOfTwoSide(int side) {
    int p = 1;
    while (p < side && p < kMaxTextureSide) p *= 2;
    return p;
}

// The media type of a PNG or JPEG file whose pixels stb_image decodes as any other reader
// shows them: PNGs of 8 bits a sample (16-bit ones are reduced), JPEGs without an Exif
// segment (whose orientation a viewer may apply). Null for other files.
const char* unchangedImageType(const std::vector<uint8_t>& b) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() > 33 && std::memcmp(b.data(), kPng, 8) == 0 && std::memcmp(&b[12], "IHDR", 4) == 0)
        return b[24] <= 8 ? "image/png" : nullptr;
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return nullptr;
    // Markers up to the first scan.
    for (size_t at = 2; at + 4 <= b.size();) {
        if (b[at] != 0xFF) return nullptr;
        const uint8_t marker = b[at + 1];
        if (marker == 0xFF) { ++at; continue; }
        if (marker == 0xDA) return "image/jpeg";
        if (marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) return nullptr;
        const size_t length = size_t(b[at + 2]) << 8 | b[at + 3];
        if (length < 2) return nullptr;
        if (marker == 0xE1 && length >= 8 && at + 10 <= b.size() && std::memcmp(&b[at + 4], "Exif", 4) == 0)
            return nullptr;
        at += 2 + length;
    }
    return nullptr;
}

bool loadZtiImage(TextureDevice& device, DeviceHandle& texture, ZtiImage& img, ImageSize& size) {
    // The file's blue, green, red, alpha bytes become the device's red, green, blue, alpha.
    for (size_t i = 0; i < img.pixels.size(); i += 4) std::swap(img.pixels[i], img.pixels[i + 2]);
    const int tw = roundedTextureSide(img.width), th = roundedTextureSide(img.height);
    const std::vector<uint8_t> texels = scaleNearest(img.pixels.data(), img.width, img.height, tw, th);
    texture = device.createTexture(tw, th, texels.data(), TextureLevels::one);
    if (!texture) return false;
    size = {float(img.width), float(img.height)};
    return true;
}

bool loadZti(TextureDevice& device, DeviceHandle& texture, const std::string& path, ImageSize& size) {
    ZtiImage img;
    if (path.empty() || !readZtiImage(path, img)) return false;
    return loadZtiImage(device, texture, img, size);
}

bool loadPsd(TextureDevice& device, DeviceHandle& texture, const PsdImage& img, ImageSize& size) {
    const int tw = roundedTextureSide(img.width), th = roundedTextureSide(img.height);
    // Texels beyond the image (the texture is larger and nothing is scaled) stay transparent.
    std::vector<uint8_t> texels(size_t(tw) * size_t(th) * 4, 0);
    const bool alphaFromColour = img.channels == 3;
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            const size_t p = size_t(y) * size_t(img.width) + size_t(x);
            uint8_t* t = texels.data() + (size_t(y) * size_t(tw) + size_t(x)) * 4;
            t[0] = uint8_t(img.samples[0][p]);
            t[1] = uint8_t(img.samples[1][p]);
            t[2] = uint8_t(img.samples[2][p]);
            t[3] = alphaFromColour ? ((t[0] | t[1] | t[2]) != 0 ? 255 : 0) : uint8_t(img.samples[3][p]);
        }
    }
    texture = device.createTexture(tw, th, texels.data(), TextureLevels::one);
    if (!texture) return false;
    size = {float(img.width), float(img.height)};
    return true;
}

bool loadPlatformBytes(TextureDevice& device, DeviceHandle& texture, std::vector<uint8_t> bytes,
                       ImageSize& size, std::string* why) {
    RgbaImage img;
    if (!decodeImageBytes(bytes, img, why)) return false;
    // Colour key: opaque black becomes transparent black.
    bool keyed = false;
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
        uint8_t* p = img.rgba.data() + i;
        if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255) {
            p[3] = 0;
            keyed = true;
        }
    }
    const int tw = powerOfTwoSide(img.width), th = powerOfTwoSide(img.height);
    const bool asDrawn = tw == img.width && th == img.height;
    if (asDrawn) {
        texture = device.createTexture(tw, th, img.rgba.data(), TextureLevels::fullChain);
    } else {
        const std::vector<uint8_t> texels = scaleNearest(img.rgba.data(), img.width, img.height, tw, th);
        texture = device.createTexture(tw, th, texels.data(), TextureLevels::fullChain);
    }
    if (!texture) return false;
    size = {float(img.width), float(img.height)};
    if (auto* memory = dynamic_cast<MemoryTexture*>(texture.get()); memory && asDrawn && !keyed) {
        const char* type = unchangedImageType(bytes);
        if (type) {
            memory->sourceFile = std::move(bytes);
            memory->sourceType = type;
        }
    }
    return true;
}

bool loadPlatform(TextureDevice& device, DeviceHandle& texture, const std::string& path,
                  ImageSize& size, std::string* why) {
    std::vector<uint8_t> bytes;
    if (path.empty() || !readWholeFile(path, bytes, kMaxImageFileBytes)) return false;
    return loadPlatformBytes(device, texture, std::move(bytes), size, why);
}

// The folder of the model's file. The record holds the path as Shift-JIS; a path that had no
// Shift-JIS form was kept as its own bytes, which then name the folder.
std::string modelFolderOf(const Model3* m) {
    if (!m) return {};
    const std::string converted = folderOfPath(sjisNameToPath(m->fileName.view()));
    struct stat st {};
    if (converted.empty() || (::stat(converted.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return converted;
    return folderOfPath(std::string(m->fileName.view()));
}

}  // namespace

int roundedTextureSide(int side) {
    for (int p = 1; p < 512; p *= 2)
        if (side > p && side < 2 * p) return 2 * p;
    return side;
}

bool loadTextureImage(Library& lib, DeviceHandle& texture, std::string_view name, ImageSize& size,
                      const std::string& modelFolder, std::string* why) {
    if (name.empty()) return false;
    texture.reset();
    TextureDevice& device = lib.textureDevice ? *lib.textureDevice : lib.memoryTextures;
    const std::string path = findImageFile(name, modelFolder);
    const std::string ext = extensionOf(std::string(name));
    if (ext == "zti" || ext == "ZTI") return loadZti(device, texture, path, size);
    if (ext == "psd" || ext == "PSD") {
        PsdImage img;
        if (!path.empty() && readPsdImage(path, img)) return loadPsd(device, texture, img, size);
    }
    // A PSD the own reader refuses is refused by the platform loader too, with the reason.
    return loadPlatform(device, texture, path, size, why);
}

bool readImagePixels(std::string_view name, const std::string& modelFolder, RgbaImage& out,
                     std::string* path) {
    out = RgbaImage{};
    const std::string file = name.empty() ? std::string() : findImageFile(name, modelFolder);
    if (path) *path = file;
    if (file.empty()) return false;
    const std::string ext = extensionOf(std::string(name));
    if (ext == "zti" || ext == "ZTI") {
        ZtiImage img;
        if (!readZtiImage(file, img)) return false;
        for (size_t i = 0; i < img.pixels.size(); i += 4) std::swap(img.pixels[i], img.pixels[i + 2]);
        out.width = img.width;
        out.height = img.height;
        out.rgba = std::move(img.pixels);
        return true;
    }
    if (ext == "psd" || ext == "PSD") {
        PsdImage img;
        if (readPsdImage(file, img)) {
            out.width = img.width;
            out.height = img.height;
            const size_t n = size_t(img.width) * size_t(img.height);
            out.rgba.resize(n * 4);
            for (size_t p = 0; p < n; ++p) {
                uint8_t* t = out.rgba.data() + p * 4;
                for (int c = 0; c < 3; ++c) t[c] = uint8_t(img.samples[size_t(c)][p]);
                t[3] = img.channels == 3 ? ((t[0] | t[1] | t[2]) != 0 ? 255 : 0) : uint8_t(img.samples[3][p]);
            }
            return true;
        }
    }
    std::vector<uint8_t> bytes;
    return readWholeFile(file, bytes, kMaxImageFileBytes) && decodeImageBytes(bytes, out);
}

bool loadTextureBytes(Library& lib, DeviceHandle& texture, std::string_view name,
                      std::span<const uint8_t> bytes, ImageSize& size, std::string* why) {
    texture.reset();
    if (bytes.empty() || bytes.size() > kMaxImageFileBytes) return false;
    TextureDevice& device = lib.textureDevice ? *lib.textureDevice : lib.memoryTextures;
    const std::string ext = extensionOf(std::string(name));
    if (ext == "zti" || ext == "ZTI") {
        ZtiImage img;
        return readZtiBytes(bytes, img) && loadZtiImage(device, texture, img, size);
    }
    if (ext == "psd" || ext == "PSD") {
        PsdImage img;
        if (readPsdBytes(bytes, img)) return loadPsd(device, texture, img, size);
    }
    return loadPlatformBytes(device, texture, std::vector<uint8_t>(bytes.begin(), bytes.end()), size, why);
}

namespace {

// Sets the entry's size from a loaded texture, or lists its name (and the reason) as missing.
bool noteRegistered(Library& lib, TextureEntry& entry, bool loaded, const ImageSize& size,
                    const std::string& name, const std::string& why) {
    if (loaded) {
        entry.width = int32_t(size.width);
        entry.height = int32_t(size.height);
    } else if (!name.empty()) {
        ReadReport& r = lib.report;
        if (std::find(r.missingTextures.begin(), r.missingTextures.end(), name) == r.missingTextures.end()) {
            r.missingTextures.push_back(name);
            r.missingTextureReasons.resize(r.missingTextures.size());
            r.missingTextureReasons.back() = why;
        }
    }
    return loaded;
}

}  // namespace

bool registerModelTexture(Library& lib, int slot, int index, const std::string& name) {
    if (index < 0 || index >= kMaxTextures) return false;
    ModelResources* res = lib.table.resources(slot);
    Model3* m = lib.table.model(slot);
    if (!res || !m) return false;
    ImageSize size;
    std::string why;
    const bool loaded = loadTextureImage(lib, res->textureHandles[size_t(index)], name, size,
                                         modelFolderOf(m), &why);
    return noteRegistered(lib, m->textures[size_t(index)], loaded, size, name, why);
}

bool registerModelTextureBytes(Library& lib, int slot, int index, const std::string& name,
                               std::span<const uint8_t> bytes) {
    if (index < 0 || index >= kMaxTextures) return false;
    ModelResources* res = lib.table.resources(slot);
    Model3* m = lib.table.model(slot);
    if (!res || !m) return false;
    ImageSize size;
    std::string why;
    const bool loaded = loadTextureBytes(lib, res->textureHandles[size_t(index)], name, bytes, size, &why);
    return noteRegistered(lib, m->textures[size_t(index)], loaded, size, name, why);
}

int loadPoolImage(Library& lib, ImageHandle& handle, std::string_view name,
                  const std::string& modelFolder) {
    auto& entries = lib.images.entries;
    // The entry this handle named before is loaded again, so repeated loads through the same
    // handles do not use up the pool.
    int index = handle.index >= 0 && handle.index < kImagePoolSize && entries[size_t(handle.index)].used
                    ? handle.index
                    : -1;
    for (int i = 0; index < 0 && i < kImagePoolSize; ++i)
        if (!entries[size_t(i)].used) index = i;
    if (index < 0) return -1;
    PoolImage& entry = entries[size_t(index)];
    entry.used = 1;
    handle.index = index;
    handle.valid = 0;
    entry.fileName.assign(name);
    ImageSize size{entry.width, entry.height};
    if (loadTextureImage(lib, entry.texture, name, size, modelFolder)) {
        entry.width = size.width;
        entry.height = size.height;
        handle.valid = 1;
        return index;
    }
    entry.width = 32;
    entry.height = 32;
    return -1;
}

ImageSize poolImageSize(const Library& lib, const ImageHandle& handle) {
    if (handle.valid != 1 || handle.index < 0 || handle.index >= kImagePoolSize) return {};
    const PoolImage& entry = lib.images.entries[size_t(handle.index)];
    return {entry.width, entry.height};
}

}  // namespace zt
