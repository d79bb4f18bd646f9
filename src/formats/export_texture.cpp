// Textures for export: the image file a texture entry names, decoded to RGBA with the
// preview's colour key, written as PNG (or the source file's bytes where nothing changed).
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "formats/export_scene.h"
#include "base/file_io.h"
#include "base/encoding.h"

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
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image.h>
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace zt {

namespace {

// Texture files larger than this, or images of more texels, are not exported.
constexpr size_t kMaxTextureFileBytes = size_t(64) << 20;
constexpr int64_t kMaxTexels = int64_t(8192) * 8192;

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
std::string fileOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string lowerExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    std::string e = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    for (char& c : e) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return e;
}

// A file name safe to put beside the output: no separators, controls, spaces (MTL statements
// end at white space) or leading dots.
std::string safeImageName(std::string name) {
    std::string out;
    for (char c : name)
        if (c == ' ') out += '_';
        else if (uint8_t(c) > 0x20 && c != '/' && c != '\\' && c != ':' && c != '"' && c != '*' &&
                 c != '?' && c != '<' && c != '>' && c != '|')
            out += c;
    while (!out.empty() && (out[0] == '.' || out[0] == ' ')) out.erase(0, 1);
    return out.empty() ? std::string("texture") : out;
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
    // One filter (Paeth) for every row instead of trying all five: far faster, about as small.
    stbi_write_force_png_filter = 4;
    return stbi_write_png_to_func(appendBytes, &out.png, width, height, 4, rgba, width * 4) != 0 &&
           !out.png.empty();
}

bool FileTextureSource::load(const Model3& model, int index, ExportImage& out) {
    if (index < 0 || index >= kMaxTextures) return false;
    const TextureEntry& entry = model.textures[size_t(index)];
    if (entry.kind != 1 || entry.name.empty()) return false;
    const std::string name = sjisNameToPath(entry.name.view());
    const std::string modelFolder = folderOf(sjisNameToPath(model.fileName.view()));
    const std::string candidates[] = {modelFolder + name, name, modelFolder + fileOf(name)};
    std::vector<uint8_t> bytes;
    bool found = false;
    for (const std::string& path : candidates)
        if (readWholeFile(path, bytes, kMaxTextureFileBytes)) {
            found = true;
            break;
        }
    if (!found || bytes.size() > size_t(INT32_MAX)) return false;

    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels)) return false;
    if (w <= 0 || h <= 0 || int64_t(w) * h > kMaxTexels) return false;
    stbi_uc* texels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
    if (!texels) return false;

    // The preview's loaders make opaque black transparent, except in a PSD with its own alpha.
    const std::string ext = lowerExtension(name);
    const bool colourKey = !(ext == "psd" && channels == 4);
    bool changed = false;
    const size_t n = size_t(w) * size_t(h);
    for (size_t i = 0; i < n; ++i) {
        uint8_t* p = texels + 4 * i;
        if (colourKey && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255) {
            p[3] = 0;
            changed = true;
        }
        if (p[3] == 0) out.hasTransparent = true;
        else if (p[3] != 255) out.hasPartialAlpha = true;
    }
    std::string base = fileOf(name);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
    out.name = safeImageName(base);

    bool ok = true;
    const bool png = bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
    const bool jpeg = bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
    if (!changed && (png || jpeg)) {
        // Nothing to change: the file goes as it is.
        out.width = w;
        out.height = h;
        out.png = std::move(bytes);
        out.mimeType = png ? "image/png" : "image/jpeg";
    } else {
        ok = encodeTexture(texels, w, h, out);
    }
    stbi_image_free(texels);
    return ok;
}

}  // namespace zt
