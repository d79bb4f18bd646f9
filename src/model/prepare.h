// Post-load preparation: face and vertex normals, rest matrices, bone centres and binding.
#pragma once

#include <cstdint>
#include <vector>

#include "model/model3.h"

namespace zt {

struct Library;

// Corner and position indices are 16-bit, so tables of this length serve every model.
inline constexpr int kVertexIndexRange = 65536;

// Work tables of preparation, owned by the library state.
struct PrepareScratch {
    // Per-vertex count of adjacent faces; allocated with the library state, so that the
    // normal update inside a pose update allocates nothing (zero pages until used).
    GeometryTable<int32_t> vertexFaceCounts = GeometryTable<int32_t>(kVertexIndexRange);
};

// Face normals and the per-vertex mean of unit face normals, from the model's positions. A
// face whose first three corners give no direction (two of them coincide, or they lie on one
// line) takes the Newell normal of all its corners; zero only when that is zero as well.
void prepareNormals(Library& lib, Model3& model);
// The same computation from another position table parallel to `positions` (skinned positions).
void prepareNormalsFrom(Library& lib, Model3& model, const GeometryTable<Vec3>& source);
// Rest-pose world matrices of every occupied slot.
void buildRestMatrices(Library& lib);
// The bone's position in the rest pose: the origin transformed by its rest matrix.
// (0, 0, 0) for a slot without resources or a bone index outside the table.
Vec3 restOrigin(Library& lib, int slot, int bone);
// Bone centres and automatic binding of vertices with autoBind 1. False, with nothing changed,
// when the model's slot has no resources.
bool bindBones(Library& lib, Model3& model);

}  // namespace zt
