// Saving a model in the MX format of HSP 2.55 (layout in mx_reader.h): every face of kind 1
// becomes one four-cornered polygon record, texture coordinates in pixels of the bitmaps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zt {

struct Library;
struct Model3;

// Writes slot `slot` to `path` (through a temporary file). Loads each texture entry's image
// to learn its pixel size first. False when the slot is empty or the file cannot be written.
bool writeMx(Library& lib, int slot, const std::string& path);
// The file's bytes for `model`, the pixel size of texture entry t being sizes[t] (entry 0 and
// entries without an image: 0 x 0).
void buildMx(const Model3& model, const float (*sizes)[2], std::vector<uint8_t>& out);

}  // namespace zt
