// DirectX X files as models: the reader that parses a file into a scene for the import step,
// and the export of a slot's model as a binary X file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/scene.h"

namespace zt {

struct Library;
struct Model3;
struct XMesh;

// Parses an X file into `scene` (see sceneFromX). False, with the reason in `report`, when the
// file is not an X file, is damaged or holds no mesh.
bool readXScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report);
// Reads `path` into `slot` through the import step: 1 when imported; -1 when the file cannot be
// read or is refused (the slot stays as it was, the reason in lib.report).
int importX(Library& lib, int slot, const std::string& path);
// The same over bytes already in memory; `path` only names the record.
int importXBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path);

// The model as X objects: one mesh of every face of three or four corners (positions times
// 0.2, one vertex per position, texture coordinate and vertex colour, the normals the corners
// name), one material per group its faces use (the colour times the tint, alpha, specular,
// the texture's name). A model with placed or keyed bones gets a frame per bone after bone 0
// (nested as the bones), SkinWeights as the pose update weighs the vertices, and each motion
// that moves a bone an animation set of matrix keys at every frame. False without a face.
bool xFromModel(const Model3& model, XMesh& out);
// Writes `slot` to `path` as a binary X file of xFromModel. 1 when the file was built; -1 when
// there is no record or no face (nothing written). `written`, when given, tells whether the
// file was written.
int exportX(Library& lib, int slot, const std::string& path, bool* written = nullptr);
// The file's bytes for `model`; false when it has no face.
bool buildXFromModel(const Model3& model, std::vector<uint8_t>& out);

// The reader and writer entries of the extension tables: importX and exportX as success flags.
bool readX(Library& lib, int slot, const std::string& path);
bool writeX(Library& lib, int slot, const std::string& path);

}  // namespace zt
