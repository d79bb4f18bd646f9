// Whether an opened model shows in the preview from the current camera, so that opening a
// model frames it only when it would not be seen whole.
#pragma once

#include "app/camera.h"
#include "model/model3.h"

namespace zt {

// True when every corner position of `model` at its placement lies in front of the near plane
// (as the preview places it for the camera's distance) and inside the view (45° of vertical field, `aspect` wide to 1 high), and the model spans at
// least a twentieth of the view's width or height. A model without usable positions fits.
bool modelFitsView(const CameraState& camera, const Model3& model, float aspect);

}  // namespace zt
