// Fitting a scene larger than the record: simplified models stay whole (near the full shape
// both ways, no new open edges, the same bytes every time), groups that look the same merge
// first, and without simplifying the first faces are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "formats/gltf/gltf_reader.h"
#include "formats/import_scene.h"
#include "formats/mqo_reader.h"
#include "formats/x/x_file.h"
#include "formats/scene_fit.h"
#include "formats/ztp/ztp.h"
#include "model/library.h"
#include "scene_fixtures.h"

namespace zt {
namespace {

using fixture::Triangle;

TEST(SceneFit, ABigTubeIsSimplifiedWhole) {
    const Scene full = fixture::wavyTube(200, 150);  // 30000 quads, two materials, a seam
    ASSERT_EQ(full.faces.size(), 30000u);
    Library lib;
    ASSERT_TRUE(importScene(lib, 0, full, "tube.x"));
    Model3& m = *lib.table.model(0);
    EXPECT_EQ(checkModel(m), "");
    EXPECT_LE(m.faceCount, kMaxFaces);
    EXPECT_GT(m.faceCount, kMaxFaces * 9 / 10);
    EXPECT_EQ(lib.report.simplifiedFrom, 30000);
    EXPECT_EQ(lib.report.simplifiedTo, m.faceCount);
    EXPECT_FALSE(lib.report.leftAnythingOut());
    const std::vector<std::string> lines = leftOutTexts(lib.report);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find("\x83|\x83\x8a\x83S\x83\x93 30000 \x96\x87\x82\xf0 "), 0u);  // ポリゴン 30000 枚を

    const std::vector<Triangle> a = fixture::sceneTriangles(full), b = fixture::modelTriangles(m);
    const float size = fixture::diagonal(a);
    EXPECT_LT(fixture::farthestSample(a, b), 0.01f * size);
    EXPECT_LT(fixture::farthestSample(b, a), 0.01f * size);
    EXPECT_LE(fixture::openEdges(b), fixture::openEdges(a));
    // Both materials and the seam's two sides are still there.
    std::vector<int> groups(2, 0);
    for (int f = 0; f < m.faceCount; ++f) ++groups[size_t(m.faces[size_t(f)].group)];
    EXPECT_GT(groups[0], 1000);
    EXPECT_GT(groups[1], 1000);

    Library again;
    ASSERT_TRUE(importScene(again, 0, full, "tube.x"));
    EXPECT_EQ(encodeZtp(*again.table.model(0)), encodeZtp(m));
}

// The scene simplified to the record on `threads` threads, checked to fit nearly full.
Scene simplifiedOn(const Scene& full, int threads) {
    SCOPED_TRACE(threads);
    Scene s = full;
    ReadReport report;
    EXPECT_TRUE(simplifyScene(s, kMaxFaces, report, threads));
    EXPECT_LE(s.faces.size(), size_t(kMaxFaces));
    EXPECT_GT(s.faces.size(), size_t(kMaxFaces) * 9 / 10);
    EXPECT_LT(report.simplifiedError, 0.01f);
    return s;
}

// The same positions, and triangles of the same groups on the same positions.
void expectSameTriangles(const Scene& x, const Scene& y) {
    ASSERT_EQ(x.faces.size(), y.faces.size());
    ASSERT_EQ(x.positions.size(), y.positions.size());
    EXPECT_EQ(0, std::memcmp(x.positions.data(), y.positions.data(), x.positions.size() * sizeof(Vec3)));
    for (size_t f = 0; f < x.faces.size(); ++f) {
        EXPECT_EQ(x.faces[f].group, y.faces[f].group);
        for (size_t c = 0; c < 3; ++c) EXPECT_EQ(x.faces[f].corners[c].position, y.faces[f].corners[c].position);
    }
}

// A mesh of several times the record, mid-size or huge, is reduced in parts first: still
// whole, no new open edges, and the same bytes on one thread as on several. Faceted, every face has normals of its own, so nothing can be collapsed with them
// kept and the normals are joined.
TEST(SceneFit, LargeTubesAreSimplifiedInPartsTheSameOnAnyThreads) {
    for (const auto& [around, faceted] : {std::pair{200, false}, {200, true}, {400, false}, {400, true}}) {
        SCOPED_TRACE(faceted ? "faceted" : "smooth");
        SCOPED_TRACE(around);  // 60000 or 120000 triangles
        Scene full = fixture::wavyTube(around, 150);
        if (faceted) {
            full.normals.clear();
            for (SceneFace& f : full.faces) {
                const float a = 0.001f * float(full.normals.size());
                for (SceneCorner& c : f.corners) c.normal = uint32_t(full.normals.size());
                full.normals.push_back({std::cos(a), std::sin(a), 0});
            }
        }
        const std::vector<Triangle> a = fixture::sceneTriangles(full);
        const float size = fixture::diagonal(a);
        std::vector<Scene> results;
        for (int threads : {1, 3, 8}) {
            results.push_back(simplifiedOn(full, threads));
            if (faceted) {
                EXPECT_EQ(results.back().normals.size(), 1u);  // joined: prepared from the faces
            }
        }
        const std::vector<Triangle> b = fixture::sceneTriangles(results[0]);
        EXPECT_LT(fixture::farthestSample(a, b), 0.01f * size);
        EXPECT_LT(fixture::farthestSample(b, a), 0.01f * size);
        EXPECT_LE(fixture::openEdges(b), fixture::openEdges(a));
        for (size_t r = 1; r < results.size(); ++r) expectSameTriangles(results[0], results[r]);
    }
}

// Past half a million triangles the parts are sixteen: the same bytes on any threads, near the
// full shape (checked from the full mesh's side only: the other way would take minutes).
TEST(SceneFit, AVeryLargeTubeIsSimplifiedInSixteenPartsTheSameOnAnyThreads) {
    const Scene full = fixture::wavyTube(1800, 150);  // 540000 triangles
    const std::vector<Triangle> a = fixture::sceneTriangles(full);
    std::vector<Scene> results;
    for (int threads : {1, 8}) results.push_back(simplifiedOn(full, threads));
    EXPECT_LT(fixture::farthestSample(a, fixture::sceneTriangles(results[0])), 0.01f * fixture::diagonal(a));
    expectSameTriangles(results[0], results[1]);
}

// The sample files larger than the record, read into scenes by their readers.
TEST(SceneFit, LargeCorpusFilesStayWhole) {
    const std::string corpus = std::getenv("ZT_CORPUS_DIR") ? std::getenv("ZT_CORPUS_DIR") : ZT_CORPUS_DIR;
    struct File {
        const char* path;
        SceneReader read;
    };
    // The engine is many separate pieces, most of its detail in small ones: simplified in parts,
    // each part's share follows its size, so the parts must stop where their detail begins.
    const File files[] = {{"x/large/ChessQueen.x", readXScene},
                          {"x/large/car2.x", readXScene},
                          {"x/large/knot.x", readXScene},
                          {"mqo/large/miku.mqo", readMqoScene},
                          {"import/gltf/large/2CylinderEngine.glb", readGltfScene}};
    int tried = 0;
    for (const File& f : files) {
        SCOPED_TRACE(f.path);
        std::vector<uint8_t> bytes;
        const std::string path = corpus + "/" + f.path;
        if (!readWholeFile(path, bytes)) continue;
        ++tried;
        Scene full;
        ReadReport report;
        ASSERT_TRUE(f.read(bytes, path, full, report));
        ASSERT_GT(full.faces.size(), size_t(kMaxFaces));
        Library lib;
        ASSERT_TRUE(importScene(lib, 0, full, path));
        Model3& m = *lib.table.model(0);
        EXPECT_EQ(checkModel(m), "");
        EXPECT_LE(m.faceCount, kMaxFaces);
        EXPECT_GT(lib.report.simplifiedFrom, 0);
        const std::vector<Triangle> a = fixture::sceneTriangles(full), b = fixture::modelTriangles(m);
        const float size = fixture::diagonal(a);
        EXPECT_LT(fixture::farthestSample(a, b), 0.01f * size);
        EXPECT_LT(fixture::farthestSample(b, a), 0.01f * size);
        EXPECT_LE(fixture::openEdges(b), fixture::openEdges(a));
        Library again;
        ASSERT_TRUE(importScene(again, 0, full, path));
        EXPECT_EQ(encodeZtp(*again.table.model(0)), encodeZtp(m));
    }
    if (tried == 0) GTEST_SKIP() << "the large sample files are not in " << corpus;
}

TEST(SceneFit, WithoutSimplifyingTheFirstFacesAreKept) {
    const Scene full = fixture::wavyTube(200, 150);
    Library lib;
    ASSERT_TRUE(importScene(lib, 0, full, "tube.x", ImportOptions{.simplify = false}));
    EXPECT_EQ(lib.table.model(0)->faceCount, kMaxFaces);
    EXPECT_EQ(lib.report.simplifiedFrom, 0);
    EXPECT_EQ(lib.report.leftOut[size_t(LeftOut::Faces)].dropped, 20000);
}

TEST(SceneFit, GroupsThatLookTheSameMergeFirst) {
    struct Case {
        const char* what;
        int groups, looks;
        int kept;
    };
    const Case cases[] = {{"300 groups of 3 looks", 300, 3, 3}, {"200 looks", 200, 200, kMaxGroups}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s = fixture::wavyTube(20, 15);
        s.groups.resize(size_t(c.groups));
        for (int g = 0; g < c.groups; ++g) s.groups[size_t(g)].colour = {float(g % c.looks), 0, 0, 255};
        for (size_t f = 0; f < s.faces.size(); ++f) s.faces[f].group = uint32_t(f % size_t(c.groups));
        Library lib;
        ASSERT_TRUE(importScene(lib, 0, s, "groups.x"));
        const Model3& m = *lib.table.model(0);
        EXPECT_EQ(checkModel(m), "");
        EXPECT_EQ(m.groupCount, c.kept);
        EXPECT_EQ(lib.report.leftOut[size_t(LeftOut::Groups)].dropped, c.groups - c.kept);
        // Every face keeps its colour where a group of its looks was kept.
        for (size_t f = 0; f < s.faces.size() && c.looks <= kMaxGroups; ++f) {
            const float red = m.groups[size_t(m.faces[f].group)].colour[0];
            ASSERT_EQ(red, float(s.faces[f].group % uint32_t(c.looks))) << f;
        }
    }
}

TEST(SceneFit, TablesLargerThanTheRecordLoseTheirUnusedEntries) {
    Scene s = fixture::wavyTube(20, 15);
    s.positions.resize(size_t(kMaxVertices) + 500);  // entries no face names
    Library lib;
    ASSERT_TRUE(importScene(lib, 0, s, "sparse.x"));
    const Model3& m = *lib.table.model(0);
    EXPECT_EQ(m.faceCount, int(s.faces.size()));
    EXPECT_LT(m.positionCount, 1000);
    EXPECT_EQ(lib.report.simplifiedFrom, 0);
    EXPECT_FALSE(lib.report.leftAnythingOut());
}

}  // namespace
}  // namespace zt
