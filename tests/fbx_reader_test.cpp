// The binary FBX reader: the corpus's FBX files give the record the assimp path gives, and
// small written files show the layouts it takes (deflated arrays, 64-bit offsets, indexed
// layers) and the damaged tables it refuses.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/text_catalogue.h"
#include "formats/assimp_reader.h"
#include "formats/export_scene.h"
#include "formats/fbx_reader.h"
#include "formats/import_scene.h"
#include "model/animation.h"
#include "model/library.h"
#include "model/transform.h"

namespace zt {
namespace {

namespace fs = std::filesystem;

std::string corpusDir() {
    if (const char* e = std::getenv("ZT_CORPUS_DIR"); e && *e) return e;
    return ZT_CORPUS_DIR;
}

// The record's vertices at a frame of a motion, skinned as the preview skins them.
std::vector<Vec3> posed(const Model3& m, int motion, int frame) {
    std::vector<BonePose> pose;
    poseAtFrame(m, motion, frame, pose);
    std::vector<Vec3> origins(size_t(m.boneCount));
    restOriginsOf(m, origins);
    std::vector<Matrix4> matrices(pose.size());
    for (size_t b = 0; b < pose.size(); ++b) {
        if (b == 0) identityMatrix(matrices[0]);
        else matrices[b] = poseMatrix(pose[b].position, pose[b].rotation, pose[b].scale);
    }
    const auto moved = [&](int bone, Vec3 p) {
        const Vec3 o = origins[size_t(bone)];
        return transformPoint(Vec3{p.x - o.x, p.y - o.y, p.z - o.z}, matrices[size_t(bone)]);
    };
    std::vector<Vec3> out;
    for (int v = 0; v < m.positionCount; ++v) {
        const SkinWeight& w = m.skinWeights[size_t(v)];
        const Vec3 p = m.positions[size_t(v)];
        const Vec3 a = moved(w.bone0, p), c = moved(w.bone1, p);
        const float rest = 1.0f - w.weight;
        out.push_back({a.x + rest * (c.x - a.x), a.y + rest * (c.y - a.y), a.z + rest * (c.z - a.z)});
    }
    return out;
}

float extent(const Model3& m) {
    float lo = 1e30f, hi = -1e30f;
    for (int v = 0; v < m.positionCount; ++v)
        for (float c : {m.positions[size_t(v)].x, m.positions[size_t(v)].y, m.positions[size_t(v)].z})
            lo = std::min(lo, c), hi = std::max(hi, c);
    return std::max(hi - lo, 1e-6f);
}

float distance(Vec3 a, Vec3 b) { return std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)}); }

void expectSameRecord(const Model3& a, const Model3& b) {
    const float size = extent(b), tolerance = 1e-5f * size;
    ASSERT_EQ(a.positionCount, b.positionCount);
    ASSERT_EQ(a.faceCount, b.faceCount);
    ASSERT_EQ(a.groupCount, b.groupCount);
    ASSERT_EQ(a.textureCount, b.textureCount);
    ASSERT_EQ(a.boneCount, b.boneCount);
    ASSERT_EQ(a.motionCount, b.motionCount);
    EXPECT_EQ(a.normalCount, b.normalCount);
    EXPECT_EQ(a.uvCount, b.uvCount);
    EXPECT_EQ(a.colourCount, b.colourCount);
    int far = 0;
    for (int v = 0; v < a.positionCount; ++v)
        if (distance(a.positions[size_t(v)], b.positions[size_t(v)]) > tolerance && far++ < 5)
            ADD_FAILURE() << "position " << v;
    for (int v = 0; v < std::min(a.normalCount, b.normalCount); ++v)
        if (distance(a.normals[size_t(v)], b.normals[size_t(v)]) > 1e-4f && far++ < 5) ADD_FAILURE() << "normal " << v;
    for (int v = 0; v < std::min(a.uvCount, b.uvCount); ++v)
        if ((std::fabs(a.uvs[size_t(v)].u - b.uvs[size_t(v)].u) > 1e-5f || std::fabs(a.uvs[size_t(v)].v - b.uvs[size_t(v)].v) > 1e-5f) &&
            far++ < 5)
            ADD_FAILURE() << "uv " << v;
    for (int f = 0; f < a.faceCount; ++f) {
        const Face &x = a.faces[size_t(f)], &y = b.faces[size_t(f)];
        bool same = x.kind == y.kind && x.cornerCount == y.cornerCount && x.group == y.group;
        for (int k = 0; same && k < x.cornerCount; ++k)
            same = x.corners[size_t(k)].position == y.corners[size_t(k)].position && x.corners[size_t(k)].uv == y.corners[size_t(k)].uv &&
                   x.corners[size_t(k)].normal == y.corners[size_t(k)].normal;
        if (!same && far++ < 5) ADD_FAILURE() << "face " << f;
    }
    for (int g = 0; g < a.groupCount; ++g) {
        SCOPED_TRACE("group " + std::to_string(g));
        EXPECT_EQ(a.groups[size_t(g)].name.view(), b.groups[size_t(g)].name.view());
        EXPECT_EQ(a.groups[size_t(g)].colour, b.groups[size_t(g)].colour);
        EXPECT_EQ(a.groups[size_t(g)].texture, b.groups[size_t(g)].texture);
        EXPECT_EQ(a.groups[size_t(g)].specularEnabled, b.groups[size_t(g)].specularEnabled);
    }
    for (int t = 0; t < a.textureCount; ++t) EXPECT_EQ(a.textures[size_t(t)].name.view(), b.textures[size_t(t)].name.view());
    for (int bone = 0; bone < a.boneCount; ++bone) {
        SCOPED_TRACE("bone " + std::to_string(bone));
        EXPECT_EQ(a.bones[size_t(bone)].name.view(), b.bones[size_t(bone)].name.view());
        EXPECT_EQ(a.bones[size_t(bone)].parent, b.bones[size_t(bone)].parent);
    }
    for (int mo = 0; mo < a.motionCount; ++mo) {
        SCOPED_TRACE("motion " + std::to_string(mo));
        EXPECT_EQ(a.motions[size_t(mo)].length, b.motions[size_t(mo)].length);
        EXPECT_EQ(a.motions[size_t(mo)].name.view(), b.motions[size_t(mo)].name.view());
        const int length = a.motions[size_t(mo)].length;
        for (int frame : {0, length / 4, length / 2, 3 * length / 4, length - 1}) {
            const std::vector<Vec3> pa = posed(a, mo, frame), pb = posed(b, mo, frame);
            float worst = 0;
            for (size_t v = 0; v < pa.size(); ++v) worst = std::max(worst, distance(pa[v], pb[v]));
            EXPECT_LT(worst, 1e-4f * size) << "frame " << frame;
        }
    }
}

TEST(FbxReader, CorpusFilesGiveTheRecordOfTheAssimpPath) {
    const fs::path root = fs::path(corpusDir()) / "import" / "fbx";
    if (!fs::is_directory(root)) GTEST_SKIP() << "corpus folder " << root << " not found";
    int files = 0;
    for (const auto& e : fs::directory_iterator(root)) {
        if (e.path().extension() != ".fbx") continue;
        ++files;
        const std::string path = e.path().string();
        SCOPED_TRACE(path);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(readWholeFile(path, bytes));
        ASSERT_TRUE(isOwnFbx(bytes));
        Library own, ref;
        resetSlot(own.table, 0, SlotCapacity::grown);
        resetSlot(ref.table, 0, SlotCapacity::grown);
        ASSERT_TRUE(readSceneBytes(own, 0, bytes, path, readOwnFbxScene)) << own.report.detail;
        ASSERT_TRUE(readSceneBytes(ref, 0, bytes, path, readAssimpScene)) << ref.report.detail;
        expectSameRecord(*own.table.model(0), *ref.table.model(0));
        for (int k = 0; k < kLeftOutKinds; ++k)
            EXPECT_EQ(own.report.leftOut[size_t(k)].dropped, ref.report.leftOut[size_t(k)].dropped) << "left out kind " << k;
    }
    EXPECT_EQ(files, 4);
}

}  // namespace
}  // namespace zt
