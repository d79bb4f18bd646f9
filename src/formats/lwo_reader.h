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
// an LWOB object, or lacks its point, surface or polygon list. What does not fit the record is
// left out and counted in lib.report.clamped: points after the 40000th, polygons after the
// 10000th or naming a point not held, corners after the fourth; surfaces after the 128th get
// no group of their own, surface numbers outside the list read as 1.
bool readLwo(Library& lib, int slot, const std::string& path);
// The same over bytes already in memory; `path` only names the record.
bool readLwoBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path);
// The reader's work after the slot has been reset: fills `model`, a freshly pre-allocated record.
bool parseLwo(Library& lib, Model3& model, std::span<const uint8_t> bytes, const std::string& path);

}  // namespace zt
