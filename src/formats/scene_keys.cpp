/*
 * Turns a bone's absolute pose into a key relative to its parent, and thins the key lists of bones
 * that stand still. chainedKey looks at the last key made so far, so a bone's keys have to be made
 * in order. keepOneKeyWhereStill judges a whole list, so it belongs after the motion's last key.
 */
#include "formats/scene_keys.h"

#include <algorithm>
#include <cmath>

#include "model/transform.h"

namespace zt {

namespace {

float finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

bool near(const Key& x, const Key& y) {
    const float e = 1e-6f;
    return std::fabs(x.position.x - y.position.x) <= e && std::fabs(x.position.y - y.position.y) <= e &&
           std::fabs(x.position.z - y.position.z) <= e && std::fabs(x.rotation.x - y.rotation.x) <= e &&
           std::fabs(x.rotation.y - y.rotation.y) <= e && std::fabs(x.rotation.z - y.rotation.z) <= e &&
           std::fabs(x.rotation.w - y.rotation.w) <= e && std::fabs(x.scale.x - y.scale.x) <= e &&
           std::fabs(x.scale.y - y.scale.y) <= e && std::fabs(x.scale.z - y.scale.z) <= e;
}

}  // namespace

Key chainedKey(int32_t frame, Vec3 origin, const PosedBone& pose, Vec3 parentOrigin, const PosedBone& parent,
               const std::vector<Key>& keys) {
    Key key;
    key.frame = frame;
    key.rotation = pose.rotation;
    if (!keys.empty()) {
        const Quat& q = keys.back().rotation;
        // A quaternion and its negative are the same turn; a negative dot product means this sign
        // lies farther from the last key.
        if (q.x * key.rotation.x + q.y * key.rotation.y + q.z * key.rotation.z + q.w * key.rotation.w < 0)
            key.rotation = {-key.rotation.x, -key.rotation.y, -key.rotation.z, -key.rotation.w};
    }
    key.scale = {finite(pose.scale.x, 1), finite(pose.scale.y, 1), finite(pose.scale.z, 1)};
    const Vec3 turned =
        transformPoint(Vec3{origin.x - parentOrigin.x, origin.y - parentOrigin.y, origin.z - parentOrigin.z},
                       quatMatrix(parent.rotation));
    // With the parent at y 10, a turned offset of 5 and the pose at 16, the key holds 1.
    key.position = {finite(pose.place.x - parent.place.x - turned.x, 0),
                    finite(pose.place.y - parent.place.y - turned.y, 0),
                    finite(pose.place.z - parent.place.z - turned.z, 0)};
    return key;
}

void keepOneKeyWhereStill(Scene& scene, size_t motion) {
    for (size_t b = 1; b < scene.bones.size(); ++b) {
        if (motion >= scene.bones[b].keys.size()) continue;
        std::vector<Key>& list = scene.bones[b].keys[motion];
        // Comparing with the first key, not the neighbour, lets a slow drift add up and keep its
        // keys.
        if (std::all_of(list.begin(), list.end(), [&](const Key& k) { return near(k, list.front()); }))
            list.resize(std::min<size_t>(list.size(), 1));
    }
}

}  // namespace zt
