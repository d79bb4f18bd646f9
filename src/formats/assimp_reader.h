// Reading FBX, COLLADA, 3DS, PLY and STL through assimp: meshes placed by their nodes, with
// their materials, textures (embedded ones too) and vertex colours, in the record's space (z
// negated, ten model units to the metre). Skins become bones standing in their bind pose, and
// animations of the joints (or of the nodes above them, or of unskinned meshes' nodes, which
// then move as one bone) motions sampled at 60 frames a second.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "formats/scene.h"
#include "model/read_report.h"

namespace zt {

struct Library;

// A SceneReader; the format is told by the extension of `path`.
bool readAssimpScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report);
// Opens `path` into `slot` through the import step.
bool readAssimp(Library& lib, int slot, const std::string& path);

}  // namespace zt
