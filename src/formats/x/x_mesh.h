// DirectX .x files as their objects stand: the loader that turns a file (text or binary, 32- or
// 64-bit floats, MSZIP-compressed or not) into its frames, meshes, materials, skins and
// animation sets, and the writer of the binary format with 32-bit floats. Neither touches a
// model record; x_file.cpp turns the one into a scene and a record into the other.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/text_catalogue.h"

namespace zt {

// Row-vector 4x4 matrix, p' = p x M, translation in elements 12..14 (the file's order).
using XMatrix = std::array<float, 16>;
inline constexpr XMatrix kXIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct XMaterial {
    std::string name;  // the object's name; empty for an unnamed inline material
    bool referenced = false;  // named at the top level and referred to by name
    float diffuse[4] = {0, 0, 0, 0};
    float power = 0;
    float specular[3] = {0, 0, 0};
    float emissive[3] = {0, 0, 0};
    bool hasTexture = false;
    std::string textureFile;  // the file's bytes, no path handling
};

struct XFrame {
    std::string name;
    int32_t parent = -1;  // an earlier frame, or -1 at the top level
    XMatrix matrix = kXIdentity;  // FrameTransformMatrix, relative to the parent
};

// One SkinWeights object: the vertices a frame moves, their weights and the offset matrix
// from the mesh's space into the frame's.
struct XSkin {
    std::string frame;
    std::vector<uint32_t> vertices;
    std::vector<float> weights;
    XMatrix offset = kXIdentity;
};

// One Mesh object. Faces are lists of corner indices into the vertices; `faceStart` has one
// entry more than there are faces.
struct XMeshPart {
    std::string name;
    int32_t frame = -1;  // the frame it sits in, or -1 at the top level
    std::vector<float> positions;  // 3 per vertex
    std::vector<uint32_t> faceStart{0};
    std::vector<uint32_t> corners;
    std::vector<float> normals;           // MeshNormals, 3 per entry
    std::vector<uint32_t> normalCorners;  // a normal entry per corner, or empty
    std::vector<float> uvs;               // 2 per vertex, or empty
    std::vector<float> colours;           // MeshVertexColors, 4 per vertex (0..1), or empty
    std::vector<uint32_t> faceMaterials;  // a material per face, or empty (material 0)
    std::vector<XMaterial> materials;     // empty: no MeshMaterialList
    std::vector<XSkin> skins;

    size_t vertexCount() const { return positions.size() / 3; }
    size_t faceCount() const { return faceStart.empty() ? 0 : faceStart.size() - 1; }
};

// AnimationKey: type 0 rotation (w, x, y, z), 1 scale, 2 position, 4 matrix; `values` holds
// `width` floats per key (4, 3, 3 or 16).
struct XAnimationKey {
    uint32_t type = 0;
    uint32_t width = 0;
    std::vector<uint32_t> ticks;
    std::vector<float> values;
};

struct XAnimation {
    std::string frame;  // the frame it moves
    std::vector<XAnimationKey> keys;
    bool open = false;  // AnimationOptions openclosed 1: plays once instead of looping
};

struct XAnimationSet {
    std::string name;
    std::vector<XAnimation> animations;
};

struct XMesh {
    std::vector<XFrame> frames;  // parents before their children
    std::vector<XMeshPart> meshes;  // in file order
    std::vector<XAnimationSet> animationSets;
    uint32_t ticksPerSecond = 4800;
    int skipped = 0;  // tables that did not fit their mesh and references to nothing, left out
    int mended = 0;   // NaN, infinite or out-of-range numbers read as 0
};

enum class XError {
    None,
    NotXFile,     // no "xof " header, or a format or float size not read here
    Damaged,      // a structure, count, index or token that cannot be followed
    Truncated,    // the data ends inside an object or a compressed block
    NoMesh,       // a well-formed file without any Mesh
    TooLarge,     // the inflated body would exceed kMaxXBodyBytes
};

struct XLoadResult {
    XError error = XError::None;
    std::string detail;  // the reason in the user's words, in the language asked for (Shift-JIS)
    bool ok() const { return error == XError::None; }
};

// The largest inflated body a compressed file may have.
inline constexpr size_t kMaxXBodyBytes = size_t(256) << 20;

// Parses the whole file in `bytes` into `mesh` (replaced); a failure's reason is in `language`.
XLoadResult loadXMesh(std::span<const uint8_t> bytes, XMesh& mesh, TextLanguage language = TextLanguage::Japanese);

// Inflates the MSZIP blocks that follow the 16-byte header and the 4-byte total size of a
// "tzip" or "bzip" file (`blocks` starts at the first block). Each block is raw deflate whose
// dictionary is the previous block's output; it must inflate to exactly its stated size.
XLoadResult inflateMszip(std::span<const uint8_t> blocks, uint32_t statedTotal, std::vector<uint8_t>& body,
                         TextLanguage language = TextLanguage::Japanese);

// The binary .x file ("xof 0303bin 0032") of `mesh`: its frames with their matrices, each mesh
// in its frame with MeshNormals, MeshTextureCoords, MeshVertexColors, a MeshMaterialList of
// its materials, XSkinMeshHeader and SkinWeights, then AnimTicksPerSecond and the animation
// sets. False when it cannot be expressed (no mesh with a face, an index outside its table, a
// table of the wrong size, more than 4294967295 of anything).
bool buildXFile(const XMesh& mesh, std::vector<uint8_t>& out);

}  // namespace zt
