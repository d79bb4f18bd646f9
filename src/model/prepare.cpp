#include "model/prepare.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "model/library.h"
#include "model/transform.h"

namespace zt {

namespace {

// Faces actually present: the count, bounded by the allocated table.
int usableFaces(const Model3& m) {
    return std::clamp(m.faceCount, 0, int(m.faces.size()));
}

bool isNormalFace(const Face& f) { return f.kind == kFacePolygon && f.cornerCount > 2; }

// Unit normal of corners 0..2: (p1 - p0) x (p2 - p1) over its length. Corners that coincide or
// lie on one line (or non-finite positions) have no direction; they give (0, 0, 0).
Vec3 faceNormalOf(Vec3 p0, Vec3 p1, Vec3 p2) {
    const Vec3 a{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const Vec3 b{p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
    const Vec3 n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(len > 0.0f) || !std::isfinite(len)) return {0, 0, 0};
    return {n.x / len, n.y / len, n.z / len};
}

// Unit Newell normal of the face's corners: the sum over its edges, which gives the plane of
// the whole polygon where its first corners coincide. (0, 0, 0) when that sum is zero too.
Vec3 newellNormalOf(const Face& face, const GeometryTable<Vec3>& source, int positionCount) {
    const int corners = std::min(int(face.cornerCount), kMaxCorners);
    for (int k = 0; k < corners; ++k)
        if (face.corners[size_t(k)].position >= positionCount) return {0, 0, 0};
    Vec3 n{};
    Vec3 p = source[face.corners[size_t(corners - 1)].position];
    for (int k = 0; k < corners; ++k) {
        const Vec3 q = source[face.corners[size_t(k)].position];
        n.x += (p.y - q.y) * (p.z + q.z);
        n.y += (p.z - q.z) * (p.x + q.x);
        n.z += (p.x - q.x) * (p.y + q.y);
        p = q;
    }
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(len > 0.0f) || !std::isfinite(len)) return {0, 0, 0};
    return {n.x / len, n.y / len, n.z / len};
}

}  // namespace

void prepareNormalsFrom(Library& lib, Model3& model, const GeometryTable<Vec3>& source) {
    // Positions readable by corner index, and vertices that also have a vertex normal entry.
    const int positionCount = std::min(int(model.positionCount), int(source.size()));
    GeometryTable<int32_t>& counts = lib.prepare.vertexFaceCounts;
    const int vertexCount =
        std::min({positionCount, int(model.vertexNormals.size()), int(counts.size())});
    const int faceCount = usableFaces(model);

    // Raw pointers for the loop: only the ranges named here are written.
    Vec3* normals = model.vertexNormals.dataForWriting(size_t(vertexCount));
    int32_t* faceCounts = counts.dataForWriting(size_t(vertexCount));
    Face* faces = model.faces.dataForWriting(size_t(faceCount));
    const Vec3* p = source.data();
    std::fill_n(normals, vertexCount, Vec3{});
    std::fill_n(faceCounts, vertexCount, 0);

    // One pass: each polygon's unit normal, added to the vertices of its corners.
    for (int f = 0; f < faceCount; ++f) {
        Face& face = faces[f];
        if (!isNormalFace(face)) continue;
        const Corner* c = face.corners.data();
        Vec3 n{0, 0, 0};
        if (c[0].position < positionCount && c[1].position < positionCount && c[2].position < positionCount) {
            n = faceNormalOf(p[c[0].position], p[c[1].position], p[c[2].position]);
            // A triangle without a direction has none at all; a quad may have one.
            if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f && face.cornerCount > 3)
                n = newellNormalOf(face, source, positionCount);
        }
        face.faceNormal = n;
        const int corners = std::min(int(face.cornerCount), kMaxCorners);
        for (int k = 0; k < corners; ++k) {
            const int v = c[k].position;
            if (v >= vertexCount) continue;
            normals[v].x += n.x;
            normals[v].y += n.y;
            normals[v].z += n.z;
            ++faceCounts[v];
        }
    }

    for (int v = 0; v < vertexCount; ++v) {
        const int count = faceCounts[v];
        if (count < 2) continue;
        normals[v].x /= float(count);
        normals[v].y /= float(count);
        normals[v].z /= float(count);
    }
}

void prepareNormals(Library& lib, Model3& model) { prepareNormalsFrom(lib, model, model.positions); }

void buildRestMatrices(Library& lib) {
    for (int slot = 0; slot < kModelSlots; ++slot) {
        Model3* m = lib.table.model(slot);
        ModelResources* res = lib.table.resources(slot);
        if (!m || !res || m->boneCount <= 0) continue;
        const int boneCount = std::min(m->boneCount, kMaxBones);
        identityMatrix(res->restMatrices[0]);
        for (int b = 1; b < boneCount; ++b) {
            const Vec3 p = m->boneRest[size_t(b)].position;
            res->restMatrices[size_t(b)] = poseMatrix(p, {0, 0, 0, 1}, {1, 1, 1});
        }
        // A bone's chain is applied through its parent, whose matrix is final because parents
        // come first. A parent field that does not name an earlier bone links to nothing, so
        // such a bone rests at its own offset from the origin.
        for (int k = 1; k < boneCount; ++k) {
            const int parent = m->bones[size_t(k)].parent;
            if (parent < 0 || parent >= k) continue;
            multiplyMatrix(res->restMatrices[size_t(k)], res->restMatrices[size_t(k)],
                           res->restMatrices[size_t(parent)]);
        }
    }
}

Vec3 restOrigin(Library& lib, int slot, int bone) {
    const ModelResources* res = lib.table.resources(slot);
    if (!res || bone < 0 || bone >= kMaxBones) return {0, 0, 0};
    const Matrix4& r = res->restMatrices[size_t(bone)];
    return {r.m[3][0], r.m[3][1], r.m[3][2]};
}

bool bindBones(Library& lib, Model3& model) {
    const int slot = model.slot;
    if (!lib.table.resources(slot)) return false;
    const int boneCount = std::clamp(model.boneCount, 0, kMaxBones);

    for (int b = 0; b < boneCount; ++b) {
        model.boneCentres[size_t(b)] = restOrigin(lib, slot, b);
        model.boneCentreCounts[size_t(b)] = 1;
    }
    for (int j = 0; j < boneCount; ++j) {
        const int parent = model.bones[size_t(j)].parent;
        if (parent <= 0 || parent >= boneCount) continue;
        const Vec3 r = restOrigin(lib, slot, j);
        Vec3& c = model.boneCentres[size_t(parent)];
        c.x += r.x;
        c.y += r.y;
        c.z += r.z;
        ++model.boneCentreCounts[size_t(parent)];
    }
    for (int b = 0; b < boneCount; ++b) {
        const float inv = 1.0f / float(model.boneCentreCounts[size_t(b)]);
        Vec3& c = model.boneCentres[size_t(b)];
        c.x *= inv;
        c.y *= inv;
        c.z *= inv;
    }

    // Each auto-bound vertex takes the nearest centre of bones 1 on (bone 1 without any).
    const int vertexCount = std::max(0, std::min({int(model.positionCount), int(model.positions.size()),
                                                  int(model.skinWeights.size())}));
    SkinWeight* weights = model.skinWeights.dataForWriting(size_t(vertexCount));
    const Vec3* positions = std::as_const(model.positions).data();  // read only
    for (int v = 0; v < vertexCount; ++v) {
        SkinWeight& w = weights[v];
        if (w.autoBind != 1) continue;
        int best = 1;
        float bestDistance = 99999.9f;
        const Vec3 p = positions[v];
        for (int b = 1; b < boneCount; ++b) {
            const Vec3 c = model.boneCentres[size_t(b)];
            const float d = std::fabs(p.x - c.x) + std::fabs(p.y - c.y) + std::fabs(p.z - c.z);
            if (d < bestDistance) {
                bestDistance = d;
                best = b;
            }
        }
        w.bone0 = int16_t(best);
        w.bone1 = 0;
        w.weight = 1.0f;
    }
    return true;
}

}  // namespace zt
