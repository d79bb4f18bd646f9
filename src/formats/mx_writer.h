// Saving a model in the MX format of HSP 2.55 (layout in mx_reader.h): every face of kind 1
// becomes one four-cornered polygon record, texture coordinates in pixels of the bitmaps.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/model3.h"

namespace zt {

struct Library;

// Writes slot `slot` to `path` (through a temporary file). Loads each texture entry's image
// to learn its pixel size first. False when the slot is empty or the file cannot be written.
// Mirrored groups and the back faces of double-sided groups are written as geometry. Each
// texture the model uses is written beside the file as the bitmap the file names (name.bmp:
// a BMP texture's own bytes, any other image converted), never over a different file; the
// write report says so, and what the format cannot hold.
bool writeMx(Library& lib, int slot, const std::string& path);
// The name field of each texture entry (kind 1): the file's name without folder and
// extension, at most 15 bytes, unique ignoring case; "" for other entries.
std::array<std::string, kMaxTextures> mxBitmapNames(const Model3& model);
// The file's bytes for `model`, the pixel size of texture entry t being sizes[t] (entry 0 and
// entries without an image: 0 x 0).
void buildMx(const Model3& model, const float (*sizes)[2], std::vector<uint8_t>& out);

}  // namespace zt
