#include "app/framing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/transform.h"

namespace zt {

namespace {

// Half the vertical field of view of the preview's projection (45°); the horizontal field of
// the 4:3 view is wider, so the vertical one decides.
constexpr double kHalfFieldY = 0.3926990816987241;
// Room around the sphere, so the model does not touch the edges.
constexpr double kMargin = 1.1;
// The eye is 15 × zoom from the target.
constexpr double kEyeDistancePerZoom = 15.0;

bool finite(Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

bool modelBounds(const Model3& m, BoundingSphere& out) {
    const bool skinned = m.deformEnabled == 1 && !m.skinnedPositions.empty();
    const GeometryTable<Vec3>& source = skinned ? m.skinnedPositions : m.positions;
    const size_t count = std::min(size_t(m.positionCount), source.size());
    Matrix4 placement;
    buildTransform(placement, m.position, m.rotation, m.scale);

    // Only the places drawn faces use: entries no face names (left over by a reader, or past
    // the faces kept) do not widen the view. A model without faces is framed by all of them.
    std::vector<uint8_t> named(count, 0);
    bool anyNamed = false;
    const int faces = std::clamp(m.faceCount, 0, int(m.faces.size()));
    for (int f = 0; f < faces; ++f) {
        const Face& face = m.faces[size_t(f)];
        if (face.kind != kFacePolygon) continue;
        for (int c = 0; c < face.cornerCount && c < kMaxCorners; ++c) {
            const size_t i = face.corners[size_t(c)].position;
            if (i < count) named[i] = 1, anyNamed = true;
        }
    }
    if (!anyNamed) std::fill(named.begin(), named.end(), uint8_t(1));

    Vec3 lo{}, hi{};
    size_t used = 0;
    auto placed = [&](size_t i) { return transformPoint(source[i], placement); };
    for (size_t i = 0; i < count; ++i) {
        if (!named[i]) continue;
        const Vec3 p = placed(i);
        if (!finite(p)) continue;
        if (used++ == 0) {
            lo = hi = p;
            continue;
        }
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    if (used == 0) return false;
    const Vec3 c{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    double r2 = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!named[i]) continue;
        const Vec3 p = placed(i);
        if (!finite(p)) continue;
        const double dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
        r2 = std::max(r2, dx * dx + dy * dy + dz * dz);
    }
    out.centre = c;
    out.radius = float(std::sqrt(r2));
    return std::isfinite(out.radius);
}

bool frameModel(CameraState& camera, const Model3& model) {
    BoundingSphere s;
    if (!modelBounds(model, s)) return false;
    // However small: the projection's near plane comes closer with the eye. A single point (or
    // a model far smaller than its distance from the origin, which floats cannot place apart)
    // is framed as a sphere of a millionth of that distance, at least 0.001.
    const double offset = std::sqrt(double(s.centre.x) * s.centre.x + double(s.centre.y) * s.centre.y +
                                    double(s.centre.z) * s.centre.z);
    const double radius = std::max({double(s.radius), offset * 1e-6, 1e-3});
    const double distance = radius / std::sin(kHalfFieldY) * kMargin;
    camera.target = s.centre;
    camera.zoom = float(distance / kEyeDistancePerZoom);
    return true;
}

}  // namespace zt
