// The public X sample files: every mesh file loads with at least as many triangles as its
// polygons give as fans (within the record's 10000 faces), the invalid ones are refused with
// the failed-load message, X -> ZTP -> X keeps the faces, and assimp, an independent reader,
// finds in what the writer wrote as many faces as the model has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include "base/paths.h"
#include "base/file_io.h"
#include "formats/writers.h"
#include "formats/x/x_file.h"
#include "formats/x/x_mesh.h"
#include "formats/x/x_scene.h"
#include "model/library.h"
#include "formats/open_model.h"
#include "test_support.h"

namespace zt {
namespace {

namespace fs = std::filesystem;

using fixture::corpusDir;

// Triangles of each file's polygons split as fans (faces of two corners give none).
const std::map<std::string, int> kTriangles = {
    {"x/BCN_Epileptic.X", 5126},
    {"x/Cube.x", 12},
    {"x/anim_test.x", 840},
    {"x/cell/cell.x", 12},
    {"x/fromtruespace_bin32.x", 6656},
    {"x/kwxport/kwxport_test_cubewithvcolors.x", 12},
    {"x/large/ChessQueen.x", 31997},  // counts some lines; far above the record's 10000
    {"x/large/car2.x", 46939},
    {"x/large/knot.x", 46464},
    {"x/lobby/lobby_skybox.x", 12},
    {"x/maya/test.x", 12},
    {"x/mslogo.x", 2668},
    {"x/sphere/sphere.x", 4512},
    {"x/test_cube_binary.x", 12},
    {"x/test_cube_compressed.x", 12},
    {"x/test_cube_text.x", 12},
    {"x/tiger/tiger.x", 602},
    {"x/tiny/tiny.x", 6841},
};

// Files that are not X meshes: empty, a damaged compressed stream, frames without a mesh.
const char* const kRefused[] = {"x/invalid/empty.x", "x/invalid/OV_GetNextToken.x", "x/scene.x"};

std::string run(const std::string& command) { return fixture::runCommand(command).out; }

bool haveAssimp() { return run("command -v assimp").find("assimp") != std::string::npos; }

// The scene bounds `assimp info` reports ("Minimum point (x y z)", "Maximum point ..."), in
// assimp's right-handed space; false when absent.
bool assimpBounds(const std::string& path, float lo[3], float hi[3]) {
    const std::string out = run("assimp info '" + path + "'");
    const size_t a = out.find("Minimum point"), b = out.find("Maximum point");
    if (a == std::string::npos || b == std::string::npos) return false;
    return std::sscanf(out.c_str() + out.find('(', a), "(%f %f %f)", &lo[0], &lo[1], &lo[2]) == 3 &&
           std::sscanf(out.c_str() + out.find('(', b), "(%f %f %f)", &hi[0], &hi[1], &hi[2]) == 3;
}

// The face count `assimp info` reports, or -1.
int assimpFaces(const std::string& path) {
    const std::string out = run("assimp info '" + path + "'");
    const size_t at = out.find("\nFaces:");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 7);
}

std::string tempPath(const std::string& name) {
    return ::testing::TempDir() + "xcorpus-" + std::to_string(::getpid()) + "-" + name;
}

int triangles(const Model3& m) {
    int n = 0;
    for (int f = 0; f < m.faceCount; ++f) n += std::max(0, m.faces[size_t(f)].cornerCount - 2);
    return n;
}

void expectSameFaces(const Model3& a, const Model3& b) {
    ASSERT_EQ(a.faceCount, b.faceCount);
    for (int f = 0; f < a.faceCount; ++f) {
        ASSERT_EQ(a.faces[size_t(f)].cornerCount, b.faces[size_t(f)].cornerCount) << f;
        for (int c = 0; c < a.faces[size_t(f)].cornerCount; ++c) {
            const Vec3& p = a.positions[a.faces[size_t(f)].corners[size_t(c)].position];
            const Vec3& q = b.positions[b.faces[size_t(f)].corners[size_t(c)].position];
            const float tol = 1e-5f * std::max({1.0f, std::abs(p.x), std::abs(p.y), std::abs(p.z)});
            ASSERT_NEAR(p.x, q.x, tol) << f;
            ASSERT_NEAR(p.y, q.y, tol) << f;
            ASSERT_NEAR(p.z, q.z, tol) << f;
        }
    }
}

TEST(CorpusX, EveryFileLoadsConvertsAndIsReadByAssimp) {
    const fs::path root = corpusDir();
    if (!fs::is_directory(root / "x")) GTEST_SKIP() << "corpus folder " << (root / "x") << " not found";
    const bool assimp = haveAssimp();
    if (!assimp) std::printf("note: assimp (Debian's assimp-utils) is not installed; the cross-check is skipped\n");
    int files = 0, checkedByAssimp = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root / "x")) {
        if (!entry.is_regular_file() || !equalsIgnoreCase(extensionOf(entry.path().string()), "x")) continue;
        const std::string rel = fs::relative(entry.path(), root).generic_string();
        SCOPED_TRACE(rel);
        ++files;
        Library lib;
        resetSlot(lib.table, 0, SlotCapacity::grown);
        const bool ok = openModelFile(lib, 0, entry.path().string());
        const Model3& m = *lib.table.model(0);
        EXPECT_EQ(checkModel(m), "");
        if (std::find(std::begin(kRefused), std::end(kRefused), rel) != std::end(kRefused)) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(lib.report.status == ReadStatus::NotThisFormat || lib.report.status == ReadStatus::Damaged)
                << readStatusName(lib.report.status);
            EXPECT_EQ(m.faceCount, 0);
            continue;
        }
        ASSERT_TRUE(ok) << readStatusName(lib.report.status) << ": " << lib.report.detail;
        auto stated = kTriangles.find(rel);
        ASSERT_NE(stated, kTriangles.end()) << "a new sample file: add its triangle count";
        // A file larger than the record is simplified to fit, not cut.
        if (stated->second > kMaxFaces) {
            EXPECT_GT(lib.report.simplifiedFrom, kMaxFaces);
            EXPECT_LE(triangles(m), kMaxFaces);
            EXPECT_GT(triangles(m), kMaxFaces * 9 / 10);
        } else {
            EXPECT_GE(triangles(m), stated->second);
        }
        EXPECT_EQ(lib.report.leftOut[size_t(LeftOut::Faces)].dropped, 0);

        // X -> ZTP -> X.
        const std::string ztp = tempPath("round.ztp"), x = tempPath("round.x");
        ASSERT_TRUE(writerForExtension("ztp")(lib, 0, ztp));
        Library z;
        resetSlot(z.table, 0, SlotCapacity::grown);
        ASSERT_TRUE(openModelFile(z, 0, ztp)) << z.report.detail;
        ASSERT_TRUE(writerForExtension("x")(z, 0, x));
        Library back;
        resetSlot(back.table, 0, SlotCapacity::grown);
        ASSERT_TRUE(openModelFile(back, 0, x)) << back.report.detail;
        EXPECT_EQ(checkModel(*back.table.model(0)), "");
        expectSameFaces(m, *back.table.model(0));

        if (assimp) {
            EXPECT_EQ(assimpFaces(x), triangles(m));  // assimp counts triangles
            ++checkedByAssimp;
        }
        std::remove(ztp.c_str());
        std::remove(x.c_str());
    }
    EXPECT_EQ(files, int(kTriangles.size() + std::size(kRefused)));
    if (assimp) {
        EXPECT_EQ(checkedByAssimp, int(kTriangles.size()));
    }
}

// Frames place their meshes as assimp places them: the bounds of every face corner agree
// with assimp's scene bounds, z mirrored (assimp turns the left-handed X space right-handed).
// Skinned files are drawn in their bind pose, which assimp's bounds do not take.
TEST(CorpusX, FrameHierarchiesPlaceMeshesAsAssimpDoes) {
    const fs::path root = corpusDir();
    if (!fs::is_directory(root / "x")) GTEST_SKIP() << "corpus folder " << (root / "x") << " not found";
    if (!haveAssimp()) GTEST_SKIP() << "assimp (Debian's assimp-utils) is not installed";
    for (const auto& [rel, triangles] : kTriangles) {
        SCOPED_TRACE(rel);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(readWholeFile((root / rel).string(), bytes));
        XMesh mesh;
        ASSERT_TRUE(loadXMesh(bytes, mesh).ok());
        bool skinned = false;
        for (const XMeshPart& p : mesh.meshes) skinned = skinned || !p.skins.empty();
        if (skinned) continue;
        Scene scene;
        ReadReport report;
        ASSERT_TRUE(sceneFromX(mesh, scene, report));
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (const SceneFace& f : scene.faces)
            for (int c = 0; c < f.cornerCount; ++c) {
                const Vec3& v = scene.positions[f.corners[size_t(c)].position];
                const float p[3] = {v.x / 5, v.y / 5, -v.z / 5};
                for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
            }
        float alo[3], ahi[3];
        ASSERT_TRUE(assimpBounds((root / rel).string(), alo, ahi));
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(lo[k], alo[k], 4e-6f + 2e-5f * std::abs(alo[k])) << "axis " << k;
            EXPECT_NEAR(hi[k], ahi[k], 4e-6f + 2e-5f * std::abs(ahi[k])) << "axis " << k;
        }
    }
}

// The refused files get the message every failed load gets.
TEST(CorpusX, RefusedFilesShowTheFailedLoadMessage) {
    const fs::path root = corpusDir();
    if (!fs::is_directory(root / "x")) GTEST_SKIP() << "corpus folder " << (root / "x") << " not found";
    for (const char* rel : kRefused) {
        const std::string out = run(std::string(ZTPCONV_PATH) + " info '" + (root / rel).string() + "'");
        EXPECT_NE(out.find("を読み込むことができませんでした。"), std::string::npos) << rel << ": " << out;
    }
}

}  // namespace
}  // namespace zt
