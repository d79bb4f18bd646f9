#include "formats/x/x_file.h"

#include "base/file_io.h"
#include "formats/x/x_mesh.h"
#include "base/encoding.h"
#include "image/image_pool.h"
#include "model/library.h"
#include "model/prepare.h"

namespace zt {

namespace {

constexpr float kImportScale = 5.0f;
constexpr float kExportScale = 0.2f;
constexpr int kMaxImportedMaterials = 128;

ReadStatus statusOf(XError e) {
    switch (e) {
        case XError::NotXFile: return ReadStatus::NotThisFormat;
        case XError::TooLarge: return ReadStatus::TooLarge;
        default: return ReadStatus::Damaged;
    }
}

// Every bone below boneCount has a key list for each motion, each with room for its keys.
void ensureKeyLists(Model3& m) {
    const int motions = m.motionCount > 0 ? m.motionCount : 0;
    for (int b = 0; b < m.boneCount && b < kMaxBones; ++b) {
        Bone& bone = m.bones[size_t(b)];
        if (int(bone.keyLists.size()) < motions) bone.keyLists.resize(size_t(motions));
        for (KeyList& list : bone.keyLists) {
            if (list.count > list.capacity) list.capacity = list.count;
            if (list.capacity > 0 && list.keys.size() < size_t(list.capacity)) list.keys.resize(size_t(list.capacity));
        }
    }
    if (m.keyListCapacity < motions) m.keyListCapacity = motions;
}

int fillModel(Library& lib, Model3& m, const XMesh& mesh, const std::string& path) {
    ReadReport& report = lib.report;
    m.fileName.assign(pathToSjis(path));

    // Texture names of the textured materials, in material order, from entry 1 on.
    const size_t materials = mesh.materials.size() < size_t(kMaxImportedMaterials) ? mesh.materials.size()
                                                                                    : size_t(kMaxImportedMaterials);
    if (mesh.materials.size() > materials) report.clamped += int(mesh.materials.size() - materials);
    for (size_t i = 0; i < materials; ++i) {
        const XMaterial& mat = mesh.materials[i];
        if (!mat.hasTexture || mat.textureFile.empty() || mat.textureFile[0] == '\0') continue;
        if (m.textureCount >= kMaxTextures) {
            ++report.clamped;
            continue;
        }
        m.textures[size_t(m.textureCount)].name.assign(mat.textureFile);
        ++m.textureCount;
    }

    const size_t vertexCount = mesh.vertices.size() < size_t(kMaxVertices) ? mesh.vertices.size() : size_t(kMaxVertices);
    if (mesh.vertices.size() > vertexCount) report.clamped += int(mesh.vertices.size() - vertexCount);
    if (m.positions.size() < vertexCount || m.normals.size() < vertexCount || m.uvs.size() < vertexCount ||
        m.colours.size() < vertexCount || m.faces.size() < size_t(kMaxFaces) || m.colours.empty()) {
        report.fail(ReadStatus::NoRecord, "the record has no room for the mesh");
        return -1;
    }

    m.faceCount = 0;
    m.positionCount = m.normalCount = 0;
    m.colourCount = m.uvCount = 1;
    // Every vertex carries its normal, so the normal table covers the corners that name it.
    m.positionCount = m.uvCount = m.normalCount = uint16_t(vertexCount);
    for (size_t i = 0; i < vertexCount; ++i) {
        const XVertex& v = mesh.vertices[i];
        m.positions[i] = {v.x * kImportScale, v.y * kImportScale, v.z * kImportScale};
        m.normals[i] = {v.nx, v.ny, v.nz};
        m.colours[i] = {255, 255, 255, 255};
        m.uvs[i] = {v.u, v.v};
    }

    const size_t triangles = mesh.indices.size() / 3;
    for (size_t t = 0; t < triangles; ++t) {
        const uint32_t* k = &mesh.indices[3 * t];
        if (m.faceCount >= kMaxFaces || k[0] >= vertexCount || k[1] >= vertexCount || k[2] >= vertexCount) {
            ++report.clamped;
            continue;
        }
        Face& f = m.faces[size_t(m.faceCount++)];
        f.kind = 1;
        f.cornerCount = 3;
        f.group = 0;
        for (int c = 0; c < 3; ++c) {
            const uint16_t i = uint16_t(k[c]);
            f.corners[size_t(c)] = Corner{i, i, 0, i};
        }
    }
    report.clamped += mesh.skipped;

    m.tint = {255, 255, 255, 255};
    m.colours[0] = {255, 255, 255, 255};
    if (m.textureCount > 1) {
        m.textures[1].kind = 1;
        m.groups[0].texture = 1;
        m.groups[0].auxByte = 10;
        registerModelTexture(lib, m.slot, 1, std::string(m.textures[1].name.view()));
    }
    // Face and vertex normals, as the other readers prepare them: a mesh without MeshNormals
    // has zero table normals, whose corners are drawn with the prepared vertex normal; without
    // them such a mesh draws unlit, in the ambient colour alone.
    prepareNormals(lib, m);
    ensureKeyLists(m);
    return 1;
}

// The triangles of the model's faces as unshared vertices; false without any.
bool modelTriangles(const Model3& m, std::vector<XVertex>& vertices, std::vector<uint32_t>& indices) {
    const int32_t faceCount = m.faceCount < 0 ? 0 : m.faceCount < int32_t(m.faces.size()) ? m.faceCount : int32_t(m.faces.size());
    size_t triangles = 0;
    for (int32_t f = 0; f < faceCount; ++f) {
        const int corners = m.faces[size_t(f)].cornerCount < kMaxCorners ? m.faces[size_t(f)].cornerCount : kMaxCorners;
        if (corners >= 3) triangles += size_t(corners - 2);
    }
    if (triangles == 0) return false;
    vertices.clear();
    indices.clear();
    vertices.reserve(3 * triangles);
    indices.reserve(3 * triangles);
    auto corner = [&](const Corner& c) {
        XVertex v;
        if (c.position < m.positions.size()) {
            const Vec3& p = m.positions[c.position];
            v.x = p.x * kExportScale, v.y = p.y * kExportScale, v.z = p.z * kExportScale;
        }
        if (c.normal < m.normals.size()) {
            const Vec3& n = m.normals[c.normal];
            v.nx = n.x, v.ny = n.y, v.nz = n.z;
        }
        if (c.uv < m.uvs.size()) v.u = m.uvs[c.uv].u, v.v = m.uvs[c.uv].v;
        indices.push_back(uint32_t(vertices.size()));
        vertices.push_back(v);
    };
    for (int32_t f = 0; f < faceCount; ++f) {
        const Face& face = m.faces[size_t(f)];
        const int corners = face.cornerCount < kMaxCorners ? face.cornerCount : kMaxCorners;
        for (int t = 0; t + 2 < corners; ++t) {
            corner(face.corners[0]);
            corner(face.corners[size_t(t + 1)]);
            corner(face.corners[size_t(t + 2)]);
        }
    }
    return true;
}

}  // namespace

int importXBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path) {
    lib.report.reset();
    lib.table.preallocateNextModel = 1;
    Model3* m = resetSlot(lib.table, slot);
    if (!m) {
        lib.report.fail(ReadStatus::NoRecord, "no such slot");
        return -1;
    }
    XMesh mesh;
    const XLoadResult r = loadXMesh(bytes, mesh);
    if (!r.ok()) {
        lib.report.truncated = r.error == XError::Truncated;
        lib.report.fail(statusOf(r.error), r.detail);
        return -1;
    }
    return fillModel(lib, *m, mesh, path);
}

int importX(Library& lib, int slot, const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, bytes)) {
        lib.report.reset();
        lib.table.preallocateNextModel = 1;
        resetSlot(lib.table, slot);
        lib.report.fail(ReadStatus::CannotOpen, "cannot read the file");
        return -1;
    }
    return importXBytes(lib, slot, bytes, path);
}

bool buildXFromModel(const Model3& m, std::vector<uint8_t>& out) {
    std::vector<XVertex> vertices;
    std::vector<uint32_t> indices;
    if (!modelTriangles(m, vertices, indices)) return false;
    XMaterial material;
    material.diffuse[0] = material.diffuse[1] = material.diffuse[2] = material.diffuse[3] = 1.0f;
    if (m.textures[1].kind == 1 && !m.textures[1].name.empty()) {
        material.hasTexture = true;
        material.textureFile.assign(m.textures[1].name.view());
    }
    return buildXFile(vertices, indices, {}, {material}, out);
}

int exportX(Library& lib, int slot, const std::string& path, bool* written) {
    if (written) *written = false;
    const Model3* m = lib.table.model(slot);
    std::vector<uint8_t> bytes;
    if (!m || !buildXFromModel(*m, bytes)) return -1;
    const bool ok = writeFileAtomic(path, bytes);
    if (written) *written = ok;
    return 1;
}

bool readX(Library& lib, int slot, const std::string& path) { return importX(lib, slot, path) == 1; }

bool writeX(Library& lib, int slot, const std::string& path) {
    bool written = false;
    return exportX(lib, slot, path, &written) == 1 && written;
}

}  // namespace zt
