#include "formats/lwo_writer.h"

#include <cstdio>
#include <unordered_map>

#include "base/byte_cursor.h"
#include "base/file_io.h"
#include "formats/write_checks.h"
#include "base/text_catalogue.h"
#include "model/library.h"
#include "model/messages.h"

namespace zt {

namespace {

// A colour channel truncated toward zero, low 8 bits kept (out-of-range values read as 0).
uint8_t channelByte(float v) {
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
    return uint8_t(uint32_t(int32_t(v)) & 0xFFu);
}

uint32_t colourKey(float r, float g, float b) {
    return uint32_t(channelByte(r)) << 16 | uint32_t(channelByte(g)) << 8 | channelByte(b);
}

// The colour a face is drawn in: its group's, unless the model colours by corner (then its
// first corner's colour entry).
uint32_t faceColourKey(const Model3& m, const Face& f) {
    if (!m.useVertexColours && f.group >= 0 && f.group < kMaxGroups) {
        const auto& c = m.groups[size_t(f.group)].colour;
        return colourKey(c[0], c[1], c[2]);
    }
    const uint16_t index = f.corners[0].colour;
    if (index >= m.colours.size()) return 0;
    const Colour4& c = m.colours[index];
    return colourKey(c.r, c.g, c.b);
}

bool mirrored(const Model3& m, const Face& f) {
    return f.group >= 0 && f.group < kMaxGroups && m.groups[size_t(f.group)].mirrorX == 1;
}

// Opens a chunk: identifier and a length field patched by closeChunk.
size_t openChunk(ByteWriter& w, const char* id) {
    w.text(std::string_view(id, 4));
    const size_t at = w.size();
    w.u32be(0);
    return at;
}
void closeChunk(ByteWriter& w, size_t lengthAt) {
    w.patchU32be(lengthAt, uint32_t(w.size() - lengthAt - 4));
}

void paddedName(ByteWriter& w, int entry) {
    char name[16];
    const int n = std::snprintf(name, sizeof name, "ZT%d", entry);
    w.raw(name, size_t(n));
    w.u8(0);
    if ((n + 1) % 2) w.u8(0);
}

}  // namespace

bool buildLwo(const Model3& m, std::vector<uint8_t>& out) {
    const int32_t faceCount = m.faceCount > 0 ? m.faceCount : 0;
    if (size_t(faceCount) > m.faces.size()) return false;
    const size_t positionCount = m.positionCount <= m.positions.size() ? m.positionCount : m.positions.size();

    // A mirrored group is drawn a second time with x negated and its winding reversed; the
    // file has no such flag, so the copy is written as geometry: after the model's own points,
    // the mirror image of each point that mirrored faces use (a point on the plane x = 0 is its
    // own image), and after the faces, each mirrored face with its corners in reverse order.
    std::vector<int32_t> imageOf;
    std::vector<uint16_t> imagePoints;  // the model's point of each image, in file order
    size_t mirroredFaces = 0;
    for (int32_t f = 0; f < faceCount; ++f) {
        const Face& face = m.faces[size_t(f)];
        if (!mirrored(m, face)) continue;
        ++mirroredFaces;
        if (imageOf.empty()) imageOf.assign(positionCount, -1);
        const int corners = face.cornerCount < kMaxCorners ? face.cornerCount : kMaxCorners;
        for (int k = 0; k < corners; ++k) {
            const uint16_t p = face.corners[size_t(k)].position;
            if (p >= positionCount || imageOf[p] >= 0) continue;
            if (m.positions[p].x == 0.0f) {
                imageOf[p] = p;
            } else {
                imageOf[p] = int32_t(positionCount + imagePoints.size());
                imagePoints.push_back(p);
            }
        }
    }
    // Point indices and the polygon count are 16-bit.
    if (size_t(faceCount) + mirroredFaces > 65535 || positionCount + imagePoints.size() > 65536) return false;

    // Palette of face colours in order of first use; a hash of the colour bytes finds the
    // first entry of a colour, so the search is linear in the number of faces.
    std::vector<uint32_t> palette;
    std::vector<uint16_t> surfaceOfFace(static_cast<size_t>(faceCount));
    std::unordered_map<uint32_t, uint16_t> entryOfColour;
    entryOfColour.reserve(size_t(faceCount));
    for (int32_t f = 0; f < faceCount; ++f) {
        const uint32_t key = faceColourKey(m, m.faces[size_t(f)]);
        auto [it, added] = entryOfColour.try_emplace(key, uint16_t(palette.size() + 1));
        if (added) palette.push_back(key);
        surfaceOfFace[size_t(f)] = it->second;
    }

    ByteWriter w;
    w.reserve(64 + (positionCount + imagePoints.size()) * 12 + (size_t(faceCount) + mirroredFaces) * 12 +
              palette.size() * 64);
    const size_t form = openChunk(w, "FORM");
    w.text("LWOB");

    size_t chunk = openChunk(w, "SRFS");
    for (size_t e = 0; e < palette.size(); ++e) paddedName(w, int(e));
    closeChunk(w, chunk);

    chunk = openChunk(w, "PNTS");
    for (size_t i = 0; i < positionCount; ++i) {
        const Vec3& p = m.positions[i];
        w.f32be(p.x * 0.1f);
        w.f32be(p.y * 0.1f);
        w.f32be(p.z * 0.1f);
    }
    for (const uint16_t i : imagePoints) {
        const Vec3& p = m.positions[i];
        w.f32be(-p.x * 0.1f);
        w.f32be(p.y * 0.1f);
        w.f32be(p.z * 0.1f);
    }
    closeChunk(w, chunk);

    chunk = openChunk(w, "POLS");
    for (int32_t f = 0; f < faceCount; ++f) {
        const Face& face = m.faces[size_t(f)];
        const int corners = face.cornerCount < kMaxCorners ? face.cornerCount : kMaxCorners;
        w.u16be(uint16_t(corners));
        for (int k = 0; k < corners; ++k) w.u16be(face.corners[size_t(k)].position);
        w.u16be(surfaceOfFace[size_t(f)]);
    }
    for (int32_t f = 0; f < faceCount && mirroredFaces; ++f) {
        const Face& face = m.faces[size_t(f)];
        if (!mirrored(m, face)) continue;
        const int corners = face.cornerCount < kMaxCorners ? face.cornerCount : kMaxCorners;
        w.u16be(uint16_t(corners));
        for (int k = corners - 1; k >= 0; --k) {
            const uint16_t p = face.corners[size_t(k)].position;
            w.u16be(uint16_t(p < positionCount ? imageOf[p] : p));
        }
        w.u16be(surfaceOfFace[size_t(f)]);
    }
    closeChunk(w, chunk);

    for (size_t e = 0; e < palette.size(); ++e) {
        chunk = openChunk(w, "SURF");
        paddedName(w, int(e));
        w.text("COLR");
        w.u16be(4);
        w.u8(uint8_t(palette[e] >> 16));
        w.u8(uint8_t(palette[e] >> 8));
        w.u8(uint8_t(palette[e]));
        w.u8(0);
        w.text("FLAG");
        w.u16be(2);
        w.u16be(0x0104);  // smoothing, double-sided
        w.text("SMAN");
        w.u16be(4);
        w.f32be(0.7766715f);  // 44.5 degrees
        w.text("DIFF");
        w.u16be(2);
        w.u16be(256);
        for (const char* id : {"TRAN", "SPEC", "GLOS"}) {
            w.text(std::string_view(id, 4));
            w.u16be(2);
            w.u16be(0);
        }
        closeChunk(w, chunk);
    }
    closeChunk(w, form);
    out = w.take();
    return true;
}

bool writeLwo(Library& lib, int slot, const std::string& path) {
    const Model3* m = lib.table.model(slot);
    if (!m) return false;
    std::vector<uint8_t> bytes;
    if (!buildLwo(*m, bytes)) return false;
    if (!writeFileAtomic(path, bytes)) return false;
    reportLosses(lib, *m,
                 {.name = text::kFormatLwob, .vertexColours = false, .mirror = SettingKept::asGeometry});
    if (const size_t textures = usedTextures(*m).size())
        lib.saveReport.warn(formatText(lib.saveReport.text(text::kLwobLosesTexCoords), int(textures)));
    return true;
}

}  // namespace zt
