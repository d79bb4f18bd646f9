// Shared by the X fuzz targets: the loader over a file whose header is forced to one
// encoding, the mesh's invariants, and when the loader succeeds the importer, everything the
// other readers' records go through (fuzz_common.h), and the X exporter.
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
    if (m.indices.size() % 3 || m.attributes.size() * 3 != m.indices.size()) std::abort();
    for (uint32_t i : m.indices)
        if (i >= m.vertices.size()) std::abort();
    for (uint32_t a : m.attributes)
        if (a >= m.materials.size()) std::abort();
    if (ok && (m.meshCount == 0 || m.materials.empty())) std::abort();
    if (!ok && !m.vertices.empty()) std::abort();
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
    zt::Library& lib = zt::fuzz::world().lib;  // each import resets its slot
    if (zt::importXBytes(lib, 0, file, "fuzz.x") != 1) std::abort();
    zt::fuzz::exercise(lib, 0);
    const zt::Model3* m = lib.table.model(0);
    std::vector<uint8_t> out;
    if (m->faceCount > 0 && !zt::buildXFromModel(*m, out)) std::abort();
}

}  // namespace xfuzz
