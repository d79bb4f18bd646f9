// Textures for export: the texels the preview draws, as the image file itself where they are
// its own pixels, otherwise as PNG.
#include <algorithm>
#include <cstring>

#include "base/encoding.h"
#include "base/paths.h"
#include "formats/export_scene.h"
#include "image/image_pool.h"
#include "image/png_writer.h"
#include "image/texture_file.h"
#include "model/library.h"
#include "model/texture_device.h"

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
std::string imageBaseName(const Name& name) { return safeImageName(stemOf(sjisNameToPath(name.view()))); }

void scanAlpha(const uint8_t* rgba, int width, int height, ExportImage& out) {
    out.width = width;
    out.height = height;
    out.hasTransparent = out.hasPartialAlpha = false;
    const size_t n = size_t(width) * size_t(height);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t a = rgba[4 * i + 3];
        if (a == 0) out.hasTransparent = true;
        else if (a != 255) out.hasPartialAlpha = true;
    }
}

}  // namespace

bool encodeTexture(const uint8_t* rgba, int width, int height, ExportImage& out) {
    out.png.clear();
    out.mimeType = "image/png";
    scanAlpha(rgba, width, height, out);
    return width > 0 && height > 0 && encodePng(rgba, width, height, out.png);
}

bool LibraryTextureSource::load(const Model3& model, int index, ExportImage& out) {
    if (index < 0 || index >= kMaxTextures) return false;
    const TextureEntry& entry = model.textures[size_t(index)];
    if (entry.kind != kTextureFile || entry.name.empty()) return false;
    const MemoryTexture* texture = nullptr;
    if (const ModelResources* res = lib.table.resources(slot))
        texture = dynamic_cast<const MemoryTexture*>(res->textureHandles[size_t(index)].get());
    DeviceHandle loaded;
    if (!texture) {
        ImageSize size;
        const std::string folder = folderOf(sjisNameToPath(model.fileName.view()));
        if (loadTextureImage(lib, loaded, entry.name.view(), size, folder))
            texture = dynamic_cast<const MemoryTexture*>(loaded.get());
    }
    if (!texture || texture->width <= 0 || texture->height <= 0 ||
        texture->rgba.size() < size_t(texture->width) * size_t(texture->height) * 4)
        return false;
    out.name = imageBaseName(entry.name);
    if (!texture->sourceFile.empty() && !texture->sourceType.empty()) {
        // The texels are the file's own pixels: the file goes out as it is.
        scanAlpha(texture->rgba.data(), texture->width, texture->height, out);
        out.png = texture->sourceFile;
        out.mimeType = texture->sourceType;
        return true;
    }
    return encodeTexture(texture->rgba.data(), texture->width, texture->height, out);
}

}  // namespace zt
