// Fuzz target: any bytes read as a ZTP file give a record whose export to glTF and OBJ
// completes, with every number in the glTF finite (positions, normals, rest places, sampled
// translations, rotations and scales), every index within its vertices and the
// motions sampled within the budget. The budget is a hundredth of the program's: the same
// sampling code, fewer samples per motion (at the full budget one run took up to two seconds
// under the sanitizers).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "formats/export_scene.h"
#include "formats/gltf/gltf_writer.h"
#include "formats/obj_writer.h"
#include "formats/ztp/ztp.h"
#include "model/library.h"

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "export: %s\n", what);
    std::abort();
}

bool finite(const std::array<float, 3>& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}
bool finite(const zt::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One library for every run: building one costs far more than a run.
    static zt::Library lib;
    zt::readZtpFromBytes(lib, 0, std::span<const uint8_t>(data, size), "fuzz.ztp");
    const zt::Model3* m = lib.table.model(0);
    if (!m) std::abort();
    constexpr zt::ExportLimits kLimits{zt::kMaxBoneSamples / 100, zt::kMaxKeyVisits / 100};
    const zt::ExportScene scene = zt::buildExportScene(*m, nullptr, kLimits);
    for (const zt::ExportMesh& mesh : scene.meshes)
        for (const zt::ExportPrimitive& p : mesh.primitives) {
            for (uint32_t i : p.indices)
                if (i >= p.vertices.size()) fail("an index past the vertices");
            for (const zt::ExportVertex& v : p.vertices)
                if (!finite(v.position) || !finite(v.normal)) fail("a number that is not finite");
        }
    int64_t poses = 0;
    for (const zt::ExportAnimation& a : scene.animations) poses += int64_t(a.times.size()) * int64_t(a.tracks.size());
    if (poses > kLimits.boneSamples + 2 * zt::kMaxBones) fail("more poses sampled than the budget");
    for (const zt::ExportBone& b : scene.bones)
        if (!finite(b.restTranslation) || !finite(b.restOrigin)) fail("a rest place that is not finite");
    for (const zt::ExportAnimation& a : scene.animations) {
        for (float t : a.times)
            if (!std::isfinite(t)) fail("a sample time that is not finite");
        for (const zt::ExportTrack& t : a.tracks) {
            for (const zt::Quat& q : t.rotations)
                if (!(std::fabs(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w - 1) < 1e-3f))
                    fail("a rotation that is not a unit quaternion");
            for (const zt::Vec3& v : t.translations)
                if (!finite(v)) fail("a translation that is not finite");
            for (const zt::Vec3& v : t.scales)
                if (!finite(v)) fail("a scale that is not finite");
        }
    }
    std::vector<uint8_t> glb;
    if (!zt::buildGlb(scene, glb)) fail("no .glb");
    zt::ObjFiles obj;
    if (!zt::buildObj(scene, "fuzz", obj)) fail("no .obj");
    return 0;
}
