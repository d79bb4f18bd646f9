// DirectX X files as models: importing the loader's mesh into a slot and exporting a slot's
// faces as a binary X file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zt {

struct Library;
struct Model3;

// Reads `path` into `slot`: positions times 5, the loader's normals and texture coordinates,
// one white colour, every triangle a face of group 0; the first textured material's texture
// file becomes texture entry 1, the texture of group 0, and further names follow in entries
// 2, 3, ... unused. 1 when imported; -1 when the file cannot be read or is not an X mesh file
// (the slot stays reset, the reason in lib.report). No message is shown. Vertices after the
// 40000th and triangles after the 10000th or naming a vertex not held are left out and counted
// in lib.report.clamped, as are texture names past the 128 entries.
int importX(Library& lib, int slot, const std::string& path);
// The same over bytes already in memory; `path` only names the record.
int importXBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path);

// Writes `slot` to `path` as a binary X file: each face split as a fan around corner 0, three
// separate vertices per triangle (positions times 0.2, normals and texture coordinates as they
// are), one white material named with texture entry 1 when that entry is a texture. 1 when the
// mesh was handed to the writer; -1 when there is no record or no triangle (nothing written).
// `written`, when given, tells whether the file was written.
int exportX(Library& lib, int slot, const std::string& path, bool* written = nullptr);
// The file's bytes for `model`; false when it has no triangle.
bool buildXFromModel(const Model3& model, std::vector<uint8_t>& out);

// The reader and writer entries of the extension tables: importX and exportX as success flags.
bool readX(Library& lib, int slot, const std::string& path);
bool writeX(Library& lib, int slot, const std::string& path);

}  // namespace zt
