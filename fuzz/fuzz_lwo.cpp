// Any bytes read as LWO: the record holds its invariants through preparation, animation and
// drawing, and every writer's output reads back.
#include "fuzz_common.h"
#include "formats/lwo_reader.h"

ZT_FUZZ_SCENE_READER(zt::readLwoScene, "fuzz.lwo")
