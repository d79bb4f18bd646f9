// Saving a model as a LightWave 6 object (IFF form LWO2): one layer of points and FACE
// polygons, one surface per drawn group (colour, smoothing, sides, transparency and its image
// through a CLIP), texture coordinates as a TXUV point map with per-polygon entries where a
// point's corners differ, vertex colours likewise as RGBA maps. Mirrored groups are written as
// geometry, as the LWOB writer does; bones, motions and sounds are not written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zt {

struct Library;
struct Model3;

// The file's bytes for `model`. Texture names are stored as their file names (what follows
// the last separator), which is how they are looked for when the file is read.
bool buildLwo2(const Model3& model, std::vector<uint8_t>& out);

// Writes slot `slot` to `path` (through a temporary file); false when the slot is empty or
// the file cannot be written. What the format cannot hold goes to the write report.
bool writeLwo2(Library& lib, int slot, const std::string& path);

}  // namespace zt
