// glTF import: every corpus model that loads comes back from its own .glb as the record it was
// (the geometry the export writes, materials, bones and poses), small files show one feature
// each, and damaged files are refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "base/file_io.h"
#include "base/paths.h"
#include "formats/export_scene.h"
#include "formats/gltf/gltf_reader.h"
#include "formats/gltf/gltf_writer.h"
#include "formats/import_scene.h"
#include "formats/obj_writer.h"
#include "formats/open_model.h"
#include "formats/writers.h"
#include "model/library.h"
#include "posed_vertices.h"
#include "scene_fixtures.h"
#include "test_support.h"

namespace zt {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using fixture::corpusDir;

using TempDir = fixture::ScratchDir;

// The tolerance grows with the size of the model but does not shrink below that of size 1: at
// scale 300 two values may differ by 0.003, at scale 0.2 still by 0.00001.
bool near(float a, float b, float scale) { return std::fabs(a - b) <= 1e-5f * std::max(scale, 1.0f); }

// Gives the largest absolute coordinate of the scene, the scale the comparisons below measure
// their tolerance by. An empty scene gives 0, which near() treats as 1.
float sizeOf(const ExportScene& s) {
    float big = 0;
    for (const ExportMesh& m : s.meshes)
        for (const ExportPrimitive& p : m.primitives)
            for (const ExportVertex& v : p.vertices)
                for (float c : v.position) big = std::max(big, std::fabs(c));
    return big;
}

// The two export scenes draw the same: meshes, primitives, every index's vertex, materials.
// OBJ keeps neither the double-sided flag nor the vertex colours' alpha.
void expectSameDrawing(const ExportScene& a, const ExportScene& b, bool obj = false) {
    // The counts are asserted before anything is indexed, since the loops use a's sizes to reach
    // into b. A failed ASSERT leaves this helper but not the test that called it, so the remaining
    // corpus files are still compared.
    ASSERT_EQ(a.meshes.size(), b.meshes.size());
    const float scale = sizeOf(a);
    for (size_t i = 0; i < a.meshes.size(); ++i) {
        SCOPED_TRACE("mesh " + std::to_string(i));
        const ExportMesh& x = a.meshes[i];
        const ExportMesh& y = b.meshes[i];
        if (!obj) {
            EXPECT_EQ(x.name, y.name);  // OBJ names have no spaces
        }
        ASSERT_EQ(x.primitives.size(), y.primitives.size());
        const bool uvs = !obj || a.materials[size_t(x.material)].image >= 0;  // OBJ writes them for textures
        for (size_t p = 0; p < x.primitives.size(); ++p) {
            const ExportPrimitive& px = x.primitives[p];
            const ExportPrimitive& py = y.primitives[p];
            EXPECT_EQ(int(px.mode), int(py.mode));
            ASSERT_EQ(px.indices.size(), py.indices.size());
            // At most three mismatches are printed for a primitive; the loop then stops, which
            // keeps one badly wrong model from flooding the log.
            int bad = 0;
            for (size_t k = 0; k < px.indices.size() && bad < 3; ++k) {
                // Vertices are compared through the indices, corner by corner, not entry by entry.
                // An import may merge or renumber vertices as long as each index still leads to an
                // equal one.
                const ExportVertex& u = px.vertices[px.indices[k]];
                const ExportVertex& v = py.vertices[py.indices[k]];
                bool same = obj ? std::equal(u.colour.begin(), u.colour.begin() + 3, v.colour.begin())
                                : u.colour == v.colour;
                for (int c = 0; c < 3; ++c) same = same && near(u.position[size_t(c)], v.position[size_t(c)], scale);
                for (int c = 0; c < 2 && uvs; ++c) same = same && std::fabs(u.uv[size_t(c)] - v.uv[size_t(c)]) <= 1e-6f;
                // Normals count only where both sides have them. Their tolerance is a fixed 0.001,
                // because their length does not depend on the model's size as positions do.
                if (px.hasNormals && py.hasNormals)
                    for (int c = 0; c < 3; ++c) same = same && std::fabs(u.normal[size_t(c)] - v.normal[size_t(c)]) <= 1e-3f;
                if (!same) {
                    ++bad;
                    ADD_FAILURE() << "index " << k << ": (" << u.position[0] << ", " << u.position[1] << ", "
                                  << u.position[2] << ") against (" << v.position[0] << ", " << v.position[1] << ", "
                                  << v.position[2] << "); uv (" << u.uv[0] << ", " << u.uv[1] << ") against ("
                                  << v.uv[0] << ", " << v.uv[1] << "); normal (" << u.normal[0] << ", " << u.normal[1]
                                  << ", " << u.normal[2] << ") against (" << v.normal[0] << ", " << v.normal[1] << ", "
                                  << v.normal[2] << "); colour " << int(u.colour[3]) << " against " << int(v.colour[3]);
                }
            }
        }
        // The material number is used as an index directly, so both meshes must have one; a
        // negative number would become a huge size_t.
        const ExportMaterial& mx = a.materials[size_t(x.material)];
        const ExportMaterial& my = b.materials[size_t(y.material)];
        EXPECT_EQ(mx.colour, my.colour);
        // The image numbers themselves may differ between the scenes, so this asks only whether
        // both materials have an image or both have none.
        EXPECT_EQ(mx.image >= 0, my.image >= 0);
        // With vertex colours, an OBJ has lost the alpha that can decide the mode, so the mode is
        // compared only for the other OBJ materials.
        if (!obj || !mx.vertexColours) {
            EXPECT_EQ(int(mx.alphaMode), int(my.alphaMode));
        }
        if (!obj) {
            EXPECT_EQ(mx.doubleSided, my.doubleSided);
        }
        EXPECT_EQ(mx.unlit, my.unlit);
        EXPECT_EQ(mx.vertexColours, my.vertexColours);
    }
}

// Compares skeletons and motions of two records. The caller passes the export scene of the first,
// which it already has; the second's is built here without a texture source, as bones and
// animations need none.
void expectSamePoses(const Model3& a, const ExportScene& ea, const Model3& b, float scale) {
    const ExportScene eb = buildExportScene(b, nullptr);
    ASSERT_EQ(ea.bones.size(), eb.bones.size());
    for (size_t i = 0; i < ea.bones.size(); ++i) {
        EXPECT_EQ(ea.bones[i].parent, eb.bones[i].parent);
        EXPECT_TRUE(near(ea.bones[i].restOrigin.x, eb.bones[i].restOrigin.x, scale) &&
                    near(ea.bones[i].restOrigin.y, eb.bones[i].restOrigin.y, scale) &&
                    near(ea.bones[i].restOrigin.z, eb.bones[i].restOrigin.z, scale))
            << "bone " << i;
    }
    ASSERT_EQ(ea.animations.size(), eb.animations.size());
    std::vector<BonePose> pa, pb;
    for (size_t i = 0; i < ea.animations.size(); ++i) {
        // An export animation names the motion it came from, which need not have the same number.
        // The re-read record holds its motions in the order of the file's animations, so there the
        // position i is the motion.
        const int ma = ea.animations[i].motion, mb = int(i);
        const int length = a.motions[size_t(ma)].length;
        EXPECT_EQ(length, b.motions[size_t(mb)].length);
        // Samples the start, one third and two thirds of the motion: a length of 60 gives frames
        // 0, 20 and 40. A length of 0 gives frame 0 three times.
        for (int frame : {0, length / 3, 2 * length / 3}) {
            poseAtFrame(a, ma, frame, pa);
            poseAtFrame(b, mb, frame, pb);
            ASSERT_EQ(pa.size(), pb.size());
            // Starts at 1, so the pose of bone 0 is not compared.
            for (size_t k = 1; k < pa.size(); ++k) {
                SCOPED_TRACE("motion " + std::to_string(i) + " frame " + std::to_string(frame) + " bone " + std::to_string(k));
                // Looser than the rest positions, since a pose adds up keys and parent transforms:
                // a model of size 50 gets 0.0001 × 500 = 0.05.
                const float tol = 1e-4f * std::max(scale * 10.0f, 1.0f);
                EXPECT_NEAR(pa[k].position.x, pb[k].position.x, tol);
                EXPECT_NEAR(pa[k].position.y, pb[k].position.y, tol);
                EXPECT_NEAR(pa[k].position.z, pb[k].position.z, tol);
                const Quat& qa = pa[k].rotation;
                const Quat& qb = pb[k].rotation;
                // A quaternion and its negative are the same rotation, so the absolute value of
                // the dot product is taken. It is 1 for equal rotations and falls as they move
                // apart.
                EXPECT_NEAR(std::fabs(qa.x * qb.x + qa.y * qb.y + qa.z * qb.z + qa.w * qb.w), 1.0f, 1e-4f);
            }
        }
    }
}

TEST(GltfImport, CorpusModelsComeBackFromTheirGlb) {
    const fs::path root = corpusDir();
    if (!fs::is_directory(root)) GTEST_SKIP() << "corpus " << root << " not found";
    TempDir tmp;
    int files = 0;
    for (const char* folder : {"mqo", "lwo", "dxf", "x", "rok"}) {
        if (!fs::is_directory(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file() || !readableByExtension(entry.path().string())) continue;
            const std::string rel = fs::relative(entry.path(), root).generic_string();
            Library lib;
            // The slot is set up before the file is opened into it, with tables that grow instead
            // of the fixed full size.
            resetSlot(lib.table, 0, SlotCapacity::grown);
            // A corpus file that does not load is passed over, not failed; this test is about the
            // way back from the .glb.
            if (!openModelFile(lib, 0, entry.path().string())) continue;
            const Model3& m = *lib.table.model(0);
            LibraryTextureSource textures(lib, 0);
            const ExportScene before = buildExportScene(m, &textures);
            // A file that gives nothing to draw has no mesh to compare.
            if (before.meshes.empty()) continue;
            SCOPED_TRACE(rel);
            std::vector<uint8_t> glb;
            ASSERT_TRUE(buildGlb(before, glb));
            // Files of the same stem in different folders share this name and overwrite one
            // another. That does no harm, because each is read back before the next one is
            // written.
            const std::string file = (tmp.path / (entry.path().stem().string() + ".glb")).string();
            ASSERT_TRUE(writeFileAtomic(file, glb));
            Library back;
            resetSlot(back.table, 0, SlotCapacity::grown);
            ASSERT_TRUE(openModelFile(back, 0, file))
                << readStatusName(back.report.status) << ": " << back.report.detail;
            const Model3& r = *back.table.model(0);
            // Both conditions are needed. A record that is full but lost nothing must still match,
            // and one that left something out without being full is compared too, so that the loss
            // shows as a failure.
            if (r.faceCount > kMaxFaces - 1 && back.report.leftAnythingOut()) continue;  // quads split past the record
            ++files;
            LibraryTextureSource againTextures(back, 0);
            const ExportScene after = buildExportScene(r, &againTextures);
            expectSameDrawing(before, after);
            EXPECT_EQ(before.images.size(), after.images.size());
            // The count above is checked with EXPECT, which goes on after a failure, so the loop
            // is held to the shorter of the two lists.
            for (size_t i = 0; i < std::min(before.images.size(), after.images.size()); ++i) {
                EXPECT_EQ(before.images[i].width, after.images[i].width);
                EXPECT_EQ(before.images[i].hasTransparent, after.images[i].hasTransparent);
            }
            // The scale is taken from the scene before the export, so a re-read model that came
            // out too large cannot widen its own tolerance.
            expectSamePoses(m, before, r, sizeOf(before));
        }
    }
    // The loop has many ways to skip a file. Without a minimum, a corpus in which nothing loaded
    // would pass.
    EXPECT_GT(files, 20);
}

// The same through the OBJ export and import: geometry, colours and textures (OBJ has no
// skins or motions).
TEST(ObjImport, CorpusModelsComeBackFromTheirObj) {
    const fs::path root = corpusDir();
    if (!fs::is_directory(root)) GTEST_SKIP() << "corpus " << root << " not found";
    int files = 0;
    for (const char* folder : {"mqo", "lwo", "dxf", "x", "rok"}) {
        if (!fs::is_directory(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file() || !readableByExtension(entry.path().string())) continue;
            const std::string rel = fs::relative(entry.path(), root).generic_string();
            Library lib;
            resetSlot(lib.table, 0, SlotCapacity::grown);
            if (!openModelFile(lib, 0, entry.path().string())) continue;
            const Model3& m = *lib.table.model(0);
            LibraryTextureSource textures(lib, 0);
            const ExportScene before = buildExportScene(m, &textures);
            if (before.meshes.empty()) continue;
            SCOPED_TRACE(rel);
            // A new folder for each model, so that a material file or picture left by an earlier
            // one cannot stand in for one this export failed to write.
            TempDir tmp;
            const std::string base = entry.path().stem().string();
            ObjFiles out;
            // The same base name is used for the .obj below, so the names inside the files and the
            // names on disk agree.
            ASSERT_TRUE(buildObj(before, base, out));
            ASSERT_TRUE(writeFileAtomic((tmp.path / (base + ".obj")).string(), out.obj));
            // The companion files must be on disk before the .obj is opened, since opening it is
            // what looks for them; the check for missing textures below depends on it.
            for (const auto& [name, bytes] : out.beside) ASSERT_TRUE(writeFileAtomic((tmp.path / name).string(), bytes));
            Library back;
            resetSlot(back.table, 0, SlotCapacity::grown);
            ASSERT_TRUE(openModelFile(back, 0, (tmp.path / (base + ".obj")).string()))
                << readStatusName(back.report.status) << ": " << back.report.detail;
            const Model3& r = *back.table.model(0);
            if (r.faceCount > kMaxFaces - 1 && back.report.leftAnythingOut()) continue;  // quads split past the record
            ++files;
            EXPECT_TRUE(back.report.missingTextures.empty());
            LibraryTextureSource againTextures(back, 0);
            const ExportScene after = buildExportScene(r, &againTextures);
            // The last argument loosens the comparison to what OBJ can carry. Poses are not
            // compared here.
            expectSameDrawing(before, after, true);
        }
    }
    EXPECT_GT(files, 20);
}

// The corpus's files of today's formats load with the triangles `assimp info` counts (quads
// count two); the spider's 28 degenerate triangles, which assimp drops, are kept.
TEST(Import, CorpusFilesLoadWithAssimpsCounts) {
    const fs::path root = fs::path(corpusDir()) / "import";
    if (!fs::is_directory(root)) GTEST_SKIP() << "corpus folder " << root << " not found";
    // Paths under the corpus's import folder, each with the number of triangles expected from it.
    const std::pair<const char*, int> files[] = {
        {"3ds/cubes_with_alpha.3DS", 60}, {"dae/box_nested_animation.dae", 12}, {"dae/cube_with_2UVs.DAE", 12},
        {"dae/duck/duck.dae", 4212}, {"fbx/animation_with_skeleton.fbx", 2112}, {"fbx/box.fbx", 12},
        {"fbx/phong_cube.fbx", 12}, {"fbx/spider.fbx", 1368}, {"gltf/AnimatedMorphCube/AnimatedMorphCube.gltf", 12},
        {"gltf/BoxTextured.glb", 12}, {"gltf/BoxTextured/BoxTextured.gltf", 12}, {"gltf/simple_skin.gltf", 8},
        {"obj/box_longline.obj", 944}, {"obj/concave_polygon.obj", 64}, {"obj/cube_usemtl.obj", 12},
        {"obj/cube_with_vertexcolors.obj", 12}, {"obj/spider/spider.obj", 1368}, {"ply/cube_binary.ply", 12},
        {"ply/cube_uv.ply", 12}, {"stl/Spider_ascii.stl", 1368}, {"stl/Spider_binary.stl", 1368},
    };
    for (const auto& [file, triangles] : files) {
        SCOPED_TRACE(file);
        Library lib;
        resetSlot(lib.table, 0, SlotCapacity::grown);
        ASSERT_TRUE(openModelFile(lib, 0, (root / file).string())) << lib.report.detail;
        const Model3& m = *lib.table.model(0);
        // checkModel returns its complaint as text, so an empty string means that the record is
        // consistent.
        EXPECT_EQ(checkModel(m), "");
        int count = 0;
        // A face of n corners is n - 2 triangles: 1 for a triangle, 2 for a quad. The max keeps
        // faces of two corners or fewer at 0, where a single point would otherwise subtract one.
        for (int f = 0; f < m.faceCount; ++f) count += std::max(0, m.faces[size_t(f)].cornerCount - 2);
        EXPECT_EQ(count, triangles);
    }
}

// ---------------------------------------------------------------------------------------------
// Small files made here: a .glb of a JSON document and one binary chunk.

struct Bin {
    // The binary chunk as it grows. add() appends to it and describes the new stretch with one
    // view and one accessor; tests may then alter those two lists by hand before glb() writes them
    // out.
    std::vector<uint8_t> bytes;
    Json views = Json::array();
    Json accessors = Json::array();

    // An accessor over `values` as floats (or, with `component`, integers of that type).
    int add(const std::vector<float>& values, const char* type, int component = 5126, bool normalized = false) {
        while (bytes.size() % 4) bytes.push_back(0);
        // Taken after the padding, so the view starts on a multiple of four whatever the length of
        // the one before. glTF requires offsets to be aligned to the component's size, and four
        // suits the widest one used here.
        const size_t start = bytes.size();
        for (float v : values) {
            if (component == 5126) {
                uint8_t b[4];
                // Copies the float in the machine's own byte order. glTF is little-endian, so this
                // relies on a little-endian host, whereas the integer branches below write their
                // bytes explicitly.
                std::memcpy(b, &v, 4);
                bytes.insert(bytes.end(), b, b + 4);
            } else if (component == 5121 || component == 5120) {
                // Goes through int so that negative values of the signed type work: -1 becomes
                // 0xFF. Converting a negative float straight to an unsigned type would be
                // undefined.
                bytes.push_back(uint8_t(int(v)));
            } else if (component == 5123 || component == 5122) {
                // Signed and unsigned shorts share this branch, low byte first: -100 is 0xFF9C and
                // is written as 9C FF.
                const uint16_t s = uint16_t(int(v));
                bytes.push_back(uint8_t(s));
                bytes.push_back(uint8_t(s >> 8));
            } else {
                // Values must not be negative here. A float holds whole numbers exactly up to
                // 2^24, which is ample for the indices these tests write.
                const uint32_t s = uint32_t(v);
                for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(s >> (8 * i)));
            }
        }
        // A type that is none of the four named ones counts as 16 components, which is the MAT4
        // case.
        const int comps = std::string(type) == "SCALAR" ? 1 : std::string(type) == "VEC2" ? 2
                        : std::string(type) == "VEC3" ? 3 : std::string(type) == "VEC4" ? 4 : 16;
        views.push_back({{"buffer", 0}, {"byteOffset", start}, {"byteLength", bytes.size() - start}});
        // The count is the number of elements, not of floats: 12 values as VEC3 are 4. The
        // division drops a remainder, so values must come in whole elements.
        Json a = {{"bufferView", views.size() - 1}, {"componentType", component},
                  {"count", values.size() / size_t(comps)}, {"type", type}};
        if (normalized) a["normalized"] = true;
        // glTF asks for bounds on positions. They are written when a float VEC3 is the very first
        // accessor, and they are a fixed -1 to 1, not computed from the values.
        if (std::string(type) == "VEC3" && component == 5126 && accessors.empty()) {
            a["min"] = {-1, -1, -1};
            a["max"] = {1, 1, 1};
        }
        accessors.push_back(a);
        // The index of the new accessor, which is what attributes, samplers and skins refer to.
        return int(accessors.size() - 1);
    }
};

// Wraps a document and its binary chunk as a .glb. The document is a copy, so a caller can change
// its own and build again; the Bin is a reference and gets padded at its end.
std::vector<uint8_t> glb(Json doc, Bin& bin) {
    doc["asset"] = {{"version", "2.0"}};
    // An empty Bin adds no buffers, views or accessors and no second chunk.
    if (!bin.bytes.empty()) {
        while (bin.bytes.size() % 4) bin.bytes.push_back(0);
        // Written after the padding, so the length given for the buffer matches that of the chunk.
        doc["buffers"] = Json::array({{{"byteLength", bin.bytes.size()}}});
        doc["bufferViews"] = bin.views;
        doc["accessors"] = bin.accessors;
    }
    // GLB chunks are multiples of four bytes long. The JSON is filled up with spaces, which a
    // parser skips; the binary chunk is filled with zeros.
    std::string json = doc.dump();
    while (json.size() % 4) json += ' ';
    std::vector<uint8_t> out;
    // 28 is the 12-byte file header and two chunk headers of 8 bytes each.
    out.reserve(28 + json.size() + bin.bytes.size());
    const auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    for (char c : std::string("glTF")) out.push_back(uint8_t(c));
    u32(2);
    // The length of the whole file, headers included: 400 bytes of JSON and 72 of binary data give
    // 12 + 8 + 400 + 8 + 72 = 500. The second chunk's 8 header bytes count only if that chunk is
    // written.
    u32(uint32_t(12 + 8 + json.size() + (bin.bytes.empty() ? 0 : 8 + bin.bytes.size())));
    u32(uint32_t(json.size()));
    u32(0x4E4F534Au);
    out.insert(out.end(), json.begin(), json.end());
    if (!bin.bytes.empty()) {
        u32(uint32_t(bin.bytes.size()));
        u32(0x004E4942u);
        out.insert(out.end(), bin.bytes.begin(), bin.bytes.end());
    }
    return out;
}

// One triangle in the xy plane facing +z (glTF), as a mesh of one primitive.
Json triangleMesh(Bin& bin, Json extraAttributes = Json::object(), int material = -1) {
    // Positions go in before normals. On a fresh Bin they are therefore accessor 0 and view 0,
    // which the tests of damaged files rely on when they alter those entries.
    const int pos = bin.add({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const int nrm = bin.add({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    Json attributes = {{"POSITION", pos}, {"NORMAL", nrm}};
    // update() adds the caller's attributes and would replace POSITION or NORMAL if the caller
    // gave one.
    attributes.update(extraAttributes);
    Json prim = {{"attributes", attributes}};
    // With the default of -1 the key is left out altogether, which in glTF means the default
    // material.
    if (material >= 0) prim["material"] = material;
    return Json::array({{{"primitives", Json::array({prim})}}});
}

// For files expected to read. The made-up default path suits documents that carry everything
// inside; tests with image names or files beside the model pass a real one.
Scene readScene(const std::vector<uint8_t>& bytes, ReadReport& report, const std::string& path = "/nowhere/model.glb") {
    Scene scene;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so work only
    // in void functions. After a failure the caller gets whatever the scene holds.
    EXPECT_TRUE(readGltfScene(bytes, path, scene, report)) << report.detail;
    return scene;
}

TEST(GltfImport, NodeTransformsPlaceAndMirrorTheMesh) {
    struct Case {
        const char* what;
        Json node;
        Vec3 corner1;    // where (1, 0, 0) goes, in model units of the record
        bool mirrored;
    };
    // A record has 10 units for one of glTF and z negated. The translation takes (1, 0, 0) to (2,
    // 2, 3) and so to (20, 20, -30); the quarter turn takes it to (0, 0, -1) and so to (0, 0, 10).
    const Case cases[] = {
        {"translation", {{"mesh", 0}, {"translation", {1, 2, 3}}}, {20, 20, -30}, false},
        {"rotation a quarter about y", {{"mesh", 0}, {"rotation", {0, 0.70710678, 0, 0.70710678}}}, {0, 0, 10}, false},
        {"scale", {{"mesh", 0}, {"scale", {2, 3, 4}}}, {20, 0, 0}, false},
        {"mirror in x", {{"mesh", 0}, {"scale", {-1, 1, 1}}}, {-10, 0, 0}, true},
        {"matrix", {{"mesh", 0}, {"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1}}}, {60, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bin bin;
        // The scene's root is node 1, whose child is node 0 with the mesh, so the transform is
        // reached by walking down the tree and not by listing the nodes.
        Json doc = {{"meshes", triangleMesh(bin)}, {"scenes", {{{"nodes", {1}}}}}, {"scene", 0}};
        doc["nodes"] = Json::array({c.node, {{"children", {0}}}});
        ReadReport report;
        Scene s = readScene(glb(doc, bin), report);
        ASSERT_EQ(s.faces.size(), 1u);
        const SceneFace& f = s.faces[0];
        ASSERT_EQ(f.cornerCount, 3);
        // The corner from (1, 0, 0) sits in the record's order after the turn of the winding.
        bool found = false;
        for (int k = 0; k < 3; ++k) {
            const Vec3 p = s.positions[f.corners[size_t(k)].position];
            found = found || (std::fabs(p.x - c.corner1.x) < 1e-4f && std::fabs(p.y - c.corner1.y) < 1e-4f &&
                              std::fabs(p.z - c.corner1.z) < 1e-4f);
        }
        EXPECT_TRUE(found);
        // The face's own normal (as the record computes it) points the way the file's normal does.
        const Vec3 a = s.positions[f.corners[0].position], b = s.positions[f.corners[1].position],
                   d = s.positions[f.corners[2].position];
        const Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{d.x - b.x, d.y - b.y, d.z - b.z};
        // The cross product of two edges in corner order. In the plain case the corners come as
        // (0, 0, 0), (0, 10, 0), (10, 0, 0), so n is (0, 0, -100), the same side as the normal (0,
        // 0, -1).
        const Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        const Vec3 fn = s.normals[f.corners[0].normal];
        // A mirroring transform reverses the winding once more, so the reader has to treat that
        // case differently; if it did not, this product would be negative. The flag in the case
        // only labels the message.
        EXPECT_GT(n.x * fn.x + n.y * fn.y + n.z * fn.z, 0.0f) << (c.mirrored ? "mirrored" : "plain");
    }
}

TEST(GltfImport, QuantizedAndNormalisedAttributesAndColours) {
    Bin bin;
    // Positions as shorts scaled by the node, normals as normalised bytes, colours as
    // normalised unsigned bytes (linear), texture coordinates as normalised unsigned shorts.
    const int pos = bin.add({0, 0, 0, 100, 0, 0, 0, 100, 0}, "VEC3", 5122);
    // As a normalised signed byte 127 is 1.0, so these are unit normals along +z.
    const int nrm = bin.add({0, 0, 127, 0, 0, 127, 0, 0, 127}, "VEC3", 5120, true);
    const int col = bin.add({255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128}, "VEC4", 5121, true);
    const int uv = bin.add({0, 0, 65535, 0, 0, 65535}, "VEC2", 5123, true);
    Json doc = {{"meshes", Json::array({{{"primitives", Json::array({{{"attributes",
                 {{"POSITION", pos}, {"NORMAL", nrm}, {"COLOR_0", col}, {"TEXCOORD_0", uv}}}}})}}})},
                {"nodes", Json::array({{{"mesh", 0}, {"scale", {0.01, 0.01, 0.01}}}})},
                {"extensionsUsed", {"KHR_mesh_quantization"}},
                {"extensionsRequired", {"KHR_mesh_quantization"}}};
    ReadReport report;
    Scene s = readScene(glb(doc, bin), report);
    ASSERT_EQ(s.faces.size(), 1u);
    EXPECT_EQ(s.useVertexColours, 1);
    float biggest = 0;
    for (const Vec3& p : s.positions) biggest = std::max(biggest, p.x);
    // The raw 100 is scaled by the node to 1 and by the record's units to 10.
    EXPECT_NEAR(biggest, 10.0f, 1e-4f);
    const Vec3 n = s.normals[s.faces[0].corners[0].normal];
    EXPECT_NEAR(n.z, -1.0f, 1e-5f);
    std::vector<std::array<float, 4>> colours;
    for (const Colour4& c : s.colours) colours.push_back({c.r, c.g, c.b, c.a});
    // Exact comparison works because 0 and 1 are the same in linear and sRGB values, so the
    // conversion leaves 0 and 255 exact.
    EXPECT_NE(std::find(colours.begin(), colours.end(), std::array<float, 4>{255, 0, 0, 255}), colours.end());
    // Alpha is not the colour's in an opaque material: a blended one keeps 128.
    EXPECT_NE(std::find(colours.begin(), colours.end(), std::array<float, 4>{0, 0, 255, 255}), colours.end());
    float maxU = 0;
    for (const Uv& t : s.uvs) maxU = std::max(maxU, t.u);
    EXPECT_FLOAT_EQ(maxU, 1.0f);
}

// A 1x1 PNG of one transparent-free red texel.
const std::vector<uint8_t> kRedPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
    0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18,
    0xdd, 0x8d, 0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST(GltfImport, MaterialsWithAnEmbeddedMaskedTexture) {
    Bin bin;
    Json doc = {{"nodes", Json::array({{{"mesh", 0}}})}};
    const int uv = bin.add({0, 0, 1, 0, 0, 1}, "VEC2");
    doc["meshes"] = triangleMesh(bin, {{"TEXCOORD_0", uv}}, 0);
    while (bin.bytes.size() % 4) bin.bytes.push_back(0);
    // The image needs a view but no accessor, so it is added by hand. The offset must be read
    // before the bytes are appended in the next statement, or the view would start behind the
    // picture.
    bin.views.push_back({{"buffer", 0}, {"byteOffset", bin.bytes.size()}, {"byteLength", kRedPng.size()}});
    bin.bytes.insert(bin.bytes.end(), kRedPng.begin(), kRedPng.end());
    doc["images"] = Json::array({{{"bufferView", bin.views.size() - 1}, {"mimeType", "image/png"}, {"name", "skin"}}});
    doc["textures"] = Json::array({{{"source", 0}}});
    // The factor is linear while the record's colours are sRGB from 0 to 255: 0.21586 comes out as
    // 128. The factor's alpha of 0.5 is above the cut-off of 0.3, so the material stays visible.
    doc["materials"] = Json::array({{{"name", "Cloth"},
                                     {"pbrMetallicRoughness", {{"baseColorFactor", {1, 0.21586, 0, 0.5}},
                                                               {"baseColorTexture", {{"index", 0}}}}},
                                     {"alphaMode", "MASK"},
                                     {"alphaCutoff", 0.3},
                                     {"doubleSided", true},
                                     {"extensions", {{"KHR_materials_unlit", Json::object()}}}}});
    ReadReport report;
    TempDir tmp;
    Scene s = readScene(glb(doc, bin), report, (tmp.path / "robot.glb").string());
    ASSERT_EQ(s.groups.size(), 1u);
    const SceneGroup& g = s.groups[0];
    EXPECT_EQ(g.name, "Cloth");
    EXPECT_EQ(g.colour, (std::array<float, 4>{255, 128, 0, 255}));  // a mask cuts out, it does not blend
    EXPECT_EQ(g.doubleSided, 1);
    // Comes from the unlit extension of the material; in a record, lighting is a setting of the
    // whole scene.
    EXPECT_EQ(s.lightingEnabled, 0);
    // In the scene 0 is the first texture. In the record below the same texture is entry 1, as
    // entry 0 there means no texture.
    ASSERT_EQ(g.texture, 0);
    ASSERT_EQ(s.textures.size(), 1u);
    // An embedded image has no file name, so one is made from the model's stem, the image's name
    // and the extension of its type.
    EXPECT_EQ(s.textures[0].name, "robot_skin.png");
    EXPECT_EQ(s.textures[0].bytes, kRedPng);

    // Through the import step the embedded image is the group's texture.
    Library lib;
    // Calls the import step directly with the scene already read, where the other tests go through
    // openModelFile.
    ASSERT_TRUE(importScene(lib, 0, s, (tmp.path / "robot.glb").string()));
    const Model3& m = *lib.table.model(0);
    EXPECT_EQ(m.groups[0].texture, 1);
    EXPECT_EQ(m.textures[1].width, 1);
    EXPECT_TRUE(lib.report.missingTextures.empty());
}

// A row of texels of graded alpha, the last one opaque black (the colour key's texel).
const uint8_t kGradedAlpha[] = {0, 50, 127, 128, 152, 154, 255};

// Encodes the seven graded texels and the black one as a picture 8 wide and 1 high: 32 bytes of
// RGBA over 4.
std::vector<uint8_t> gradedPng() {
    std::vector<uint8_t> rgba;
    for (uint8_t a : kGradedAlpha) rgba.insert(rgba.end(), {200, 100, 50, a});
    rgba.insert(rgba.end(), {0, 0, 0, 255});
    ExportImage image;
    EXPECT_TRUE(encodeTexture(rgba.data(), int(rgba.size() / 4), 1, image));
    return image.png;
}

// The alpha of each texel the record's texture `entry` draws.
std::vector<int> drawnAlpha(Library& lib, int entry) {
    std::vector<int> out;
    // The cast gives null for an empty handle and for a texture of another kind. The function then
    // returns an empty list, which fails the caller's comparison instead of crashing.
    const auto* t = dynamic_cast<const MemoryTexture*>(lib.table.resources(0)->textureHandles[size_t(entry)].get());
    if (!t) return out;
    // Starts at the first texel's alpha byte and steps over four bytes at a time, for at most the
    // eight texels of the graded picture.
    for (size_t i = 3; i < t->rgba.size() && out.size() < 8; i += 4) out.push_back(t->rgba[i]);
    return out;
}

// Builds a material that draws texture 0, with further keys from the caller. update() replaces
// whole top-level keys, so a caller who gives pbrMetallicRoughness must repeat the texture in it.
Json texturedMaterial(Json extra) {
    Json m = {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}};
    // An empty pair of braces arrives as a JSON null and not as an empty object, and update()
    // throws on a null.
    if (extra.is_object()) m.update(extra);
    return m;
}

// OPAQUE ignores the texels' alpha, MASK cuts it at the cut-off (the factor's alpha times the
// texel's), BLEND keeps it without the colour key: opaque black stays drawn.
TEST(GltfImport, AlphaModesMakeTheDrawnTexels) {
    struct Case {
        const char* what;
        Json material;
        std::vector<int> alpha;  // of the drawn texels, the black one last
        float groupAlpha;
    };
    // The alphas sit on either side of the cut-offs. At the default 0.5, 127/255 = 0.498 is cut
    // and 128/255 = 0.502 stays. At 0.3 with a factor of 0.5 a texel needs 0.6 × 255 = 153, so 152
    // is cut and 154 stays.
    const Case cases[] = {
        {"no mode is opaque", texturedMaterial({}), {255, 255, 255, 255, 255, 255, 255, 255}, 255},
        {"opaque", texturedMaterial({{"alphaMode", "OPAQUE"}}), {255, 255, 255, 255, 255, 255, 255, 255}, 255},
        {"mask at 0.5", texturedMaterial({{"alphaMode", "MASK"}}), {0, 0, 0, 255, 255, 255, 255, 255}, 255},
        {"mask at 0.3 of half alpha",
         texturedMaterial({{"alphaMode", "MASK"}, {"alphaCutoff", 0.3},
                           {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}},
                                                     {"baseColorFactor", {1, 1, 1, 0.5}}}}}),
         {0, 0, 0, 0, 0, 255, 255, 255}, 255},
        {"blend", texturedMaterial({{"alphaMode", "BLEND"}}), {0, 50, 127, 128, 152, 154, 255, 255}, 255},
        {"blend of half alpha",
         texturedMaterial({{"alphaMode", "BLEND"},
                           {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}},
                                                     {"baseColorFactor", {1, 1, 1, 0.5}}}}}),
         {0, 50, 127, 128, 152, 154, 255, 255}, 128},
    };
    const std::vector<uint8_t> png = gradedPng();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bin bin;
        Json doc = {{"nodes", Json::array({{{"mesh", 0}}})}};
        const int uv = bin.add({0, 0, 1, 0, 0, 1}, "VEC2");
        doc["meshes"] = triangleMesh(bin, {{"TEXCOORD_0", uv}}, 0);
        while (bin.bytes.size() % 4) bin.bytes.push_back(0);
        bin.views.push_back({{"buffer", 0}, {"byteOffset", bin.bytes.size()}, {"byteLength", png.size()}});
        bin.bytes.insert(bin.bytes.end(), png.begin(), png.end());
        doc["images"] = Json::array({{{"bufferView", bin.views.size() - 1}, {"mimeType", "image/png"}}});
        doc["textures"] = Json::array({{{"source", 0}}});
        doc["materials"] = Json::array({c.material});
        TempDir tmp;
        const std::string file = (tmp.path / "graded.glb").string();
        ASSERT_TRUE(writeFileAtomic(file, glb(doc, bin)));
        Library lib;
        resetSlot(lib.table, 0, SlotCapacity::grown);
        ASSERT_TRUE(openModelFile(lib, 0, file)) << lib.report.detail;
        // Entry 1 is the file's one texture. The texels are those held for drawing, after the
        // alpha mode has been applied to them.
        EXPECT_EQ(drawnAlpha(lib, 1), c.alpha);
        // The factor's alpha reaches the group only when blending: 0.5 × 255 = 127.5 becomes 128.
        // Opaque and masked groups stay at 255.
        EXPECT_EQ(lib.table.model(0)->groups[0].colour[3], c.groupAlpha);
    }
}

// One image file drawn by an opaque and a blended material is two textures of its name; a
// masked material without a texture whose alpha is under the cut-off draws nothing.
TEST(GltfImport, OneImageUnderTwoAlphaModes) {
    TempDir tmp;
    // Written beside the model, because the document below names it by a relative uri instead of
    // embedding it.
    ASSERT_TRUE(writeFileAtomic((tmp.path / "graded.png").string(), gradedPng()));
    Bin bin;
    const int pos = bin.add({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const int uv = bin.add({0, 0, 1, 0, 0, 1}, "VEC2");
    Json prims = Json::array();
    // Three primitives share the same corners and differ only in their material, 0 to 2, so that
    // each becomes a group of its own.
    for (int material = 0; material < 3; ++material)
        prims.push_back({{"attributes", {{"POSITION", pos}, {"TEXCOORD_0", uv}}}, {"material", material}});
    Json doc = {{"nodes", Json::array({{{"mesh", 0}}})},
                {"meshes", Json::array({{{"primitives", prims}}})},
                {"images", Json::array({{{"uri", "graded.png"}}})},
                {"textures", Json::array({{{"source", 0}}})},
                {"materials", Json::array({texturedMaterial({{"alphaMode", "OPAQUE"}}),
                                           texturedMaterial({{"alphaMode", "BLEND"}}),
                                           {{"alphaMode", "MASK"},
                                            {"pbrMetallicRoughness", {{"baseColorFactor", {1, 1, 1, 0.4}}}}}})}};
    const std::string file = (tmp.path / "two.glb").string();
    ASSERT_TRUE(writeFileAtomic(file, glb(doc, bin)));
    Library lib;
    resetSlot(lib.table, 0, SlotCapacity::grown);
    ASSERT_TRUE(openModelFile(lib, 0, file)) << lib.report.detail;
    const Model3& m = *lib.table.model(0);
    ASSERT_EQ(m.groupCount, 3);
    // Entry 0, which stands for no texture, is counted as well: one image in two alpha modes makes
    // entries 1 and 2. The texels differ, so a single shared entry could not serve both groups.
    ASSERT_EQ(m.textureCount, 3);
    EXPECT_EQ(m.textures[1].name.view(), "graded.png");
    EXPECT_EQ(m.textures[2].name.view(), "graded.png");
    EXPECT_EQ(drawnAlpha(lib, m.groups[0].texture), (std::vector<int>{255, 255, 255, 255, 255, 255, 255, 255}));
    EXPECT_EQ(drawnAlpha(lib, m.groups[1].texture), (std::vector<int>{0, 50, 127, 128, 152, 154, 255, 255}));
    EXPECT_EQ(m.groups[2].texture, 0);
    // The factor's alpha of 0.4 is under the default cut-off of 0.5. With no texels to cut, the
    // whole group gets alpha 0.
    EXPECT_EQ(m.groups[2].colour[3], 0.0f);
}

// A relative image is the file beside the model, not one whose name starts with the folder's.
TEST(GltfImport, RelativeImageIsTheFileInTheModelsFolder) {
    Bin bin;
    Json doc = {{"nodes", Json::array({{{"mesh", 0}}})}};
    const int uv = bin.add({0, 0, 1, 0, 0, 1}, "VEC2");
    doc["meshes"] = triangleMesh(bin, {{"TEXCOORD_0", uv}}, 0);
    doc["images"] = Json::array({{{"uri", "skin.png"}}});
    doc["textures"] = Json::array({{{"source", 0}}});
    doc["materials"] = Json::array({{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}});
    TempDir tmp;
    fs::create_directory(tmp.path / "m");
    ASSERT_TRUE(writeFileAtomic((tmp.path / "m" / "skin.png").string(), kRedPng));
    // A decoy: joining the folder "m" and "skin.png" without a separator gives this name, and
    // since the file exists, such a mistake would otherwise go unnoticed.
    ASSERT_TRUE(writeFileAtomic((tmp.path / "mskin.png").string(), kRedPng));
    ReadReport report;
    Scene s = readScene(glb(doc, bin), report, (tmp.path / "m" / "robot.glb").string());
    ASSERT_EQ(s.textures.size(), 1u);
    EXPECT_EQ(s.textures[0].file, (tmp.path / "m" / "skin.png").string());
}

// An embedded image goes beside a saved ZTP, X or MX and is found again; a different file of
// its name is never replaced.
TEST(GltfImport, CorpusEmbeddedImagesAreWrittenBesideSavedModels) {
    const fs::path box = fs::path(corpusDir()) / "import/gltf/BoxTextured.glb";
    // Skips where the corpus is absent, as the test needs a real embedded picture.
    if (!fs::exists(box)) GTEST_SKIP() << box << " not found";
    TempDir tmp;
    Library lib;
    resetSlot(lib.table, 0, SlotCapacity::grown);
    ASSERT_TRUE(openModelFile(lib, 0, box.string()));
    for (const char* name : {"box.ZTP", "box.x"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(saveModelFile(lib, 0, (tmp.path / name).string(), ""));
        // A fresh library knows nothing of the picture held in memory by the first one, so it can
        // only come from the files just saved.
        Library back;
        resetSlot(back.table, 0, SlotCapacity::grown);
        ASSERT_TRUE(openModelFile(back, 0, (tmp.path / name).string()));
        EXPECT_TRUE(back.report.missingTextures.empty());
        // The picture's real width shows that its contents were read back, and not merely its
        // name.
        EXPECT_EQ(back.table.model(0)->textures[1].width, 211);
    }
    ASSERT_TRUE(saveModelFile(lib, 0, (tmp.path / "box.mx").string(), ""));
    // For this format the picture is written as a .bmp; its presence is checked, and the model is
    // not read back.
    EXPECT_TRUE(fs::exists(tmp.path / "BoxTextured_0.bmp"));

    TempDir other;
    // Three bytes that are no picture, under the very name the save would use for the texture.
    ASSERT_TRUE(writeFileAtomic((other.path / "BoxTextured_0.png").string(), std::vector<uint8_t>{1, 2, 3}));
    ASSERT_TRUE(saveModelFile(lib, 0, (other.path / "box.ZTP").string(), ""));
    // Still three bytes long, so the save left the file alone; the warning below tells the user
    // about it.
    EXPECT_EQ(fs::file_size(other.path / "BoxTextured_0.png"), 3u);
    EXPECT_FALSE(lib.saveReport.warnings.empty());
}

// Two bones: the second turns about z by a quarter in one second, in each interpolation.
TEST(GltfImport, SkinnedTwoBoneMeshPlaysItsRotation) {
    for (const char* interpolation : {"LINEAR", "STEP", "CUBICSPLINE"}) {
        SCOPED_TRACE(interpolation);
        Bin bin;
        // The corners of a unit square. By the two lists below, corners 0 and 1 hang on the root
        // joint, corner 2 on the arm, and corner 3 half on each.
        const int pos = bin.add({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, "VEC3");
        const int joints = bin.add({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4", 5121);
        const int weights = bin.add({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0.5, 0.5, 0, 0}, "VEC4");
        const int idx = bin.add({0, 1, 2, 1, 3, 2}, "SCALAR", 5123);
        // glTF matrices are stored by columns, so the translation is in the last four numbers. The
        // second matrix moves by -1 in y, which undoes the arm's own offset of 1.
        const int ibm = bin.add({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                                 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1}, "MAT4");
        const int times = bin.add({0, 1}, "SCALAR");
        const float s = 0.70710678f;
        const std::string interp = interpolation;
        // Two keys in the order x, y, z, w: no rotation, then (0, 0, s, s), a quarter turn about
        // z.
        std::vector<float> values = {0, 0, 0, 1, 0, 0, s, s};
        // A cubic sampler has three values for each key: in-tangent, value, out-tangent. The
        // tangents are zero here, so two keys take 2 × 3 × 4 = 24 numbers.
        if (interp == "CUBICSPLINE") values = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, s, s, 0, 0, 0, 0};
        const int out = bin.add(values, "VEC4");
        Json doc = {
            {"meshes", Json::array({{{"primitives", Json::array({{{"attributes",
                {{"POSITION", pos}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights}}}, {"indices", idx}}})}}})},
            {"nodes", Json::array({{{"mesh", 0}, {"skin", 0}},
                                   {{"name", "root"}, {"children", {2}}},
                                   {{"name", "arm"}, {"translation", {0, 1, 0}}}})},
            {"skins", Json::array({{{"joints", {1, 2}}, {"inverseBindMatrices", ibm}}})},
            {"animations", Json::array({{{"name", "wave"},
                {"samplers", Json::array({{{"input", times}, {"output", out}, {"interpolation", interpolation}}})},
                {"channels", Json::array({{{"sampler", 0}, {"target", {{"node", 2}, {"path", "rotation"}}}}})}}})},
            {"scenes", {{{"nodes", {0, 1}}}}}};
        ReadReport report;
        TempDir tmp;
        const std::string file = (tmp.path / "arm.glb").string();
        ASSERT_TRUE(writeFileAtomic(file, glb(doc, bin)));
        Library lib;
        resetSlot(lib.table, 0, SlotCapacity::grown);
        ASSERT_TRUE(openModelFile(lib, 0, file)) << lib.report.detail;
        const Model3& m = *lib.table.model(0);
        ASSERT_EQ(m.boneCount, 2);  // the resting root joint is the record's bone 0
        EXPECT_EQ(std::string(m.bones[1].name.c_str()), "arm");
        EXPECT_EQ(m.motionCount, 1);
        // Motions run at 60 frames a second, so the key times of 0 and 1 second make 60.
        EXPECT_EQ(m.motions[0].length, 60);
        // The arm's offset of 1 in the file is 10 in the record's units.
        EXPECT_NEAR(m.boneRest[1].position.y, 10.0f, 1e-5f);
        // The vertex at (1, 1) hangs half on each bone; the one at (0, 1) on the arm alone.
        EXPECT_EQ(m.skinWeights[2].bone0, 1);
        std::vector<BonePose> pose;
        poseAtFrame(m, 0, 0, pose);
        EXPECT_NEAR(pose[1].rotation.w, 1.0f, 1e-5f);
        poseAtFrame(m, 0, 30, pose);
        // Half way: an eighth of a turn (linear, cubic with flat tangents a little less), or
        // none for a step.
        const float angle = 2 * std::acos(std::min(1.0f, std::fabs(pose[1].rotation.w)));
        if (interp == "STEP") EXPECT_NEAR(angle, 0.0f, 1e-4f);
        else if (interp == "LINEAR") EXPECT_NEAR(angle, float(M_PI / 4), 1e-3f);
        else EXPECT_NEAR(angle, float(M_PI / 4), 1e-2f);
        EXPECT_NEAR(pose[1].position.y, 10.0f, 1e-4f);  // turning about its own place
    }
}

// Eight influences over JOINTS_0 and JOINTS_1 (joint b1 named twice): the vertex keeps its
// four largest, largest first. A joint the skin does not have is passed over.
TEST(GltfImport, AVertexKeepsItsFourLargestInfluences) {
    const std::vector<fixture::NamedInfluence>& in = fixture::kEightInfluences;
    // Turns a bone's name into its place in the skin's joint list: the digit after the letter,
    // less one.
    const auto jointOf = [](const std::string& bone) { return float(bone[1] - '1'); };  // b1 is joint 0
    std::vector<float> joints[2], weights[2];
    for (size_t i = 0; i < in.size(); ++i) {
        // The first four influences go to set 0 and the next four to set 1, all of them for vertex
        // 0.
        joints[i / 4].push_back(jointOf(in[i].bone));
        weights[i / 4].push_back(in[i].weight);
    }
    for (int set = 0; set < 2; ++set) {
        // Vertices 1 and 2 have weight 1 on joint 1 in the first set and weight 1 on joint 9 in
        // the second.
        const float other[2][4] = {{1, 0, 0, 0}, {9, 0, 0, 0}};  // joint 9 is not in the skin
        for (int v = 1; v < 3; ++v) {
            joints[set].insert(joints[set].end(), other[set], other[set] + 4);
            weights[set].insert(weights[set].end(), {1, 0, 0, 0});
        }
    }
    Bin bin;
    const int pos = bin.add({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    Json attributes = {{"POSITION", pos}};
    for (int set = 0; set < 2; ++set) {
        attributes["JOINTS_" + std::to_string(set)] = bin.add(joints[set], "VEC4", 5123);
        attributes["WEIGHTS_" + std::to_string(set)] = bin.add(weights[set], "VEC4");
    }
    Json nodes = Json::array({{{"mesh", 0}, {"skin", 0}}});
    Json skinJoints = Json::array();
    // Nodes 1 to 7 are the bones b1 to b7 and the skin's joints 0 to 6, which puts joint 9 out of
    // its range.
    for (int b = 1; b <= 7; ++b) {
        nodes.push_back({{"name", "b" + std::to_string(b)}});
        skinJoints.push_back(b);
    }
    Json doc = {{"meshes", Json::array({{{"primitives", Json::array({{{"attributes", attributes}}})}}})},
                {"nodes", nodes},
                {"skins", Json::array({{{"joints", skinJoints}}})},
                {"scenes", {{{"nodes", {0, 1, 2, 3, 4, 5, 6, 7}}}}}};
    ReadReport report;
    const Scene s = readScene(glb(doc, bin), report);
    ASSERT_EQ(s.skin.size(), 3u);
    EXPECT_EQ(fixture::namedInfluences(s, 0), (std::vector<fixture::NamedInfluence>{
                                                  {"b1", 0.4f}, {"b2", 0.3f}, {"b4", 0.15f}, {"b5", 0.15f}}));
    // The weight on the absent joint is dropped without taking a share: joint 1, which is b2, ends
    // with the full 1.0.
    EXPECT_EQ(fixture::namedInfluences(s, 1), (std::vector<fixture::NamedInfluence>{{"b2", 1.0f}}));
}

// A mesh without a skin whose nodes an animation moves (a slide on its parent, a turn on its
// own node) moves whole as a bone of its own; a mesh beside it stays still. The .glb this
// program writes of it gives the same poses.
TEST(GltfImport, NodeAnimatedMeshMovesWhole) {
    Bin bin;
    // One mesh is drawn by two nodes, the still base and the moving arm, so a bone must be tied to
    // the node and not to the mesh.
    Json meshes = triangleMesh(bin);
    const int times = bin.add({0, 1}, "SCALAR");
    const int slide = bin.add({0, 0, 0, 1, 0, 0}, "VEC3");
    const float s = 0.70710678f;
    const int turn = bin.add({0, 0, 0, 1, 0, 0, s, s}, "VEC4");
    // The samplers name no interpolation, which in glTF means linear. The slide is on the
    // carriage, which has no mesh, and the turn is on its child.
    Json doc = {{"meshes", meshes},
                {"nodes", Json::array({{{"name", "base"}, {"mesh", 0}, {"translation", {0, 0, 5}}},
                                       {{"name", "carriage"}, {"children", {2}}},
                                       {{"name", "arm"}, {"mesh", 0}, {"translation", {0, 1, 0}}}})},
                {"animations", Json::array({{{"name", "work"},
                    {"samplers", Json::array({{{"input", times}, {"output", slide}},
                                              {{"input", times}, {"output", turn}}})},
                    {"channels", Json::array({{{"sampler", 0}, {"target", {{"node", 1}, {"path", "translation"}}}},
                                              {{"sampler", 1}, {"target", {{"node", 2}, {"path", "rotation"}}}}})}}})},
                {"scenes", {{{"nodes", {0, 1}}}}}};
    TempDir tmp;
    const std::string file = (tmp.path / "crane.glb").string();
    ASSERT_TRUE(writeFileAtomic(file, glb(doc, bin)));
    Library lib;
    resetSlot(lib.table, 0, SlotCapacity::grown);
    ASSERT_TRUE(openModelFile(lib, 0, file)) << lib.report.detail;
    const Model3& m = *lib.table.model(0);
    EXPECT_EQ(lib.report.leftOut[size_t(LeftOut::NodeMotions)].dropped, 0);
    // Bone 0 and one for the arm. The carriage gets none, so its slide has to be part of the arm's
    // motion.
    ASSERT_EQ(m.boneCount, 2);
    EXPECT_EQ(std::string(m.bones[1].name.c_str()), "arm");
    ASSERT_EQ(m.motionCount, 1);
    EXPECT_EQ(m.motions[0].length, 60);

    // Where glTF puts a corner (x, y) of the triangle at `t` seconds, in the record's space.
    const auto expected = [&](bool arm, float x, float y, float t) {
        if (!arm) return Vec3{10 * x, 10 * y, -50};
        const float a = float(M_PI / 4) * t * 2;  // a quarter turn by the end, at a second
        return Vec3{10 * (t + x * std::cos(a) - y * std::sin(a)), 10 * (1 + x * std::sin(a) + y * std::cos(a)), 0};
    };
    // Takes the model as a parameter so that the imported record and the one read back from the
    // export are held to the same positions.
    const auto expectPosed = [&](const Model3& model, int frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const std::vector<Vec3> posed = posedVertices(model, 0, frame);
        // Three corners for the base and three for the arm; they share no place, so none are
        // merged.
        ASSERT_EQ(posed.size(), 6u);
        const float t = float(frame) / 60.0f;
        for (bool arm : {false, true})
            for (auto [x, y] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}}) {
                const Vec3 e = expected(arm, x, y, t);
                // A corner may be at any index, as neither the import nor the export promises an
                // order here.
                bool found = false;
                for (const Vec3& p : posed)
                    found = found || (std::fabs(p.x - e.x) < 1e-3f && std::fabs(p.y - e.y) < 1e-3f &&
                                      std::fabs(p.z - e.z) < 1e-3f);
                EXPECT_TRUE(found) << (arm ? "arm" : "base") << " corner (" << x << ", " << y << ") at ("
                                   << e.x << ", " << e.y << ", " << e.z << ")";
            }
    };
    for (int frame : {0, 30}) expectPosed(m, frame);

    LibraryTextureSource textures(lib, 0);
    // The second half writes the record out and reads it again. The first file moves plain nodes,
    // so this shows that the motion survives the export of the bone made for them.
    const ExportScene exported = buildExportScene(m, &textures);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(buildGlb(exported, bytes));
    const std::string again = (tmp.path / "again.glb").string();
    ASSERT_TRUE(writeFileAtomic(again, bytes));
    Library back;
    resetSlot(back.table, 0, SlotCapacity::grown);
    ASSERT_TRUE(openModelFile(back, 0, again)) << back.report.detail;
    for (int frame : {0, 30}) expectPosed(*back.table.model(0), frame);
}

TEST(GltfImport, WhatCannotBeKeptIsCounted) {
    Bin bin;
    // The same accessor serves as the base positions and, in the document below, as the morph
    // target, and one set of texture coordinates is used twice.
    const int pos = bin.add({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const int uv = bin.add({0, 0, 1, 0, 0, 1}, "VEC2");
    Json doc = {{"meshes", Json::array({{{"primitives", Json::array({{{"attributes",
                 {{"POSITION", pos}, {"TEXCOORD_0", uv}, {"TEXCOORD_1", uv}}}, {"targets", {{{"POSITION", pos}}}}}})}}})},
                {"nodes", Json::array({{{"mesh", 0}}, {{"camera", 0}}})},
                {"cameras", Json::array({{{"type", "perspective"}, {"perspective", {{"yfov", 1}, {"znear", 0.1}}}}})}};
    ReadReport report;
    // The scene itself is not needed. The call still expects the read to succeed: features that
    // cannot be kept are counted, not refused.
    readScene(glb(doc, bin), report);
    EXPECT_EQ(report.leftOut[size_t(LeftOut::MorphTargets)].dropped, 1);
    EXPECT_EQ(report.leftOut[size_t(LeftOut::Cameras)].dropped, 1);
    EXPECT_EQ(report.leftOut[size_t(LeftOut::UvSets)].dropped, 1);
    // Three texts for the three kinds above, so nothing else was reported as left out.
    EXPECT_EQ(leftOutTexts(report).size(), 3u);
}

// Vertices equal in position (and skin), normal, colour and texture coordinate are one entry
// each, across primitives and node instances, in the order they first come; a position on two
// different skins is two. A grid of 4096 points, each written twice, with tables grown many
// times over.
TEST(GltfImport, EqualVerticesShareOneEntry) {
    constexpr int kSide = 64, kPoints = kSide * kSide;
    for (const bool skinned : {false, true}) {
        SCOPED_TRACE(skinned ? "skinned" : "plain");
        Bin bin;
        std::vector<float> positions, normals, joints, weights, indices;
        // Vertices 2p and 2p + 1 are the two copies of point p, 8192 vertices in all.
        for (int k = 0; k < 2 * kPoints; ++k) {
            const int p = k / 2;
            positions.insert(positions.end(), {float(p % kSide) / kSide, float(p / kSide) / kSide, float(p % 7) / 7});
            // The normal depends on k % 3 and not on the point, so the two copies of a point often
            // differ in it. Positions must still be merged, as each kind of value has its own
            // table.
            normals.insert(normals.end(), {0, 0, k % 3 ? 1.0f : -1.0f});
            // The copies of a point hang on different joints, which is what keeps them apart in
            // the skinned run.
            joints.insert(joints.end(), {float(k % 2), 0, 0, 0});
            weights.insert(weights.end(), {1, 0, 0, 0});
        }
        // Whole triangles reach vertex 8189 at most, as 2730 × 3 = 8190. Point 4095, on the last
        // two vertices, is drawn by none of them, yet it counts among the positions expected
        // below.
        for (int k = 0; k + 2 < 2 * kPoints; k += 3) indices.insert(indices.end(), {float(k), float(k + 1), float(k + 2)});
        const int pos = bin.add(positions, "VEC3");
        const int nrm = bin.add(normals, "VEC3");
        const int idx = bin.add(indices, "SCALAR", 5125);
        Json attributes = {{"POSITION", pos}, {"NORMAL", nrm}};
        Json nodes = Json::array({{{"mesh", 0}}, {{"mesh", 0}}});
        Json doc;
        if (skinned) {
            attributes["JOINTS_0"] = bin.add(joints, "VEC4", 5121);
            attributes["WEIGHTS_0"] = bin.add(weights, "VEC4");
            // Both mesh nodes use the same skin, so the second drawing must find the entries of
            // the first. The joints are nodes 2 and 3.
            nodes = Json::array({{{"mesh", 0}, {"skin", 0}}, {{"mesh", 0}, {"skin", 0}},
                                 {{"name", "root"}, {"children", {3}}}, {{"name", "arm"}}});
            doc["skins"] = Json::array({{{"joints", {2, 3}}}});
        }
        doc["meshes"] = Json::array({{{"primitives", Json::array({{{"attributes", attributes}, {"indices", idx}},
                                                                  {{"attributes", attributes}}})}}});
        doc["nodes"] = nodes;
        // The arm is reached as a child of the root and is therefore not listed among the scene's
        // own nodes.
        doc["scenes"] = {{{"nodes", skinned ? Json{0, 1, 2} : Json{0, 1}}}};
        ReadReport report;
        const Scene scene = readScene(glb(doc, bin), report);
        // Without skins the two copies of a point are one; on two bones they are two.
        ASSERT_EQ(scene.positions.size(), size_t(skinned ? 2 * kPoints : kPoints));
        // The two directions along z are the only normals in the file.
        EXPECT_EQ(scene.normals.size(), 2u);
        EXPECT_EQ(scene.skin.size(), skinned ? scene.positions.size() : 0u);
        // Four drawings of the same triangles (two primitives, two nodes): every corner names
        // the entry of its own vertex, first seen in the first drawing.
        ASSERT_EQ(scene.faces.size() % 4, 0u);
        const size_t perDrawing = scene.faces.size() / 4;
        for (size_t f = 0; f < scene.faces.size(); ++f) {
            const SceneFace& face = scene.faces[f];
            // The same triangle in the first of the four drawings; its corners are the entries
            // that the later drawings must reuse.
            const SceneFace& first = scene.faces[f % perDrawing];
            ASSERT_EQ(face.cornerCount, first.cornerCount);
            for (int c = 0; c < face.cornerCount; ++c) {
                EXPECT_EQ(face.corners[size_t(c)].position, first.corners[size_t(c)].position) << "face " << f;
                EXPECT_EQ(face.corners[size_t(c)].normal, first.corners[size_t(c)].normal) << "face " << f;
            }
        }
        // Entries in the order of the vertices, each where its vertex is.
        for (size_t e = 0; e < scene.positions.size(); ++e) {
            // With skins a point has two entries in a row, so entry e belongs to point e / 2. For
            // point 65 the expected place is x = 10/64, y = 10/64 and z = -20/7.
            const int p = skinned ? int(e / 2) : int(e);
            const Vec3 v = scene.positions[e];
            ASSERT_NEAR(v.x, 10.0f * float(p % kSide) / kSide, 1e-5f) << "entry " << e;
            ASSERT_NEAR(v.y, 10.0f * float(p / kSide) / kSide, 1e-5f) << "entry " << e;
            ASSERT_NEAR(v.z, -10.0f * float(p % 7) / 7, 1e-5f) << "entry " << e;
            if (skinned) {
                // Even entries must share the bone of entry 0 and odd ones that of entry 1. The
                // check after the loop makes sure that those two bones differ.
                ASSERT_EQ(scene.skin[e].bones[0], scene.skin[e % 2].bones[0]) << "entry " << e;
            }
        }
        if (skinned) {
            EXPECT_NE(scene.skin[0].bones[0], scene.skin[1].bones[0]);
        }
    }
}

// Indices of every width, packed or strided, name the same corners; a strided view too short
// for its last index is refused.
TEST(GltfImport, IndicesOfEveryWidthAndStride) {
    // Two triangles that share the edge from 1 to 2.
    const std::vector<float> order = {0, 1, 2, 2, 1, 3};
    for (const auto& [component, stride, valid] : std::vector<std::tuple<int, int, bool>>{
             {5121, 0, true}, {5123, 0, true}, {5125, 0, true}, {5121, 4, true}, {5123, 4, true},
             {5125, 8, true}, {5123, 4, false}}) {
        SCOPED_TRACE("component " + std::to_string(component) + " stride " + std::to_string(stride));
        Bin bin;
        const int pos = bin.add({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, "VEC3");
        // Each index followed by padding up to the stride; the short view ends before the last.
        const size_t width = component == 5121 ? 1 : component == 5123 ? 2 : 4;
        // The number of values that fill one stride: bytes at stride 4 take 4, shorts at stride 4
        // take 2, and a stride of 0 means tightly packed, which is 1.
        const size_t per = stride ? size_t(stride) / width : 1;
        std::vector<float> values;
        for (float i : order) {
            values.push_back(i);
            // The filling is 255, far outside the four corners, so a reader that ignored the
            // stride would meet an index that does not exist.
            for (size_t k = 1; k < per; ++k) values.push_back(255);
        }
        // Leaves out the last index with its filling. For shorts at stride 4 that leaves 20 bytes,
        // while the sixth index would start at byte 20.
        if (!valid) values.resize(values.size() - per);
        const int idx = bin.add(values, "SCALAR", component);
        if (stride) {
            // add() knows nothing of strides, so the view is given one afterwards. The accessor's
            // count must be corrected as well, since add() counted the filling too: 12 becomes 6.
            bin.views[size_t(bin.accessors[size_t(idx)]["bufferView"])]["byteStride"] = stride;
            bin.accessors[size_t(idx)]["count"] = order.size();
        }
        Json doc = {{"meshes", Json::array({{{"primitives", Json::array({{{"attributes", {{"POSITION", pos}}},
                                                                          {"indices", idx}}})}}})},
                    {"nodes", Json::array({{{"mesh", 0}}})}};
        Scene scene;
        ReadReport report;
        // Calls the reader directly and not through readScene, which would report the expected
        // refusal as a failure.
        ASSERT_EQ(readGltfScene(glb(doc, bin), "/nowhere/model.glb", scene, report), valid) << report.detail;
        if (!valid) {
            EXPECT_EQ(report.status, ReadStatus::Damaged);
            continue;
        }
        std::vector<std::vector<uint32_t>> faces;
        // The four positions are all different, so an entry's number is the same as the file's
        // index and the lists can be compared with the order above.
        for (const SceneFace& f : scene.faces) {
            faces.emplace_back();
            for (int c = 0; c < f.cornerCount; ++c) faces.back().push_back(f.corners[size_t(c)].position);
        }
        // Fronts turned with z negated.
        EXPECT_EQ(faces, (std::vector<std::vector<uint32_t>>{{0, 2, 1}, {2, 3, 1}}));
    }
}

TEST(GltfImport, DamagedFilesAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    {
        Bin bin;
        Json doc = {{"meshes", triangleMesh(bin)}, {"nodes", Json::array({{{"mesh", 0}}})}};
        std::vector<uint8_t> good = glb(doc, bin);
        // Half of a file that is otherwise good, so its header promises more bytes than there are.
        cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2))});
        cases.push_back({"not JSON", {'{', 'x'}});
    }
    {
        Bin bin;
        Json doc = {{"meshes", triangleMesh(bin)}, {"nodes", Json::array({{{"mesh", 0}}})}};
        // The view has 36 bytes for three positions; starting at 32, the accessor would need 32 +
        // 36 = 68.
        bin.accessors[0]["byteOffset"] = 32;  // past its view
        cases.push_back({"accessor past its buffer", glb(doc, bin)});
    }
    {
        Bin bin;
        Json doc = {{"meshes", triangleMesh(bin)}, {"nodes", Json::array({{{"mesh", 0}}})}};
        // Twelve bytes for each position make 12 thousand million, asked of a view of 36 bytes.
        bin.accessors[0]["count"] = 1000000000;
        cases.push_back({"a billion positions in a small file", glb(doc, bin)});
        // Without a view an accessor is legal in glTF and means zeros, so there is no view length
        // to hold the count against and the refusal has to come from elsewhere.
        bin.accessors[0].erase("bufferView");
        cases.push_back({"a billion positions of no view", glb(doc, bin)});
    }
    {
        Bin bin;
        // Node 0 has node 1 as a child and the other way round, so a plain walk down the tree
        // would not end.
        Json doc = {{"meshes", triangleMesh(bin)},
                    {"nodes", Json::array({{{"mesh", 0}, {"children", {1}}}, {{"children", {0}}}})}};
        cases.push_back({"cyclic nodes", glb(doc, bin)});
        // No cycle this time, but glTF demands a strict tree, in which a node has one parent at
        // most.
        doc["nodes"] = Json::array({{{"mesh", 0}}, {{"children", {0}}}, {{"children", {0}}}});
        cases.push_back({"a node of two parents", glb(doc, bin)});
    }
    {
        Bin bin;
        // An extension listed as required must be understood or the file refused. Had it been
        // listed as used alone, the reader could go on without it.
        Json doc = {{"meshes", triangleMesh(bin)}, {"nodes", Json::array({{{"mesh", 0}}})},
                    {"extensionsRequired", {"KHR_draco_mesh_compression"}}};
        cases.push_back({"Draco", glb(doc, bin)});
    }
    {
        Bin bin;
        Json doc = {{"meshes", triangleMesh(bin)}, {"nodes", Json::array({{{"mesh", 0}}})}};
        // A view of 1 GiB over a buffer of 72 bytes.
        bin.views[0]["byteLength"] = 1 << 30;
        cases.push_back({"view past its buffer", glb(doc, bin)});
    }
    const fs::path invalid = fs::path(corpusDir()) / "import/gltf/invalid";
    for (const char* name : {"IndexOutOfRange.gltf", "BoxWithInfinites.glb"}) {
        std::vector<uint8_t> bytes;
        // A corpus file that is not there is left out, so the cases made above run even without
        // the corpus.
        if (readWholeFile((invalid / name).string(), bytes)) cases.push_back({name, bytes});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        ReadReport report;
        const std::string path = (invalid / "model.gltf").string();
        EXPECT_FALSE(readGltfScene(c.bytes, std::string(c.what) == std::string("IndexOutOfRange.gltf")
                                                ? (invalid / "IndexOutOfRange.gltf").string() : path,
                                   scene, report));
        EXPECT_NE(report.status, ReadStatus::Ok);
        EXPECT_FALSE(report.detail.empty());
        // A refusal must leave no faces behind, so a caller cannot take a half-read scene for a
        // model. The status and the detail say what went wrong.
        EXPECT_TRUE(scene.faces.empty());
    }
}

}  // namespace
}  // namespace zt
