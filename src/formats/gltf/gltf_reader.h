// Reading glTF 2.0: binary (.glb) or text (.gltf with its .bin files, images and data URIs),
// as the inverse of the export: z negated, ten model units to the metre, fronts kept.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "formats/scene.h"
#include "model/read_report.h"

namespace zt {

struct Library;

// Limits of one read (the fuzz target uses smaller ones).
struct GltfLimits {
    int64_t faces = 1000000;        // faces of all mesh instances; past them faces are left out
    int64_t keys = 2000000;         // bone keys of all motions; longer motions are sampled coarser
    size_t sideFileBytes = size_t(1) << 30;  // .bin files read for one model, in all
};

// Fills `scene` from the bytes of a .glb or .gltf read from `path` (its folder holds the files
// the model names). False, with the reason in `report`, when the file is refused.
// A SceneReader.
bool readGltfScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene,
                   ReadReport& report);
bool readGltfScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene,
                   ReadReport& report, const GltfLimits& limits);

// Opens `path` into `slot` through the import step.
bool readGltf(Library& lib, int slot, const std::string& path);

}  // namespace zt
