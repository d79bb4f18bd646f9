/*
 * Plays bone motions and deforms vertices by them. advanceFrames steps each slot's frame clock; on
 * the last step of a batch updateAnimation turns the frame into poses, the poses into bone
 * matrices and those into skinned positions and normals. evaluatePose does the pose work without
 * changing the model: it finds the key segment, splines through it and hangs the bone from its
 * parent, and updatePoses copies the result back. Bones are walked upwards so that parents come
 * first. The scratch arrays in Library are shared by the slots and hold one slot's data at a time.
 */
#include "model/animation.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "model/library.h"
#include "model/transform.h"

namespace zt {

namespace {

int usableBones(const Model3& m) { return std::clamp(m.boneCount, 0, kMaxBones); }

// Length of the current motion; a motion index outside the motion table has length 0, so its
// frame stays at 0.
int32_t currentMotionLength(const Model3& m) {
    if (m.currentMotion < 0 || m.currentMotion >= kMaxMotions) return 0;
    return m.motions[size_t(m.currentMotion)].length;
}

// The bone's key list of the current motion, or nullptr when the bone has no key lists or
// its array has no entry for that motion (a short array counts as absent).
const KeyList* currentKeyList(const Model3& m, const Bone& bone) {
    if (m.currentMotion < 0 || size_t(m.currentMotion) >= bone.keyLists.size()) return nullptr;
    return &bone.keyLists[size_t(m.currentMotion)];
}

// Keys in use, bounded by the keys actually allocated.
int usableKeys(const KeyList& list) { return std::clamp(list.count, 0, int(list.keys.size())); }

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// The bone whose pose carries bone b: its parent when that is an earlier bone, else bone 0,
// as the rest matrices hang such bones.
int chainParent(const Bone& bone, int b) {
    // Requiring p < b rules out loops and self-parenting, and means the parent's pose is ready
    // when bones are walked upwards. Bone 3 with parent 7 or -1 hangs from bone 0.
    const int p = bone.parent;
    return p >= 0 && p < b ? p : 0;
}

// The parent's position plus the rest offset turned by the parent's own rotation (rotations
// are not accumulated along the chain), plus the key offset.
Vec3 chained(Vec3 parentPosition, Quat parentRotation, Vec3 restOffset, Vec3 keyPosition) {
    // With an unturned parent at (0, 5, 0), a rest offset of (0, 3, 0) and a key offset of (1, 0,
    // 0) the bone lands at (1, 8, 0). The key offset is added after the turn, so the parent's
    // rotation does not swing it.
    Vec3 turned;
    transformPoint(turned, restOffset, quatMatrix(parentRotation));
    return add(add(parentPosition, turned), keyPosition);
}

// The Catmull-Rom spline of every key component between key k and the next, with the keys
// before and after as the outer points (the list wraps round).
void interpolateKeys(std::span<const Key> keys, int keyIndex, float t, BonePose& out) {
    // The key list must not be empty, or the clamp's upper bound would fall below its lower one;
    // both callers deal with an empty list first.
    const int n = int(keys.size());
    const int k = std::clamp(keyIndex, 0, n - 1);
    // With 4 keys and k = 3 the points are keys 2, 3, 0 and 1. A single key fills all four places,
    // and the spline then gives back that key's values.
    const int prev = k - 1 < 0 ? n - 1 : k - 1;
    const int next = k + 1 >= n ? 0 : k + 1;
    const int next2 = next + 1 >= n ? 0 : next + 1;
    const Key& k0 = keys[size_t(prev)];
    const Key& k1 = keys[size_t(k)];
    const Key& k2 = keys[size_t(next)];
    const Key& k3 = keys[size_t(next2)];
    out.keyPosition = {
        catmullRom(k0.position.x, k1.position.x, k2.position.x, k3.position.x, t),
        catmullRom(k0.position.y, k1.position.y, k2.position.y, k3.position.y, t),
        catmullRom(k0.position.z, k1.position.z, k2.position.z, k3.position.z, t),
    };
    out.rotation = {
        catmullRom(k0.rotation.x, k1.rotation.x, k2.rotation.x, k3.rotation.x, t),
        catmullRom(k0.rotation.y, k1.rotation.y, k2.rotation.y, k3.rotation.y, t),
        catmullRom(k0.rotation.z, k1.rotation.z, k2.rotation.z, k3.rotation.z, t),
        catmullRom(k0.rotation.w, k1.rotation.w, k2.rotation.w, k3.rotation.w, t),
    };
    normaliseQuat(out.rotation);
    out.scale = {
        catmullRom(k0.scale.x, k1.scale.x, k2.scale.x, k3.scale.x, t),
        catmullRom(k0.scale.y, k1.scale.y, k2.scale.y, k3.scale.y, t),
        catmullRom(k0.scale.z, k1.scale.z, k2.scale.z, k3.scale.z, t),
    };
}

void skinVertices(Library& lib, int slot, Model3& m, const ModelResources& res) {
    const int boneLimit = usableBones(m);
    // updatePoses has already gone through all slots and may have left another slot's origins in
    // the shared scratch, so this slot's are filled in again.
    auto& origins = lib.animation.restOrigins;
    for (int b = 0; b < kMaxBones; ++b) origins[size_t(b)] = restOrigin(lib, slot, b);

    const int vertexCount =
        std::min({int(m.positionCount), int(m.positions.size()), int(m.skinWeights.size()),
                  int(m.skinnedPositions.size())});
    // Bone indices at or above boneCount (as unsigned 16-bit numbers) are repaired to bone 0
    // in the record itself.
    auto repair = [boneLimit](int16_t& bone) {
        // The unsigned cast also catches negatives: -1 becomes 65535. With no usable bones each
        // index becomes 0, whose matrix updatePoses sets even then.
        if (uint16_t(bone) >= boneLimit) bone = 0;
    };
    for (int v = 0; v < vertexCount; ++v) {
        SkinWeight& sw = m.skinWeights[size_t(v)];
        repair(sw.bone0);
        repair(sw.bone1);
        const Vec3 p = m.positions[size_t(v)];
        const float w = sw.weight;
        Vec3& out = m.skinnedPositions[size_t(v)];
        if (w > 0.0f && w < 1.0f) {
            Vec3 a, c;
            // Taking off the bone's rest origin makes the vertex relative to the bone, so the pose
            // matrix turns and scales it about that point.
            transformPoint(a, sub(p, origins[size_t(sw.bone0)]), res.boneMatrices[size_t(sw.bone0)]);
            transformPoint(c, sub(p, origins[size_t(sw.bone1)]), res.boneMatrices[size_t(sw.bone1)]);
            // The weight is bone0's share: with w = 0.75, a.x = 2 and c.x = 6 the result is 2 +
            // 0.25 * 4 = 3.
            const float rest = 1.0f - w;
            out = {a.x + rest * (c.x - a.x), a.y + rest * (c.y - a.y), a.z + rest * (c.z - a.z)};
        } else {
            // Only a weight of exactly 1 selects bone0; 0, values outside 0..1 and NaN take bone1
            // alone.
            const int bone = w == 1.0f ? sw.bone0 : sw.bone1;
            transformPoint(out, sub(p, origins[size_t(bone)]), res.boneMatrices[size_t(bone)]);
        }
    }

    if (m.recomputeNormals != 1) return;
    if (m.normalSource == kNormalsFromFaces) {
        prepareNormalsFrom(lib, m, m.skinnedPositions);
    } else if (m.normalSource == kNormalsTurnedByBones) {
        // Vertices beyond the normal table keep their vertex normals.
        const int count = std::min({vertexCount, int(m.normalCount), int(m.normals.size()),
                                    int(m.vertexNormals.size())});
        for (int v = 0; v < count; ++v) {
            // Only bone0 turns the normal, whatever the weight, and the matrix's fourth row is
            // left out because a direction has no position. As count is at most vertexCount, bone0
            // has been repaired by now.
            const Matrix4& b = res.boneMatrices[size_t(m.skinWeights[size_t(v)].bone0)];
            const Vec3 n = m.normals[size_t(v)];
            m.vertexNormals[size_t(v)] = {
                n.x * b.m[0][0] + n.y * b.m[1][0] + n.z * b.m[2][0],
                n.x * b.m[0][1] + n.y * b.m[1][1] + n.z * b.m[2][1],
                n.x * b.m[0][2] + n.y * b.m[1][2] + n.z * b.m[2][2],
            };
        }
    }
}

}  // namespace

float catmullRom(float p0, float p1, float p2, float p3, float t) {
    const float t2 = t * t;
    const float t3 = t2 * t;
    // Each tangent is half the difference of the point's neighbours. For 0, 10, 20, 40 at t = 0.5,
    // m1 = 10 and m2 = 15, giving 5 + 1.25 + 10 - 1.875 = 14.375.
    const float m1 = (p2 - p0) / 2.0f;
    const float m2 = (p3 - p1) / 2.0f;
    const float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
    const float h10 = t3 - 2.0f * t2 + t;
    const float h01 = -2.0f * t3 + 3.0f * t2;
    const float h11 = t3 - t2;
    return h00 * p1 + h10 * m1 + h01 * p2 + h11 * m2;
}

void advanceFrames(Library& lib) {
    for (int slot = 0; slot < kModelSlots; ++slot) {
        Model3* m = lib.table.model(slot);
        if (!m) continue;
        m->frameAccumulator += 1.0f;
        while (m->frameAccumulator >= 1.0f) {
            m->frameAccumulator -= 1.0f;
            m->frame = m->frame == INT32_MAX ? INT32_MAX : m->frame + 1;
            updateKeyIndices(lib, slot);
            if (m->frame < 0) m->frame = 0;
            // A motion of length 30 shows frames 0 to 29. Length 0 wraps on each step, so the
            // frame stays 0 and motionEnded is set every time.
            if (m->frame >= currentMotionLength(*m)) {
                m->frame = 0;
                m->motionEnded = 1;
            }
        }
    }
}

bool selectMotion(Model3* model, int index) {
    // Asking for the motion already current is refused, so repeated calls do not restart it.
    if (!model || index < 0 || index >= model->motionCount || index >= kMaxMotions ||
        index == model->currentMotion)
        return false;
    model->currentMotion = index;
    model->frame = 0;
    model->motionEnded = 0;
    return true;
}

void restOriginsOf(const Model3& m, std::span<Vec3> out) {
    const int n = std::min(usableBones(m), int(out.size()));
    if (n > 0) out[0] = {0, 0, 0};
    for (int b = 1; b < n; ++b) {
        const int p = m.bones[size_t(b)].parent;
        const Vec3 own = m.boneRest[size_t(b)].position;
        // One upward pass is enough, as out[p] is final before b is reached: in a chain 0-1-2 with
        // offsets of 3 and 2 along y, bone 2 ends at 5. A bone without an earlier parent keeps its
        // own offset, which equals hanging from bone 0 at the origin.
        out[size_t(b)] = p >= 0 && p < b ? add(own, out[size_t(p)]) : own;
    }
}

// Keys are taken to be in ascending frame order, as the first and last entries stand for the ends.
// An empty or single-key list gives index 0 and t 0.
void searchKeys(std::span<const Key> keys, int64_t frame, int64_t length, int32_t& index, float& t) {
    const int n = int(keys.size());
    index = 0;
    t = 0.0f;
    if (n <= 1) return;
    // The last key at or before the frame; none qualifies only before the first key, which
    // is the wrap segment below.
    for (int j = 0; j < n; ++j)
        if (keys[size_t(j)].frame <= frame) index = j;
    const int64_t first = keys[0].frame;
    const int64_t last = keys[size_t(n - 1)].frame;
    if (index == n - 1 || frame < first) {
        // Wrap segment from the last key round to the first.
        const int64_t span = first + length - last;
        // For keys at 5 and 20 in a motion of length 30 the span is 5 + 30 - 20 = 15. Frame 26 is
        // 6 past the last key, so t = 0.4; frame 2 counts on through the end, 30 - 20 + 2 = 12, so
        // t = 0.8.
        const int64_t elapsed = frame >= first ? frame - last : length - last + frame;
        // A wrap span of 0 (first key + length on the last key) stays at the last key.
        t = span == 0 ? 0.0f : float(elapsed) / float(span);
        // Before the first key the scan leaves index at 0, so it is moved to the last key, where
        // the wrap segment starts.
        index = n - 1;
    } else {
        const int64_t span = int64_t(keys[size_t(index + 1)].frame) - keys[size_t(index)].frame;
        t = span == 0 ? 0.0f : float(frame - keys[size_t(index)].frame) / float(span);
    }
}

void evaluatePose(const Model3& m, int motion, int64_t frame, std::span<const Vec3> restOrigins,
                  std::span<BonePose> out) {
    const int n = std::min({usableBones(m), int(out.size()), int(restOrigins.size())});
    const int64_t length = motion >= 0 && motion < kMaxMotions ? m.motions[size_t(motion)].length : 0;
    for (int b = 0; b < n; ++b) {
        const Bone& bone = m.bones[size_t(b)];
        BonePose& pose = out[size_t(b)];
        if (motion < 0 || size_t(motion) >= bone.keyLists.size()) {
            // The record's own fields are used, listed in BonePose's member order, and children
            // still hang from this pose. The final false tells updatePoses not to write it back.
            pose = {bone.currentPosition, bone.currentRotation, bone.currentScale, bone.keyPosition,
                    bone.keyIndex, bone.keyT, false};
            continue;
        }
        const KeyList& list = bone.keyLists[size_t(motion)];
        const std::span<const Key> keys(list.keys.data(), size_t(usableKeys(list)));
        pose.keyed = true;
        if (keys.empty()) {
            // The parent plays no part here, and because keyed is true updatePoses resets the
            // record to this pose.
            pose.position = {0, 0, 0};
            pose.rotation = {0, 0, 0, 1};
            pose.scale = {1, 1, 1};
            pose.keyPosition = bone.keyPosition;
            pose.keyIndex = 0;
            pose.keyT = 0.0f;
            continue;
        }
        searchKeys(keys, frame, length, pose.keyIndex, pose.keyT);
        interpolateKeys(keys, pose.keyIndex, pose.keyT, pose);
        // Bone 0 hangs from its rest place, the origin.
        if (b == 0) {
            pose.position = pose.keyPosition;
            continue;
        }
        const int parent = chainParent(bone, b);
        const BonePose& p = out[size_t(parent)];
        pose.position = chained(p.position, p.rotation, sub(restOrigins[size_t(b)], restOrigins[size_t(parent)]),
                                pose.keyPosition);
    }
}

void updateKeyIndices(Library& lib, int slot) {
    Model3* m = lib.table.model(slot);
    if (!m) return;
    const int boneCount = usableBones(*m);
    for (int b = 0; b < boneCount; ++b) {
        Bone& bone = m->bones[size_t(b)];
        const KeyList* list = currentKeyList(*m, bone);
        if (!list) continue;
        searchKeys({list->keys.data(), size_t(usableKeys(*list))}, m->frame, currentMotionLength(*m),
                   bone.keyIndex, bone.keyT);
    }
}

// The parent's current pose is read as it stands, so a caller posing several bones must go upwards
// from bone 0. An out-of-range keyIndex is clamped to the list, and neither it nor keyT is stored
// in the bone.
void interpolateBone(Library& lib, int slot, int b, int keyIndex, float keyT) {
    Model3* m = lib.table.model(slot);
    if (!m || b < 0 || b >= kMaxBones) return;
    Bone& bone = m->bones[size_t(b)];
    const KeyList* list = currentKeyList(*m, bone);
    if (!list) return;
    const int n = usableKeys(*list);
    if (n == 0) {
        bone.currentPosition = {0, 0, 0};
        bone.currentRotation = {0, 0, 0, 1};
        bone.currentScale = {1, 1, 1};
        return;
    }
    BonePose pose;
    interpolateKeys({list->keys.data(), size_t(n)}, keyIndex, keyT, pose);
    bone.keyPosition = pose.keyPosition;
    bone.currentRotation = pose.rotation;
    bone.currentScale = pose.scale;
    if (b == 0) {
        bone.currentPosition = bone.keyPosition;
        return;
    }
    const int parent = chainParent(bone, b);
    const Bone& p = m->bones[size_t(parent)];
    bone.currentPosition = chained(p.currentPosition, p.currentRotation,
                                   sub(restOrigin(lib, slot, b), restOrigin(lib, slot, parent)),
                                   bone.keyPosition);
}

void updatePoses(Library& lib) {
    AnimationScratch& s = lib.animation;
    for (int slot = 0; slot < kModelSlots; ++slot) {
        Model3* m = lib.table.model(slot);
        ModelResources* res = lib.table.resources(slot);
        if (!m || !res) continue;
        const int boneCount = usableBones(*m);
        for (int b = 0; b < boneCount; ++b) s.restOrigins[size_t(b)] = restOrigin(lib, slot, b);
        evaluatePose(*m, m->currentMotion, m->frame, s.restOrigins, s.poses);
        // Bone 0 never moves its vertices; set even without bones so skinning stays defined.
        identityMatrix(res->boneMatrices[0]);
        for (int b = 0; b < boneCount; ++b) {
            Bone& bone = m->bones[size_t(b)];
            const BonePose& pose = s.poses[size_t(b)];
            if (pose.keyed) {
                bone.keyIndex = pose.keyIndex;
                bone.keyT = pose.keyT;
                bone.keyPosition = pose.keyPosition;
                bone.currentPosition = pose.position;
                bone.currentRotation = pose.rotation;
                bone.currentScale = pose.scale;
            }
            if (b == 0) continue;
            // Normalising a copy leaves the record's rotation as it is, while the matrix gets a
            // unit one; this matters for an unkeyed bone, whose rotation was not normalised during
            // evaluation.
            Quat q = bone.currentRotation;
            normaliseQuat(q);
            res->boneMatrices[size_t(b)] = poseMatrix(bone.currentPosition, q, bone.currentScale);
        }
    }
}

void updateAnimation(Library& lib) {
    if (!lib.isLastStep()) return;
    for (int slot = 0; slot < kModelSlots; ++slot) {
        Model3* m = lib.table.model(slot);
        ModelResources* res = lib.table.resources(slot);
        if (!m || !res || m->positionCount == 0 || m->buffersDirty != 1) continue;
        // Cleared only where the buffers are dropped; a slot without resources or positions keeps
        // its flag for a later step.
        m->buffersDirty = 0;
        for (DeviceHandle& h : res->vertexBuffers) h.reset();
        res->vertexBufferSizes.fill(0);
    }
    buildRestMatrices(lib);
    updatePoses(lib);
    for (int slot = 0; slot < kModelSlots; ++slot) {
        Model3* m = lib.table.model(slot);
        ModelResources* res = lib.table.resources(slot);
        if (!m || !res) continue;
        buildTransform(res->worldMatrix, m->position, m->rotation, m->scale);
        if (m->visible == 1 && m->deformEnabled == 1 && m->renderPath == kRenderPerFrame)
            skinVertices(lib, slot, *m, *res);
    }
}

}  // namespace zt
