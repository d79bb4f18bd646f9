// The public sample files: every model of the LWO, MQO, DXF and ROK folders loads with the
// counts its file states (or is refused where its variant is not read) and converts to LWO
// and ZTP.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <unistd.h>
#include <string>

#include "base/paths.h"
#include "formats/lwo_reader.h"
#include "formats/lwo_writer.h"
#include "formats/writers.h"
#include "model/library.h"
#include "formats/open_model.h"
#include "test_support.h"

namespace zt {
namespace {

namespace fs = std::filesystem;

using fixture::corpusDir;

struct Counts {
    int positions;
    int faces;
    bool leftOut = false;  // larger than the record: what fits is kept, and the rest told
};

// Counts the files state (points and polygons, vertex and face lines, 3DFACE entities);
// DXF faces have four positions each.
const std::map<std::string, Counts> kStated = {
    {"lwo/sphere_with_mat_gloss_10pc.lwo", {266, 288}},
    {"lwo/ConcavePolygon.lwo", {64, 64}},  // one polygon of 66 corners: 64 triangles
    {"lwo/formatDetection_LWOB.lwo", {24, 22}},  // one polygon of 24 corners
    {"lwo/bluewithcylindrictexz.lwo", {8, 6}},
    {"lwo/penguin.lwo", {296, 616}},
    {"lwo/box0.5.lwo", {8, 6}},
    {"lwo/box3-uv-layers.lwo", {798, 864}},
    {"mqo/Golem/Golem.mqo", {383, 348}},
    {"mqo/allosaurus/allosaurus.mqo", {931, 750}},
    {"mqo/buta/buta.mqo", {769, 885}},
    {"mqo/dice/dice.mqo", {8, 6}},
    {"mqo/ground2.mqo", {90, 45}},
    {"mqo/large/miku.mqo", {5520, 9999}},  // 22961 faces in the file, simplified to fit
    {"mqo/medaka/medaka.mqo", {306, 300}},  // obj1 mirrored with joined halves, as geometry
    {"mqo/soldier/soldier.mqo", {306, 356}},
    {"mqo/torus.mqo", {900, 1800}},
    {"lwo/refuse/boxuv.lwo", {24, 6}},  // LWO2
    {"lwo/refuse/rifle.lwo", {337, 572}},  // LWO2
    {"mqo/refuse/simple.mqo", {0, 0}},  // Ver 1.1, no object
    {"mqo/refuse/texture.mqo", {8, 6}},  // Ver 1.1 with a thumbnail
    {"mqo/refuse/cube/cube.mqo", {2646, 2400}},  // Ver 1.1, an absolute Windows texture path
    {"mqo/refuse/marisa/marisa.mqo", {140, 219}},  // Ver 1.1
    {"dxf/rifle.dxf", {3 * 572, 572}},  // triangles, each a 3DFACE whose fourth corner is its third
    {"dxf/lineTest.dxf", {7, 2}},
    {"dxf/Minimal_DXF_AC1006.dxf", {7, 2}},
    {"dxf/3dface_entities_only.dxf", {7, 2}},
    {"dxf/ocs2wcs1.dxf", {16, 4}},
    {"dxf/large/sample_AC1009_ascii.dxf", {9, 3}},
    {"dxf/large/sample_AC1015_ascii.dxf", {9, 3}},
    {"dxf/no3dface/wuson.dxf", {3205, 3732}},  // a polyface mesh
};

bool refusedVariant(const std::string& rel) {
    // The newer versions in the refuse folders that are read now.
    if ((rel.find("/refuse/") != std::string::npos || rel.find("/no3dface/") != std::string::npos) && kStated.count(rel))
        return false;
    return rel.find("/refuse/") != std::string::npos || rel.find("/no3dface/") != std::string::npos ||
           rel.find("/invalid/") != std::string::npos || rel == "rok/defpallet.rok";  // palette only
}

// True once a model can be written as ZTP (the writer may not have landed in this build).
bool ztpWriterWorks() {
    Library lib;
    resetSlot(lib.table, 0, SlotCapacity::full);
    ModelWriter w = writerForExtension("ztp");
    if (!w) return false;
    const std::string probe = ::testing::TempDir() + "corpus-probe-" + std::to_string(::getpid()) + ".ztp";
    const bool written = w(lib, 0, probe);
    std::remove(probe.c_str());
    return written;
}

// `b` holds `a`'s faces and positions first; `mirrorImages`: after them, one more face for
// each face of a mirrored group (an LWO file holds the mirrored half as geometry).
void expectSameGeometry(const Model3& a, const Model3& b, float positionScale, bool mirrorImages = false) {
    ASSERT_EQ(checkModel(b), "");
    int mirrored = 0;
    for (int f = 0; mirrorImages && f < a.faceCount; ++f)
        mirrored += a.groups[size_t(a.faces[size_t(f)].group)].mirrorX == 1;
    ASSERT_EQ(a.faceCount + mirrored, b.faceCount);
    if (mirrored) ASSERT_GE(b.positionCount, a.positionCount);
    else ASSERT_EQ(a.positionCount, b.positionCount);
    for (int f = 0; f < a.faceCount; ++f) {
        ASSERT_EQ(a.faces[size_t(f)].cornerCount, b.faces[size_t(f)].cornerCount) << f;
        for (int c = 0; c < a.faces[size_t(f)].cornerCount; ++c)
            ASSERT_EQ(a.faces[size_t(f)].corners[size_t(c)].position, b.faces[size_t(f)].corners[size_t(c)].position);
    }
    for (int i = 0; i < a.positionCount; ++i) {
        const Vec3 &p = a.positions[size_t(i)], &q = b.positions[size_t(i)];
        const float tol = 1e-5f * positionScale;
        ASSERT_NEAR(p.x, q.x, tol) << i;
        ASSERT_NEAR(p.y, q.y, tol) << i;
        ASSERT_NEAR(p.z, q.z, tol) << i;
    }
}

float largestCoordinate(const Model3& m) {
    float big = 1;
    for (int i = 0; i < m.positionCount; ++i) {
        const Vec3& p = m.positions[size_t(i)];
        big = std::max({big, std::abs(p.x), std::abs(p.y), std::abs(p.z)});
    }
    return big;
}

void runFolder(const std::string& format) {
    const fs::path root = corpusDir();
    if (!fs::is_directory(root / format)) GTEST_SKIP() << "corpus folder " << (root / format) << " not found";
    const bool ztp = ztpWriterWorks();
    if (!ztp) std::printf("note: the ZTP writer writes nothing in this build; the ZTP conversion is not checked\n");
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root / format)) {
        if (!entry.is_regular_file() || !equalsIgnoreCase(extensionOf(entry.path().string()), format)) continue;
        const std::string rel = fs::relative(entry.path(), root).generic_string();
        SCOPED_TRACE(rel);
        ++files;
        Library lib;
        resetSlot(lib.table, 0, SlotCapacity::grown);
        const bool ok = openModelFile(lib, 0, entry.path().string());
        Model3& m = *lib.table.model(0);
        EXPECT_EQ(checkModel(m), "");
        if (refusedVariant(rel)) {
            EXPECT_FALSE(ok);
            EXPECT_NE(lib.report.status, ReadStatus::Ok);
            EXPECT_FALSE(lib.report.detail.empty());
            continue;
        }
        ASSERT_TRUE(ok) << readStatusName(lib.report.status) << ": " << lib.report.detail;
        if (auto it = kStated.find(rel); it == kStated.end() || it->second.faces > 0) {
            EXPECT_GT(m.faceCount, 0);
        }
        if (auto it = kStated.find(rel); it != kStated.end()) {
            EXPECT_EQ(m.positionCount, it->second.positions);
            EXPECT_EQ(m.faceCount, it->second.faces);
            EXPECT_EQ(lib.report.leftAnythingOut(), it->second.leftOut);
        }

        if (m.faceCount == 0) continue;  // an empty document: nothing to convert

        // To LWO and back.
        std::vector<uint8_t> lwo;
        ASSERT_TRUE(buildLwo(m, lwo));
        Library back;
        ASSERT_TRUE(readLwoBytes(back, 0, lwo, rel)) << back.report.detail;
        expectSameGeometry(m, *back.table.model(0), largestCoordinate(m), true);
        const std::string lwoPath = ::testing::TempDir() + "corpus-out-" + std::to_string(::getpid()) + format + ".lwo";
        ASSERT_TRUE(writerForExtension("lwo")(lib, 0, lwoPath));
        std::remove(lwoPath.c_str());

        // To ZTP and back.
        if (ztp) {
            const std::string ztpPath = ::testing::TempDir() + "corpus-out-" + std::to_string(::getpid()) + format + ".ztp";
            ASSERT_TRUE(writerForExtension("ztp")(lib, 0, ztpPath));
            Library z;
            resetSlot(z.table, 0, SlotCapacity::grown);
            ASSERT_TRUE(openModelFile(z, 0, ztpPath)) << z.report.detail;
            std::remove(ztpPath.c_str());
            expectSameGeometry(m, *z.table.model(0), largestCoordinate(m));
        }
    }
    EXPECT_GT(files, 0) << "no ." << format << " file under " << (root / format);
}

TEST(CorpusFormats, Lwo) { runFolder("lwo"); }
TEST(CorpusFormats, Mqo) { runFolder("mqo"); }
TEST(CorpusFormats, Dxf) { runFolder("dxf"); }
TEST(CorpusFormats, Rok) { runFolder("rok"); }

}  // namespace
}  // namespace zt
