// Textures for export: the texels the preview draws, as PNG.
#include <zlib.h>

#include <cstdlib>

#include "base/encoding.h"
#include "formats/export_scene.h"
#include "image/image_pool.h"
#include "image/texture_file.h"
#include "model/library.h"
#include "model/texture_device.h"

// PNG compression through zlib: faster and smaller than stb's own deflate.
namespace {
// Level 6 (zlib's default) instead of stb's 8: nearly as small, several times faster.
unsigned char* zlibCompress(unsigned char* data, int length, int* outLength, int) {
    const int quality = 6;
    uLongf size = compressBound(uLong(length));
    unsigned char* out = static_cast<unsigned char*>(std::malloc(size));
    if (!out) return nullptr;
    if (compress2(out, &size, data, uLong(length), quality) != Z_OK) {
        std::free(out);
        return nullptr;
    }
    *outLength = int(size);
    return out;
}
}  // namespace

#define STBIW_ZLIB_COMPRESS zlibCompress
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace zt {

namespace {

// A file name safe to put beside the output: no separators, controls, spaces (MTL statements
// end at white space) or leading dots.
std::string safeImageName(const std::string& name) {
    std::string out;
    for (char c : name)
        if (c == ' ') out += '_';
        else if (uint8_t(c) > 0x20 && c != '/' && c != '\\' && c != ':' && c != '"' && c != '*' &&
                 c != '?' && c != '<' && c != '>' && c != '|')
            out += c;
    while (!out.empty() && (out[0] == '.' || out[0] == '_')) out.erase(0, 1);
    return out.empty() ? std::string("texture") : out;
}

// The base name of a texture entry's file, without folder or extension.
std::string imageBaseName(const Name& name) {
    std::string file = sjisNameToPath(name.view());
    const size_t slash = file.rfind('/');
    if (slash != std::string::npos) file = file.substr(slash + 1);
    const size_t dot = file.rfind('.');
    if (dot != std::string::npos && dot > 0) file = file.substr(0, dot);
    return safeImageName(file);
}

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* b = static_cast<const uint8_t*>(data);
    out->insert(out->end(), b, b + size);
}

}  // namespace

bool encodeTexture(const uint8_t* rgba, int width, int height, ExportImage& out) {
    out.width = width;
    out.height = height;
    out.png.clear();
    out.mimeType = "image/png";
    out.hasTransparent = out.hasPartialAlpha = false;
    const size_t n = size_t(width) * size_t(height);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t a = rgba[4 * i + 3];
        if (a == 0) out.hasTransparent = true;
        else if (a != 255) out.hasPartialAlpha = true;
    }
    // One filter (Paeth) for every row instead of trying all five: far faster, about as small.
    stbi_write_force_png_filter = 4;
    return width > 0 && height > 0 &&
           stbi_write_png_to_func(appendBytes, &out.png, width, height, 4, rgba, width * 4) != 0 &&
           !out.png.empty();
}

bool LibraryTextureSource::load(const Model3& model, int index, ExportImage& out) {
    if (index < 0 || index >= kMaxTextures) return false;
    const TextureEntry& entry = model.textures[size_t(index)];
    if (entry.kind != 1 || entry.name.empty()) return false;
    const MemoryTexture* texture = nullptr;
    if (const ModelResources* res = lib.table.resources(slot))
        texture = dynamic_cast<const MemoryTexture*>(res->textureHandles[size_t(index)].get());
    DeviceHandle loaded;
    if (!texture) {
        ImageSize size;
        const std::string folder = folderOfPath(sjisNameToPath(model.fileName.view()));
        if (loadTextureImage(lib, loaded, entry.name.view(), size, folder))
            texture = dynamic_cast<const MemoryTexture*>(loaded.get());
    }
    if (!texture || texture->width <= 0 || texture->height <= 0 ||
        texture->rgba.size() < size_t(texture->width) * size_t(texture->height) * 4)
        return false;
    out.name = imageBaseName(entry.name);
    return encodeTexture(texture->rgba.data(), texture->width, texture->height, out);
}

}  // namespace zt
