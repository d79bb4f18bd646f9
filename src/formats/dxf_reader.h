// The 3DFACE entities of ASCII DXF drawings; every other entity is passed over.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zt {

struct Library;
struct Model3;

// Reads `path` into `slot`. False (reason in lib.report) when the file cannot be read, is a
// binary DXF, holds no 3DFACE, or a 3DFACE lacks a corner coordinate or has one that is not
// a number. Drawings of more than 10000 faces keep the first 10000 (lib.report.leftOut counts
// the rest). Each corner names colour entry 0 (white), texture-coordinate entry 0 and normal
// entry 0, an entry of zero that the reader adds so that every corner index lies inside its
// table; the group colours the faces and normal preparation gives their normals.
bool readDxf(Library& lib, int slot, const std::string& path);
// The same over bytes already in memory; `path` only names the record.
bool readDxfBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path);
// The reader's work after the slot has been reset: fills `model`, a freshly pre-allocated record.
bool parseDxf(Library& lib, Model3& model, std::span<const uint8_t> bytes, const std::string& path);

}  // namespace zt
