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

// A colour entry of an RGB or RGBA map on the 0..255 scale; further components skipped.
Colour4 readMapColour(BigEndian& c, size_t dimension) {
    Colour4 k{0, 0, 0, 255};
    k.r = colourChannel(c.f32());
    k.g = colourChannel(c.f32());
    k.b = colourChannel(c.f32());
    if (dimension >= 4) k.a = colourChannel(c.f32());
    if (dimension > 4 && c.take(4 * (dimension - 4))) c.p += 4 * (dimension - 4);
    return k;
}

// One file read in phases: the walk over the chunks keeps where each one's data lies, then
// the groups, the points with their maps and the polygons of each POLS chunk are built from
// them, and the report says what was passed over.
class Lwo2Reader {
public:
    Lwo2Reader(std::span<const uint8_t> bytes, Scene& scene, ReadReport& report)
        : bytes_(bytes), scene_(scene), report_(report) {}

    bool run() {
        readChunks();
        if (pointSets_.empty() || polygons_.empty()) {
            report_.fail(ReadStatus::Damaged, pointSets_.empty() ? text::kLwo2NoPoints : text::kLwo2NoFaces);
            return false;
        }
        makeGroups();
        readPoints();
        readPointUvs();
        readPointColours();
        scene_.uvs.assign(1, Uv{0, 0});
        corners_.reserve(0x3FF);
        cornerUv_.reserve(0x3FF);
        cornerHasUv_.reserve(0x3FF);
        for (const PolygonChunk& chunk : polygons_) readPolygons(chunk);
        finish();
        return true;
    }

private:
    struct UvMap { PointSet points; std::span<const uint8_t> data; size_t dimension; };
    // A per-point colour map (VMAP of type RGB or RGBA).
    struct ColourMap { PointSet points; std::string_view name; size_t dimension; std::span<const uint8_t> data; };
    template <class Key>
    using ColoursByName = std::unordered_map<std::string_view, std::unordered_map<Key, Colour4>>;

    // The chunks of the form: what each holds is kept by place, read in the later phases.
    void readChunks() {
        ByteCursor head(bytes_);
        head.skip(4);
        const uint32_t formLength = head.u32be();
        size_t end = bytes_.size();
        if (uint64_t(formLength) + 8 < end) end = size_t(formLength) + 8;
        else if (uint64_t(formLength) + 8 > end) report_.truncated = true;
        ByteCursor in(bytes_.subspan(12 < end ? 12 : end, end > 12 ? end - 12 : 0));

        while (in.remaining() >= 8) {
            const std::string_view id = id4(in);
            const uint32_t length = in.u32be();
            const size_t have = length < in.remaining() ? length : in.remaining();
            if (have < length) report_.truncated = true;
            const std::span<const uint8_t> data = in.peek(have);
            in.skip(have);
            if (length & 1) in.skip(in.remaining() ? 1 : 0);

            if (id == "TAGS") {
                ByteCursor c(data);
                tags_.clear();
                while (!c.atEnd()) tags_.push_back(readString(c));
            } else if (id == "PNTS") {
                pointSets_.push_back({totalPoints_, data.size() / 12});
                pointChunks_.push_back(data);
                totalPoints_ += data.size() / 12;
            } else if (id == "VMAP" || id == "VMAD") {
                readMap(id, data);
            } else if (id == "POLS") {
                readPolygonList(data);
            } else if (id == "PTAG") {
                ByteCursor c(data);
                if (id4(c) == "SURF" && lastPolygonsAreFaces_) polygons_.back().surfaceTags.push_back(data.subspan(4));
            } else if (id == "CLIP") {
                readClip(data);
            } else if (id == "SURF") {
                surfaceChunks_.push_back(data);
            }
        }
        if (in.remaining() > 0) report_.truncated = true;
    }

    // A VMAP (per point) or VMAD (per polygon corner): texture coordinates of the first TXUV
    // map met, colours of every RGB or RGBA map.
    void readMap(std::string_view id, std::span<const uint8_t> data) {
        ByteCursor c(data);
        const std::string_view type = id4(c);
        if (type == "RGB " || type == "RGBA") {
            const size_t dimension = c.u16be();
            const std::string_view name = readString(c);
            if (dimension < 3 || c.shortRead()) return;
            const std::span<const uint8_t> rest = data.subspan(c.position());
            if (id == "VMAP" && !pointSets_.empty()) pointColourMaps_.push_back({pointSets_.back(), name, dimension, rest});
            if (id == "VMAD" && lastPolygonsAreFaces_) polygons_.back().polygonColours.push_back({name, dimension, rest});
            return;
        }
        if (type != "TXUV") return;
        const size_t dimension = c.u16be();
        const std::string_view name = readString(c);
        if (!haveUvMapName_) {
            uvMapName_ = name;
            haveUvMapName_ = true;
        }
        if (name != uvMapName_ || dimension < 2 || c.shortRead()) return;
        const std::span<const uint8_t> rest = data.subspan(c.position());
        if (id == "VMAP" && !pointSets_.empty()) pointUvMaps_.push_back({pointSets_.back(), rest, dimension});
        if (id == "VMAD" && lastPolygonsAreFaces_) polygons_.back().polygonUvs.push_back(rest);
    }

    // POLS: faces and the cages of subdivision patches are kept with the points before them;
    // polygons of other types are only counted.
    void readPolygonList(std::span<const uint8_t> data) {
        ByteCursor c(data);
        const std::string_view type = id4(c);
        const bool patches = type == "PTCH" || type == "SUBD";
        lastPolygonsAreFaces_ = (type == "FACE" || patches) && !pointSets_.empty();
        if (lastPolygonsAreFaces_) {
            polygons_.push_back({pointSets_.back(), data.subspan(4), {}, {}, patches, {}});
            if (patches) patchPolygons_ += countPolygons(data.subspan(4));
        } else {
            otherPolygons_ += countPolygons(data.size() >= 4 ? data.subspan(4) : std::span<const uint8_t>());
        }
    }

    // CLIP: the image file of a still (STIL), by the clip's index.
    void readClip(std::span<const uint8_t> data) {
        ByteCursor c(data);
        const uint32_t index = c.u32be();
        std::string_view sub;
        std::span<const uint8_t> value;
        while (nextSubChunk(c, sub, value)) {
            if (sub == "STIL") {
                ByteCursor name(value);
                clips_.try_emplace(index, readString(name));
            }
        }
    }

    // Surfaces in file order, one group each as far as the groups reach; a file without
    // surfaces gets one mid-grey group. Then the group of each tag that names a surface.
    void makeGroups() {
        surfaces_.resize(surfaceChunks_.size());
        for (size_t i = 0; i < surfaceChunks_.size(); ++i) readSurface(surfaceChunks_[i], surfaces_[i]);
        if (surfaces_.empty()) surfaces_.push_back(Surface{});
        if (surfaces_.size() > size_t(kMaxGroups)) {
            unheldSurfaces_ = int(surfaces_.size()) - kMaxGroups;
            surfaces_.resize(size_t(kMaxGroups));
        }
        std::unordered_map<std::string_view, int32_t> groupOfName;
        std::unordered_map<std::string_view, int32_t> textureOfFile;
        scene_.groups.resize(surfaces_.size());
        for (size_t g = 0; g < surfaces_.size(); ++g) {
            const Surface& s = surfaces_[g];
            groupOfName.try_emplace(s.name, int32_t(g));
            SceneGroup& group = scene_.groups[g];
            group.name.assign(s.name);
            group.colour = {s.colour[0], s.colour[1], s.colour[2], 255.0f};
            group.shading = s.smooth ? kShadingSmooth : kShadingFlat;  // flat unless the surface has a smoothing angle
            const auto clip = s.clip >= 0 ? clips_.find(uint32_t(s.clip)) : clips_.end();
            if (clip == clips_.end() || sjisFileNameOf(clip->second).empty()) continue;
            const std::string_view file = sjisFileNameOf(clip->second);
            auto [it, added] = textureOfFile.try_emplace(file, int32_t(scene_.textures.size()));
            if (added) scene_.textures.push_back(SceneTexture{std::string(file), {}, {}, {}});
            group.texture = it->second;
        }
        groupOfTag_.assign(tags_.size(), -1);
        for (size_t t = 0; t < tags_.size(); ++t) {
            if (auto it = groupOfName.find(tags_[t]); it != groupOfName.end()) groupOfTag_[t] = it->second;
        }
    }

    // Points of every layer.
    void readPoints() {
        scene_.positions.resize(totalPoints_);
        for (size_t s = 0; s < pointSets_.size(); ++s) {
            BigEndian p(pointChunks_[s]);
            for (size_t i = 0; i < pointSets_[s].count; ++i) {
                Vec3& v = scene_.positions[pointSets_[s].base + i];
                v.x = p.f32() * kScale;
                v.y = p.f32() * kScale;
                v.z = p.f32() * kScale;
            }
        }
    }

    // Texture coordinates by point; LightWave's v runs upwards, the record's downwards.
    void readPointUvs() {
        pointUv_.assign(totalPoints_, Uv{});
        pointHasUv_.assign(totalPoints_, 0);
        for (const UvMap& map : pointUvMaps_) {
            BigEndian c(map.data);
            while (!c.atEnd()) {
                const uint32_t point = c.index();
                const float u = c.f32(), v = c.f32();
                if (c.take(4 * (map.dimension - 2))) c.p += 4 * (map.dimension - 2);
                if (c.shortRead()) break;
                if (point >= map.points.count) {
                    ++badIndices_;
                    continue;
                }
                pointUv_[map.points.base + point] = {u, 1.0f - v};
                pointHasUv_[map.points.base + point] = 1;
            }
        }
    }

    // Vertex colours by point, of each map a surface names (VCOL).
    void readPointColours() {
        for (const Surface& sf : surfaces_) anyVertexColours_ |= !sf.vertexColours.empty();
        for (const ColourMap& map : pointColourMaps_) {
            if (!anyVertexColours_) break;
            auto& colours = pointColours_[map.name];
            BigEndian c(map.data);
            while (!c.atEnd()) {
                const uint32_t point = c.index();
                const Colour4 k = readMapColour(c, map.dimension);
                if (c.shortRead()) break;
                if (point >= map.points.count) {
                    ++badIndices_;
                    continue;
                }
                colours[uint32_t(map.points.base + point)] = k;
            }
        }
    }

    // The group of each polygon of a chunk from its surface tags (PTAG); 0 when none.
    std::vector<int32_t> polygonGroups(const PolygonChunk& chunk, size_t polygonCount) {
        std::vector<int32_t> groupOfPolygon(polygonCount, 0);
        for (std::span<const uint8_t> tagData : chunk.surfaceTags) {
            BigEndian c(tagData);
            while (c.remaining() >= 4) {
                const uint32_t polygon = c.index();
                const uint16_t tag = c.u16();
                if (c.shortRead()) break;
                if (polygon >= polygonCount) {
                    ++badIndices_;
                } else if (tag >= groupOfTag_.size() || groupOfTag_[tag] < 0) {
                    ++otherSurface_;
                } else {
                    groupOfPolygon[polygon] = groupOfTag_[tag];
                }
            }
        }
        return groupOfPolygon;
    }

    // Texture coordinates of a chunk's polygon corners (VMAD TXUV), by polygon and point.
    std::unordered_map<uint64_t, Uv> polygonUvs(const PolygonChunk& chunk, size_t polygonCount) {
        std::unordered_map<uint64_t, Uv> polygonUv;
        for (std::span<const uint8_t> mapData : chunk.polygonUvs) {
            BigEndian c(mapData);
            while (!c.atEnd()) {
                const uint32_t point = c.index();
                const uint32_t polygon = c.index();
                const float u = c.f32(), v = c.f32();
                if (c.shortRead()) break;
                if (polygon >= polygonCount || point >= chunk.points.count) {
                    ++badIndices_;
                    continue;
                }
                polygonUv[cornerKey(polygon, point)] = {u, 1.0f - v};
            }
        }
        return polygonUv;
    }

    // Colours of a chunk's polygon corners (VMAD RGB or RGBA), by map name, polygon and point.
    ColoursByName<uint64_t> polygonColours(const PolygonChunk& chunk, size_t polygonCount) {
        ColoursByName<uint64_t> polygonColours;
        for (const PolygonChunk::ColourMap& map : chunk.polygonColours) {
            if (!anyVertexColours_) break;
            auto& colours = polygonColours[map.name];
            BigEndian c(map.data);
            while (!c.atEnd()) {
                const uint32_t point = c.index();
                const uint32_t polygon = c.index();
                const Colour4 k = readMapColour(c, map.dimension);
                if (c.shortRead()) break;
                if (polygon >= polygonCount || point >= chunk.points.count) {
                    ++badIndices_;
                    continue;
                }
                colours[cornerKey(polygon, point)] = k;
            }
        }
        return polygonColours;
    }

    // The faces of one POLS chunk, with their tags and per-polygon maps placed first.
    void readPolygons(const PolygonChunk& chunk) {
        const size_t polygonCount = countPolygons(chunk.data);
        const std::vector<int32_t> groupOfPolygon = polygonGroups(chunk, polygonCount);
        const std::unordered_map<uint64_t, Uv> polygonUv = polygonUvs(chunk, polygonCount);
        const ColoursByName<uint64_t> cornerColours = polygonColours(chunk, polygonCount);

        BigEndian c(chunk.data);
        for (size_t polygon = 0; polygon < polygonCount; ++polygon) {
            const size_t n = c.u16() & 0x3FF;
            corners_.clear();
            cornerUv_.clear();
            cornerHasUv_.clear();
            bool inFile = true;
            for (size_t k = 0; k < n; ++k) {
                const uint32_t point = c.index();
                const size_t at = chunk.points.base + point;
                inFile &= point < chunk.points.count;
                corners_.push_back(uint32_t(at));
                Uv uv{};
                bool hasUv = false;
                auto it = polygonUv.empty() ? polygonUv.end() : polygonUv.find(cornerKey(uint32_t(polygon), point));
                if (it != polygonUv.end()) {
                    uv = it->second;
                    hasUv = true;
                } else if (point < chunk.points.count && pointHasUv_[at]) {
                    uv = pointUv_[at];
                    hasUv = true;
                }
                cornerUv_.push_back(uv);
                cornerHasUv_.push_back(hasUv);
            }
            if (c.shortRead() || n == 0 || !inFile) {
                ++badPolygons_;
                continue;
            }
            const int32_t group = groupOfPolygon[polygon];
            const Surface& surface = surfaces_[size_t(group)];
            const auto* byPoint = surface.vertexColours.empty() ? nullptr : [&]() {
                auto found = pointColours_.find(surface.vertexColours);
                return found == pointColours_.end() ? nullptr : &found->second;
            }();
            const auto* byCorner = surface.vertexColours.empty() ? nullptr : [&]() {
                auto found = cornerColours.find(surface.vertexColours);
                return found == cornerColours.end() ? nullptr : &found->second;
            }();
            addFaces(chunk, uint32_t(polygon), n, group, byPoint, byCorner);
        }
    }

    // The face (or, past four corners, the triangles in its plane) of the polygon whose
    // corners were just read, coloured by the surface's maps where they paint a corner.
    void addFaces(const PolygonChunk& chunk, uint32_t polygon, size_t n, int32_t group,
                  const std::unordered_map<uint32_t, Colour4>* byPoint,
                  const std::unordered_map<uint64_t, Colour4>* byCorner) {
        size_t pieces = n <= size_t(kMaxCorners) ? 1 : n - 2;
        if (pieces > 1) {
            polygonPoints_.clear();
            for (uint32_t at : corners_) polygonPoints_.push_back(scene_.positions[at]);
            triangles_.clear();
            splitPolygon(polygonPoints_, triangles_);
            pieces = triangles_.size();
        }
        for (size_t piece = 0; piece < pieces; ++piece) {
            const size_t k = pieces == 1 ? n : 3;
            const uint32_t f = uint32_t(scene_.faces.size());
            SceneFace& face = scene_.faces.emplace_back();
            face.kind = kFacePolygon;
            face.cornerCount = uint8_t(k);
            face.group = uint32_t(group);
            const auto& colour = scene_.groups[size_t(group)].colour;
            const Colour4 faceColour{colour[0], colour[1], colour[2], 255.0f};
            scene_.colours.push_back(faceColour);
            for (size_t i = 0; i < k; ++i) {
                const size_t from = pieces == 1 ? i : triangles_[piece][i];
                SceneCorner& corner = face.corners[i];
                corner.position = corners_[from];
                corner.colour = f;
                // A painted corner: the colour of the surface's map, per polygon first.
                const Colour4* painted = nullptr;
                if (byCorner) {
                    const uint32_t point = corners_[from] - uint32_t(chunk.points.base);
                    if (auto it = byCorner->find(cornerKey(polygon, point)); it != byCorner->end())
                        painted = &it->second;
                }
                if (!painted && byPoint) {
                    if (auto it = byPoint->find(corners_[from]); it != byPoint->end()) painted = &it->second;
                }
                if (painted) {
                    corner.colour = uint32_t(scene_.colours.size());
                    scene_.colours.push_back(*painted);
                    scene_.useVertexColours = 1;
                }
                if (!cornerHasUv_[from]) continue;
                corner.uv = uint32_t(scene_.uvs.size());
                scene_.uvs.push_back(cornerUv_[from]);
            }
        }
    }

    void finish() {
        // Colour entries: each face's (its surface's colour), and one for each painted corner;
        // with painted corners the model draws its corners' colours, the faces' entries
        // standing for the corners no map paints.
        if (scene_.colours.empty()) scene_.colours.assign(1, Colour4{255, 255, 255, 255});
        // Corners name normal entry 0: give the table that one entry.
        scene_.normals.assign(1, Vec3{0, 0, 0});

        // Entries of maps and tags that name no point or polygon are passed over, and polygons
        // of a surface the file does not describe are drawn in the first group: mended,
        // nothing lost.
        report_.clamped += badIndices_ + otherSurface_;
        report_.leave(LeftOut::BadFaces, badPolygons_);
        report_.leave(LeftOut::OtherPolygons, otherPolygons_);
        report_.leave(LeftOut::Surfaces, unheldSurfaces_, int64_t(surfaceChunks_.size()));
        if (patchPolygons_ > 0)
            report_.notes.push_back(formatText(report_.text(text::kNotePatches), (long long)patchPolygons_));
    }

    std::span<const uint8_t> bytes_;
    Scene& scene_;
    ReadReport& report_;

    // Gathered by the chunk walk.
    std::vector<std::string_view> tags_;
    std::vector<std::span<const uint8_t>> pointChunks_;
    std::vector<PointSet> pointSets_;
    size_t totalPoints_ = 0;
    std::vector<UvMap> pointUvMaps_;
    std::vector<ColourMap> pointColourMaps_;
    std::vector<PolygonChunk> polygons_;
    std::vector<std::span<const uint8_t>> surfaceChunks_;
    std::unordered_map<uint32_t, std::string_view> clips_;
    std::string_view uvMapName_;  // the first TXUV map met; others are passed over
    bool haveUvMapName_ = false;
    bool lastPolygonsAreFaces_ = false;
    int64_t patchPolygons_ = 0;  // PTCH and SUBD polygons, read as their cage
    int64_t otherPolygons_ = 0;  // polygons of a type other than FACE

    // Built from it.
    std::vector<Surface> surfaces_;
    int unheldSurfaces_ = 0;
    std::vector<int32_t> groupOfTag_;
    std::vector<Uv> pointUv_;
    std::vector<uint8_t> pointHasUv_;
    bool anyVertexColours_ = false;
    ColoursByName<uint32_t> pointColours_;

    // What was passed over.
    int badIndices_ = 0;
    int otherSurface_ = 0;
    int64_t badPolygons_ = 0;

    // Scratch of one polygon.
    std::vector<uint32_t> corners_;
    std::vector<Uv> cornerUv_;
    std::vector<uint8_t> cornerHasUv_;
    std::vector<Vec3> polygonPoints_;
    std::vector<std::array<uint32_t, 3>> triangles_;
};

}  // namespace

bool readLwo2Scene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report) {
    (void)path;
    return Lwo2Reader(bytes, scene, report).run();
}

}  // namespace zt
