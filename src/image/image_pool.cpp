#include "image/image_pool.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "base/paths.h"
#include "base/file_errors.h"
#include "base/file_io.h"
#include "base/encoding.h"
#include "image/image_decoder.h"
#include "image/image_limits.h"
#include "base/text_catalogue.h"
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

// One texture being made: the device, the model's budget (none: no bound) and the reason of
// a refusal.
struct Making {
    TextureDevice& device;
    TextureBudget* budget;
    std::string* why;
    TextureAlpha alpha;
    TextLanguage language;
};

void tell(std::string* why, std::string text) {
    if (why && why->empty()) *why = std::move(text);
}

std::string withNumber(const char* format, int n) {
    char line[256];
    std::snprintf(line, sizeof line, format, n);
    return line;
}

// Bytes of a texture of that size: four a texel, over every level it has.
int64_t texelBytes(int w, int h, TextureLevels levels) {
    int64_t total = 0;
    for (;;) {
        total += int64_t(w) * int64_t(h) * 4;
        if (levels == TextureLevels::one || (w == 1 && h == 1)) return total;
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
}

// The size a tw x th texture is made at within the budget: halved until it fits, but never
// below kMinShrunkTextureSide on its longer side. False when even that does not fit.
bool fitBudget(const TextureBudget* budget, int& tw, int& th, TextureLevels levels) {
    if (!budget) return true;
    while (texelBytes(tw, th, levels) > budget->bytesLeft && std::max(tw, th) > kMinShrunkTextureSide) {
        tw = std::max(1, tw / 2);
        th = std::max(1, th / 2);
    }
    return texelBytes(tw, th, levels) <= budget->bytesLeft;
}

std::string overBudgetText(const TextureBudget& b, TextLanguage language) {
    return withNumber(localText(text::kTextureOverBudget, language), int(b.total >> 20));
}

// Makes a tw x th texture sampled by nearest neighbour from the w x h pixels `src` (as they
// are when the sizes agree), smaller where the budget asks for it.
bool makeTexture(Making& k, DeviceHandle& texture, const uint8_t* src, int w, int h, int tw, int th,
                 TextureLevels levels) {
    const int wantW = tw, wantH = th;
    if (!fitBudget(k.budget, tw, th, levels)) {
        k.budget->refused = true;
        tell(k.why, overBudgetText(*k.budget, k.language));
        return false;
    }
    std::vector<uint8_t> scaled;
    if (tw != w || th != h) scaled = scaleNearest(src, w, h, tw, th);
    texture = k.device.createTexture(tw, th, scaled.empty() ? src : scaled.data(), levels);
    if (!texture) return false;
    if (k.budget) {
        k.budget->bytes = texelBytes(tw, th, levels);
        k.budget->shrunk = tw != wantW || th != wantH;
        k.budget->width = tw;
        k.budget->height = th;
    }
    return true;
}

// The file's bytes, or false with the reason.
bool readImageFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* why, TextLanguage language) {
    int error = 0;
    if (readWholeFile(path, bytes, kMaxImageFileBytes, &error)) return true;
    if (error == EFBIG) {
        tell(why, withNumber(localText(text::kImageFileTooLarge, language), int(kMaxImageFileBytes >> 20)));
    } else if (error == ENOMEM) {
        tell(why, localText(text::kNoMemory, language));
    } else {
        tell(why, fileErrorReason(error, language));
    }
    return false;
}

// A ZTI file's size from its header; false (with the reason) for one no texture is made of.
bool ztiSize(std::span<const uint8_t> bytes, int32_t& w, int32_t& h, std::string* why, TextLanguage language) {
    if (bytes.size() < 16) {
        tell(why, localText(text::kImageTruncated, language));
        return false;
    }
    std::memcpy(&w, bytes.data() + 8, 4);
    std::memcpy(&h, bytes.data() + 12, 4);
    if (imageSizeAllowed(w, h)) return true;
    if (w > 0 && h > 0) {
        char line[160];
        std::snprintf(line, sizeof line, localText(text::kImageTooLarge, language), w, h, int(kMaxImageSide),
                      int(kMaxImagePixels));
        tell(why, line);
    } else {
        tell(why, localText(text::kImageDamaged, language));
    }
    return false;
}

bool loadZtiBytes(Making& k, DeviceHandle& texture, std::span<const uint8_t> bytes, ImageSize& size) {
    ZtiImage img;
    int32_t w = 0, h = 0;
    if (!ztiSize(bytes, w, h, k.why, k.language)) return false;
    int tw = roundedTextureSide(w), th = roundedTextureSide(h);
    if (!fitBudget(k.budget, tw, th, TextureLevels::one)) {  // refused before the pixels are read
        k.budget->refused = true;
        tell(k.why, overBudgetText(*k.budget, k.language));
        return false;
    }
    if (!readZtiBytes(bytes, img)) return false;
    // The file's blue, green, red, alpha bytes become the device's red, green, blue, alpha.
    for (size_t i = 0; i < img.pixels.size(); i += 4) std::swap(img.pixels[i], img.pixels[i + 2]);
    if (k.alpha.use != AlphaUse::asFile) applyTextureAlpha(img.pixels.data(), img.pixels.size() / 4, k.alpha);
    if (!makeTexture(k, texture, img.pixels.data(), img.width, img.height, roundedTextureSide(img.width),
                     roundedTextureSide(img.height), TextureLevels::one))
        return false;
    size = {float(img.width), float(img.height)};
    return true;
}

bool loadZti(Making& k, DeviceHandle& texture, const std::string& path, ImageSize& size) {
    std::vector<uint8_t> bytes;
    return !path.empty() && readImageFile(path, bytes, k.why, k.language) && loadZtiBytes(k, texture, bytes, size);
}

bool loadPsd(Making& k, DeviceHandle& texture, const PsdImage& img, ImageSize& size) {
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
            if (k.alpha.use != AlphaUse::asFile) {
                if (alphaFromColour) t[3] = 255;
                applyTextureAlpha(t, 1, k.alpha);
            }
        }
    }
    if (!makeTexture(k, texture, texels.data(), tw, th, tw, th, TextureLevels::one)) return false;
    size = {float(img.width), float(img.height)};
    return true;
}

bool loadPlatformBytes(Making& k, DeviceHandle& texture, std::vector<uint8_t> bytes, ImageSize& size) {
    RgbaImage img;
    if (k.budget) {
        // A texture that would not fit even at its smallest is refused before decoding.
        int32_t w = 0, h = 0;
        if (probeImageBytes(bytes, w, h)) {
            int tw = powerOfTwoSide(w), th = powerOfTwoSide(h);
            if (!fitBudget(k.budget, tw, th, TextureLevels::fullChain)) {
                k.budget->refused = true;
                tell(k.why, overBudgetText(*k.budget, k.language));
                return false;
            }
        }
    }
    if (!decodeImageBytes(bytes, img, k.why, k.language)) return false;
    // Colour key: opaque black becomes transparent black. A texture whose alpha has a rule of
    // its own takes that instead.
    bool keyed = false;
    if (k.alpha.use != AlphaUse::asFile) {
        keyed = applyTextureAlpha(img.rgba.data(), img.rgba.size() / 4, k.alpha);
    } else {
        for (size_t i = 0; i < img.rgba.size(); i += 4) {
            uint8_t* p = img.rgba.data() + i;
            if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255) {
                p[3] = 0;
                keyed = true;
            }
        }
    }
    const int tw = powerOfTwoSide(img.width), th = powerOfTwoSide(img.height);
    if (!makeTexture(k, texture, img.rgba.data(), img.width, img.height, tw, th, TextureLevels::fullChain))
        return false;
    size = {float(img.width), float(img.height)};
    const bool asDrawn = tw == img.width && th == img.height && !(k.budget && k.budget->shrunk);
    if (auto* memory = dynamic_cast<MemoryTexture*>(texture.get()); memory && asDrawn && !keyed) {
        const char* type = unchangedImageType(bytes);
        if (type) {
            memory->sourceFile = std::move(bytes);
            memory->sourceType = type;
        }
    }
    return true;
}

bool loadPlatform(Making& k, DeviceHandle& texture, const std::string& path, ImageSize& size) {
    std::vector<uint8_t> bytes;
    return !path.empty() && readImageFile(path, bytes, k.why, k.language) && loadPlatformBytes(k, texture, std::move(bytes), size);
}

// The image's size from the header of its bytes alone, without its pixels.
bool probeSizeOfBytes(std::span<const uint8_t> bytes, const std::string& ext, ImageSize& size, std::string* why,
                      TextLanguage language) {
    int32_t w = 0, h = 0;
    const bool zti = ext == "zti" || ext == "ZTI";
    if (zti ? !ztiSize(bytes, w, h, why, language) : !probeImageBytes(bytes, w, h, why, language)) return false;
    size = {float(w), float(h)};
    return true;
}

// The image's size from its file's header alone, without its pixels.
bool probeImageSize(const std::string& path, const std::string& ext, ImageSize& size, std::string* why,
                    TextLanguage language) {
    std::vector<uint8_t> bytes;
    return !path.empty() && readImageFile(path, bytes, why, language) && probeSizeOfBytes(bytes, ext, size, why, language);
}

// A texel stands for an image whose size alone is asked for, so its entry reads as loaded.
bool makeStandIn(Library& lib, DeviceHandle& texture) {
    static const uint8_t kTexel[4] = {0, 0, 0, 0};
    texture = lib.memoryTextures.createTexture(1, 1, kTexel);
    return bool(texture);
}

// The folder of the model's file. The record holds the path as Shift-JIS; a path that had no
// Shift-JIS form was kept as its own bytes, which then name the folder.
std::string modelFolderOf(const Model3* m) {
    if (!m) return {};
    const std::string converted = folderOf(sjisNameToPath(m->fileName.view()));
    struct stat st {};
    if (converted.empty() || (::stat(converted.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return converted;
    return folderOf(std::string(m->fileName.view()));
}

}  // namespace

int roundedTextureSide(int side) {
    for (int p = 1; p < 512; p *= 2)
        if (side > p && side < 2 * p) return 2 * p;
    return side;
}

bool loadTextureImage(Library& lib, DeviceHandle& texture, std::string_view name, ImageSize& size,
                      const std::string& modelFolder, std::string* why, TextureBudget* budget,
                      const TextureAlpha& alpha) {
    if (name.empty()) return false;
    texture.reset();
    if (budget) *budget = TextureBudget{budget->total, budget->bytesLeft};
    TextureDevice& device = lib.textureDevice ? *lib.textureDevice : lib.memoryTextures;
    const TextLanguage language = lib.report.language;
    bool outside = false;
    const std::string path = lib.confineTextures ? findConfinedImageFile(name, modelFolder, &outside)
                                                 : findImageFile(name, modelFolder);
    if (path.empty()) {
        if (outside) tell(why, localText(text::kImageOutsideFolder, language));
        return false;
    }
    const std::string ext = extensionOf(std::string(name));
    try {
        if (lib.textureSizesOnly) return probeImageSize(path, ext, size, why, language) && makeStandIn(lib, texture);
        Making k{device, budget, why, alpha, language};
        if (ext == "zti" || ext == "ZTI") return loadZti(k, texture, path, size);
        if (ext == "psd" || ext == "PSD") {
            PsdImage img;
            if (readPsdImage(path, img)) return loadPsd(k, texture, img, size);
        }
        // A PSD the own reader refuses is refused by the platform loader too, with the reason.
        return loadPlatform(k, texture, path, size);
    } catch (const std::bad_alloc&) {
        texture.reset();
        tell(why, localText(text::kNoMemory, language));
        return false;
    }
}

bool loadTextureBytes(Library& lib, DeviceHandle& texture, std::string_view name,
                      std::span<const uint8_t> bytes, ImageSize& size, std::string* why, TextureBudget* budget,
                      const TextureAlpha& alpha) {
    texture.reset();
    if (budget) *budget = TextureBudget{budget->total, budget->bytesLeft};
    const TextLanguage language = lib.report.language;
    if (bytes.empty()) {
        tell(why, localText(text::kImageTruncated, language));
        return false;
    }
    if (bytes.size() > kMaxImageFileBytes) {
        tell(why, withNumber(localText(text::kImageFileTooLarge, language), int(kMaxImageFileBytes >> 20)));
        return false;
    }
    TextureDevice& device = lib.textureDevice ? *lib.textureDevice : lib.memoryTextures;
    const std::string ext = extensionOf(std::string(name));
    try {
        if (lib.textureSizesOnly) return probeSizeOfBytes(bytes, ext, size, why, language) && makeStandIn(lib, texture);
        Making k{device, budget, why, alpha, language};
        if (ext == "zti" || ext == "ZTI") return loadZtiBytes(k, texture, bytes, size);
        if (ext == "psd" || ext == "PSD") {
            PsdImage img;
            if (readPsdBytes(bytes, img)) return loadPsd(k, texture, img, size);
        }
        return loadPlatformBytes(k, texture, std::vector<uint8_t>(bytes.begin(), bytes.end()), size);
    } catch (const std::bad_alloc&) {
        texture.reset();
        tell(why, localText(text::kNoMemory, language));
        return false;
    }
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

namespace {

// What the slot's other textures leave of the model's budget for texture `index`.
TextureBudget budgetFor(const Library& lib, const ModelResources& res, int index) {
    TextureBudget budget;
    budget.total = budget.bytesLeft = lib.textureBudget;
    for (int t = 0; t < kMaxTextures; ++t)
        if (t != index && res.textureHandles[size_t(t)]) budget.bytesLeft -= res.textureBytes[size_t(t)];
    return budget;
}

// Sets the entry's size from a loaded texture (telling a texture made smaller), or lists its
// name (and the reason) as missing.
bool noteRegistered(Library& lib, ModelResources& res, TextureEntry& entry, int index, bool loaded,
                    const ImageSize& size, const TextureBudget& budget, const std::string& name,
                    const std::string& why) {
    res.textureBytes[size_t(index)] = loaded ? budget.bytes : 0;
    ReadReport& r = lib.report;
    if (loaded) {
        entry.width = int32_t(size.width);
        entry.height = int32_t(size.height);
        if (budget.shrunk) {
            char line[512];
            std::snprintf(line, sizeof line, r.text(text::kTextureShrunk), name.c_str(), int(budget.total >> 20),
                          budget.width, budget.height);
            r.textureWarnings.push_back(line);
        }
    } else if (!name.empty()) {
        if (std::find(r.missingTextures.begin(), r.missingTextures.end(), name) == r.missingTextures.end()) {
            r.missingTextures.push_back(name);
            r.missingTextureReasons.resize(r.missingTextures.size());
            r.missingTextureReasons.back() = localText(why.c_str(), r.language);
        }
    }
    return loaded;
}

}  // namespace

bool registerModelTexture(Library& lib, int slot, int index, const std::string& name,
                          const TextureAlpha& alpha) {
    if (index < 0 || index >= kMaxTextures) return false;
    ModelResources* res = lib.table.resources(slot);
    Model3* m = lib.table.model(slot);
    if (!res || !m) return false;
    TextureBudget budget = budgetFor(lib, *res, index);
    ImageSize size;
    std::string why;
    const bool loaded = loadTextureImage(lib, res->textureHandles[size_t(index)], name, size,
                                         modelFolderOf(m), &why, &budget, alpha);
    return noteRegistered(lib, *res, m->textures[size_t(index)], index, loaded, size, budget, name, why);
}

bool registerModelTextureBytes(Library& lib, int slot, int index, const std::string& name,
                               std::span<const uint8_t> bytes, const TextureAlpha& alpha) {
    if (index < 0 || index >= kMaxTextures) return false;
    ModelResources* res = lib.table.resources(slot);
    Model3* m = lib.table.model(slot);
    if (!res || !m) return false;
    TextureBudget budget = budgetFor(lib, *res, index);
    ImageSize size;
    std::string why;
    const bool loaded =
        loadTextureBytes(lib, res->textureHandles[size_t(index)], name, bytes, size, &why, &budget, alpha);
    return noteRegistered(lib, *res, m->textures[size_t(index)], index, loaded, size, budget, name, why);
}

int loadPoolImage(Library& lib, ImageHandle& handle, std::string_view name,
                  const std::string& modelFolder) {
    auto& entries = lib.images.entries;
    if (entries.size() < size_t(kImagePoolSize)) entries.resize(size_t(kImagePoolSize));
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
    // The pool gives sizes only (nothing draws its entries): the headers are read, no texels.
    const bool sizesOnly = lib.textureSizesOnly;
    lib.textureSizesOnly = true;
    const bool loaded = loadTextureImage(lib, entry.texture, name, size, modelFolder);
    lib.textureSizesOnly = sizesOnly;
    if (loaded) {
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
    if (handle.valid != 1 || handle.index < 0 || size_t(handle.index) >= lib.images.entries.size()) return {};
    const PoolImage& entry = lib.images.entries[size_t(handle.index)];
    return {entry.width, entry.height};
}

}  // namespace zt
