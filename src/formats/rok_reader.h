// Rokkaku Daiou 5.25 model files: points, edges, faces given by their edges, a colour palette.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "formats/scene.h"

namespace zt {

struct Library;

// Parses a ROK file into `scene`. False (reason in `report`) when a section or marker is
// missing, a number is out of sequence or outside its limits, or the palette does not hold 13
// entries. Corners are coloured from the palette; each corner names normal and
// texture-coordinate entry 0, an entry of zero added so that every corner index lies inside
// its table. The one group is drawn flat with the prepared face normals.
bool readRokScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report);
// Reads `path` into `slot` through the import step; a refused file leaves the slot as it was.
bool readRok(Library& lib, int slot, const std::string& path);
// The same over bytes already in memory; `path` only names the record.
bool readRokBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path);

}  // namespace zt
