// MX, the model format of HSP 2.55. Little-endian: a 32-byte header, 60-byte blocks, polygon
// records of 168 bytes (four corners with position, normal and texture coordinate in pixels,
// a colour, a texture number and a part number), then 16-byte texture names without extension.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "formats/scene.h"

namespace zt {

struct Library;

inline constexpr size_t kMxHeaderBytes = 32;
inline constexpr size_t kMxBlockBytes = 60;
inline constexpr size_t kMxRecordBytes = 168;
inline constexpr size_t kMxNameBytes = 16;
inline constexpr int kMxMaxBlocks = 30;
inline constexpr int kMxMaxNames = 128;

// Parses an MX file into `scene`. The header's lengths give the numbers of blocks, records and
// names, read one after the other (its offsets and signature are not used). Each record becomes
// a four-cornered face; each non-empty name field j names the bitmap "name.bmp" of scene
// texture j (record entry j + 1), whose pixel size turns the texture coordinates into 0..1.
// Up to 128 names are kept; what the file lacks is reported as truncation. The file's normals
// stand. False when the file does not start with the signature "MXF" and a NUL.
bool readMxScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report);
// Reads `path` into `slot` through the import step; a refused file leaves the slot as it was.
bool readMx(Library& lib, int slot, const std::string& path);
// The same over bytes already in memory; `path` names the record and the bitmaps' folder.
bool readMxBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path);

}  // namespace zt
