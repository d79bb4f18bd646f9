/*
 * Adds a polygon to the scene as one face where the record can hold it, else as triangles. Three
 * corners and convex quads go in whole; the rest pass through splitPolygon, whose indices refer to
 * the corners in file order. Turning is applied only as corners are written, so the shape tests
 * see the unturned outline.
 */
#include "formats/scene_polygon.h"

#include <array>
#include <vector>

#include "formats/polygon_split.h"

namespace zt {

namespace {

bool convexQuad(const std::array<Vec3, 4>& ring) {
    // Convex in its plane: every turn along the outline goes the way of the whole (Newell).
    Vec3 n{};
    // The sum is a normal of twice the area: a unit square in the xy plane gives z 2 or -2 by its
    // direction.
    for (size_t k = 0; k < 4; ++k) {
        const Vec3 p = ring[k], q = ring[(k + 1) % 4];
        n.x += (p.y - q.y) * (p.z + q.z);
        n.y += (p.z - q.z) * (p.x + q.x);
        n.z += (p.x - q.x) * (p.y + q.y);
    }
    for (size_t k = 0; k < 4; ++k) {
        const Vec3 a = ring[k], b = ring[(k + 1) % 4], c = ring[(k + 2) % 4];
        const Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - b.x, c.y - b.y, c.z - b.z};
        const Vec3 x{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        // Zero fails too, so a quad with a straight or doubled corner is cut into triangles.
        if (x.x * n.x + x.y * n.y + x.z * n.z <= 0) return false;
    }
    return true;
}

}  // namespace

void addScenePolygon(Scene& scene, std::span<const SceneCorner> corners, uint32_t group, bool turn) {
    const size_t n = corners.size();
    if (n == 0) return;
    SceneFace f;
    f.group = group;
    // Turned, a quad's corners 0 1 2 3 become 0 3 2 1.
    const auto at = [&](size_t k) { return turn && k > 0 ? corners[n - k] : corners[k]; };
    if (n <= 2) {
        f.cornerCount = uint8_t(n);
        for (size_t k = 0; k < n; ++k) f.corners[k] = corners[k];
        scene.faces.push_back(f);
        return;
    }
    const auto position = [&](size_t k) {
        const uint32_t p = corners[k].position;
        // An index past the table reads as the origin instead of out of bounds.
        return p < scene.positions.size() ? scene.positions[p] : Vec3{};
    };
    bool quad = false;
    if (n == 4) quad = convexQuad({position(0), position(1), position(2), position(3)});
    if (n == 3 || quad) {
        f.cornerCount = uint8_t(n);
        for (size_t k = 0; k < n; ++k) f.corners[k] = at(k);
        scene.faces.push_back(f);
        return;
    }
    std::vector<Vec3> ring(n);
    for (size_t k = 0; k < n; ++k) ring[k] = position(k);
    std::vector<std::array<uint32_t, 3>> triangles;
    splitPolygon(ring, triangles);
    for (const auto& t : triangles) {
        f.cornerCount = 3;
        f.corners[0] = corners[t[0]];
        f.corners[1] = corners[turn ? t[2] : t[1]];
        f.corners[2] = corners[turn ? t[1] : t[2]];
        scene.faces.push_back(f);
    }
}

}  // namespace zt
