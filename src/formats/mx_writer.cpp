#include "formats/mx_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/byte_cursor.h"
#include "base/file_io.h"
#include "formats/mx_reader.h"
#include "base/encoding.h"
#include "image/image_pool.h"
#include "image/texture_file.h"
#include "model/library.h"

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

}  // namespace

void buildMx(const Model3& m, const float (*sizes)[2], std::vector<uint8_t>& out) {
    // Name field t - 1 holds texture entry t's name without its last four characters.
    std::array<std::array<char, kMxNameBytes>, kMxMaxNames> names{};
    for (int t = 1; t < kMaxTextures; ++t) {
        const TextureEntry& e = m.textures[size_t(t)];
        if (e.kind != 1) continue;
        const std::string_view name = e.name.view();
        const size_t length = std::min(name.size() >= 4 ? name.size() - 4 : 0, kMxNameBytes - 1);
        std::memcpy(names[size_t(t - 1)].data(), name.data(), length);
    }

    ByteWriter records;
    int32_t recordCount = 0, partCount = 0;
    const int32_t faceCount = std::clamp<int32_t>(m.faceCount, 0, int32_t(m.faces.size()));
    for (int32_t fi = 0; fi < faceCount; ++fi) {
        const Face& f = m.faces[size_t(fi)];
        if (f.kind != 1) continue;
        const int32_t group = std::clamp<int32_t>(f.group, 0, kMaxGroups - 1);
        partCount = std::max(partCount, group + 1);
        const Group& g = m.groups[size_t(group)];
        const int32_t texture = g.texture > 0 && g.texture < kMaxTextures ? g.texture : 0;
        const float width = sizes[texture][0], height = sizes[texture][1];

        // A triangle repeats its corner 0 as the fourth.
        std::array<Corner, 4> corners = f.corners;
        if (f.cornerCount == 3) corners[3] = corners[0];
        for (int slot = 0; slot < 4; ++slot) {
            const Vec3 p = at(m.positions, corners[size_t(3 - slot)].position);
            records.f32(p.x);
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
            records.f32(n.x);
            records.f32(-n.y);
            records.f32(-n.z);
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
        const bool named = texture > 0 && m.textures[size_t(texture)].kind != 0;
        records.i16(int16_t(named ? texture - 1 : -1));
        records.i16(int16_t(group));
        ++recordCount;
    }

    ByteWriter w;
    const uint32_t recordBytes = uint32_t(recordCount) * kMxRecordBytes;
    w.reserve(kMxHeaderBytes + kMxBlockBytes + recordBytes + size_t(partCount) * kMxNameBytes);
    w.raw("MXF", 4);
    w.u32(256);
    w.u32(kMxBlockBytes);
    w.u32(32);
    w.u32(recordBytes);
    w.u32(92);
    w.u32(uint32_t(partCount) * kMxNameBytes);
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
    for (int32_t j = 0; j < partCount; ++j) w.raw(names[size_t(j)].data(), kMxNameBytes);
    out = w.take();
}

bool writeMx(Library& lib, int slot, const std::string& path) {
    const Model3* m = lib.table.model(slot);
    if (!m) return false;
    // Pixel sizes from the images; an image that does not load keeps the size the record
    // holds for its entry.
    float sizes[kMaxTextures][2] = {};
    const std::string folder = folderOfPath(sjisNameToPath(m->fileName.view()));
    for (int t = 1; t < kMaxTextures; ++t) {
        const TextureEntry& e = m->textures[size_t(t)];
        if (e.kind != 1) continue;
        ImageHandle& handle = lib.images.mxHandles[size_t(t)];
        loadPoolImage(lib, handle, e.name.view(), folder);
        ImageSize size = poolImageSize(lib, handle);
        if (size.width == 0 && size.height == 0) size = {float(e.width), float(e.height)};
        sizes[t][0] = size.width;
        sizes[t][1] = size.height;
    }
    std::vector<uint8_t> bytes;
    buildMx(*m, sizes, bytes);
    return writeFileAtomic(path, bytes);
}

}  // namespace zt
