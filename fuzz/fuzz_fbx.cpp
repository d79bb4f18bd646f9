// Any bytes read as binary FBX by this program's own reader (never handed to assimp): the
// record holds its invariants through preparation, animation and drawing, and every writer's
// output reads back.
#include "fuzz_common.h"
#include "formats/fbx_reader.h"

ZT_FUZZ_SCENE_READER(zt::readOwnFbxScene, "fuzz.fbx")
