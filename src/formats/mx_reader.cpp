#include "formats/mx_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/byte_cursor.h"
#include "formats/foreign_file.h"
#include "formats/format_texts.h"
#include "base/encoding.h"
#include "image/image_pool.h"
#include "image/texture_file.h"
#include "model/library.h"

namespace zt {

namespace {

struct MxCorner {
    float x, y, z;
};

struct MxRecord {
    std::array<MxCorner, 4> vertex;
    std::array<MxCorner, 4> normal;
    std::array<Uv, 4> uv;
    uint32_t colour;
    int16_t texture;
    int16_t part;
};

// Little-endian fields of a record whose 168 bytes are known to be there.
uint32_t u32At(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
float f32At(const uint8_t* p) {
    const uint32_t u = u32At(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

MxRecord decodeRecord(const uint8_t* p) {
    MxRecord r{};
    for (size_t s = 0; s < 4; ++s) {
        r.vertex[s] = {f32At(p + 16 * s), f32At(p + 16 * s + 4), f32At(p + 16 * s + 8)};
        r.normal[s] = {f32At(p + 64 + 16 * s), f32At(p + 68 + 16 * s), f32At(p + 72 + 16 * s)};
        r.uv[s] = {f32At(p + 128 + 8 * s), f32At(p + 132 + 8 * s)};
    }
    r.colour = u32At(p + 160);
    r.texture = int16_t(uint16_t(p[164] | p[165] << 8));
    r.part = int16_t(uint16_t(p[166] | p[167] << 8));
    return r;
}

float pixelsToUnit(float pixels, float size) { return size != 0 ? pixels / size : 0.0f; }

}  // namespace

bool parseMx(Library& lib, Model3& m, std::span<const uint8_t> bytes, const std::string& path) {
    m.fileName.assign(pathToSjis(path));
    // Files of other kinds named .mx are refused rather than read as an empty model.
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "MXF", 4) != 0) {
        lib.report.fail(ReadStatus::NotThisFormat, text::kNotMx);
        return false;
    }
    ByteCursor c(bytes);
    c.skip(8);
    const uint32_t blockLength = c.u32();
    c.u32();
    const uint32_t recordLength = c.u32();
    c.u32();
    const uint32_t nameLength = c.u32();
    c.u32();
    if (c.shortRead()) lib.report.truncated = true;

    // The blocks are not used; more than the reader's 30 are passed over all the same.
    const size_t blocks = blockLength / kMxBlockBytes;
    if (blocks > size_t(kMxMaxBlocks)) ++lib.report.clamped;
    if (!c.skip(blocks * kMxBlockBytes)) lib.report.truncated = true;

    size_t records = recordLength / kMxRecordBytes;
    if (records > c.remaining() / kMxRecordBytes) {
        records = c.remaining() / kMxRecordBytes;
        lib.report.truncated = true;
    }
    const size_t kept = std::min<size_t>(records, kMaxFaces);
    lib.report.leave(LeftOut::Faces, int64_t(records - kept), int64_t(records));
    const size_t recordsAt = c.position();
    c.skip(records * kMxRecordBytes);

    size_t names = nameLength / kMxNameBytes;
    if (names > size_t(kMxMaxNames)) {
        ++lib.report.clamped;
        names = kMxMaxNames;
    }
    // Name fields the file lacks stay empty.
    std::array<std::array<char, kMxNameBytes + 1>, kMxMaxNames> fields{};
    for (size_t j = 0; j < names; ++j) {
        c.read(fields[j].data(), kMxNameBytes);
        fields[j][kMxNameBytes] = 0;
    }
    if (c.shortRead()) lib.report.truncated = true;

    const std::string folder = folderOfPath(path);
    m.groupCount = int32_t(names);
    m.textureCount = 0;
    // Pixel sizes by texture entry: field j is entry j + 1, named "<field>.bmp".
    std::array<ImageSize, kMaxTextures> sizes{};
    for (size_t j = 0; j < names && j + 1 < size_t(kMaxTextures); ++j) {
        const std::string name(fields[j].data());
        if (name.empty()) continue;
        ImageHandle& handle = lib.images.mxHandles[j + 1];
        loadPoolImage(lib, handle, name + ".bmp", folder);
        sizes[j + 1] = poolImageSize(lib, handle);
        TextureEntry& entry = m.textures[j + 1];
        entry.kind = 1;
        entry.name.assign(name + ".bmp");
        m.textureCount = int32_t(j + 2);
    }

    // The kept records lie wholly inside the file (checked above).
    const uint8_t* recordBytes = bytes.data() + recordsAt;
    int32_t highestPart = -1;
    // Raw pointers for the loop: only the entries named here are written.
    Face* faces = m.faces.dataForWriting(kept);
    Vec3* positions = m.positions.dataForWriting(4 * kept);
    Vec3* normals = m.normals.dataForWriting(4 * kept);
    Colour4* colours = m.colours.dataForWriting(4 * kept);
    Uv* uvs = m.uvs.dataForWriting(4 * kept);
    for (size_t i = 0; i < kept; ++i) {
        const MxRecord rec = decodeRecord(recordBytes + i * kMxRecordBytes);
        Face& f = faces[i];
        f.kind = 1;
        f.cornerCount = 4;
        int32_t part = rec.part;
        if (part < 0 || part >= kMaxGroups) {
            ++lib.report.clamped;
            part = 0;
        }
        f.group = part;
        highestPart = std::max(highestPart, part);
        int32_t texture = int32_t(rec.texture) + 1;
        if (texture < 0 || texture >= kMaxTextures) {
            ++lib.report.clamped;
            texture = 0;
        }
        m.groups[size_t(part)].texture = texture;
        const ImageSize size = sizes[size_t(texture)];
        const Colour4 colour{float((rec.colour >> 16) & 0xFF), float((rec.colour >> 8) & 0xFF),
                             float(rec.colour & 0xFF), 255};
        for (size_t k = 0; k < 4; ++k) {
            const size_t v = 4 * i + k;
            const MxCorner& p = rec.vertex[3 - k];
            const MxCorner& n = rec.normal[3 - k];
            positions[v] = {p.x, -p.y, -p.z};
            normals[v] = {n.x, -n.y, -n.z};
            colours[v] = colour;
            uvs[v] = {pixelsToUnit(rec.uv[k].u, size.width), pixelsToUnit(rec.uv[k].v, size.height)};
            f.corners[k] = {uint16_t(v), uint16_t(v), uint16_t(v), uint16_t(v)};
        }
    }
    m.faceCount = int32_t(kept);
    m.positionCount = m.normalCount = m.colourCount = m.uvCount = uint16_t(4 * kept);
    // Every face's part lies below the group count.
    if (m.groupCount < highestPart + 1) m.groupCount = highestPart + 1;

    for (int t = 1; t < m.textureCount; ++t)
        if (m.textures[size_t(t)].kind == 1)
            registerModelTexture(lib, m.slot, t, std::string(m.textures[size_t(t)].name.view()));
    m.useVertexColours = 1;
    m.buffersDirty = 1;
    return true;
}

bool readMxBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path) {
    return readForeignBytes(lib, slot, bytes, path, parseMx);
}

bool readMx(Library& lib, int slot, const std::string& path) {
    return readForeign(lib, slot, path, parseMx);
}

}  // namespace zt
