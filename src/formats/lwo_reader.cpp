#include "formats/lwo_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/byte_cursor.h"
#include "base/encoding.h"
#include "base/paths.h"
#include "formats/import_scene.h"
#include "base/text_catalogue.h"
#include "formats/lwo2_reader.h"
#include "formats/polygon_split.h"
#include "model/messages.h"

namespace zt {

namespace {

struct Surface {
    std::string_view name;  // compared in full, however long
    bool hasColour = false;
    float colour[3] = {0, 0, 0};
    bool smooth = false;  // FLAG bit 2: smoothing
    // The first colour texture (CTEX) when it is an image map: 1 planar, 2 cylindrical,
    // 3 spherical, about the axis of TFLG (0 x, 1 y, 2 z), centred at TCTR, sized TSIZ.
    int projection = 0;
    int axis = 0;
    float size[3] = {1, 1, 1};
    float centre[3] = {0, 0, 0};
    std::string image;  // TIMG: the file name (after its folders)
};

// Texture coordinates of a point (the file's units) by a surface's image projection, v
// downwards as the record has it.
Uv projected(const Surface& s, const Vec3& p) {
    const float q[3] = {p.x - s.centre[0], p.y - s.centre[1], p.z - s.centre[2]};
    // The two axes across the projection axis: x and y about z, z and y about x, x and z about y.
    const int a = s.axis, u = a == 0 ? 2 : 0, v = a == 1 ? 2 : 1;
    auto scaled = [&](int k) { return s.size[k] != 0 ? q[k] / s.size[k] : 0.0f; };
    constexpr float kTwoPi = 6.2831853f, kPi = 3.14159265f;
    if (s.projection == 1) return {scaled(u) + 0.5f, 0.5f - scaled(v)};
    const float longitude = std::atan2(q[u], q[v]);
    if (s.projection == 2) return {longitude / kTwoPi + 0.5f, 0.5f - scaled(a)};
    const float across = std::sqrt(q[u] * q[u] + q[v] * q[v]);
    const float latitude = std::atan2(q[a], across);
    return {longitude / kTwoPi + 0.5f, 0.5f - latitude / kPi};
}

// A NUL-terminated name padded to even length, at the cursor; the cursor ends after the pad.
std::string_view readPaddedName(ByteCursor& in) {
    std::span<const uint8_t> rest = in.peek(in.remaining());
    size_t n = 0;
    while (n < rest.size() && rest[n] != 0) ++n;
    std::string_view name(reinterpret_cast<const char*>(rest.data()), n);
    size_t used = n + 1;  // the NUL
    if (used % 2) ++used;
    in.skip(used < rest.size() ? used : rest.size());
    return name;
}

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// n big-endian floats from src, each times `factor`, stored as host floats at dst (the object
// bytes of the destination floats). The buffers do not overlap, so this runs many at once.
void scaledFloatsBe(const uint8_t* __restrict src, uint8_t* __restrict dst, size_t n, float factor) {
    for (size_t i = 0; i < n; ++i) {
        uint32_t u;
        std::memcpy(&u, src + 4 * i, 4);
        u = __builtin_bswap32(u);
        float f;
        std::memcpy(&f, &u, 4);
        f *= factor;
        std::memcpy(dst + 4 * i, &f, 4);
    }
}

// One LWOB form read in phases: the walk over the chunks keeps the points' and polygons'
// data and reads the surfaces, then the groups, points and faces are built from them.
class LwobReader {
public:
    LwobReader(std::span<const uint8_t> bytes, std::string_view formType, uint32_t formLength, Scene& scene,
               ReadReport& report)
        : bytes_(bytes), formType_(formType), formLength_(formLength), scene_(scene), report_(report) {}

    bool run() {
        readChunks();
        if (!seenPoints_ || !seenSurfaces_ || !seenPolygons_) {
            if (formType_ == "LWO3")
                report_.fail(ReadStatus::NotThisFormat, text::kLwo3FormType);
            else
                report_.fail(ReadStatus::Damaged, formatText(report_.text(text::kLwoNoChunk),
                                                             !seenPoints_ ? "PNTS" : !seenSurfaces_ ? "SRFS" : "POLS"));
            return false;
        }
        // Polygons need a surface; a file without polygons (the writer's file of a model
        // without faces) has none to name, and reads as its points alone.
        if (surfaces_.empty() && !polygonBytes_.empty()) {
            report_.fail(ReadStatus::Damaged, text::kLwoNoSurface);
            return false;
        }
        makeGroups();
        readPoints();
        readPolygons();
        report_.leave(LeftOut::Surfaces, int64_t(surfaces_.size() - groupCount_), int64_t(surfaces_.size()));
        // Corners name normal entry 0 and, unmapped, texture-coordinate entry 0.
        scene_.normals.assign(1, Vec3{0, 0, 0});
        return true;
    }

private:
    // The chunks after the form type, up to the form's length.
    void readChunks() {
        ByteCursor in(bytes_);
        in.skip(12);
        int64_t remaining = int64_t(formLength_) - 4;
        while (remaining > 0 && !in.atEnd()) {
            char id[4];
            in.read(id, 4);
            const uint32_t length = in.u32be();
            if (in.shortRead()) { report_.truncated = true; break; }
            const std::string_view chunk(id, 4);
            const size_t have = length < in.remaining() ? length : in.remaining();
            if (have < length) report_.truncated = true;
            std::span<const uint8_t> data = bytes_.subspan(in.position(), have);
            in.skip(have);
            remaining -= int64_t(length) + 8;

            if (chunk == "PNTS") {
                pointBytes_ = data;
                seenPoints_ = true;
            } else if (chunk == "POLS") {
                polygonBytes_ = data;
                seenPolygons_ = true;
            } else if (chunk == "SRFS") {
                readSurfaceNames(data);
            } else if (chunk == "SURF") {
                readSurface(data);
            }
        }
    }

    // SRFS: the surfaces' names, in the order the polygons number them from 1.
    void readSurfaceNames(std::span<const uint8_t> data) {
        surfaces_.clear();
        surfaceByName_.clear();
        ByteCursor names(data);
        while (!names.atEnd()) {
            Surface& added = surfaces_.emplace_back();
            added.name = readPaddedName(names);
            surfaceByName_.try_emplace(surfaces_.back().name, surfaces_.size() - 1);
        }
        seenSurfaces_ = true;
    }

    // SURF: the surface of its name (else the one after the last described): smoothing,
    // colour and the first colour texture when that is an image map.
    void readSurface(std::span<const uint8_t> data) {
        ByteCursor sub(data);
        const std::string_view name = readPaddedName(sub);
        if (auto it = surfaceByName_.find(name); it != surfaceByName_.end()) currentSurface_ = it->second;
        bool inColourTexture = false;
        while (sub.remaining() >= 6) {
            char subId[4];
            sub.read(subId, 4);
            const uint16_t subLength = sub.u16be();
            const size_t subHave = subLength < sub.remaining() ? subLength : sub.remaining();
            std::span<const uint8_t> value = sub.peek(subHave);
            sub.skip(subHave);
            const std::string_view what(subId, 4);
            Surface* sf = currentSurface_ < surfaces_.size() ? &surfaces_[currentSurface_] : nullptr;
            if (what == "FLAG" && value.size() >= 2 && sf) sf->smooth = (be16(value.data()) & 4) != 0;
            // A texture's sub-chunks follow its CTEX, DTEX, ... up to the next one.
            if (what.substr(1) == "TEX") inColourTexture = what == "CTEX" && sf && sf->projection == 0;
            if (what == "CTEX" && inColourTexture) {
                const std::string_view type(reinterpret_cast<const char*>(value.data()), value.size());
                sf->projection = type.starts_with("Planar Image") ? 1 : type.starts_with("Cylindrical Image") ? 2
                                 : type.starts_with("Spherical Image")                                 ? 3 : -1;
                if (sf->projection < 0) inColourTexture = false;
            } else if (inColourTexture && sf && sf->projection > 0) {
                readTextureValue(*sf, what, value);
            }
            if (what == "COLR" && value.size() >= 3) {
                if (sf) {
                    sf->colour[0] = value[0];
                    sf->colour[1] = value[1];
                    sf->colour[2] = value[2];
                    sf->hasColour = true;
                } else {
                    ++report_.clamped;  // a colour for a surface the list does not hold
                }
            }
        }
        ++currentSurface_;
    }

    // A sub-chunk of an image-mapped colour texture: axis, size, centre, image file.
    static void readTextureValue(Surface& sf, std::string_view what, std::span<const uint8_t> value) {
        ByteCursor t(value);
        if (what == "TFLG" && value.size() >= 2) {
            const uint16_t flags = t.u16be();
            sf.axis = flags & 1 ? 0 : flags & 2 ? 1 : 2;
        } else if ((what == "TSIZ" || what == "TCTR") && value.size() >= 12) {
            float* into = what == "TSIZ" ? sf.size : sf.centre;
            for (int k = 0; k < 3; ++k) {
                uint32_t u = t.u32be();
                std::memcpy(&into[k], &u, 4);
                if (!std::isfinite(into[k])) into[k] = what == "TSIZ" ? 1.0f : 0.0f;
            }
        } else if (what == "TIMG") {
            std::string name(reinterpret_cast<const char*>(value.data()), value.size());
            name = name.substr(0, name.find('\0'));
            sf.image = name.substr(afterLastSeparator(name));
        }
    }

    // One group per surface, as far as the groups reach; flat unless its smoothing flag is
    // set. Each surface's faces go to the last group of the same colour.
    void makeGroups() {
        for (Surface& s : surfaces_) {
            if (!s.hasColour) s.colour[0] = s.colour[1] = s.colour[2] = 128.0f;
        }
        groupCount_ = surfaces_.size() < size_t(kMaxGroups) ? surfaces_.size() : size_t(kMaxGroups);
        scene_.groups.resize(std::max<size_t>(groupCount_, 1));
        for (size_t g = 0; g < groupCount_; ++g) {
            scene_.groups[g].colour = {surfaces_[g].colour[0], surfaces_[g].colour[1], surfaces_[g].colour[2], 255.0f};
            scene_.groups[g].shading = surfaces_[g].smooth ? kShadingSmooth : kShadingFlat;
            // An image map: its image is the group's texture (found beside the model, or told
            // as missing), the coordinates projected from the points.
            if (surfaces_[g].projection > 0 && !surfaces_[g].image.empty()) {
                scene_.groups[g].texture = int32_t(scene_.textures.size());
                scene_.textures.push_back(SceneTexture{surfaces_[g].image, {}, {}, {}});
            }
        }
        scene_.uvs.assign(1, Uv{0, 0});
        // The group of each surface's faces: the last group of the same colour (0 when none).
        // Colours come from bytes, so the three channels 0..255 make an exact key.
        auto colourKey = [](const float* c) { return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]); };
        std::unordered_map<uint32_t, int32_t> lastGroupOfColour;
        for (size_t g = 0; g < groupCount_; ++g) lastGroupOfColour[colourKey(surfaces_[g].colour)] = int32_t(g);
        groupOfSurface_.assign(surfaces_.size(), 0);
        for (size_t s = 0; s < surfaces_.size(); ++s) {
            if (auto it = lastGroupOfColour.find(colourKey(surfaces_[s].colour)); it != lastGroupOfColour.end())
                groupOfSurface_[s] = it->second;
        }
    }

    void readPoints() {
        pointCount_ = pointBytes_.size() / 12;
        static_assert(sizeof(Vec3) == 12, "Vec3 is three packed floats");
        scene_.positions.resize(pointCount_);
        scaledFloatsBe(pointBytes_.data(), reinterpret_cast<uint8_t*>(scene_.positions.data()), pointCount_ * 3, 10.0f);
    }

    // Polygons: corner count, point indices, surface number. A polygon of more than four
    // corners becomes n - 2 triangles; those naming a point the file lacks are left out.
    void readPolygons() {
        const uint8_t* word = polygonBytes_.data();
        const size_t wordCount = polygonBytes_.size() / 2;
        int64_t badPolygons = 0;
        int mended = 0;
        for (size_t w = 0; w < wordCount;) {
            const int16_t n = int16_t(be16(word + 2 * w));
            const size_t corners = n > 0 ? size_t(n) : 0;
            if (w + 1 + corners + 1 > wordCount) break;  // the list ends inside this polygon
            const uint8_t* cornerWords = word + 2 * (w + 1);
            int32_t surface = int16_t(be16(cornerWords + 2 * corners));
            w += corners + 2;
            // A negative surface number introduces detail polygons: their count follows, and
            // the polygons themselves come next in the list like any other.
            if (surface < 0) {
                surface = -surface;
                ++w;
            }
            bool pointsInList = true;
            for (size_t k = 0; k < corners; ++k) pointsInList &= be16(cornerWords + 2 * k) < pointCount_;
            if (corners < 1 || !pointsInList) { ++badPolygons; continue; }
            if (surface < 1 || size_t(surface) > surfaces_.size()) {
                ++mended;
                surface = 1;
            }
            addFaces(cornerWords, corners, size_t(surface - 1));
        }
        report_.clamped += mended;
        report_.leave(LeftOut::BadFaces, badPolygons);
    }

    // The face of one polygon (or the triangles in its plane past four corners), with
    // texture coordinates projected when its surface maps an image.
    void addFaces(const uint8_t* cornerWords, size_t corners, size_t surface) {
        size_t pieces = corners <= size_t(kMaxCorners) ? 1 : corners - 2;
        if (pieces > 1) {
            polygonPoints_.clear();
            for (size_t k = 0; k < corners; ++k) polygonPoints_.push_back(scene_.positions[be16(cornerWords + 2 * k)]);
            triangles_.clear();
            splitPolygon(polygonPoints_, triangles_);
            pieces = triangles_.size();
        }
        const Surface& s = surfaces_[surface];
        const bool mapped = surface < groupCount_ && s.projection > 0 && !s.image.empty();
        for (size_t piece = 0; piece < pieces; ++piece) {
            const uint32_t f = uint32_t(scene_.faces.size());
            SceneFace& face = scene_.faces.emplace_back();
            face.kind = kFacePolygon;
            face.cornerCount = uint8_t(corners <= size_t(kMaxCorners) ? corners : 3);
            for (size_t k = 0; k < face.cornerCount; ++k) {
                const size_t from = corners <= size_t(kMaxCorners) ? k : triangles_[piece][k];
                face.corners[k].position = be16(cornerWords + 2 * from);
                face.corners[k].colour = f;
                if (!mapped) continue;
                const Vec3& p = scene_.positions[face.corners[k].position];
                face.corners[k].uv = uint32_t(scene_.uvs.size());
                scene_.uvs.push_back(projected(s, {p.x / 10.0f, p.y / 10.0f, p.z / 10.0f}));
            }
            face.group = uint32_t(groupOfSurface_[surface]);
            scene_.colours.push_back({s.colour[0], s.colour[1], s.colour[2], 255.0f});
        }
    }

    std::span<const uint8_t> bytes_;
    std::string_view formType_;
    uint32_t formLength_;
    Scene& scene_;
    ReadReport& report_;

    // Gathered by the chunk walk.
    std::vector<Surface> surfaces_;
    std::unordered_map<std::string_view, size_t> surfaceByName_;  // first entry of each name
    size_t currentSurface_ = 0;
    std::span<const uint8_t> pointBytes_, polygonBytes_;
    bool seenPoints_ = false, seenSurfaces_ = false, seenPolygons_ = false;

    // Built from it.
    size_t groupCount_ = 0;
    std::vector<int32_t> groupOfSurface_;
    size_t pointCount_ = 0;

    // Scratch of one polygon.
    std::vector<Vec3> polygonPoints_;
    std::vector<std::array<uint32_t, 3>> triangles_;
};

}  // namespace

bool readLwo(Library& lib, int slot, const std::string& path) {
    return readSceneFile(lib, slot, path, readLwoScene);
}

bool readLwoBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path) {
    return readSceneBytes(lib, slot, bytes, path, readLwoScene);
}

bool readLwoScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report) {
    if (bytes.empty() || bytes[0] != 'F') {
        report.fail(ReadStatus::NotThisFormat, text::kNotIff);
        return false;
    }
    if (bytes.size() < 12) {
        report.truncated = true;
        report.fail(ReadStatus::Damaged, text::kIffHeaderCut);
        return false;
    }
    ByteCursor head(bytes);
    head.skip(4);
    const uint32_t formLength = head.u32be();
    const std::string_view formType(reinterpret_cast<const char*>(bytes.data()) + 8, 4);
    if (formType == "LWO2") return readLwo2Scene(bytes, path, scene, report);
    return LwobReader(bytes, formType, formLength, scene, report).run();
}

}  // namespace zt
