// Rokkaku Daiou 5.25 model files: points, edges, faces given by their edges, a colour palette.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zt {

struct Library;
struct Model3;

// Reads `path` into `slot`. False (reason in lib.report) when the file cannot be read, a
// section or marker is missing, a number is out of sequence or outside its limits, or the
// palette does not hold 13 entries. Files of more than 10000 faces keep the first 10000
// (lib.report.leftOut counts the rest). Corners are coloured from the palette; each corner
// names normal and texture-coordinate entry 0, an entry of zero that the reader adds so that
// every corner index lies inside its table. Normal preparation runs after the read, so the
// flat-shaded faces are lit.
bool readRok(Library& lib, int slot, const std::string& path);
// The same over bytes already in memory; `path` only names the record.
bool readRokBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path);
// The reader's work after the slot has been reset: fills `model`, a freshly pre-allocated record.
bool parseRok(Library& lib, Model3& model, std::span<const uint8_t> bytes, const std::string& path);

}  // namespace zt
