// LightWave 5.6 object files (IFF form LWOB): points, surfaces with their colours, polygons.
// Files of form LWO2 go to the LWO2 reader (lwo2_reader.h); LWO3 and others are refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zt {

struct Library;
struct Model3;

// Reads `path` into `slot`. False (reason in lib.report) when the file cannot be read, is not
// an LWOB object, or lacks its point, surface or polygon list. A polygon of more than four
// corners becomes a fan of triangles around its first corner. Each face has a colour entry
// of its surface's colour; corners name normal and texture-coordinate entry 0, an entry of
// zero that the reader adds so that every corner index lies inside its table.
// What does not fit the record is left out and counted by kind in lib.report.leftOut: points
// after the 40000th, polygons whose faces pass the 10000th or that name a point not held;
// surfaces after the 128th get no group of their own. Surface numbers outside the list read
// as 1 (counted in lib.report.clamped).
bool readLwo(Library& lib, int slot, const std::string& path);
// The same over bytes already in memory; `path` only names the record.
bool readLwoBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path);
// The reader's work after the slot has been reset: fills `model`, a freshly pre-allocated record.
bool parseLwo(Library& lib, Model3& model, std::span<const uint8_t> bytes, const std::string& path);

}  // namespace zt
