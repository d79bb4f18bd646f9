// Splitting a polygon of more corners than a face holds into triangles.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "model/model3.h"

namespace zt {

// The n - 2 triangles of a polygon whose corners lie at `corners` (positions in polygon
// order), as triples of corner numbers in the polygon's own winding. A simple polygon, convex
// or not, is cut into ears in the plane of its Newell normal, so the triangles cover exactly
// its area; a polygon that cannot be cut so (self-crossing, degenerate, or of more than 256
// corners) becomes a fan around its first corner. Fewer than three corners give nothing.
void splitPolygon(std::span<const Vec3> corners, std::vector<std::array<uint32_t, 3>>& triangles);

}  // namespace zt
