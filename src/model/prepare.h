// Post-load preparation: face and vertex normals, rest matrices, bone centres and binding.
#pragma once

#include "model/model3.h"

namespace zt {

struct Library;

// Work tables of preparation and bone binding, allocated once and owned by the library state.
struct PrepareScratch {
};

// Face normals and the per-vertex mean of unit face normals.
void prepareNormals(Library& lib, Model3& model);
// Rest-pose world matrices of every occupied slot.
void buildRestMatrices(Library& lib);
// Bone centres and automatic binding of vertices with autoBind 1.
void bindBones(Library& lib, Model3& model);

}  // namespace zt
