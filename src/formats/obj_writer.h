// Saving a model as Wavefront OBJ with its MTL material library and the texture images beside.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "formats/export_scene.h"

namespace zt {

struct Library;

struct ObjFiles {
    std::vector<uint8_t> obj;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> beside;  // the .mtl and the images
};

// The .obj text and its side files, named after `baseName`.
bool buildObj(const ExportScene& scene, const std::string& baseName, ObjFiles& out);

// Writes slot `slot` to `path` (and the .mtl and images beside it) through temporary files.
bool writeObj(Library& lib, int slot, const std::string& path);

}  // namespace zt
