// An X file's objects (x_mesh.h) as the scene the import step fits into the record.
#pragma once

#include "formats/scene.h"
#include "formats/x/x_mesh.h"
#include "model/read_report.h"

namespace zt {

// Fills `scene` (replaced) from `mesh`: positions times 5 in the file's space, placed by their
// frames (a skinned vertex by its bones' offset and frame matrices: the file's bind pose);
// each material of each mesh one group in first-use order (a material named at the top level
// one group however many meshes use it), its texture one scene texture per file name;
// MeshVertexColors as corner colours; faces of up to four corners as they stand, longer ones
// as fans, their corner order turned under a mirroring frame. With skins or animation sets,
// bone 0 is the record's parent bone and every frame a bone after it (parents first), each
// animation set a motion sampled at every frame. What was mended or passed over is added to
// `report`.
bool sceneFromX(const XMesh& mesh, Scene& scene, ReadReport& report);

// Row-vector matrix product a * b, and the inverse (identity for a singular matrix).
XMatrix multiplyXMatrix(const XMatrix& a, const XMatrix& b);
XMatrix inverseXMatrix(const XMatrix& m);

}  // namespace zt
