// LightWave 5.6 object files (IFF form LWOB): points, surfaces with their colours, polygons.
// Files of form LWO2 go to the LWO2 reader (lwo2_reader.h); LWO3 and others are refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "formats/scene.h"

namespace zt {

struct Library;

// Parses an LWOB file (or, by its form type, an LWO2 file: lwo2_reader.h) into `scene`. False
// (reason in `report`) when it is not an LWOB object or lacks its point, surface or polygon
// list. A polygon of more than four corners becomes triangles in its plane. Each surface is a
// group of its colour, drawn smooth when its FLAG sets smoothing and flat otherwise; each face
// has a colour entry of its surface's colour; corners name normal entry 0, an entry of zero
// the reader adds so that every corner index lies inside its table. A surface whose first
// colour texture (CTEX) is a planar, cylindrical or spherical image map about the axis of
// TFLG, centred at TCTR and sized TSIZ, has the image TIMG names (its file name, looked up
// beside the model; told as missing when not found) and texture coordinates projected from
// its points; other corners name texture-coordinate entry 0.
// Polygons that name a point the file lacks are left out and counted; surfaces after the
// 128th get no group of their own. Surface numbers outside the list read as 1 (counted in
// report.clamped).
bool readLwoScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report);
// Reads `path` into `slot` through the import step; a refused file leaves the slot as it was.
bool readLwo(Library& lib, int slot, const std::string& path);
// The same over bytes already in memory; `path` only names the record.
bool readLwoBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path);

}  // namespace zt
