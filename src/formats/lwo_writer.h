// Saving a model as a LightWave 5.6 object (IFF form LWOB): positions, polygons and one
// surface "ZT%d" per distinct face colour. A face's colour is its group's, or its first
// corner's colour entry where the model colours by corner. Mirrored groups are written as
// geometry: the mirror image of their faces follows the model's own faces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zt {

struct Library;
struct Model3;

// Writes slot `slot` to `path` (through a temporary file). False when the slot is empty, the
// model cannot be expressed (more than 65535 polygons or 65536 points, mirror images
// included), or the file cannot be written.
bool writeLwo(Library& lib, int slot, const std::string& path);
// The file's bytes for `model`; false when the model cannot be expressed.
bool buildLwo(const Model3& model, std::vector<uint8_t>& out);

}  // namespace zt
