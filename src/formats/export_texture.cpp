// Textures for export: the texels the preview draws, as the image file itself where they are
// its own pixels, otherwise as PNG.
#include <libdeflate.h>

#include <algorithm>
#include <cstring>

#include "base/encoding.h"
#include "formats/export_scene.h"
#include "image/image_pool.h"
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
std::string imageBaseName(const Name& name) {
    std::string file = sjisNameToPath(name.view());
    const size_t slash = file.rfind('/');
    if (slash != std::string::npos) file = file.substr(slash + 1);
    const size_t dot = file.rfind('.');
    if (dot != std::string::npos && dot > 0) file = file.substr(0, dot);
    return safeImageName(file);
}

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

// An 8-bit RGBA PNG: every row filtered by its difference to the row above ("up": one
// subtraction a byte, which the compiler vectorises), deflated at level 1. Textures are a
// small part of an export's size; stronger filters and levels cost most of its time.
bool encodePng(const uint8_t* rgba, int width, int height, std::vector<uint8_t>& out) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const size_t stride = size_t(width) * 4;
    out.assign(kSignature, kSignature + 8);
    size_t chunk = beginChunk(out, "IHDR");
    putBig32(out, uint32_t(width));
    putBig32(out, uint32_t(height));
    const uint8_t format[5] = {8, 6, 0, 0, 0};  // 8 bits, RGBA, deflate, adaptive filters, no interlace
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
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
    if (!compressor) return false;
    chunk = beginChunk(out, "IDAT");
    const size_t at = out.size();
    out.resize(at + libdeflate_zlib_compress_bound(compressor, rows.size()));
    const size_t written = libdeflate_zlib_compress(compressor, rows.data(), rows.size(), out.data() + at,
                                                    out.size() - at);
    libdeflate_free_compressor(compressor);
    if (written == 0) return false;
    out.resize(at + written);
    endChunk(out, chunk);
    endChunk(out, beginChunk(out, "IEND"));
    return true;
}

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
        const std::string folder = folderOfPath(sjisNameToPath(model.fileName.view()));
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
