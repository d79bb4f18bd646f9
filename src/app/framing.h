// Framing the model: a camera that shows the whole model (its bounding sphere), used by the
// window's frame command and by `ztpconv render --fit`.
#pragma once

#include "app/camera.h"
#include "model/model3.h"

namespace zt {

struct BoundingSphere {
    Vec3 centre;
    float radius = 0;
};

// The sphere around the model's corner positions as it is drawn (skinned positions while it
// deforms, at its placement). False when the model has no usable position.
bool modelBounds(const Model3& model, BoundingSphere& out);

// Target at the sphere's centre and the distance at which the sphere fits the view (45° of
// vertical field, 4:3), with a small margin; yaw and pitch stay. False (camera unchanged)
// for a model without positions.
bool frameModel(CameraState& camera, const Model3& model);

}  // namespace zt
