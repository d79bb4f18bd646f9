// Binary FBX (versions 7100 to 7700) read by this program: the node tree of Objects and
// Connections, meshes with their layers, materials and textures (embedded ones too), skins and
// the animation stacks, into a scene in the record's space, giving the scene assimp's reading
// gives. Other FBX files (ASCII, other versions) are handed to the assimp reader.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "formats/scene.h"
#include "model/read_report.h"

namespace zt {

struct Library;

// True when `bytes` begin as a binary FBX of a version this reader takes.
bool isOwnFbx(std::span<const uint8_t> bytes);

// A SceneReader: binary FBX here, any other FBX through readAssimpScene.
bool readFbxScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report);
// Only this program's reader (no fall back): false with the reason for a file it does not take.
bool readOwnFbxScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report);
// Opens `path` into `slot` through the import step.
bool readFbx(Library& lib, int slot, const std::string& path);

}  // namespace zt
