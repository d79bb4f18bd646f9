#include "formats/mx_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "base/byte_cursor.h"
#include "base/file_io.h"
#include "formats/format_state.h"
#include "formats/mx_reader.h"
#include "base/encoding.h"
#include "image/image_decoder.h"
#include "image/image_pool.h"
#include "image/texture_file.h"
#include "formats/write_checks.h"
#include "base/text_catalogue.h"
#include "model/library.h"
#include "model/messages.h"
#include "base/paths.h"

namespace zt {

namespace {

// A colour channel truncated toward zero and kept within 0-255.
uint32_t channel(float v) {
    if (!(v > 0)) return 0;
    return v >= 255 ? 255u : uint32_t(v);
}

template <typename T>
T at(const GeometryTable<T>& table, uint16_t index) {
    return index < table.size() ? table[index] : T{};
}

// A bottom-up BMP: 24 bits, or 32 with alpha where some pixel is not opaque.
std::vector<uint8_t> encodeBmp(const RgbaImage& image) {
    const uint32_t w = uint32_t(image.width), h = uint32_t(image.height);
    bool alpha = false;
    for (size_t i = 3; i < image.rgba.size() && !alpha; i += 4) alpha = image.rgba[i] != 255;
    const uint32_t bytesPerPixel = alpha ? 4 : 3;
    const uint32_t stride = (w * bytesPerPixel + 3) / 4 * 4;
    ByteWriter b;
    b.reserve(54 + size_t(stride) * h);
    b.raw("BM", 2);
    b.u32(54 + stride * h);
    b.u32(0);
    b.u32(54);
    b.u32(40);
    b.u32(w);
    b.u32(h);
    b.u16(1);
    b.u16(uint16_t(bytesPerPixel * 8));
    b.u32(0);
    b.u32(stride * h);
    b.u32(2835);
    b.u32(2835);
    b.u32(0);
    b.u32(0);
    for (uint32_t y = h; y-- > 0;) {
        const uint8_t* row = image.rgba.data() + size_t(y) * w * 4;
        for (uint32_t x = 0; x < w; ++x) {
            b.u8(row[4 * x + 2]);
            b.u8(row[4 * x + 1]);
            b.u8(row[4 * x]);
            if (alpha) b.u8(row[4 * x + 3]);
        }
        for (uint32_t pad = w * bytesPerPixel; pad < stride; ++pad) b.u8(0);
    }
    return b.take();
}

}  // namespace

std::array<std::string, kMaxTextures> mxBitmapNames(const Model3& m) {
    std::array<std::string, kMaxTextures> names;
    for (int t = 1; t < kMaxTextures; ++t) {
        const TextureEntry& e = m.textures[size_t(t)];
        if (e.kind != kTextureFile) continue;
        // The file's own name, before its extension.
        const std::string stem = stemOf(std::string(sjisFileNameOf(e.name.view())));
        const std::string_view name = stem;
        // At most 15 bytes, never half a double-byte character.
        size_t length = 0;
        for (size_t i = 0; i < name.size();) {
            const uint8_t c = uint8_t(name[i]);
            const size_t step = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ? 2 : 1;
            if (i + step > kMxNameBytes - 1 || i + step > name.size()) break;
            i += step;
            length = i;
        }
        std::string stored(name.substr(0, length));
        if (stored.empty()) stored = "tex";
        // Two entries cut to the same name get a number in place of their last characters.
        for (int n = 2;; ++n) {
            bool taken = false;
            for (int u = 1; u < t && !taken; ++u) taken = equalsIgnoreCase(names[size_t(u)], stored);
            if (!taken) break;
            const std::string suffix = std::to_string(n);
            std::string base(name.substr(0, std::min(length, kMxNameBytes - 1 - suffix.size())));
            while (!base.empty() && uint8_t(base.back()) >= 0x80) base.pop_back();
            stored = base + suffix;
        }
        names[size_t(t)] = stored;
    }
    return names;
}

void buildMx(const Model3& m, const float (*sizes)[2], std::vector<uint8_t>& out) {
    // Name field t - 1 holds texture entry t's bitmap name (written beside as name.bmp).
    const std::array<std::string, kMaxTextures> bitmapNames = mxBitmapNames(m);
    std::array<std::array<char, kMxNameBytes>, kMxMaxNames> names{};
    for (int t = 1; t < kMaxTextures; ++t)
        std::memcpy(names[size_t(t - 1)].data(), bitmapNames[size_t(t)].data(),
                    std::min(bitmapNames[size_t(t)].size(), kMxNameBytes - 1));

    ByteWriter records;
    int32_t recordCount = 0, partCount = 0, nameCount = 0;
    const int32_t faceCount = std::clamp<int32_t>(m.faceCount, 0, int32_t(m.faces.size()));
    // One record; `mirror` writes the face's mirror image (x negated), `back` its back face, each
    // with the corners in reverse order so that its front faces the other way.
    auto record = [&](const Face& f, bool mirror, bool back) {
        const int32_t group = std::clamp<int32_t>(f.group, 0, kMaxGroups - 1);
        partCount = std::max(partCount, group + 1);
        const Group& g = m.groups[size_t(group)];
        const int32_t texture = g.texture > 0 && g.texture < kMaxTextures ? g.texture : 0;
        const float width = sizes[texture][0], height = sizes[texture][1];

        // A triangle repeats its corner 0 as the fourth.
        std::array<Corner, 4> corners = f.corners;
        if (f.cornerCount == 3) corners[3] = corners[0];
        if (mirror != back) {
            if (f.cornerCount == 3) corners = {f.corners[2], f.corners[1], f.corners[0], f.corners[2]};
            else corners = {f.corners[3], f.corners[2], f.corners[1], f.corners[0]};
        }
        const float sx = mirror ? -1.0f : 1.0f, sn = back ? -1.0f : 1.0f;
        for (int slot = 0; slot < 4; ++slot) {
            const Vec3 p = at(m.positions, corners[size_t(3 - slot)].position);
            records.f32(sx * p.x);
            records.f32(-p.y);
            records.f32(-p.z);
            records.f32(1.0f);
        }
        // Normals go where their vertices go and are mirrored as they are, the inverse of the
        // reader, so a model written here reads back with its own normals.
        // A corner whose table normal is zero takes the prepared vertex normal, as drawing does.
        for (int slot = 0; slot < 4; ++slot) {
            const Corner& corner = corners[size_t(3 - slot)];
            Vec3 n = at(m.normals, corner.normal);
            if (n.x == 0 && n.y == 0 && n.z == 0) n = at(m.vertexNormals, corner.position);
            records.f32(sn * sx * n.x);
            records.f32(-sn * n.y);
            records.f32(-sn * n.z);
            records.u32(0);
        }
        for (const Corner& c : corners) {
            const Uv uv = at(m.uvs, c.uv);
            records.f32(uv.u * width);
            records.f32(uv.v * height);
        }
        // The colour the face is drawn with: its last corner's colour-table entry when the
        // model uses vertex colours, else its group's colour.
        Colour4 colour = at(m.colours, corners[3].colour);
        if (m.useVertexColours != 1) colour = {g.colour[0], g.colour[1], g.colour[2], g.colour[3]};
        records.u32(channel(colour.r) << 16 | channel(colour.g) << 8 | channel(colour.b));
        const bool named = texture > 0 && m.textures[size_t(texture)].kind != kTextureEmpty;
        records.i16(int16_t(named ? texture - 1 : -1));
        records.i16(int16_t(group));
        if (named) nameCount = std::max(nameCount, texture);
        ++recordCount;
    };
    auto groupOf = [&m](const Face& f) -> const Group& {
        return m.groups[size_t(std::clamp<int32_t>(f.group, 0, kMaxGroups - 1))];
    };
    for (int32_t fi = 0; fi < faceCount; ++fi)
        if (m.faces[size_t(fi)].kind == kFacePolygon) record(m.faces[size_t(fi)], false, false);
    // The mirror images and back faces the preview draws, after the model's own faces.
    for (int32_t fi = 0; fi < faceCount; ++fi) {
        const Face& f = m.faces[size_t(fi)];
        if (f.kind != kFacePolygon || f.cornerCount < 3) continue;
        const Group& g = groupOf(f);
        if (g.shading == kShadingHidden) continue;
        if (g.mirrorX == 1) record(f, true, false);
        if (g.doubleSided == 1) record(f, false, true);
        if (g.mirrorX == 1 && g.doubleSided == 1) record(f, true, true);
    }
    // Every texture number a record gives has its name field.
    const int32_t fields = std::min<int32_t>(std::max(partCount, nameCount), kMxMaxNames);

    ByteWriter w;
    const uint32_t recordBytes = uint32_t(recordCount) * kMxRecordBytes;
    w.reserve(kMxHeaderBytes + kMxBlockBytes + recordBytes + size_t(fields) * kMxNameBytes);
    w.raw("MXF", 4);
    w.u32(256);
    w.u32(kMxBlockBytes);
    w.u32(32);
    w.u32(recordBytes);
    w.u32(92);
    w.u32(uint32_t(fields) * kMxNameBytes);
    w.u32(recordBytes + 92);
    for (int i = 0; i < 8; ++i) w.u32(0);
    w.f32(1.0f);
    w.f32(1.0f);
    w.f32(1.0f);
    w.u32(0);
    w.u16(1);
    w.u16(uint16_t(recordCount));
    w.u32(0);
    w.u16(0);
    w.u16(0);
    w.raw(records.data(), records.size());
    for (int32_t j = 0; j < fields; ++j) w.raw(names[size_t(j)].data(), kMxNameBytes);
    out = w.take();
}

bool writeMx(Library& lib, int slot, const std::string& path) {
    const Model3* m = lib.table.model(slot);
    if (!m) return false;
    // Pixel sizes from the images; an image that does not load keeps the size the record
    // holds for its entry.
    float sizes[kMaxTextures][2] = {};
    const std::string folder = folderOf(sjisNameToPath(m->fileName.view()));
    for (int t = 1; t < kMaxTextures; ++t) {
        const TextureEntry& e = m->textures[size_t(t)];
        if (e.kind != kTextureFile) continue;
        ImageHandle& handle = formatState(lib).mxHandles[size_t(t)];
        loadPoolImage(lib, handle, e.name.view(), folder);
        ImageSize size = poolImageSize(lib, handle);
        if (size.width == 0 && size.height == 0) size = {float(e.width), float(e.height)};
        sizes[t][0] = size.width;
        sizes[t][1] = size.height;
    }
    std::vector<uint8_t> bytes;
    buildMx(*m, sizes, bytes);
    if (!writeFileAtomic(path, bytes)) return false;
    const int saved = errno;

    // The bitmaps the file names, beside it.
    const std::array<std::string, kMaxTextures> names = mxBitmapNames(*m);
    const std::string outFolder = folderOf(path);
    for (const int t : usedTextures(*m)) {
        const std::string name(m->textures[size_t(t)].name.view());
        const std::string target = joinPath(outFolder, sjisNameToPath(names[size_t(t)] + ".bmp"));
        std::string source;
        RgbaImage image;
        bool decoded = readImagePixels(name, folder, image, &source);
        if (!decoded && m->slot >= 0 && m->slot < kModelSlots &&
            lib.embeddedImages[size_t(m->slot)].modelFile == m->fileName.view()) {
            // An image the model's file embeds.
            for (const auto& [embedded, data] : lib.embeddedImages[size_t(m->slot)].images)
                if (embedded == name) decoded = decodeImageBytes(data, image);
        }
        std::vector<uint8_t> file;
        const std::string ext = extensionOf(name);
        const bool asItIs = equalsIgnoreCase(ext, "bmp") && decoded && readWholeFile(source, file);
        if (!asItIs) {
            if (!decoded) {
                lib.saveReport.warn(formatText(lib.saveReport.text(text::kTextureNotCopied), name.c_str()));
                continue;
            }
            file = encodeBmp(image);
        }
        writeTextureBeside(lib, target, file, name, asItIs);
    }
    reportLosses(lib, *m, {.name = text::kFormatMx, .vertexColours = false, .mirror = SettingKept::asGeometry,
                           .doubleSided = SettingKept::asGeometry});
    int loose = 0;
    for (int f = 0; f < std::clamp<int32_t>(m->faceCount, 0, int32_t(m->faces.size())); ++f)
        loose += m->faces[size_t(f)].kind == kFacePolygon && m->faces[size_t(f)].cornerCount < 3;
    if (loose) lib.saveReport.warn(formatText(lib.saveReport.text(text::kLosesLooseFaces), lib.saveReport.text(text::kFormatMx), loose));
    errno = saved;
    return true;
}

}  // namespace zt
