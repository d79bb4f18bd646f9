// Bone animation and skinning, run on the last logic step of a batch.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "model/model3.h"

namespace zt {

struct Library;

// The pose of one bone at one frame of one motion.
struct BonePose {
    Vec3 position;  // world position, record space
    Quat rotation{0, 0, 0, 1};
    Vec3 scale{1, 1, 1};
    Vec3 keyPosition;  // the key offset added to the chained position
    int32_t keyIndex = 0;
    float keyT = 0;
    bool keyed = false;  // the bone has a key list for the motion
};

// Work arrays of the pose update, fixed-size so that a pose update allocates nothing.
struct AnimationScratch {
    // Rest position of each bone of the slot being skinned.
    std::array<Vec3, kMaxBones> restOrigins{};
    std::array<BonePose, kMaxBones> poses{};
};

// Hermite form of the Catmull-Rom spline through p1 (t = 0) and p2 (t = 1).
float catmullRom(float p0, float p1, float p2, float p3, float t);

// Rest position of every bone below boneCount (at most kMaxBones written): the sum of the rest
// offsets along its chain, bone 0 at the origin, as the rest matrices place them.
void restOriginsOf(const Model3& m, std::span<Vec3> out);

// Key index and blend factor at `frame` of a motion `length` frames long.
void searchKeys(std::span<const Key> keys, int64_t frame, int64_t length, int32_t& index, float& t);

// The pose of every bone below boneCount at `frame` of `motion`: the one evaluator of the
// preview, `ztpconv render --motion` and the exports. A keyed bone hangs from its parent's
// pose (bone 0 from its rest place at the origin) plus its key offset; a bone with an empty
// key list sits at the origin unturned; a bone without a list for the motion keeps the pose
// fields of the record. The result depends only on the record and the frame.
// `restOrigins` holds at least as many entries as `out`.
void evaluatePose(const Model3& m, int motion, int64_t frame, std::span<const Vec3> restOrigins,
                  std::span<BonePose> out);

// One fixed step of every occupied slot's frame clock.
void advanceFrames(Library& lib);
// Makes `index` the current motion from frame 0. False for an absent model, an index outside
// 0..motionCount-1 or the motion already current.
bool selectMotion(Model3* model, int index);
// Key index and blend factor of every keyed bone at the slot's current frame.
void updateKeyIndices(Library& lib, int slot);
// Interpolated pose of one bone between its keys keyIndex and the next.
void interpolateBone(Library& lib, int slot, int bone, int keyIndex, float keyT);
// Key search, interpolation and bone matrices of every slot with resources.
void updatePoses(Library& lib);
// Per-frame pose update (last step of a batch only): rest matrices, poses, placement, skinning.
void updateAnimation(Library& lib);

}  // namespace zt
