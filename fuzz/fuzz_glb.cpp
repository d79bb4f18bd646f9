// Any bytes read as a binary glTF (GLB): the record holds its invariants through the import
// step, preparation, animation and drawing, and every writer's output reads back.
#include "fuzz_common.h"
#include "formats/gltf/gltf_reader.h"

namespace {

// Fewer faces and keys than a real read allows: the same code, quicker runs.
bool readSmall(std::span<const uint8_t> bytes, const std::string& path, zt::Scene& scene, zt::ReadReport& report) {
    zt::GltfLimits limits;
    limits.faces = 100000;
    limits.keys = 100000;
    limits.sideFileBytes = size_t(1) << 20;
    return zt::readGltfScene(bytes, path, scene, report, limits);
}

}  // namespace

ZT_FUZZ_SCENE_READER(readSmall, "fuzz.glb")
