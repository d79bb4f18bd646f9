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
// each point times 10 as in the LWOB reader. Polygons of type FACE become faces; one of more
// than four corners is cut into triangles in its plane. Each surface is one group: colour from
// COLR, texture from the image that the first BLOK's IMAP names through its CLIP (STIL).
// Texture coordinates from the first TXUV vertex map, per-polygon TXUV maps (VMAD) taking
// precedence; LightWave's v runs upwards, the record's downwards. False (reason in lib.report)
// without points or FACE polygons. What does not fit the record is left out and counted by
// kind in lib.report.leftOut: points after the 40000th, polygons that do not fit the faces
// whole or name a point not held, polygons of other types (curves, patches), texture
// coordinates past the table, surfaces after the 128th, images past the texture entries.
// Map and tag entries that name no point or polygon are passed over and counted in
// lib.report.clamped, and so are polygons of a surface the file does not describe (they are
// drawn in the first group). Every corner names normal entry 0, an entry of zero the reader
// adds so that every corner index lies inside its table.
bool parseLwo2(Library& lib, Model3& model, std::span<const uint8_t> bytes, const std::string& path);

}  // namespace zt
