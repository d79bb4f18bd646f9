// Any bytes read as DXF: the record holds its invariants through preparation, animation and
// drawing, and every writer's output reads back.
#include "fuzz_common.h"
#include "formats/dxf_reader.h"

ZT_FUZZ_SCENE_READER(zt::readDxfScene, "fuzz.dxf")
