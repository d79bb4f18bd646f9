#include "formats/scene_fit.h"

#include <dlfcn.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace zt {

namespace {

// Everything of a group that shows: all but the name.
bool sameLooks(const SceneGroup& a, const SceneGroup& b) {
    return a.texture == b.texture && a.colour == b.colour && a.shading == b.shading && a.auxByte == b.auxByte &&
           a.auxValue1 == b.auxValue1 && a.auxValue2 == b.auxValue2 && a.auxValue3 == b.auxValue3 &&
           a.auxValue4 == b.auxValue4 && a.doubleSided == b.doubleSided && a.auxValue5 == b.auxValue5 &&
           a.mirrorX == b.mirrorX && a.specularEnabled == b.specularEnabled && a.specular == b.specular;
}

// How unlike two groups look: another texture or side setting weighs more than any colour.
float lookDistance(const SceneGroup& a, const SceneGroup& b) {
    float d = 0;
    for (size_t i = 0; i < 4; ++i) d += std::fabs(a.colour[i] - b.colour[i]);
    if (a.texture != b.texture) d += 1e6f;
    if (a.doubleSided != b.doubleSided || a.mirrorX != b.mirrorX) d += 1e5f;
    if (a.shading != b.shading) d += 1e4f;
    return d;
}

// meshoptimizer, loaded the first time a scene is simplified: its library brings the shared
// C++ runtime with it, which ztpconv (linked with a copy of its own, for a faster start) would
// otherwise load at every start. Only its C functions are called.
struct Meshopt {
    size_t (*generateVertexRemap)(unsigned int*, const unsigned int*, size_t, const void*, size_t, size_t) = nullptr;
    void (*remapVertexBuffer)(void*, const void*, size_t, size_t, const unsigned int*) = nullptr;
    size_t (*simplify)(unsigned int*, const unsigned int*, size_t, const float*, size_t, size_t, size_t, float,
                       unsigned int, float*) = nullptr;
};

// The functions, or null when the library cannot be loaded (the scene is then cut, as
// without simplification).
const Meshopt* meshopt() {
    static const Meshopt loaded = [] {
        Meshopt m;
        void* library = ::dlopen(ZT_MESHOPT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) return m;
        m.generateVertexRemap =
            reinterpret_cast<decltype(m.generateVertexRemap)>(::dlsym(library, "meshopt_generateVertexRemap"));
        m.remapVertexBuffer =
            reinterpret_cast<decltype(m.remapVertexBuffer)>(::dlsym(library, "meshopt_remapVertexBuffer"));
        m.simplify = reinterpret_cast<decltype(m.simplify)>(::dlsym(library, "meshopt_simplify"));
        return m;
    }();
    return loaded.generateVertexRemap && loaded.remapVertexBuffer && loaded.simplify ? &loaded : nullptr;
}

// One corner of a triangle as the simplifier's vertex: position first (its 12 bytes are what
// the simplifier reads), then what tells vertices apart.
struct FitVertex {
    float position[3];
    float normal[3];
    float colour[4];
    float uv[2];
    uint32_t group;
};
static_assert(sizeof(FitVertex) == 52);

// A triangle corner by its scene indices and group.
struct CornerKey {
    uint32_t position, normal, colour, uv, group;
    bool operator==(const CornerKey&) const = default;
};

size_t hashKey(const CornerKey& k) {
    uint64_t h = 0x9e3779b97f4a7c15ull;
    for (uint32_t v : {k.position, k.normal, k.colour, k.uv, k.group}) h = (h ^ v) * 0xff51afd7ed558ccdull;
    return size_t(h ^ (h >> 32));
}

template <class T>
T entryOr(const std::vector<T>& table, uint32_t i) {
    return i < table.size() ? table[i] : T{};
}

}  // namespace

bool sceneFitsRecord(const Scene& s) {
    const size_t v = size_t(kMaxVertices);
    return s.faces.size() <= size_t(kMaxFaces) && s.positions.size() <= v && s.normals.size() <= v &&
           s.colours.size() <= v && s.uvs.size() <= v && s.groups.size() <= size_t(kMaxGroups);
}

void mergeSceneGroups(Scene& s, ReadReport& report) {
    const size_t total = s.groups.size();
    if (total <= size_t(kMaxGroups)) return;
    std::vector<uint32_t> to(total);
    std::vector<SceneGroup> kept;
    std::vector<uint32_t> unplaced;
    for (size_t g = 0; g < total; ++g) {
        size_t k = 0;
        while (k < kept.size() && !sameLooks(kept[k], s.groups[g])) ++k;
        if (k < kept.size()) {
            to[g] = uint32_t(k);
        } else if (kept.size() < size_t(kMaxGroups)) {
            to[g] = uint32_t(kept.size());
            kept.push_back(s.groups[g]);
        } else {
            unplaced.push_back(uint32_t(g));
        }
    }
    for (uint32_t g : unplaced) {
        size_t best = 0;
        float bestDistance = std::numeric_limits<float>::max();
        for (size_t k = 0; k < kept.size(); ++k) {
            const float d = lookDistance(kept[k], s.groups[g]);
            if (d < bestDistance) bestDistance = d, best = k;
        }
        to[g] = uint32_t(best);
    }
    for (SceneFace& f : s.faces) f.group = f.group < total ? to[f.group] : 0;
    s.groups = std::move(kept);
    report.leave(LeftOut::Groups, int64_t(total - s.groups.size()), int64_t(total));
}

void compactScene(Scene& s) {
    constexpr uint32_t kUnused = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> positions(s.positions.size(), kUnused), normals(s.normals.size(), kUnused),
        colours(s.colours.size(), kUnused), uvs(s.uvs.size(), kUnused);
    uint32_t np = 0, nn = 0, nc = 0, nu = 0;
    auto take = [](std::vector<uint32_t>& map, uint32_t& next, uint32_t& index) {
        if (index >= map.size()) return;
        if (map[index] == kUnused) map[index] = next++;
        index = map[index];
    };
    for (SceneFace& f : s.faces) {
        for (int c = 0; c < f.cornerCount && c < kMaxCorners; ++c) {
            SceneCorner& k = f.corners[size_t(c)];
            take(positions, np, k.position);
            take(normals, nn, k.normal);
            take(colours, nc, k.colour);
            take(uvs, nu, k.uv);
        }
    }
    auto squeeze = [](auto& table, const std::vector<uint32_t>& map, uint32_t count) {
        std::remove_reference_t<decltype(table)> out(count);
        for (size_t i = 0; i < map.size(); ++i)
            if (map[i] != kUnused) out[map[i]] = table[i];
        table = std::move(out);
    };
    if (!s.skin.empty()) {
        std::vector<SceneSkinVertex> skin(np);
        for (size_t i = 0; i < positions.size() && i < s.skin.size(); ++i)
            if (positions[i] != kUnused) skin[positions[i]] = s.skin[i];
        s.skin = std::move(skin);
    }
    squeeze(s.positions, positions, np);
    squeeze(s.normals, normals, nn);
    squeeze(s.colours, colours, nc);
    squeeze(s.uvs, uvs, nu);
}

bool simplifyScene(Scene& s, int faceLimit, ReadReport& report) {
    const Meshopt* const mo = meshopt();
    if (!mo) return false;
    // Points and lines are kept as they are; every polygon is cut into triangles.
    std::vector<SceneFace> others;
    // Corners are first told apart by their scene indices (cheap to hash), then the distinct
    // ones by their values; both keep first-use order, so vertex numbers are those of welding
    // every corner by value.
    size_t cornerCount = 0;
    for (const SceneFace& f : s.faces)
        if (f.kind == kFacePolygon && f.cornerCount >= 3) cornerCount += 3 * size_t(std::min<int>(f.cornerCount, kMaxCorners) - 2);
    std::vector<CornerKey> keys;          // the distinct index tuples, in first-use order
    std::vector<uint32_t> cornerKey;      // each triangle corner's tuple
    cornerKey.reserve(cornerCount);
    size_t slots = 16;
    while (slots < 2 * cornerCount) slots *= 2;
    constexpr uint32_t kEmpty = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> table(slots, kEmpty);
    for (const SceneFace& f : s.faces) {
        if (f.kind != kFacePolygon || f.cornerCount < 3) {
            others.push_back(f);
            continue;
        }
        const int n = std::min<int>(f.cornerCount, kMaxCorners);
        for (int t = 1; t + 1 < n; ++t) {
            for (int c : {0, t, t + 1}) {
                const SceneCorner& k = f.corners[size_t(c)];
                const CornerKey key{k.position, k.normal, k.colour, k.uv, f.group};
                size_t h = hashKey(key) & (slots - 1);
                while (table[h] != kEmpty && !(keys[table[h]] == key)) h = (h + 1) & (slots - 1);
                if (table[h] == kEmpty) {
                    table[h] = uint32_t(keys.size());
                    keys.push_back(key);
                }
                cornerKey.push_back(table[h]);
            }
        }
    }
    table = {};
    const int64_t before = int64_t(s.faces.size());
    const int64_t budget = int64_t(faceLimit) - int64_t(others.size());
    if (budget <= 0 || cornerKey.empty()) return false;

    std::vector<FitVertex> distinct(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        const CornerKey& k = keys[i];
        const Vec3 p = entryOr(s.positions, k.position), nr = entryOr(s.normals, k.normal);
        const Colour4 col = entryOr(s.colours, k.colour);
        const Uv uv = entryOr(s.uvs, k.uv);
        distinct[i] = {{p.x, p.y, p.z}, {nr.x, nr.y, nr.z}, {col.r, col.g, col.b, col.a}, {uv.u, uv.v}, k.group};
    }

    std::vector<uint32_t> remap(distinct.size()), indices(cornerKey.size()), reduced(cornerKey.size());
    std::vector<FitVertex> vertices;
    std::vector<float> vertexPlace;  // the positions alone, packed: what the simplifier walks
    std::vector<uint32_t> vertexPosition;
    float error = 0;
    size_t kept = 0;
    bool normalsKept = true;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The second attempt joins corners that differ only in their normals.
        normalsKept = attempt == 0;
        if (!normalsKept)
            for (FitVertex& v : distinct) v.normal[0] = v.normal[1] = v.normal[2] = 0;
        const size_t unique = mo->generateVertexRemap(remap.data(), nullptr, distinct.size(), distinct.data(),
                                                          distinct.size(), sizeof(FitVertex));
        vertices.assign(unique, FitVertex{});
        mo->remapVertexBuffer(vertices.data(), distinct.data(), distinct.size(), sizeof(FitVertex), remap.data());
        // A vertex's weights are those of the last corner that uses it.
        vertexPosition.assign(unique, 0);
        for (size_t i = 0; i < cornerKey.size(); ++i) {
            indices[i] = remap[cornerKey[i]];
            vertexPosition[indices[i]] = keys[cornerKey[i]].position;
        }
        vertexPlace.resize(3 * unique);
        for (size_t i = 0; i < unique; ++i) std::memcpy(&vertexPlace[3 * i], vertices[i].position, 12);
        kept = mo->simplify(reduced.data(), indices.data(), indices.size(), vertexPlace.data(), unique,
                                3 * sizeof(float), size_t(budget) * 3, 1.0f, 0, &error);
        if (kept <= size_t(budget) * 3) break;
    }
    if (kept > size_t(budget) * 3) return false;

    // The tables of the reduced mesh: one position per place (so vertex normals are shared
    // across seams), the other attributes per vertex.
    constexpr uint32_t kUnused = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> vertexOut(vertices.size(), kUnused);
    Scene out;
    std::vector<uint32_t> used;
    for (size_t i = 0; i < kept; ++i) {
        const uint32_t v = reduced[i];
        if (vertexOut[v] != kUnused) continue;
        vertexOut[v] = uint32_t(used.size());
        used.push_back(v);
    }
    std::vector<float> places(3 * used.size());
    for (size_t i = 0; i < used.size(); ++i) std::memcpy(&places[3 * i], vertices[used[i]].position, 12);
    std::vector<uint32_t> placeOf(used.size());
    const size_t placeCount =
        mo->generateVertexRemap(placeOf.data(), nullptr, used.size(), places.data(), used.size(), 12);
    out.positions.resize(placeCount);
    std::vector<uint32_t> placeSource(placeCount, 0);
    out.normals.resize(normalsKept ? used.size() : 1);
    out.colours.resize(used.size());
    out.uvs.resize(used.size());
    for (size_t i = 0; i < used.size(); ++i) {
        const FitVertex& v = vertices[used[i]];
        out.positions[placeOf[i]] = {v.position[0], v.position[1], v.position[2]};
        placeSource[placeOf[i]] = vertexPosition[used[i]];
        if (normalsKept) out.normals[i] = {v.normal[0], v.normal[1], v.normal[2]};
        out.colours[i] = {v.colour[0], v.colour[1], v.colour[2], v.colour[3]};
        out.uvs[i] = {v.uv[0], v.uv[1]};
    }
    if (!s.skin.empty()) {
        out.skin.resize(placeCount);
        for (size_t p = 0; p < placeCount; ++p) out.skin[p] = entryOr(s.skin, placeSource[p]);
    }
    out.faces.reserve(kept / 3 + others.size());
    for (size_t t = 0; t + 2 < kept; t += 3) {
        SceneFace f;
        f.kind = kFacePolygon;
        f.cornerCount = 3;
        f.group = vertices[reduced[t]].group;
        for (size_t c = 0; c < 3; ++c) {
            const uint32_t i = vertexOut[reduced[t + c]];
            f.corners[c] = {placeOf[i], normalsKept ? i : 0, i, i};
        }
        out.faces.push_back(f);
    }
    // Points and lines bring their own entries.
    for (SceneFace f : others) {
        for (int c = 0; c < f.cornerCount && c < kMaxCorners; ++c) {
            const SceneCorner in = f.corners[size_t(c)];
            SceneCorner& k = f.corners[size_t(c)];
            k.position = uint32_t(out.positions.size());
            out.positions.push_back(entryOr(s.positions, in.position));
            if (!out.skin.empty()) out.skin.push_back(entryOr(s.skin, in.position));
            k.normal = 0;
            if (normalsKept) {
                k.normal = uint32_t(out.normals.size());
                out.normals.push_back(entryOr(s.normals, in.normal));
            }
            k.colour = uint32_t(out.colours.size());
            out.colours.push_back(entryOr(s.colours, in.colour));
            k.uv = uint32_t(out.uvs.size());
            out.uvs.push_back(entryOr(s.uvs, in.uv));
        }
        out.faces.push_back(f);
    }
    if (!sceneFitsRecord(out)) return false;

    s.positions = std::move(out.positions);
    s.normals = std::move(out.normals);
    s.colours = std::move(out.colours);
    s.uvs = std::move(out.uvs);
    s.skin = std::move(out.skin);
    s.faces = std::move(out.faces);
    if (!normalsKept) s.keepNormals = false;
    report.simplifiedFrom = before;
    report.simplifiedTo = int64_t(s.faces.size());
    report.simplifiedError = error;
    return true;
}

}  // namespace zt
