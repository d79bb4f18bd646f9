// Any bytes read as ROK: the record holds its invariants through preparation, animation and
// drawing, and every writer's output reads back.
#include "fuzz_common.h"
#include "formats/rok_reader.h"

ZT_FUZZ_SCENE_READER(zt::readRokScene, "fuzz.rok")
