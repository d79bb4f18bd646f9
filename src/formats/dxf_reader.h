// The 3DFACE entities and polyface meshes of ASCII DXF drawings, with their colours; every
// other entity is passed over.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "formats/scene.h"

namespace zt {

struct Library;

// Parses a drawing into `scene`. False (reason in `report`) for a binary DXF, a drawing with
// neither a 3DFACE nor a polyface mesh face, or a 3DFACE that lacks a corner coordinate or
// has one that is not a number. Every 3DFACE has positions of its own, its corners third,
// second, first, fourth (the drawing's winding reversed); one whose fourth corner repeats the
// third is a triangle. A polyface mesh (a POLYLINE of flag 64) shares its VERTEX positions
// among its face records, wound as a 3DFACE. One group per colour the faces use, flat and
// double-sided: the entity's true colour (420), else its ACI colour (62), else its layer's
// (from the LAYER table); ACI 7, 0 (by block) and faces without any colour have the grey of a
// drawing without colours. Corners name texture-coordinate entry 0, normal entry 0 and colour
// entry 0 (white) in that grey group, else an entry of their group's colour (which back
// faces are drawn in). A coordinate that is not finite or beyond float's range reads
// as 0 and is counted (report.clamped); a face record naming a vertex the mesh
// does not have is left out and counted.
bool readDxfScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report);
// Reads `path` into `slot` through the import step; a refused file leaves the slot as it was.
bool readDxf(Library& lib, int slot, const std::string& path);
// The same over bytes already in memory; `path` only names the record.
bool readDxfBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path);

}  // namespace zt
