#include "formats/lwo2_reader.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/byte_cursor.h"
#include "base/encoding.h"
#include "base/paths.h"
#include "base/text_catalogue.h"
#include "formats/polygon_split.h"
#include "model/messages.h"

namespace zt {

namespace {

constexpr float kScale = 10.0f;

// S0: a NUL-terminated string padded to even length; the cursor ends after the pad.
std::string_view readString(ByteCursor& in) {
    std::span<const uint8_t> rest = in.peek(in.remaining());
    size_t n = 0;
    while (n < rest.size() && rest[n] != 0) ++n;
    std::string_view s(reinterpret_cast<const char*>(rest.data()), n);
    size_t used = n + 1;
    if (used % 2) ++used;
    in.skip(used < rest.size() ? used : rest.size());
    return s;
}

// VX: a point, polygon or clip index in two bytes, or in four when the first byte is 0xFF
// (the index is then the low 24 bits).
uint32_t readIndex(ByteCursor& in) {
    const std::span<const uint8_t> first = in.peek(1);
    if (!first.empty() && first[0] == 0xFF) return in.u32be() & 0x00FFFFFFu;
    return in.u16be();
}

// The hot lists (points, maps, polygons, tags) read through this small cursor that the
// compiler keeps in registers: past the end it yields zeros and sets `bad`.
struct BigEndian {
    const uint8_t* p;
    const uint8_t* end;
    bool bad = false;

    explicit BigEndian(std::span<const uint8_t> data) : p(data.data()), end(data.data() + data.size()) {}
    bool atEnd() const { return p >= end; }
    bool shortRead() const { return bad; }
    size_t remaining() const { return size_t(end - p); }
    bool take(size_t n) {
        if (size_t(end - p) < n) {
            p = end;
            bad = true;
            return false;
        }
        return true;
    }
    uint16_t u16() {
        if (!take(2)) return 0;
        const uint16_t v = uint16_t(p[0] << 8 | p[1]);
        p += 2;
        return v;
    }
    uint32_t u32() {
        if (!take(4)) return 0;
        const uint32_t v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        p += 4;
        return v;
    }
    float f32() {
        const uint32_t u = u32();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    // VX (see readIndex).
    uint32_t index() {
        if (p < end && *p == 0xFF) return u32() & 0x00FFFFFFu;
        return u16();
    }
};

std::string_view id4(ByteCursor& in) {
    const std::span<const uint8_t> p = in.peek(4);
    in.skip(4);
    return p.size() == 4 ? std::string_view(reinterpret_cast<const char*>(p.data()), 4) : std::string_view();
}

// A sub-chunk of SURF, BLOK or CLIP: ID4, U2 length, data padded to even length.
bool nextSubChunk(ByteCursor& in, std::string_view& id, std::span<const uint8_t>& data) {
    if (in.remaining() < 6) return false;
    id = id4(in);
    const uint16_t length = in.u16be();
    data = in.peek(length);
    in.skip(size_t(length) + (length & 1) <= in.remaining() ? size_t(length) + (length & 1) : in.remaining());
    return true;
}

float colourChannel(float v) {
    if (!(v > 0)) return 0;  // NaN included
    return v >= 1 ? 255.0f : v * 255.0f;
}

// Points of one PNTS chunk: they follow the points of every earlier chunk.
struct PointSet {
    size_t base = 0;
    size_t count = 0;
};

// One POLS chunk of type FACE with the PTAG (SURF) and VMAD (TXUV) chunks that refer to it.
struct PolygonChunk {
    PointSet points;
    std::span<const uint8_t> data;  // after the type
    std::vector<std::span<const uint8_t>> surfaceTags;
    std::vector<std::span<const uint8_t>> polygonUvs;
    bool patches = false;  // PTCH or SUBD: the polygons of a subdivision surface's cage
    // Per-polygon colour maps (VMAD of type RGB or RGBA): name, dimension, entries.
    struct ColourMap { std::string_view name; size_t dimension; std::span<const uint8_t> data; };
    std::vector<ColourMap> polygonColours;
};

struct Surface {
    std::string_view name;
    float colour[3] = {128, 128, 128};
    int64_t clip = -1;  // image of the first BLOK when that is an IMAP
    bool smooth = false;         // SMAN above 0
    std::string_view vertexColours;  // the RGB or RGBA map VCOL names, empty when none
};

void readSurface(std::span<const uint8_t> data, Surface& s) {
    ByteCursor in(data);
    s.name = readString(in);
    readString(in);  // the surface it was derived from
    std::string_view id;
    std::span<const uint8_t> value;
    bool firstBlock = true;
    while (nextSubChunk(in, id, value)) {
        if (id == "COLR" && value.size() >= 12) {
            ByteCursor c(value);
            for (float& channel : s.colour) channel = colourChannel(c.f32be());
        } else if (id == "SMAN" && value.size() >= 4) {
            ByteCursor c(value);
            s.smooth = c.f32be() > 0;  // NaN is not
        } else if (id == "VCOL" && value.size() >= 6) {
            // Intensity (F4), envelope (VX), map type (ID4), map name (S0).
            ByteCursor c(value);
            c.skip(4);
            readIndex(c);
            const std::string_view type = id4(c);
            if (type == "RGB " || type == "RGBA") s.vertexColours = readString(c);
        } else if (id == "BLOK" && firstBlock) {
            firstBlock = false;
            ByteCursor block(value);
            std::string_view headerId, sub;
            std::span<const uint8_t> header, subData;
            if (!nextSubChunk(block, headerId, header) || headerId != "IMAP") continue;
            while (nextSubChunk(block, sub, subData)) {
                if (sub == "IMAG" && subData.size() >= 2) {
                    ByteCursor c(subData);
                    s.clip = readIndex(c);
                }
            }
        }
    }
}

// Polygons of a POLS list: a count of corners (low 10 bits), then that many VX indices.
size_t countPolygons(std::span<const uint8_t> data) {
    size_t count = 0;
    for (BigEndian c(data); c.remaining() >= 2; ++count) {
        const size_t n = c.u16() & 0x3FF;
        for (size_t k = 0; k < n && !c.atEnd(); ++k) c.index();
    }
    return count;
}

uint64_t cornerKey(uint32_t polygon, uint32_t point) { return uint64_t(polygon) << 32 | point; }

}  // namespace

bool readLwo2Scene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report) {
    (void)path;

    ByteCursor head(bytes);
    head.skip(4);
    const uint32_t formLength = head.u32be();
    size_t end = bytes.size();
    if (uint64_t(formLength) + 8 < end) end = size_t(formLength) + 8;
    else if (uint64_t(formLength) + 8 > end) report.truncated = true;
    ByteCursor in(bytes.subspan(12 < end ? 12 : end, end > 12 ? end - 12 : 0));

    std::vector<std::string_view> tags;
    std::vector<std::span<const uint8_t>> pointChunks;
    std::vector<PointSet> pointSets;
    struct UvMap { PointSet points; std::span<const uint8_t> data; size_t dimension; };
    std::vector<UvMap> pointUvMaps;
    // Per-point colour maps (VMAP of type RGB or RGBA), by name.
    struct ColourMap { PointSet points; std::string_view name; size_t dimension; std::span<const uint8_t> data; };
    std::vector<ColourMap> pointColourMaps;
    int64_t patchPolygons = 0;  // PTCH and SUBD polygons, read as their cage
    std::vector<PolygonChunk> polygons;
    std::vector<std::span<const uint8_t>> surfaceChunks;
    std::unordered_map<uint32_t, std::string_view> clips;
    std::string_view uvMapName;  // the first TXUV map met; others are passed over
    bool haveUvMapName = false;
    bool lastPolygonsAreFaces = false;
    size_t totalPoints = 0;
    int64_t otherPolygons = 0;  // polygons of a type other than FACE

    while (in.remaining() >= 8) {
        const std::string_view id = id4(in);
        const uint32_t length = in.u32be();
        const size_t have = length < in.remaining() ? length : in.remaining();
        if (have < length) report.truncated = true;
        const std::span<const uint8_t> data = in.peek(have);
        in.skip(have);
        if (length & 1) in.skip(in.remaining() ? 1 : 0);
        ByteCursor c(data);

        if (id == "TAGS") {
            tags.clear();
            while (!c.atEnd()) tags.push_back(readString(c));
        } else if (id == "PNTS") {
            pointSets.push_back({totalPoints, data.size() / 12});
            pointChunks.push_back(data);
            totalPoints += data.size() / 12;
        } else if (id == "VMAP" || id == "VMAD") {
            const std::string_view type = id4(c);
            if (type == "RGB " || type == "RGBA") {
                const size_t dimension = c.u16be();
                const std::string_view name = readString(c);
                if (dimension < 3 || c.shortRead()) continue;
                const std::span<const uint8_t> rest = data.subspan(c.position());
                if (id == "VMAP" && !pointSets.empty()) pointColourMaps.push_back({pointSets.back(), name, dimension, rest});
                if (id == "VMAD" && lastPolygonsAreFaces) polygons.back().polygonColours.push_back({name, dimension, rest});
                continue;
            }
            if (type != "TXUV") continue;
            const size_t dimension = c.u16be();
            const std::string_view name = readString(c);
            if (!haveUvMapName) {
                uvMapName = name;
                haveUvMapName = true;
            }
            if (name != uvMapName || dimension < 2 || c.shortRead()) continue;
            const std::span<const uint8_t> rest = data.subspan(c.position());
            if (id == "VMAP" && !pointSets.empty()) pointUvMaps.push_back({pointSets.back(), rest, dimension});
            if (id == "VMAD" && lastPolygonsAreFaces) polygons.back().polygonUvs.push_back(rest);
        } else if (id == "POLS") {
            const std::string_view type = id4(c);
            const bool patches = type == "PTCH" || type == "SUBD";
            lastPolygonsAreFaces = (type == "FACE" || patches) && !pointSets.empty();
            if (lastPolygonsAreFaces) {
                polygons.push_back({pointSets.back(), data.subspan(4), {}, {}, patches, {}});
                if (patches) patchPolygons += countPolygons(data.subspan(4));
            } else {
                otherPolygons += countPolygons(data.size() >= 4 ? data.subspan(4) : std::span<const uint8_t>());
            }
        } else if (id == "PTAG") {
            if (id4(c) == "SURF" && lastPolygonsAreFaces) polygons.back().surfaceTags.push_back(data.subspan(4));
        } else if (id == "CLIP") {
            const uint32_t index = c.u32be();
            std::string_view sub;
            std::span<const uint8_t> value;
            while (nextSubChunk(c, sub, value)) {
                if (sub == "STIL") {
                    ByteCursor name(value);
                    clips.try_emplace(index, readString(name));
                }
            }
        } else if (id == "SURF") {
            surfaceChunks.push_back(data);
        }
    }
    if (in.remaining() > 0) report.truncated = true;

    if (pointSets.empty() || polygons.empty()) {
        report.fail(ReadStatus::Damaged, pointSets.empty() ? text::kLwo2NoPoints : text::kLwo2NoFaces);
        return false;
    }

    // Surfaces in file order, one group each as far as the groups reach; a file without
    // surfaces gets one mid-grey group.
    std::vector<Surface> surfaces(surfaceChunks.size());
    for (size_t i = 0; i < surfaceChunks.size(); ++i) readSurface(surfaceChunks[i], surfaces[i]);
    if (surfaces.empty()) surfaces.push_back(Surface{});
    int unheldSurfaces = 0;
    if (surfaces.size() > size_t(kMaxGroups)) {
        unheldSurfaces = int(surfaces.size()) - kMaxGroups;
        surfaces.resize(size_t(kMaxGroups));
    }
    std::unordered_map<std::string_view, int32_t> groupOfName;
    std::unordered_map<std::string_view, int32_t> textureOfFile;
    scene.groups.resize(surfaces.size());
    for (size_t g = 0; g < surfaces.size(); ++g) {
        const Surface& s = surfaces[g];
        groupOfName.try_emplace(s.name, int32_t(g));
        SceneGroup& group = scene.groups[g];
        group.name.assign(s.name);
        group.colour = {s.colour[0], s.colour[1], s.colour[2], 255.0f};
        group.shading = s.smooth ? kShadingSmooth : kShadingFlat;  // flat unless the surface has a smoothing angle
        const auto clip = s.clip >= 0 ? clips.find(uint32_t(s.clip)) : clips.end();
        if (clip == clips.end() || sjisFileNameOf(clip->second).empty()) continue;
        const std::string_view file = sjisFileNameOf(clip->second);
        auto [it, added] = textureOfFile.try_emplace(file, int32_t(scene.textures.size()));
        if (added) scene.textures.push_back(SceneTexture{std::string(file), {}, {}, {}});
        group.texture = it->second;
    }
    // The group of each tag that names a surface.
    std::vector<int32_t> groupOfTag(tags.size(), -1);
    for (size_t t = 0; t < tags.size(); ++t) {
        if (auto it = groupOfName.find(tags[t]); it != groupOfName.end()) groupOfTag[t] = it->second;
    }

    // Points of every layer.
    scene.positions.resize(totalPoints);
    for (size_t s = 0; s < pointSets.size(); ++s) {
        BigEndian p(pointChunks[s]);
        for (size_t i = 0; i < pointSets[s].count; ++i) {
            Vec3& v = scene.positions[pointSets[s].base + i];
            v.x = p.f32() * kScale;
            v.y = p.f32() * kScale;
            v.z = p.f32() * kScale;
        }
    }

    // Texture coordinates by point; LightWave's v runs upwards, the record's downwards.
    std::vector<Uv> pointUv(totalPoints);
    std::vector<uint8_t> pointHasUv(totalPoints, 0);
    int badIndices = 0;
    for (const UvMap& map : pointUvMaps) {
        BigEndian c(map.data);
        while (!c.atEnd()) {
            const uint32_t point = c.index();
            const float u = c.f32(), v = c.f32();
            if (c.take(4 * (map.dimension - 2))) c.p += 4 * (map.dimension - 2);
            if (c.shortRead()) break;
            if (point >= map.points.count) {
                ++badIndices;
                continue;
            }
            pointUv[map.points.base + point] = {u, 1.0f - v};
            pointHasUv[map.points.base + point] = 1;
        }
    }
    // Vertex colours by point, of each map a surface names (VCOL), on the 0..255 scale.
    std::unordered_map<std::string_view, std::unordered_map<uint32_t, Colour4>> pointColours;
    bool anyVertexColours = false;
    for (const Surface& sf : surfaces) anyVertexColours |= !sf.vertexColours.empty();
    auto readColour = [](BigEndian& c, size_t dimension) {
        Colour4 k{0, 0, 0, 255};
        k.r = colourChannel(c.f32());
        k.g = colourChannel(c.f32());
        k.b = colourChannel(c.f32());
        if (dimension >= 4) k.a = colourChannel(c.f32());
        if (dimension > 4 && c.take(4 * (dimension - 4))) c.p += 4 * (dimension - 4);
        return k;
    };
    for (const ColourMap& map : pointColourMaps) {
        if (!anyVertexColours) break;
        auto& colours = pointColours[map.name];
        BigEndian c(map.data);
        while (!c.atEnd()) {
            const uint32_t point = c.index();
            const Colour4 k = readColour(c, map.dimension);
            if (c.shortRead()) break;
            if (point >= map.points.count) {
                ++badIndices;
                continue;
            }
            colours[uint32_t(map.points.base + point)] = k;
        }
    }

    scene.uvs.assign(1, Uv{0, 0});
    int64_t badPolygons = 0;
    int otherSurface = 0;
    std::vector<Vec3> polygonPoints;
    std::vector<std::array<uint32_t, 3>> triangles;
    std::vector<uint32_t> corners;
    std::vector<Uv> cornerUv;
    std::vector<uint8_t> cornerHasUv;
    corners.reserve(0x3FF);
    cornerUv.reserve(0x3FF);
    cornerHasUv.reserve(0x3FF);
    for (const PolygonChunk& chunk : polygons) {
        // First the number of polygons, so the tags and per-polygon maps can be placed.
        const size_t polygonCount = countPolygons(chunk.data);
        std::vector<int32_t> groupOfPolygon(polygonCount, 0);
        for (std::span<const uint8_t> tagData : chunk.surfaceTags) {
            BigEndian c(tagData);
            while (c.remaining() >= 4) {
                const uint32_t polygon = c.index();
                const uint16_t tag = c.u16();
                if (c.shortRead()) break;
                if (polygon >= polygonCount) {
                    ++badIndices;
                } else if (tag >= groupOfTag.size() || groupOfTag[tag] < 0) {
                    ++otherSurface;
                } else {
                    groupOfPolygon[polygon] = groupOfTag[tag];
                }
            }
        }
        std::unordered_map<uint64_t, Uv> polygonUv;
        for (std::span<const uint8_t> mapData : chunk.polygonUvs) {
            BigEndian c(mapData);
            while (!c.atEnd()) {
                const uint32_t point = c.index();
                const uint32_t polygon = c.index();
                const float u = c.f32(), v = c.f32();
                if (c.shortRead()) break;
                if (polygon >= polygonCount || point >= chunk.points.count) {
                    ++badIndices;
                    continue;
                }
                polygonUv[cornerKey(polygon, point)] = {u, 1.0f - v};
            }
        }
        std::unordered_map<std::string_view, std::unordered_map<uint64_t, Colour4>> polygonColours;
        for (const PolygonChunk::ColourMap& map : chunk.polygonColours) {
            if (!anyVertexColours) break;
            auto& colours = polygonColours[map.name];
            BigEndian c(map.data);
            while (!c.atEnd()) {
                const uint32_t point = c.index();
                const uint32_t polygon = c.index();
                const Colour4 k = readColour(c, map.dimension);
                if (c.shortRead()) break;
                if (polygon >= polygonCount || point >= chunk.points.count) {
                    ++badIndices;
                    continue;
                }
                colours[cornerKey(polygon, point)] = k;
            }
        }

        BigEndian c(chunk.data);
        for (size_t polygon = 0; polygon < polygonCount; ++polygon) {
            const size_t n = c.u16() & 0x3FF;
            corners.clear();
            cornerUv.clear();
            cornerHasUv.clear();
            bool inFile = true;
            for (size_t k = 0; k < n; ++k) {
                const uint32_t point = c.index();
                const size_t at = chunk.points.base + point;
                inFile &= point < chunk.points.count;
                corners.push_back(uint32_t(at));
                Uv uv{};
                bool hasUv = false;
                auto it = polygonUv.empty() ? polygonUv.end() : polygonUv.find(cornerKey(uint32_t(polygon), point));
                if (it != polygonUv.end()) {
                    uv = it->second;
                    hasUv = true;
                } else if (point < chunk.points.count && pointHasUv[at]) {
                    uv = pointUv[at];
                    hasUv = true;
                }
                cornerUv.push_back(uv);
                cornerHasUv.push_back(hasUv);
            }
            if (c.shortRead() || n == 0 || !inFile) {
                ++badPolygons;
                continue;
            }
            // A polygon of more corners than a face holds is cut into triangles in its plane.
            size_t pieces = n <= size_t(kMaxCorners) ? 1 : n - 2;
            if (pieces > 1) {
                polygonPoints.clear();
                for (uint32_t at : corners) polygonPoints.push_back(scene.positions[at]);
                triangles.clear();
                splitPolygon(polygonPoints, triangles);
                pieces = triangles.size();
            }
            const int32_t group = groupOfPolygon[polygon];
            const Surface& surface = surfaces[size_t(group)];
            const auto* byPoint = surface.vertexColours.empty() ? nullptr : [&]() {
                auto found = pointColours.find(surface.vertexColours);
                return found == pointColours.end() ? nullptr : &found->second;
            }();
            const auto* byCorner = surface.vertexColours.empty() ? nullptr : [&]() {
                auto found = polygonColours.find(surface.vertexColours);
                return found == polygonColours.end() ? nullptr : &found->second;
            }();
            for (size_t piece = 0; piece < pieces; ++piece) {
                const size_t k = pieces == 1 ? n : 3;
                const uint32_t f = uint32_t(scene.faces.size());
                SceneFace& face = scene.faces.emplace_back();
                face.kind = kFacePolygon;
                face.cornerCount = uint8_t(k);
                face.group = uint32_t(group);
                const auto& colour = scene.groups[size_t(group)].colour;
                const Colour4 faceColour{colour[0], colour[1], colour[2], 255.0f};
                scene.colours.push_back(faceColour);
                for (size_t i = 0; i < k; ++i) {
                    const size_t from = pieces == 1 ? i : triangles[piece][i];
                    SceneCorner& corner = face.corners[i];
                    corner.position = corners[from];
                    corner.colour = f;
                    // A painted corner: the colour of the surface's map, per polygon first.
                    const Colour4* painted = nullptr;
                    if (byCorner) {
                        const uint32_t point = corners[from] - uint32_t(chunk.points.base);
                        if (auto it = byCorner->find(cornerKey(uint32_t(polygon), point)); it != byCorner->end())
                            painted = &it->second;
                    }
                    if (!painted && byPoint) {
                        if (auto it = byPoint->find(corners[from]); it != byPoint->end()) painted = &it->second;
                    }
                    if (painted) {
                        corner.colour = uint32_t(scene.colours.size());
                        scene.colours.push_back(*painted);
                        scene.useVertexColours = 1;
                    }
                    if (!cornerHasUv[from]) continue;
                    corner.uv = uint32_t(scene.uvs.size());
                    scene.uvs.push_back(cornerUv[from]);
                }
            }
        }
    }
    // Colour entries: each face's (its surface's colour), and one for each painted corner; with
    // painted corners the model draws its corners' colours, the faces' entries standing for
    // the corners no map paints.
    if (scene.colours.empty()) scene.colours.assign(1, Colour4{255, 255, 255, 255});
    // Corners name normal entry 0: give the table that one entry.
    scene.normals.assign(1, Vec3{0, 0, 0});

    // Entries of maps and tags that name no point or polygon are passed over, and polygons of
    // a surface the file does not describe are drawn in the first group: mended, nothing lost.
    report.clamped += badIndices + otherSurface;
    report.leave(LeftOut::BadFaces, badPolygons);
    report.leave(LeftOut::OtherPolygons, otherPolygons);
    report.leave(LeftOut::Surfaces, unheldSurfaces, int64_t(surfaceChunks.size()));
    if (patchPolygons > 0) report.notes.push_back(formatText(report.text(text::kNotePatches), (long long)patchPolygons));
    return true;
}

}  // namespace zt
