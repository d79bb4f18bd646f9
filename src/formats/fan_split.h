// Polygons of more corners than a face holds, as a fan of triangles around their first corner.
#pragma once

#include <cstddef>

namespace zt {

// Number of faces a polygon of `corners` corners becomes: itself up to four corners, else
// corners - 2 triangles (none below one corner).
inline size_t fanFaceCount(size_t corners) {
    if (corners == 0) return 0;
    return corners <= 4 ? 1 : corners - 2;
}

// Corner k (0..2) of fan triangle t of a polygon of more than four corners: 0, t + 1, t + 2.
inline size_t fanCorner(size_t t, size_t k) { return k == 0 ? 0 : t + k; }

}  // namespace zt
