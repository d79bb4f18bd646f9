// Bone animation and skinning, run on the last logic step of a batch.
#pragma once

#include "model/model3.h"

namespace zt {

struct Library;

// Work arrays of the pose update, allocated once.
struct AnimationScratch {
};

}  // namespace zt
