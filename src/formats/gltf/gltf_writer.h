// Saving a model as glTF 2.0: binary (.glb, one file) or text (.gltf with its .bin and the
// images beside it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/export_scene.h"

namespace zt {

struct Library;

// The files of one text glTF: the .gltf itself and the files it names, by name.
struct GltfFiles {
    std::vector<uint8_t> json;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> beside;
};

// The .glb bytes of a scene; false when the scene cannot be written.
bool buildGlb(const ExportScene& scene, std::vector<uint8_t>& out);
// The .gltf text and its side files; `baseName` names them ("<baseName>.bin", image files).
bool buildGltf(const ExportScene& scene, const std::string& baseName, GltfFiles& out);

// Write slot `slot` to `path` through temporary files. False when the slot is empty or a file
// cannot be written. Textures that cannot be read are reported to the user.
bool writeGlb(Library& lib, int slot, const std::string& path);
bool writeGltf(Library& lib, int slot, const std::string& path);

// Adds "テクスチャ %s を書き出せませんでした。" to the write report for each texture the scene lacks.
void reportMissingTextures(Library& lib, const ExportScene& scene);

}  // namespace zt
