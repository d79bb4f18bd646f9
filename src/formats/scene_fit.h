// Fitting a scene larger than the record into it: groups that look the same share one, tables
// lose the entries no face uses, and a mesh of more faces than the record holds is simplified
// (meshoptimizer) to fit, keeping material boundaries, texture seams and open borders.
// Deterministic: the same scene always gives the same result.
#pragma once

#include "formats/scene.h"

namespace zt {

// True when the scene's faces, tables and groups fit the record as they stand.
bool sceneFitsRecord(const Scene& scene);

// Past the record's groups: groups of the same looks (everything but the name) become one,
// then each group past the last that fits joins the kept group that looks most like it.
// Faces follow their groups; report.leftOut Groups counts the groups merged.
void mergeSceneGroups(Scene& scene, ReadReport& report);

// Drops the table entries no face names, keeping the others in their order.
void compactScene(Scene& scene);

// Simplifies the faces to at most `faceLimit` triangles (points and lines stay as they are).
// Corners with the same position, normal, colour, texture coordinate and group are one vertex;
// where the mesh cannot be reduced far enough so, corners differing only in their normals are
// joined too (the normals are then prepared from the faces; where more vertices have several
// normals than the limit has faces, the attempt that keeps them goes no further than its parts).
// True when the scene was reduced to fit; report.simplified* tell from how many faces to how
// many and the shape's error. A mesh of twice the limit or more is first reduced in parts on
// up to `threads` threads (0: one a core); the result does not depend on their number.
bool simplifyScene(Scene& scene, int faceLimit, ReadReport& report, int threads = 0);

}  // namespace zt
