// Adding a polygon of any number of corners to a scene as the record's faces.
#pragma once

#include <span>

#include "formats/scene.h"

namespace zt {

// Appends the polygon `corners` (in the file's order) of group `group` to scene.faces: one- and
// two-corner faces as they are, triangles and convex quads as one face, longer or concave
// polygons cut into triangles in their plane. `turn`: the file's fronts are counter-clockwise
// in a right-handed space (glTF, OBJ, assimp's scenes), so the order is turned for the record,
// its first corner kept first; false keeps the order (a mirroring placement).
void addScenePolygon(Scene& scene, std::span<const SceneCorner> corners, uint32_t group, bool turn);

}  // namespace zt
