// Scenes for the fitting tests and benchmarks, and the measures of a simplified mesh: its
// triangles, the farthest a sample of one mesh lies from another, its open edges. The
// influences of one vertex as the skin readers' tests write them into their files.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "formats/scene.h"

namespace zt::fixture {

// A tube along z whose radius waves around and along it, open at both ends: `around` x `along`
// quads over a grid whose first and last columns share their places (a texture seam), the
// front half in group 0 and the back half in group 1.
inline Scene wavyTube(int around, int along) {
    Scene s;
    for (int j = 0; j <= along; ++j) {
        for (int i = 0; i <= around; ++i) {
            const float a = 6.2831853f * float(i % around) / float(around), z = 0.05f * float(j);
            const float r = 2.0f + 0.3f * std::sin(5.0f * a) * std::cos(0.4f * z) + 0.2f * std::sin(1.3f * z);
            s.positions.push_back({r * std::cos(a), r * std::sin(a), z});
            s.uvs.push_back({float(i) / float(around), float(j) / float(along)});
        }
    }
    s.normals = {{0, 0, 0}};
    s.colours = {{255, 255, 255, 255}};
    s.groups.resize(2);
    s.groups[1].colour = {50, 100, 150, 255};
    const uint32_t row = uint32_t(around + 1);
    for (int j = 0; j < along; ++j) {
        for (int i = 0; i < around; ++i) {
            SceneFace f;
            f.cornerCount = 4;
            const uint32_t v = uint32_t(j) * row + uint32_t(i);
            const uint32_t c[4] = {v, v + 1, v + 1 + row, v + row};
            for (size_t k = 0; k < 4; ++k) f.corners[k] = {c[k], 0, 0, c[k]};
            f.group = j < along / 2 ? 0 : 1;
            s.faces.push_back(f);
        }
    }
    return s;
}

using Triangle = std::array<Vec3, 3>;

inline std::vector<Triangle> sceneTriangles(const Scene& s) {
    std::vector<Triangle> out;
    for (const SceneFace& f : s.faces)
        for (int t = 1; t + 1 < f.cornerCount; ++t)
            out.push_back({s.positions[f.corners[0].position], s.positions[f.corners[size_t(t)].position],
                           s.positions[f.corners[size_t(t + 1)].position]});
    return out;
}

inline std::vector<Triangle> modelTriangles(const Model3& m) {
    std::vector<Triangle> out;
    for (int i = 0; i < m.faceCount; ++i) {
        const Face& f = m.faces[size_t(i)];
        if (f.kind != 1) continue;
        for (int t = 1; t + 1 < f.cornerCount; ++t)
            out.push_back({m.positions[f.corners[0].position], m.positions[f.corners[size_t(t)].position],
                           m.positions[f.corners[size_t(t + 1)].position]});
    }
    return out;
}

inline Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }

// The diagonal of the triangles' bounding box.
inline float diagonal(const std::vector<Triangle>& t) {
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (const Triangle& tri : t)
        for (const Vec3& p : tri) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
    return length(sub(hi, lo));
}

// The distance from `p` to the triangle (closest point by regions).
inline float distanceToTriangle(Vec3 p, const Triangle& t) {
    const Vec3 a = t[0], b = t[1], c = t[2];
    const Vec3 ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    const float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return length(ap);
    const Vec3 bp = sub(p, b);
    const float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return length(bp);
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        const float v = d1 / (d1 - d3);
        return length(sub(ap, {ab.x * v, ab.y * v, ab.z * v}));
    }
    const Vec3 cp = sub(p, c);
    const float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return length(cp);
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        const float w = d2 / (d2 - d6);
        return length(sub(ap, {ac.x * w, ac.y * w, ac.z * w}));
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        const float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        const Vec3 bc = sub(c, b);
        return length(sub(bp, {bc.x * w, bc.y * w, bc.z * w}));
    }
    const float denom = 1.0f / (va + vb + vc);
    const float v = vb * denom, w = vc * denom;
    const Vec3 q{a.x + ab.x * v + ac.x * w, a.y + ab.y * v + ac.y * w, a.z + ab.z * v + ac.z * w};
    return length(sub(p, q));
}

// The farthest that points sampled on `from` (corners and centres of evenly spread triangles,
// about `samples` of them) lie from the surface of `to`.
inline float farthestSample(const std::vector<Triangle>& from, const std::vector<Triangle>& to,
                            size_t samples = 1200) {
    float worst = 0;
    const size_t step = std::max<size_t>(1, from.size() / (samples / 4));
    for (size_t i = 0; i < from.size(); i += step) {
        const Triangle& t = from[i];
        const Vec3 centre{(t[0].x + t[1].x + t[2].x) / 3, (t[0].y + t[1].y + t[2].y) / 3,
                          (t[0].z + t[1].z + t[2].z) / 3};
        for (const Vec3& p : {t[0], t[1], t[2], centre}) {
            float nearest = 1e30f;
            for (const Triangle& u : to) nearest = std::min(nearest, distanceToTriangle(p, u));
            worst = std::max(worst, nearest);
        }
    }
    return worst;
}

// Edges of exactly one triangle, corners told apart by their places.
inline size_t openEdges(const std::vector<Triangle>& t) {
    using Place = std::array<float, 3>;
    std::map<std::pair<Place, Place>, int> uses;
    for (const Triangle& tri : t)
        for (size_t k = 0; k < 3; ++k) {
            Place a{tri[k].x, tri[k].y, tri[k].z}, b{tri[(k + 1) % 3].x, tri[(k + 1) % 3].y, tri[(k + 1) % 3].z};
            if (b < a) std::swap(a, b);
            ++uses[{a, b}];
        }
    size_t open = 0;
    for (const auto& [edge, n] : uses) open += n == 1;
    return open;
}

struct NamedInfluence {
    std::string bone;
    float weight;
    bool operator==(const NamedInfluence&) const = default;
};

// Eight influences of one vertex in the order a file lists them: b1 twice, a zero, a negative
// weight, and three equal weights where the fourth largest is cut.
inline const std::vector<NamedInfluence> kEightInfluences = {
    {"b1", 0.1f}, {"b2", 0.3f}, {"b3", 0.0f}, {"b4", 0.15f}, {"b1", 0.3f}, {"b5", 0.15f}, {"b6", 0.15f}, {"b7", -0.1f}};

// The influences of position `v` by their bones' names.
inline std::vector<NamedInfluence> namedInfluences(const Scene& s, size_t v) {
    std::vector<NamedInfluence> out;
    if (v >= s.skin.size()) return out;
    for (int i = 0; i < s.skin[v].count && i < 4; ++i) {
        const int32_t b = s.skin[v].bones[size_t(i)];
        out.push_back({b >= 0 && size_t(b) < s.bones.size() ? s.bones[size_t(b)].name : "?", s.skin[v].weights[size_t(i)]});
    }
    return out;
}

inline void PrintTo(const NamedInfluence& i, std::ostream* os) { *os << i.bone << ' ' << i.weight; }

}  // namespace zt::fixture
