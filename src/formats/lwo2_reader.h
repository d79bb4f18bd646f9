// LightWave 6 and later object files (IFF form LWO2): layers, points, polygons, surfaces with
// their colours and images, texture coordinates.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zt {

struct Library;
struct Model3;

// Fills `model` (a freshly reset record) from the bytes of an LWO2 file, the FORM header
// included. Every layer goes into the one model, its points after the earlier layers' points,
// each point times 10 as in the LWOB reader. Polygons of type FACE become faces (other types
// are passed over and counted); a polygon of more than four corners becomes a fan of
// triangles. Each surface is one group: colour from COLR, texture from the image that the
// first BLOK's IMAP names through its CLIP (STIL). Texture coordinates from the first TXUV
// vertex map, per-polygon TXUV maps (VMAD) taking precedence. False (reason in lib.report)
// without points or FACE polygons. What does not fit the record is left out and counted.
bool parseLwo2(Library& lib, Model3& model, std::span<const uint8_t> bytes, const std::string& path);

}  // namespace zt
