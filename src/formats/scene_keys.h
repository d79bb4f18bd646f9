// Keys of a scene's bones from their poses, the way the record chains them: each bone's place
// is its parent's place plus its rest offset turned by the parent's rotation plus the key's
// position; rotations and scales are the bone's own (not accumulated).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/scene.h"

namespace zt {

// One bone's pose at one frame, record space: where its rest origin went, how it turned and
// scaled there.
struct PosedBone {
    Vec3 place;
    Quat rotation{0, 0, 0, 1};
    Vec3 scale{1, 1, 1};
};

// The key at `frame` of a bone whose rest origin is `origin`, posed as `pose`, hung from a
// parent of rest origin `parentOrigin` posed as `parent`. The rotation takes the sign nearest
// the last key of `keys` (the bone's keys so far), so that keys blend along the shorter arc;
// values past float's range become 0 (1 for scales).
Key chainedKey(int32_t frame, Vec3 origin, const PosedBone& pose, Vec3 parentOrigin, const PosedBone& parent,
               const std::vector<Key>& keys);

// A vertex that moves as one piece with `bone`.
inline SceneSkinVertex wholeOnBone(int32_t bone) {
    SceneSkinVertex v;
    v.count = 1;
    v.bones[0] = bone;
    v.weights[0] = 1;
    return v;
}

// Bones other than bone 0 that stand still in `motion` keep one key.
void keepOneKeyWhereStill(Scene& scene, size_t motion);

}  // namespace zt
