// The record's vertices posed at a frame of a motion, for tests of skins and motions.
#pragma once

#include <vector>

#include "formats/export_scene.h"
#include "model/animation.h"
#include "model/model3.h"
#include "model/transform.h"

namespace zt {

// The record's vertices at a frame of a motion, skinned as the preview skins them.
inline std::vector<Vec3> posedVertices(const Model3& m, int motion, int frame) {
    std::vector<BonePose> pose;
    poseAtFrame(m, motion, frame, pose);
    std::vector<Vec3> origins(size_t(m.boneCount));
    restOriginsOf(m, origins);
    std::vector<Matrix4> matrices(pose.size());
    for (size_t b = 0; b < pose.size(); ++b) {
        if (b == 0) identityMatrix(matrices[0]);
        else matrices[b] = poseMatrix(pose[b].position, pose[b].rotation, pose[b].scale);
    }
    const auto moved = [&](int bone, Vec3 p) {
        const Vec3 o = origins[size_t(bone)];
        return transformPoint(Vec3{p.x - o.x, p.y - o.y, p.z - o.z}, matrices[size_t(bone)]);
    };
    std::vector<Vec3> out;
    for (int v = 0; v < m.positionCount; ++v) {
        const SkinWeight& w = m.skinWeights[size_t(v)];
        const Vec3 p = m.positions[size_t(v)];
        const Vec3 a = moved(w.bone0, p), c = moved(w.bone1, p);
        const float rest = 1.0f - w.weight;
        out.push_back({a.x + rest * (c.x - a.x), a.y + rest * (c.y - a.y), a.z + rest * (c.z - a.z)});
    }
    return out;
}

}  // namespace zt
