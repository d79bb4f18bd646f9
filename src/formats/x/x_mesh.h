// DirectX .x meshes: the loader that turns a file (text or binary, 32- or 64-bit floats,
// MSZIP-compressed or not) into one triangle mesh with its material list, and the writer of
// the binary format with 32-bit floats. Neither touches a model record.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zt {

// One vertex of the mesh: position, normal, one texture coordinate (32 bytes). Parts the file
// does not give are zero.
struct XVertex {
    float x = 0, y = 0, z = 0;
    float nx = 0, ny = 0, nz = 0;
    float u = 0, v = 0;
};
static_assert(sizeof(XVertex) == 32);

struct XMaterial {
    float diffuse[4] = {0, 0, 0, 0};
    float power = 0;
    float specular[3] = {0, 0, 0};
    float emissive[3] = {0, 0, 0};
    bool hasTexture = false;
    std::string textureFile;  // the file's bytes, no path handling
};

// Every Mesh of a file in file order, each placed by the FrameTransformMatrix chain of its
// frames, as one list of vertices and triangles (three indices each, into `vertices`). Faces of
// more than three corners are split as fans around their first corner; a vertex whose corners
// carry different normals is duplicated. `attributes` holds each triangle's material.
struct XMesh {
    std::vector<XVertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> attributes;
    std::vector<XMaterial> materials;  // at least one (a default when no mesh names any)
    int meshCount = 0;
    int skipped = 0;  // faces of fewer than three corners and ignored per-mesh tables, left out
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
    std::string detail;  // short English reason
    bool ok() const { return error == XError::None; }
};

// The largest inflated body a compressed file may have.
inline constexpr size_t kMaxXBodyBytes = size_t(256) << 20;

// Parses the whole file in `bytes` into `mesh` (replaced).
XLoadResult loadXMesh(std::span<const uint8_t> bytes, XMesh& mesh);

// Inflates the MSZIP blocks that follow the 16-byte header and the 4-byte total size of a
// "tzip" or "bzip" file (`blocks` starts at the first block). Each block is raw deflate whose
// dictionary is the previous block's output; it must inflate to exactly its stated size.
XLoadResult inflateMszip(std::span<const uint8_t> blocks, uint32_t statedTotal, std::vector<uint8_t>& body);

// The binary .x file ("xof 0303bin 0032") of one Mesh with MeshNormals, MeshTextureCoords and
// a MeshMaterialList holding every material of `materials` (each triangle's material from
// `attributes`, or 0 when it is empty). False when the mesh cannot be expressed (no triangles,
// an index outside the vertices, more than 4294967295 of anything).
bool buildXFile(const std::vector<XVertex>& vertices, const std::vector<uint32_t>& indices,
                const std::vector<uint32_t>& attributes, const std::vector<XMaterial>& materials,
                std::vector<uint8_t>& out);

}  // namespace zt
