// Reading Wavefront OBJ with its MTL files, as the inverse of the OBJ export: z negated, ten
// model units to the metre, texture rows counted from the top, fronts kept.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "formats/scene.h"
#include "model/read_report.h"

namespace zt {

struct Library;

// A SceneReader: the material libraries are looked for beside `path`.
bool readObjScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report);
// Opens `path` into `slot` through the import step.
bool readObj(Library& lib, int slot, const std::string& path);

}  // namespace zt
