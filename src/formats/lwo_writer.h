// Saving a model as a LightWave 5.6 object (IFF form LWOB): positions, polygons and one
// surface "ZT%d" per distinct face colour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zt {

struct Library;
struct Model3;

// Writes slot `slot` to `path` (through a temporary file). False when the slot is empty, the
// model cannot be expressed (more than 65535 faces or surfaces), or the file cannot be written.
bool writeLwo(Library& lib, int slot, const std::string& path);
// The file's bytes for `model`; false when the model cannot be expressed.
bool buildLwo(const Model3& model, std::vector<uint8_t>& out);

}  // namespace zt
