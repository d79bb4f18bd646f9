// Bone animation and skinning, run on the last logic step of a batch.
#pragma once

#include <array>

#include "model/model3.h"

namespace zt {

struct Library;

// Work arrays of the pose update, fixed-size so that a pose update allocates nothing.
struct AnimationScratch {
    // Rest position of each bone of the slot being skinned.
    std::array<Vec3, kMaxBones> restOrigins{};
};

// Hermite form of the Catmull-Rom spline through p1 (t = 0) and p2 (t = 1).
float catmullRom(float p0, float p1, float p2, float p3, float t);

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
