// LightWave 6 and later object files (IFF form LWO2): layers, points, polygons, surfaces with
// their colours and images, texture coordinates.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "formats/scene.h"

namespace zt {

// Parses the bytes of an LWO2 file, the FORM header included, into `scene`. Every layer goes
// into the one model, its points after the earlier layers' points, each point times 10 as in
// the LWOB reader. Polygons of type FACE become faces; one of more than four corners is cut
// into triangles in its plane. Polygons of type PTCH and SUBD (subdivision surfaces) are read
// as the polygons of their cage, and a note says so. Each surface is one group: colour from
// COLR, smooth when SMAN gives a smoothing angle and flat otherwise, texture from the image
// that the first BLOK's IMAP names through its CLIP (STIL). Texture coordinates from the
// first TXUV vertex map, per-polygon TXUV maps (VMAD) taking precedence; LightWave's v runs
// upwards, the record's downwards. The RGB or RGBA vertex colour map a surface names (VCOL)
// colours the corners of its polygons (per-polygon maps first); the model then draws its
// corners' colours. False (reason in `report`) without points or polygons of those types.
// Polygons of other types (curves, bones) and polygons naming a point the file lacks are
// left out and counted. Map and tag entries that name no point or polygon are passed over
// and counted in report.clamped, and so are polygons of a surface the file does not describe
// (they are drawn in the first group). Every corner names normal entry 0, an entry of zero
// the reader adds so that every corner index lies inside its table.
bool readLwo2Scene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report);

}  // namespace zt
