// Shared by the X fuzz targets: the loader over a file whose header is forced to one
// encoding, the parse's invariants, and then the import step and everything the other
// readers' records go through (fuzz_common.h), the X writer among them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/x/x_file.h"
#include "fuzz_common.h"
#include "formats/x/x_mesh.h"
#include "model/library.h"

namespace xfuzz {

inline void checkMesh(const zt::XMesh& m, bool ok) {
    for (const zt::XMeshPart& p : m.meshes) {
        const size_t vertices = p.vertexCount();
        if (p.faceStart.empty() || p.faceStart.back() != p.corners.size()) std::abort();
        for (uint32_t c : p.corners)
            if (c >= vertices) std::abort();
        if (!p.normalCorners.empty() && p.normalCorners.size() != p.corners.size()) std::abort();
        for (uint32_t n : p.normalCorners)
            if (n >= p.normals.size() / 3) std::abort();
        if (!p.uvs.empty() && p.uvs.size() != 2 * vertices) std::abort();
        if (!p.colours.empty() && p.colours.size() != 4 * vertices) std::abort();
        for (const zt::XSkin& s : p.skins)
            for (uint32_t v : s.vertices)
                if (v >= vertices) std::abort();
        if (p.frame >= int32_t(m.frames.size())) std::abort();
    }
    for (size_t f = 0; f < m.frames.size(); ++f)
        if (m.frames[f].parent >= int32_t(f)) std::abort();
    if (ok && m.meshes.empty()) std::abort();
    if (!ok && !m.meshes.empty()) std::abort();
}

// Runs the loader over `data` with its first 16 bytes replaced by `header` (prepended when
// the data is shorter or has no "xof " header).
inline void run(const uint8_t* data, size_t size, const char* header) {
    std::vector<uint8_t> file(header, header + 16);
    const size_t skip = size >= 16 && std::memcmp(data, "xof ", 4) == 0 ? 16 : 0;
    if (skip && std::memcmp(data + 12, "0064", 4) == 0) std::memcpy(file.data() + 12, "0064", 4);
    file.insert(file.end(), data + skip, data + size);
    zt::XMesh mesh;
    const bool ok = zt::loadXMesh(file, mesh).ok();
    checkMesh(mesh, ok);
    if (!ok) return;
    zt::fuzz::readSceneAndExercise(zt::readXScene, file.data(), file.size(), "fuzz.x");
    // The X writer: every record with a face of three or four corners is written and read back.
    zt::Library& lib = zt::fuzz::world().lib;
    const zt::Model3* m = lib.table.model(0);
    if (!m) return;
    bool anyFace = false;
    for (int f = 0; f < m->faceCount && !anyFace; ++f) anyFace = m->faces[size_t(f)].cornerCount >= 3;
    std::vector<uint8_t> out;
    const bool written = zt::buildXFromModel(*m, out);
    if (written != anyFace) zt::fuzz::fail("x", "the X writer refused a record with faces, or wrote one without");
    if (written && zt::importXBytes(zt::fuzz::world().back, 0, out, "again.x") != 1)
        zt::fuzz::fail("x", "what the X writer made does not read back: " + zt::fuzz::world().back.report.detail);
}

}  // namespace xfuzz
