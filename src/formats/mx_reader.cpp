#include "formats/mx_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/byte_cursor.h"
#include "base/paths.h"
#include "base/file_io.h"
#include "base/text_catalogue.h"
#include "formats/import_scene.h"
#include "image/image_decoder.h"
#include "image/image_limits.h"
#include "image/texture_file.h"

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

struct BitmapSize {
    float width = 0, height = 0;
};

// The pixel size of the image in `file` as the texture loader reads it; (0, 0) when there is
// none or it does not decode.
BitmapSize bitmapSize(const std::string& file) {
    std::vector<uint8_t> bytes;
    RgbaImage image;
    if (file.empty() || !readWholeFile(file, bytes, kMaxImageFileBytes) || !decodeImageBytes(bytes, image))
        return {};
    return {float(image.width), float(image.height)};
}

}  // namespace

bool readMxScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report) {
    // Files of other kinds named .mx are refused rather than read as an empty model.
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "MXF", 4) != 0) {
        report.fail(ReadStatus::NotThisFormat, text::kNotMx);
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
    if (c.shortRead()) report.truncated = true;

    // The blocks are not used; more than the reader's 30 are passed over all the same.
    const size_t blocks = blockLength / kMxBlockBytes;
    if (blocks > size_t(kMxMaxBlocks)) ++report.clamped;
    if (!c.skip(blocks * kMxBlockBytes)) report.truncated = true;

    size_t records = recordLength / kMxRecordBytes;
    if (records > c.remaining() / kMxRecordBytes) {
        records = c.remaining() / kMxRecordBytes;
        report.truncated = true;
    }
    const size_t recordsAt = c.position();
    c.skip(records * kMxRecordBytes);

    size_t names = nameLength / kMxNameBytes;
    if (names > size_t(kMxMaxNames)) {
        ++report.clamped;
        names = kMxMaxNames;
    }
    // Name fields the file lacks stay empty.
    std::array<std::array<char, kMxNameBytes + 1>, kMxMaxNames> fields{};
    for (size_t j = 0; j < names; ++j) {
        c.read(fields[j].data(), kMxNameBytes);
        fields[j][kMxNameBytes] = 0;
    }
    if (c.shortRead()) report.truncated = true;

    // Field j names the bitmap "<field>.bmp" of texture entry j + 1, whose pixel size turns
    // the records' texture coordinates into the record's 0..1.
    const std::string folder = folderOf(path);
    std::array<BitmapSize, kMaxTextures> sizes{};
    size_t textures = 0;
    for (size_t j = 0; j < names && j + 1 < size_t(kMaxTextures); ++j) {
        const std::string name(fields[j].data());
        if (name.empty()) continue;
        if (scene.textures.size() < j + 1) scene.textures.resize(j + 1);
        SceneTexture& t = scene.textures[j];
        t.name = name + ".bmp";
        t.file = findImageFile(t.name, folder);
        sizes[j + 1] = bitmapSize(t.file);
        textures = j + 1;
    }

    // The kept records lie wholly inside the file (checked above).
    const uint8_t* recordBytes = bytes.data() + recordsAt;
    int32_t highestPart = -1;
    scene.faces.resize(records);
    scene.positions.resize(4 * records);
    scene.normals.resize(4 * records);
    scene.colours.resize(4 * records);
    scene.uvs.resize(4 * records);
    std::array<int32_t, kMaxGroups> partTexture{};
    for (size_t i = 0; i < records; ++i) {
        const MxRecord rec = decodeRecord(recordBytes + i * kMxRecordBytes);
        SceneFace& f = scene.faces[i];
        f.kind = kFacePolygon;
        f.cornerCount = 4;
        int32_t part = rec.part;
        if (part < 0 || part >= kMaxGroups) {
            ++report.clamped;
            part = 0;
        }
        f.group = uint32_t(part);
        highestPart = std::max(highestPart, part);
        int32_t texture = int32_t(rec.texture) + 1;
        if (texture < 0 || texture >= kMaxTextures) {
            ++report.clamped;
            texture = 0;
        }
        // A part is drawn with the texture of its last record.
        partTexture[size_t(part)] = texture;
        textures = std::max(textures, size_t(texture));
        const BitmapSize size = sizes[size_t(texture)];
        const Colour4 colour{float((rec.colour >> 16) & 0xFF), float((rec.colour >> 8) & 0xFF),
                             float(rec.colour & 0xFF), 255};
        for (size_t k = 0; k < 4; ++k) {
            const size_t v = 4 * i + k;
            const MxCorner& p = rec.vertex[3 - k];
            const MxCorner& n = rec.normal[3 - k];
            scene.positions[v] = {p.x, -p.y, -p.z};
            scene.normals[v] = {n.x, -n.y, -n.z};
            scene.colours[v] = colour;
            scene.uvs[v] = {pixelsToUnit(rec.uv[k].u, size.width), pixelsToUnit(rec.uv[k].v, size.height)};
            f.corners[k] = {uint32_t(v), uint32_t(v), uint32_t(v), uint32_t(v)};
        }
    }
    // Every texture number a record names is an entry, named or not.
    scene.textures.resize(textures);
    // One group per name field, and every face's part lies below the group count.
    scene.groups.resize(std::max(names, size_t(highestPart + 1)));
    for (size_t g = 0; g < scene.groups.size(); ++g) scene.groups[g].texture = partTexture[g] - 1;
    scene.useVertexColours = 1;
    scene.keepNormals = true;  // the file's own normals; nothing is prepared
    return true;
}

bool readMxBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path) {
    return readSceneBytes(lib, slot, bytes, path, readMxScene);
}

bool readMx(Library& lib, int slot, const std::string& path) {
    return readSceneFile(lib, slot, path, readMxScene);
}

}  // namespace zt
