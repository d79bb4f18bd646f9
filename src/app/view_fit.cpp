#include "app/view_fit.h"

#include <algorithm>
#include <cmath>

#include "model/transform.h"
#include "render/frame_pass.h"

namespace zt {

namespace {

// The preview's projection: 45° of vertical field; its near plane follows the eye's distance,
// the far plane is 65000 times as far.
constexpr double kHalfFieldY = 0.3926990816987241;
constexpr double kFarPerNear = 65000.0;
// Smaller than this part of the view (in both directions) is a speck, not a model.
constexpr double kSmallestSpan = 0.05;

}  // namespace

bool modelFitsView(const CameraState& camera, const Model3& m, float aspect) {
    Matrix4 placement, view, both;
    buildTransform(placement, m.position, m.rotation, m.scale);
    lookAtMatrixLH(view, eyePosition(camera), camera.target, Vec3{0, 1, 0});
    multiplyMatrix(both, placement, view);
    const double nearPlane = nearPlaneFor(15.0f * camera.zoom), farPlane = kFarPerNear * nearPlane;
    const double tanY = std::tan(kHalfFieldY);
    const double tanX = tanY * (aspect > 0 ? aspect : 4.0 / 3.0);
    const size_t count = std::min(size_t(m.positionCount), m.positions.size());
    double loX = 2, hiX = -2, loY = 2, hiY = -2;
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        const Vec3 p = m.positions[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        const Vec3 v = transformPoint(p, both);
        if (!(v.z > nearPlane && v.z < farPlane)) return false;
        const double x = v.x / (v.z * tanX), y = v.y / (v.z * tanY);
        if (!(std::fabs(x) <= 1 && std::fabs(y) <= 1)) return false;
        loX = std::min(loX, x);
        hiX = std::max(hiX, x);
        loY = std::min(loY, y);
        hiY = std::max(hiY, y);
        ++used;
    }
    if (used == 0) return true;
    // The view spans 2 in both directions.
    return hiX - loX >= 2 * kSmallestSpan || hiY - loY >= 2 * kSmallestSpan;
}

}  // namespace zt
