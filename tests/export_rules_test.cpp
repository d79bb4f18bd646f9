// Export to glTF and OBJ: the conversion rules on small records built here (handedness and
// winding, mirror, flat and smooth groups, transparency, textures, skin weights, motions).
#include <gtest/gtest.h>

#include <sstream>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>

#include <nlohmann/json.hpp>
#include <string>

#include "formats/export_scene.h"
#include "base/file_io.h"
#include "formats/gltf/gltf_writer.h"
#include "formats/obj_writer.h"
#include "model/animation.h"
#include "model/library.h"
#include "model/prepare.h"
#include "model/transform.h"
#include "image/image_decoder.h"
#include "image/image_pool.h"
#include "model/texture_device.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace zt {
namespace {

// A pre-allocated record in slot 0 with the given positions and faces in group 0.
struct Record {
    // Holds the table that m points into: m is what resetSlot returns for slot 0, so this member
    // has to live as long as m is used.
    Library lib;
    Model3* m = nullptr;

    // Builds a record from bare positions and lists of position numbers. The face list may be
    // empty, as in FlatSmoothAndMirroredGroups, which then fills the faces itself.
    Record(std::initializer_list<Vec3> positions, std::initializer_list<std::vector<uint16_t>> faces) {
        m = resetSlot(lib.table, 0, SlotCapacity::full);
        // The four counts are equal because a corner below uses one number as its index into four
        // tables: corner 2 means entry 2 in each of them.
        m->positionCount = m->normalCount = m->colourCount = m->uvCount = uint16_t(positions.size());
        int i = 0;
        for (const Vec3& p : positions) {
            m->positions[size_t(i)] = p;
            m->colours[size_t(i)] = {255, 255, 255, 255};
            // Gives each position its own coordinate, so corners stay distinct: position 0 gets
            // (0, 1), position 2 gets (0.25, 0.75).
            m->uvs[size_t(i)] = {float(i) / 8, 1 - float(i) / 8};
            ++i;
        }
        m->faceCount = int(faces.size());
        int f = 0;
        for (const auto& corners : faces) {
            Face& face = m->faces[size_t(f++)];
            face.kind = 1;
            face.cornerCount = uint8_t(corners.size());
            for (size_t k = 0; k < corners.size(); ++k)
                face.corners[k] = {corners[k], corners[k], corners[k], corners[k]};
        }
        // Has to come last, since the normals follow from the positions and corners set above.
        // Code that changes the faces afterwards must call it again.
        prepareNormals(lib, *m);
    }
    // Converts the record as it stands at the moment of the call, so a test can change m and call
    // this again to see the effect. With no source given, a null pointer is passed on.
    ExportScene scene(TextureSource* textures = nullptr) const { return buildExportScene(*m, textures); }
};

Vec3 v3(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }
Vec3 minus(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// Follows the right-hand rule, x cross y giving +z: (1, 0, 0) and (0, 1, 0) yield (0, 0, 1). The
// winding check below depends on this sign.
Vec3 crossOf(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Every triangle's counter-clockwise normal agrees with its vertices' normals: front faces
// stay front in the right-handed space.
void expectFrontFacesCounterClockwise(const ExportPrimitive& p) {
    // A failed ASSERT leaves just this helper, not the test that called it, but it does stop the
    // loop from reading past the last whole triangle.
    ASSERT_EQ(p.indices.size() % 3, 0u);
    for (size_t t = 0; t < p.indices.size(); t += 3) {
        const ExportVertex& a = p.vertices[p.indices[t]];
        const ExportVertex& b = p.vertices[p.indices[t + 1]];
        const ExportVertex& c = p.vertices[p.indices[t + 2]];
        // The length of n does not matter, only the side it points to. With indices 0, 2, 1 of the
        // first test the edges are (1, 0, 0) and (0, 1, 0), so n is (0, 0, 1). A triangle without
        // area gives a zero n and fails the strict comparison.
        const Vec3 n = crossOf(minus(v3(b.position), v3(a.position)), minus(v3(c.position), v3(a.position)));
        // Each corner is compared, because in a smooth group the three normals may differ from one
        // another.
        for (const ExportVertex* v : {&a, &b, &c}) EXPECT_GT(dot(n, v3(v->normal)), 0) << "triangle " << t / 3;
    }
}

// A triangle and a quad facing the camera at z = -15 (clockwise as seen from there).
const std::initializer_list<Vec3> kFacing = {{0, 0, 0}, {0, 10, 0}, {10, 0, 0}, {10, 10, 0}};

// Works on one triangle whose numbers can be followed by hand, then calls the position and
// rotation conversions directly.
TEST(ExportRules, HandednessScaleAndWinding) {
    Record r(kFacing, {{0, 1, 2}});
    const ExportScene s = r.scene();
    ASSERT_EQ(s.meshes.size(), 1u);
    const ExportPrimitive& p = s.meshes[0].primitives[0];
    ASSERT_EQ(p.vertices.size(), 3u);
    // z negated, ten units to the metre.
    EXPECT_FLOAT_EQ(p.vertices[1].position[1], 1.0f);
    // Position 2 is (10, 0, 0) in the record, and a tenth of that is 1.0. Vertices keep the order
    // of the face's corners; the winding changes in the indices alone.
    EXPECT_FLOAT_EQ(p.vertices[2].position[0], 1.0f);
    // The record's face normal (0, 0, -1) points at the camera; in glTF it is +z.
    EXPECT_FLOAT_EQ(p.vertices[0].normal[2], 1.0f);
    // Negating z mirrors the space and so reverses the sense of every triangle. Swapping the last
    // two corners, 0, 1, 2 to 0, 2, 1, turns the front side back.
    EXPECT_EQ(p.indices, (std::vector<uint32_t>{0, 2, 1}));
    expectFrontFacesCounterClockwise(p);

    // 3 units along z become -0.3: the sign is turned and the scale of ten applied.
    EXPECT_FLOAT_EQ(exportPosition({1, 2, 3}).z, -0.3f);
    // Equal components make the sign change stand out: z turns negative while x keeps its sign. y
    // and w are not compared here.
    const Quat q = exportRotation({0.5f, 0.5f, 0.5f, 0.5f});
    EXPECT_FLOAT_EQ(q.z, -0.5f);
    EXPECT_FLOAT_EQ(q.x, 0.5f);
}

// Checks how many vertices and triangles a group yields. Flat shading needs three vertices per
// triangle, since each carries the face normal; smooth shading shares a vertex between faces;
// mirroring doubles both counts.
TEST(ExportRules, FlatSmoothAndMirroredGroups) {
    struct Case {
        const char* what;
        int shading;
        int mirror;
        std::vector<std::vector<uint16_t>> faces;
        // For the quad this is two triangles: 2 x 3 = 6 vertices when flat, 4 when smooth, and 12
        // or 8 with the mirrored half added.
        size_t vertices, triangles;
    } cases[] = {
        {"flat quad: split vertices", 3, 0, {{0, 1, 3, 2}}, 6, 2},
        {"smooth quad: shared vertices", 4, 0, {{0, 1, 3, 2}}, 4, 2},
        {"smooth, two triangles sharing an edge", 4, 0, {{0, 1, 2}, {2, 1, 3}}, 4, 2},
        {"flat, two triangles sharing an edge", 3, 0, {{0, 1, 2}, {2, 1, 3}}, 6, 2},
        {"flat quad mirrored", 3, 1, {{0, 1, 3, 2}}, 12, 4},
        {"smooth quad mirrored", 4, 1, {{0, 1, 3, 2}}, 8, 4},
        {"curved group draws smooth", 5, 0, {{0, 1, 3, 2}}, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The shape starts at x = 1, not 0, so that no point lies on the mirror plane. A point at
        // x = 0 would be its own mirror image and upset the count of negative x below.
        Record r({{1, 0, 0}, {1, 10, 0}, {11, 0, 0}, {11, 10, 0}}, {});
        // The faces are written here because the constructor takes a braced list, which cannot be
        // made from the vectors in the table.
        r.m->faceCount = int(c.faces.size());
        for (size_t f = 0; f < c.faces.size(); ++f) {
            Face& face = r.m->faces[f];
            face.kind = 1;
            face.cornerCount = uint8_t(c.faces[f].size());
            for (size_t k = 0; k < c.faces[f].size(); ++k)
                face.corners[k] = {c.faces[f][k], c.faces[f][k], 0, c.faces[f][k]};
        }
        // The constructor prepared normals while the record had no faces, so they must be computed
        // again now that the corners are in place.
        prepareNormals(r.lib, *r.m);
        r.m->groups[0].shading = c.shading;
        r.m->groups[0].mirrorX = c.mirror;
        const ExportScene s = r.scene();
        ASSERT_EQ(s.meshes.size(), 1u);
        const ExportPrimitive& p = s.meshes[0].primitives[0];
        EXPECT_EQ(p.vertices.size(), c.vertices);
        EXPECT_EQ(p.indices.size(), c.triangles * 3);
        // A copy reflected in x has its winding reversed unless the indices are swapped once more.
        // Both halves are in this one primitive, so the check covers the mirrored triangles too.
        expectFrontFacesCounterClockwise(p);
        if (c.mirror) {
            // The mirrored half lies at x < 0, the original at x > 0.
            int negative = 0;
            // The comparison counts as 0 or 1, so the sum is the number of vertices on the
            // negative side: 6 of 12 for the flat quad, 4 of 8 for the smooth one.
            for (const ExportVertex& v : p.vertices) negative += v.position[0] < 0;
            EXPECT_EQ(negative, int(c.vertices / 2));
        }
    }
}

// Gives one corner a stored normal and leaves the others zero, then switches the same record from
// smooth to flat to show that the stored value stops counting.
TEST(ExportRules, SmoothNormalsFromTableOrPreparedVertexNormals) {
    Record r(kFacing, {{0, 1, 2}});
    r.m->normals[0] = {0, 1, 0};  // a stored normal is kept (then normalised)
    r.m->normals[1] = {0, 0, 0};  // a zero entry takes the prepared vertex normal (0, 0, -1)
    r.m->normals[2] = {0, 0, 0};
    r.m->groups[0].shading = 4;
    // Copied by value, since scene() returns a temporary and a reference into its vectors would
    // dangle after this statement.
    const ExportPrimitive p = r.scene().meshes[0].primitives[0];
    // A normal along y is not touched by the change of handedness, so it arrives as it was stored.
    EXPECT_FLOAT_EQ(p.vertices[0].normal[1], 1.0f);
    // The prepared normal (0, 0, -1) has its z negated like a position, hence +1.
    EXPECT_FLOAT_EQ(p.vertices[1].normal[2], 1.0f);
    r.m->groups[0].shading = 3;  // flat: the face normal everywhere
    // Vertex 0 had the stored normal (0, 1, 0). Reading z = 1 here shows that flat shading passed
    // over it.
    EXPECT_FLOAT_EQ(r.scene().meshes[0].primitives[0].vertices[0].normal[2], 1.0f);
}

TEST(ExportRules, GroupsThatDrawNothingOrPointsAndLines) {
    // Three faces with three corners, one corner and two corners, in one group, so that the corner
    // count alone decides the kind of primitive.
    Record r(kFacing, {{0, 1, 2}, {3}, {0, 3}});
    r.m->groups[0].shading = 0;
    // A group with shading 0 must leave no mesh behind at all, not a mesh with empty primitives.
    EXPECT_TRUE(r.scene().meshes.empty());
    r.m->groups[0].shading = 4;
    ExportScene s = r.scene();
    // One group gives three primitives, because a primitive has a single mode and triangles,
    // points and lines cannot share one.
    ASSERT_EQ(s.meshes[0].primitives.size(), 3u);
    EXPECT_EQ(s.meshes[0].primitives[1].mode, PrimitiveMode::points);
    EXPECT_EQ(s.meshes[0].primitives[2].mode, PrimitiveMode::lines);
    EXPECT_FALSE(s.meshes[0].primitives[1].hasNormals);
    r.m->groups[0].shading = 2;  // wireframe: the triangle's three edges
    s = r.scene();
    EXPECT_EQ(s.meshes[0].primitives[0].mode, PrimitiveMode::lines);
    // Lines are written as pairs of indices: 3 edges x 2 ends = 6.
    EXPECT_EQ(s.meshes[0].primitives[0].indices.size(), 6u);
}

// Stands in for a texture source without touching the disk. It ignores which texture is asked for
// and hands back a 2 x 2 image whose third texel has the alpha under test.
struct FakeTextures final : TextureSource {
    bool transparent = false, partial = false, available = true;
    bool load(const Model3&, int, ExportImage& out) override {
        // Returning false is how a source reports that a texture cannot be read; the last part of
        // the material test relies on it.
        if (!available) return false;
        // partial takes precedence over transparent when both are set: the alpha is 128, not 0.
        const uint8_t a = partial ? 128 : transparent ? 0 : 255;
        const uint8_t rgba[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, a, 9, 9, 9, 255};
        out.name = "tex";
        // Both flags follow from the alpha chosen above, so they agree with the texel data and at
        // most one of them is set.
        out.hasTransparent = a == 0;
        out.hasPartialAlpha = a == 128;
        return encodeTexture(rgba, 2, 2, out);
    }
};

// Runs a table of alpha sources through one record each, then checks names, sidedness, lighting
// and an unreadable texture on a further record.
TEST(ExportRules, MaterialColourAlphaTextureAndLighting) {
    struct Case {
        const char* what;
        float alpha, tintAlpha;
        bool textured, transparentTexels, partialTexels, vertexColours;
        // Any source of partial alpha, be it group, tint, texture or vertex colour, leads to
        // blending. Texels that are either opaque or fully transparent need just a cut-out.
        AlphaMode want;
    } cases[] = {
        {"opaque colour", 255, 255, false, false, false, false, AlphaMode::opaque},
        {"group alpha below 255 blends", 128, 255, false, false, false, false, AlphaMode::blend},
        {"tint alpha below 255 blends", 255, 100, false, false, false, false, AlphaMode::blend},
        {"texture with transparent texels is cut out", 255, 255, true, true, false, false, AlphaMode::mask},
        {"texture with partial alpha blends", 255, 255, true, false, true, false, AlphaMode::blend},
        {"opaque texture", 255, 255, true, false, false, false, AlphaMode::opaque},
        {"vertex colours with alpha blend", 255, 255, false, false, false, true, AlphaMode::blend},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record r(kFacing, {{0, 1, 2}});
        r.m->groups[0].colour = {200, 100, 50, c.alpha};
        r.m->tint[3] = c.tintAlpha;
        r.m->useVertexColours = c.vertexColours;
        // One vertex out of three with alpha 64 is enough to make the whole material blend.
        if (c.vertexColours) r.m->colours[1] = {10, 20, 30, 64};
        FakeTextures tex;
        tex.transparent = c.transparentTexels;
        tex.partial = c.partialTexels;
        if (c.textured) {
            // The texture sits in entry 1, so the count must be 2 for that index to be in range.
            r.m->textureCount = 2;
            r.m->textures[1].kind = 1;
            r.m->textures[1].name.assign("tex.bmp");
            r.m->groups[0].texture = 1;
        }
        // The source is passed even in the untextured cases. There the group names no texture, so
        // image must stay -1.
        const ExportScene s = r.scene(&tex);
        ASSERT_EQ(s.materials.size(), 1u);
        const ExportMaterial& mat = s.materials[0];
        EXPECT_EQ(mat.alphaMode, c.want);
        EXPECT_EQ(mat.image, c.textured ? 0 : -1);
        if (!c.vertexColours) {
            // The preview's packed colour: channel times tint / 255, truncated.
            EXPECT_EQ(mat.colour[0], 200);
            // Repeats the conversion in single precision and in this order, because truncation
            // would turn a product just under a whole number into the next lower one. Tint 100
            // with group alpha 255 gives 100; tint 255 with group alpha 128 gives 128.
            EXPECT_EQ(mat.colour[3], uint8_t(int(c.tintAlpha * 0.003921569f * c.alpha)));
        } else {
            // With vertex colours on, the alpha travels with the vertex, so it is looked up there
            // and not in the material.
            EXPECT_EQ(s.meshes[0].primitives[0].vertices[1].colour[3], 64);
        }
    }

    Record r(kFacing, {{0, 1, 2}});
    r.m->groups[0].doubleSided = 1;
    r.m->lightingEnabled = 0;
    // The bytes are Shift-JIS, where the second byte of a character may be an ASCII letter or
    // sign: O, [ and v here belong to the characters before them. The export has to give the name
    // in UTF-8.
    r.m->groups[0].name.assign("\x83O\x83\x8b\x81[\x83v");  // グループ
    ExportScene s = r.scene();
    EXPECT_TRUE(s.materials[0].doubleSided);
    EXPECT_TRUE(s.materials[0].unlit);
    EXPECT_EQ(s.materials[0].name, "グループ");
    EXPECT_EQ(s.meshes[0].primitives[0].indices.size(), 3u);  // no second set of triangles

    // A texture that cannot be read: the group stays untextured and the name is reported.
    r.m->textureCount = 2;
    r.m->textures[1].kind = 1;
    r.m->textures[1].name.assign("absent.bmp");
    r.m->groups[0].texture = 1;
    FakeTextures none;
    none.available = false;
    // The same record is converted again with a source that refuses to load, so the difference
    // comes from the texture alone.
    s = r.scene(&none);
    EXPECT_EQ(s.materials[0].image, -1);
    // The name is reported as the record holds it, and once.
    EXPECT_EQ(s.missingTextures, std::vector<std::string>{"absent.bmp"});
}

// A 2 x 1 24-bit BMP: one black texel, one red.
std::vector<uint8_t> twoTexelBmp() {
    std::vector<uint8_t> b = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
                              40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,
                              0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              // blue, green, red per texel; the row padded to four bytes
                              0, 0, 0, 0, 0, 255, 0, 0};
    return b;
}

TEST(ExportRules, TextureFileBesideTheModelWithTheColourKey) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("zt_export_tex_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::vector<uint8_t> bmp = twoTexelBmp();
    ASSERT_TRUE(writeFileAtomic((dir / "skin.bmp").string(), bmp));

    Record r(kFacing, {{0, 1, 2}});
    // No model.mqo is ever written. The path just gives the directory in which the texture is
    // looked for.
    r.m->fileName.assign((dir / "model.mqo").string());
    r.m->textureCount = 2;
    r.m->textures[1].kind = 1;
    r.m->textures[1].name.assign("SKIN.BMP");  // found as Windows would: beside the model, any case
    r.m->groups[0].texture = 1;
    // Slot 0 is the one that Record fills; the source reads that record's files through the
    // library.
    LibraryTextureSource files(r.lib, 0);
    const ExportScene s = r.scene(&files);
    ASSERT_EQ(s.images.size(), 1u);
    const ExportImage& im = s.images[0];
    EXPECT_EQ(im.name, "SKIN");  // the name as the model gives it
    EXPECT_EQ(im.mimeType, "image/png");
    // A 24-bit BMP has no alpha of its own. The transparency comes from the colour key, which
    // clears the black texel and leaves the red one opaque.
    EXPECT_TRUE(im.hasTransparent);
    EXPECT_FALSE(im.hasPartialAlpha);
    EXPECT_EQ(s.materials[0].alphaMode, AlphaMode::mask);

    // A Japanese name: the file beside the .gltf is named in UTF-8, its URI percent-encoded.
    ASSERT_TRUE(writeFileAtomic((dir / "肌.bmp").string(), bmp));
    r.m->textures[1].name.assign("\x94\xa7.bmp");  // 肌.bmp
    GltfFiles gltf;
    // The same source serves a second time after the texture's name was changed, so it has to find
    // the new file and not return the earlier image.
    ASSERT_TRUE(buildGltf(r.scene(&files), "model", gltf));
    // The binary buffer comes first and the image second, which is why the image is looked up at
    // index 1.
    ASSERT_EQ(gltf.beside.size(), 2u);
    EXPECT_EQ(gltf.beside[1].first, "model_肌.png");
    const std::string json(gltf.json.begin(), gltf.json.end());
    // The character is three bytes in UTF-8, E8 82 8C, and each is escaped on its own. The file
    // name in the list above stays unescaped.
    EXPECT_NE(json.find("\"uri\": \"model_%E8%82%8C.png\""), std::string::npos) << json;
    fs::remove_all(dir);
}

// Callback for the stb writers, which may call it several times for one image. It therefore
// appends, and context must point to the vector that collects the bytes.
void appendTo(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// An image file is carried into the export unchanged only where the texels drawn are its own
// pixels; otherwise the texels are encoded as PNG, and that PNG decodes to them exactly.
TEST(ExportRules, TextureFilePassedThroughOnlyWhenTheTexelsAreItsPixels) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("zt_export_pass_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Makes pixels that differ from each other. Blue is fixed at 90, so no texel is black by
    // accident, and texel 1 has alpha 128, so every PNG made from this has partial alpha. With at
    // most 8 texels red ends at 180 and green at 151, so nothing wraps.
    auto image = [](int w, int h, bool black) {
        std::vector<uint8_t> rgba(size_t(w * h * 4));
        for (int i = 0; i < w * h; ++i) {
            uint8_t* p = &rgba[size_t(4 * i)];
            p[0] = uint8_t(40 + 20 * i), p[1] = uint8_t(200 - 7 * i), p[2] = 90, p[3] = uint8_t(i == 1 ? 128 : 255);
        }
        // Makes texel 0 opaque black for the colour key to act on. Texel 1 keeps its alpha of 128,
        // so this image ends up with both kinds of transparency.
        if (black) rgba[0] = rgba[1] = rgba[2] = 0, rgba[3] = 255;
        return rgba;
    };
    auto png = [&](int w, int h, bool black) {
        std::vector<uint8_t> out;
        const std::vector<uint8_t> rgba = image(w, h, black);
        stbi_write_png_to_func(appendTo, &out, w, h, 4, rgba.data(), w * 4);
        return out;
    };
    auto jpeg = [&](bool exif) {
        // One even grey, 8 x 8: a power of two on both sides and far from black, so neither
        // rounding nor the colour key gives a reason to encode it anew.
        std::vector<uint8_t> rgb(8 * 8 * 3, 150), out;
        stbi_write_jpg_to_func(appendTo, &out, 8, 8, 3, rgb.data(), 90);
        // An Exif segment (its orientation a viewer may apply) right after the start marker.
        const uint8_t app1[] = {0xFF, 0xE1, 0, 16, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8};
        // The start marker is two bytes long, hence the offset of 2. Apart from the inserted
        // segment the file is the same as the plain JPEG.
        if (exif) out.insert(out.begin() + 2, app1, app1 + sizeof app1);
        return out;
    };
    // Each row below the first changes one condition, so a failure names the condition at fault.
    // The type shows the outcome too: the JPEG with the Exif segment leaves as PNG.
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* name;
        bool unchanged;
        const char* type;
        bool partialAlpha;
    } cases[] = {
        {"PNG of a power-of-two size, no black texel", png(4, 2, false), "a.png", true, "image/png", true},
        {"a black texel is made transparent by the colour key", png(4, 2, true), "b.png", false, "image/png", true},
        {"a size that is rounded up", png(3, 2, false), "c.png", false, "image/png", true},
        {"JPEG", jpeg(false), "d.jpg", true, "image/jpeg", false},
        {"JPEG with an Exif segment", jpeg(true), "e.jpg", false, "image/png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFileAtomic((dir / c.name).string(), c.file));
        Record r(kFacing, {{0, 1, 2}});
        r.m->fileName.assign((dir / "model.mqo").string());
        r.m->textureCount = 2;
        r.m->textures[1].kind = 1;
        r.m->textures[1].name.assign(c.name);
        r.m->groups[0].texture = 1;
        // Loads the texture into the record's resources, so that the texels drawn can be fetched
        // from textureHandles[1] below and compared with what was exported.
        registerModelTexture(r.lib, 0, 1, c.name);
        LibraryTextureSource files(r.lib, 0);
        const ExportScene s = r.scene(&files);
        ASSERT_EQ(s.images.size(), 1u);
        const ExportImage& im = s.images[0];
        EXPECT_EQ(im.mimeType, c.type);
        // The field holds the exported bytes in whatever format they have: for d.jpg it must be
        // the JPEG file itself, byte for byte.
        EXPECT_EQ(im.png == c.file, c.unchanged);
        // The texels can be read only from a MemoryTexture. The cast gives null for another kind
        // of handle, and the ASSERT stops there before it is used.
        const auto* texture = dynamic_cast<const MemoryTexture*>(r.lib.table.resources(0)->textureHandles[1].get());
        ASSERT_NE(texture, nullptr);
        RgbaImage decoded;
        ASSERT_TRUE(decodeImageBytes(im.png, decoded));
        // The size is compared with the texture's, not the file's. The two differ for c.png, whose
        // width of 3 is rounded up.
        EXPECT_EQ(decoded.width, texture->width);
        EXPECT_EQ(decoded.height, texture->height);
        // PNG loses nothing, so an image encoded anew must decode to the very same texels. For a
        // file passed through, its own bytes were compared above.
        if (!c.unchanged) {
            EXPECT_EQ(decoded.rgba, texture->rgba);
        }
        EXPECT_EQ(im.hasPartialAlpha, c.partialAlpha);
        // Only b.png has a black texel, so the first letter of the name is enough to pick the
        // case.
        EXPECT_EQ(im.hasTransparent, c.name[0] == 'b');
    }
    fs::remove_all(dir);
}

// Bones 0 -> 1 -> 2 resting at (0, 5, 0) and (0, 8, 0); motion 0 keys bone 1 and bone 2.
struct Rig : Record {
    // A small skinned figure with one motion, shared by the skin, animation and file tests. The
    // tests that expect an animation mark motion 0 as used themselves.
    Rig() : Record({{0, 0, 0}, {0, 6, 0}, {1, 9, 0}, {1, 6, 1}}, {{0, 1, 2}, {1, 3, 2}}) {
        m->boneCount = 3;
        m->bones[1].parent = 0;
        m->bones[2].parent = 1;
        // Rest positions are relative to the parent: bone 2 rests 3 above bone 1, which puts it at
        // 5 + 3 = 8.
        m->boneRest[1].position = {0, 5, 0};
        m->boneRest[2].position = {0, 3, 0};
        m->motions[0].length = 30;
        // 0.3826834 and 0.9238795 are the sine and cosine of 22.5 degrees, so bone 1 turns by 45
        // degrees about z at frame 10 and about x at frame 20. Different axes reveal a wrong order
        // of multiplication.
        setKeys(1, {{0, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}},
                    {10, {1, 0, 0}, {0, 0, 0.3826834f, 0.9238795f}, {1, 1, 1}},
                    {20, {0, 2, 0}, {0.3826834f, 0, 0, 0.9238795f}, {1, 1, 1}}});
        setKeys(2, {{0, {0, 0, 0}, {0, 0.7071068f, 0, 0.7071068f}, {1, 1, 1}},
                    {15, {0, 0, 1}, {0, 0, 0, 1}, {1, 1, 1}}});
        // The weight belongs to the first bone and the rest goes to the second: 0.25 to bone 2 and
        // 0.75 to bone 1.
        for (int v = 0; v < 4; ++v) m->skinWeights[size_t(v)] = {2, 1, 0.25f, 0};
    }
    // Writes the keys of motion 0 from the front of the list, in the order given. A shorter list
    // may replace a longer one: older keys stay in the array, but count leaves them out.
    void setKeys(int bone, std::initializer_list<Key> keys) {
        KeyList& list = m->bones[size_t(bone)].keyLists[0];
        list.count = int32_t(keys.size());
        int i = 0;
        for (const Key& k : keys) list.keys[size_t(i++)] = k;
    }
};

TEST(ExportRules, TwoBoneSkinWeightsAndRestPose) {
    Rig r;
    struct Case {
        int16_t bone0, bone1;
        float weight;
        std::array<uint16_t, 2> joints;
        std::array<float, 2> weights;
    } cases[] = {
        {2, 1, 0.25f, {2, 1}, {0.25f, 0.75f}},
        {2, 1, 1.0f, {2, 0}, {1, 0}},   // exactly 1: bone0 alone
        {2, 1, 0.0f, {1, 0}, {1, 0}},   // 0 (and anything outside 0..1): bone1 alone
        {2, 1, 1.5f, {1, 0}, {1, 0}},
        {9, 1, 1.0f, {0, 0}, {1, 0}},   // a bone past boneCount is bone 0
        {2, 2, 0.5f, {2, 0}, {1, 0}},   // the same bone twice
    };
    for (const Case& c : cases) {
        // The first face starts with position 0, so its weights show up in vertices[0] of the
        // first primitive.
        r.m->skinWeights[0] = {c.bone0, c.bone1, c.weight, 0};
        const ExportScene s = r.scene();
        ASSERT_EQ(s.bones.size(), 3u);
        const ExportVertex& v = s.meshes[0].primitives[0].vertices[0];
        EXPECT_EQ(v.joints, c.joints) << c.weight;
        EXPECT_EQ(v.weights, c.weights) << c.weight;
    }
    const ExportScene s = r.scene();
    EXPECT_EQ(s.bones[1].parent, 0);
    EXPECT_EQ(s.bones[2].parent, 1);
    // The translation is relative to the parent, 3 units or 0.3, while the origin is summed along
    // the chain: (5 + 3) / 10 = 0.8.
    EXPECT_FLOAT_EQ(s.bones[2].restTranslation.y, 0.3f);
    EXPECT_FLOAT_EQ(s.bones[2].restOrigin.y, 0.8f);

    // A record with the default two bones at the origin and only rest keys has no skin.
    Record plain(kFacing, {{0, 1, 2}});
    EXPECT_TRUE(plain.scene().bones.empty());
    EXPECT_TRUE(plain.scene().animations.empty());
}

// A .glb read back: its JSON and its BIN chunk, and float accessors by index.
struct GlbFile {
    nlohmann::json doc;
    std::vector<uint8_t> bin;

    // A .glb starts with a 12-byte header. The JSON chunk follows with its length at 12, its type
    // at 16 and its text at 20.
    explicit GlbFile(const std::vector<uint8_t>& glb) {
        uint32_t jsonLength = 0;
        std::memcpy(&jsonLength, glb.data() + 12, 4);
        doc = nlohmann::json::parse(glb.begin() + 20, glb.begin() + 20 + jsonLength);
        // The chunk length includes the padding, so the next chunk starts right here without
        // further rounding.
        const size_t at = 20 + jsonLength;
        // The BIN chunk is optional; without it bin stays empty. The 8 bytes skipped are the
        // chunk's own length and type.
        if (at + 8 <= glb.size()) bin.assign(glb.begin() + long(at) + 8, glb.end());
    }
    // Copies an accessor out as plain floats. It does not look at componentType, so the caller
    // must pass a float accessor, and the values must lie without gaps in the buffer view.
    std::vector<float> floats(int accessor) const {
        const auto& a = doc["accessors"][size_t(accessor)];
        const auto& v = doc["bufferViews"][a["bufferView"].get<size_t>()];
        const size_t offset = v.value("byteOffset", size_t(0)) + a.value("byteOffset", size_t(0));
        const std::map<std::string, size_t> width = {{"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT4", 16}};
        // The size is elements times components: 31 values of type VEC3 make 93 floats. A type
        // missing from the map makes at() throw.
        std::vector<float> out(a["count"].get<size_t>() * width.at(a["type"].get<std::string>()));
        std::memcpy(out.data(), bin.data() + offset, out.size() * 4);
        return out;
    }
};

// Row-vector rotation matrix of a glTF (column-vector) rotation.
Matrix4 turning(Quat q) { return quatMatrix({-q.x, -q.y, -q.z, q.w}); }

// The .glb's skin and animation, read from the file and composed along its node hierarchy, move
// points as the pose update's bone matrices do, at every frame of the motion.
TEST(ExportRules, MotionInTheGlbMatchesThePoseUpdate) {
    // Builds the file once, then for each chosen frame composes the joints by hand from the file's
    // data and compares a moved point with the one from the pose update.
    Rig r;
    r.m->motions[0].used = 1;
    r.m->motions[0].name.assign("walk");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(buildGlb(r.scene(), bytes));
    const GlbFile glb(bytes);
    const auto& doc = glb.doc;
    ASSERT_EQ(doc["skins"].size(), 1u);
    ASSERT_EQ(doc["animations"].size(), 1u);
    const auto& anim = doc["animations"][0];
    EXPECT_EQ(anim["name"], "walk");
    const std::vector<int> joints = doc["skins"][0]["joints"].get<std::vector<int>>();
    ASSERT_EQ(joints.size(), 3u);
    const std::vector<float> inverseBind = glb.floats(doc["skins"][0]["inverseBindMatrices"]);

    // Each joint's parent joint, and its rest translation.
    std::map<int, int> parentOf;
    // glTF lists children and not parents, so the relation is turned round here. A node that is
    // nobody's child gets no entry.
    for (size_t n = 0; n < doc["nodes"].size(); ++n)
        for (int c : doc["nodes"][n].value("children", std::vector<int>{})) parentOf[c] = int(n);
    // Sampled values by node and path.
    std::map<std::pair<int, std::string>, std::vector<float>> sampled;
    std::vector<float> times;
    for (const auto& c : anim["channels"]) {
        const auto& sampler = anim["samplers"][c["sampler"].get<size_t>()];
        EXPECT_EQ(sampler["interpolation"], "LINEAR");
        // Each channel overwrites this, so the checks below see the times of the last channel. The
        // loop over frames uses one index for all channels, which requires them to share the same
        // times.
        times = glb.floats(sampler["input"]);
        sampled[{c["target"]["node"].get<int>(), c["target"]["path"].get<std::string>()}] =
            glb.floats(sampler["output"]);
    }
    ASSERT_EQ(times.size(), 31u);  // frames 0..30: the loop closes on frame 0's pose
    // 30 frames at 60 per second are half a second.
    EXPECT_FLOAT_EQ(times[30], 0.5f);

    // Frames 0 and 10 fall on keys, 5 and 13 between them. 24 and 29 lie beyond the last key of
    // both bones, where the motion runs towards the end of its loop.
    for (int frame : {0, 5, 10, 13, 24, 29}) {
        SCOPED_TRACE(frame);
        ASSERT_FLOAT_EQ(times[size_t(frame)], float(frame) / 60);
        r.m->frame = frame;
        r.lib.lastStep = true;
        // Poses the record at the frame just set and leaves the result in the boneMatrices of slot
        // 0, which are the reference values below.
        updateAnimation(r.lib);
        const ModelResources& res = *r.lib.table.resources(0);

        // World translation and rotation of every joint at this sample.
        std::map<int, std::pair<Vec3, Quat>> world;
        // Relies on joints listing a parent before its children. A child met first would find no
        // parent in world and be treated as a root.
        for (int node : joints) {
            Vec3 t{};
            Quat q{0, 0, 0, 1};
            const auto& n = doc["nodes"][size_t(node)];
            if (n.contains("translation")) {
                const auto v = n["translation"].get<std::vector<float>>();
                t = {v[0], v[1], v[2]};
            }
            // A sampled translation replaces the rest translation of the node and is not added to
            // it.
            if (auto it = sampled.find({node, "translation"}); it != sampled.end())
                t = {it->second[3 * size_t(frame)], it->second[3 * size_t(frame) + 1], it->second[3 * size_t(frame) + 2]};
            if (auto it = sampled.find({node, "rotation"}); it != sampled.end()) {
                const float* v = &it->second[4 * size_t(frame)];
                q = {v[0], v[1], v[2], v[3]};
            }
            // The count on the left keeps operator[] from adding an entry for a root. Scale is
            // left out of the composition because every key of this rig has scale 1.
            if (parentOf.count(node) && world.count(parentOf[node])) {
                const auto& [pt, pq] = world[parentOf[node]];
                // The child's offset is turned by the parent's rotation before the parent's
                // position is added.
                const Vec3 turned = transformPoint(t, turning(pq));
                t = {pt.x + turned.x, pt.y + turned.y, pt.z + turned.z};
                // multiplyQuaternion leaves the product in its first argument, so it works on a
                // copy and the parent's entry in world stays as it is.
                Quat w = pq;
                multiplyQuaternion(w, q);
                q = w;
            }
            world[node] = {t, q};
        }
        // Starts at 1, since bone 0 has no keys set and the rig moves bones 1 and 2.
        for (int b = 1; b < 3; ++b) {
            const Vec3 probe{0.5f, 7.0f, -1.0f};
            // The pose update: (p - rest origin) x bone matrix.
            const Vec3 restOrigin = b == 1 ? Vec3{0, 5, 0} : Vec3{0, 8, 0};
            const Vec3 want = exportPosition(transformPoint(minus(probe, restOrigin), res.boneMatrices[size_t(b)]));
            // The file: joint world matrix x inverse bind matrix (a translation, column-major).
            const float* ibm = &inverseBind[16 * size_t(b)];
            const Vec3 p = exportPosition(probe);
            const auto& [wt, wq] = world[joints[size_t(b)]];
            // Moves the point into the joint's own space, then turns it. For bone 2 the inverse
            // bind offset is (0, -0.8, 0), so the probe (0.05, 0.7, 0.1) becomes (0.05, -0.1,
            // 0.1). The joint's position is added in the comparisons.
            const Vec3 turned = transformPoint(Vec3{p.x + ibm[12], p.y + ibm[13], p.z + ibm[14]}, turning(wq));
            EXPECT_NEAR(turned.x + wt.x, want.x, 1e-4f) << "bone " << b;
            EXPECT_NEAR(turned.y + wt.y, want.y, 1e-4f) << "bone " << b;
            EXPECT_NEAR(turned.z + wt.z, want.z, 1e-4f) << "bone " << b;
        }
    }
}

TEST(ExportRules, LongMotionsAreSampledWithinTheBudget) {
    // About nine days of frames, and the longest length a motion can state (the sampling loop's
    // last step goes past it).
    for (const int length : {50000000, std::numeric_limits<int>::max()}) {
        SCOPED_TRACE(length);
        Rig r;
        // The largest bone count makes each sampled time as costly as it can be.
        r.m->boneCount = kMaxBones;
        // Two motions, so that the budget is tested on their sum and not on each one alone.
        r.m->motionCount = 2;
        for (int mo = 0; mo < 2; ++mo) {
            r.m->motions[size_t(mo)].used = 1;
            r.m->motions[size_t(mo)].length = length;
            // Moves bone 1 away from its rest position in both motions. Rig itself sets keys for
            // motion 0 only.
            r.m->bones[1].keyLists[size_t(mo)].keys[0].position = {1, 0, 0};
        }
        const ExportScene s = r.scene();
        ASSERT_EQ(s.animations.size(), 2u);
        int64_t poses = 0;
        for (const ExportAnimation& a : s.animations) {
            EXPECT_FLOAT_EQ(a.times.front(), 0.0f);
            EXPECT_FLOAT_EQ(a.times.back(), float(length) / 60.0f);  // still ends on the loop's end
            // glTF wants strictly rising times. Near the end of the longest motion, about 35.8
            // million seconds, neighbouring floats are 4 seconds apart, so samples closer than
            // that would merge into equal times.
            for (size_t i = 1; i < a.times.size(); ++i) ASSERT_LT(a.times[i - 1], a.times[i]);
            poses += int64_t(a.times.size()) * int64_t(a.tracks.size());
        }
        // The margin allows each of the two motions one extra sample per bone beyond the budget.
        EXPECT_LE(poses, kMaxBoneSamples + 2 * kMaxBones);
        // A smaller budget is held the same way.
        int64_t fewer = 0;
        // The loop runs over a member of the returned temporary, which keeps the whole scene alive
        // until it ends. Before C++23 a reference returned by a call in between would not do so.
        for (const ExportAnimation& a : buildExportScene(*r.m, nullptr, ExportLimits{20000, kMaxKeyVisits}).animations)
            fewer += int64_t(a.times.size()) * int64_t(a.tracks.size());
        EXPECT_LE(fewer, 20000 + 2 * kMaxBones);
        // One pose per bone in each motion would make exactly this number. The smaller budget must
        // leave more than that, or nothing would move.
        EXPECT_GT(fewer, 2 * kMaxBones);
    }
}

// Keys of huge, tiny and non-finite values: every sampled number stays finite, in the scene
// and in the .glb's animation data.
TEST(ExportRules, PosesOfHugeValuesStayFinite) {
    // Close to the largest float, about 3.4e38, so a plain difference such as big - (-big) already
    // overflows to infinity.
    const float big = 3e38f, inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Rig r;
    r.m->motions[0].used = 1;
    r.setKeys(1, {{0, {big, -big, big}, {0, 0, 0, 1}, {1e-38f, big, 1}},
                  {10, {-big, big, inf}, {0, 0.7071068f, 0, 0.7071068f}, {big, 1e-38f, nan}}});
    // Bone 2 hangs from bone 1, so extreme values occur in a parent and its child together. The
    // NaN and the infinities stand in the keys themselves and do not come from arithmetic.
    r.setKeys(2, {{0, {-big, -big, -big}, {0, 0, 0, 1}, {big, big, 1e-38f}},
                  {15, {nan, 1, -inf}, {0, 0, 0, 1}, {0, inf, big}}});
    const ExportScene s = r.scene();
    ASSERT_EQ(s.animations.size(), 1u);
    auto finite = [](Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    for (const ExportTrack& t : s.animations[0].tracks) {
        for (const Vec3& v : t.translations) EXPECT_TRUE(finite(v)) << v.x << " " << v.y << " " << v.z;
        for (const Vec3& v : t.scales) EXPECT_TRUE(finite(v)) << v.x << " " << v.y << " " << v.z;
    }
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(buildGlb(s, bytes));
    const GlbFile glb(bytes);
    for (size_t a = 0; a < glb.doc["accessors"].size(); ++a) {
        // Joint indices are stored as integers, and floats() would misread their bytes.
        if (glb.doc["accessors"][a]["componentType"] != 5126) continue;  // floats
        for (float f : glb.floats(int(a))) ASSERT_TRUE(std::isfinite(f)) << "accessor " << a;
    }
}

TEST(ExportRules, GlbAndObjHoldTheScene) {
    Rig r;
    r.m->motions[0].used = 1;
    std::vector<uint8_t> glb;
    ASSERT_TRUE(buildGlb(r.scene(), glb));
    ASSERT_GE(glb.size(), 20u);
    EXPECT_EQ(std::string(glb.begin(), glb.begin() + 4), "glTF");
    // Includes the binary chunk after the JSON, which does no harm to a plain search for the
    // quoted names.
    const std::string json(glb.begin() + 20, glb.end());
    for (const char* key : {"\"skins\"", "\"JOINTS_0\"", "\"WEIGHTS_0\"", "\"animations\"",
                            "\"inverseBindMatrices\"", "\"LINEAR\""})
        EXPECT_NE(json.find(key), std::string::npos) << key;

    GltfFiles text;
    ASSERT_TRUE(buildGltf(r.scene(), "rig", text));
    ASSERT_FALSE(text.beside.empty());
    EXPECT_EQ(text.beside[0].first, "rig.bin");
    EXPECT_NE(std::string(text.json.begin(), text.json.end()).find("\"uri\": \"rig.bin\""), std::string::npos);

    ObjFiles obj;
    ASSERT_TRUE(buildObj(r.scene(), "rig", obj));
    const std::string o(obj.obj.begin(), obj.obj.end());
    EXPECT_NE(o.find("mtllib rig.mtl"), std::string::npos);
    EXPECT_NE(o.find("usemtl "), std::string::npos);
    // The gap between the slashes is the missing texture coordinate, as this group has no texture.
    // Numbers in OBJ start at 1.
    EXPECT_NE(o.find("\nf 1//1 "), std::string::npos) << o;
    EXPECT_EQ(obj.beside[0].first, "rig.mtl");
}

// Lines and points before faces used to shift every later face's normal index: each corner
// now names its own position, coordinate and normal, and equal values are written once.
TEST(ExportRules, ObjIndexesEachAttributeOnItsOwn) {
    // The line and the point come first and both use position 4, so any index counted over all
    // corners together would be off for the faces that follow.
    Record r({{0, 0, 0}, {0, 6, 0}, {4, 6, 0}, {4, 0, 0}, {9, 9, 9}},
             {{0, 4}, {4}, {0, 1, 2, 3}, {0, 2, 3}});
    const ExportScene scene = r.scene();
    ObjFiles obj;
    ASSERT_TRUE(buildObj(scene, "m", obj));
    std::vector<std::array<float, 3>> v, vn;
    size_t faces = 0, lines = 0, points = 0;
    std::string line;
    std::istringstream in(std::string(obj.obj.begin(), obj.obj.end()));
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        std::array<float, 3> x{};
        if (key == "v" || key == "vn") {
            words >> x[0] >> x[1] >> x[2];
            (key == "v" ? v : vn).push_back(x);
        } else if (key == "f") {
            ++faces;
            std::string corner;
            std::array<std::array<float, 3>, 3> p{}, n{};
            for (int c = 0; words >> corner; ++c) {
                ASSERT_LT(c, 3) << line;
                // The last slash comes before the normal in both v//n and v/t/n, and stoul stops
                // at the first slash, so this reads either form.
                const size_t slash = corner.rfind('/');
                const size_t vi = std::stoul(corner), ni = std::stoul(corner.substr(slash + 1));
                ASSERT_GE(vi, 1u);
                // Compared with the values read so far, so a face may refer only to lines that
                // stand before it in the file.
                ASSERT_LE(vi, v.size()) << line;
                ASSERT_GE(ni, 1u);
                ASSERT_LE(ni, vn.size()) << line;
                p[size_t(c)] = v[vi - 1];
                n[size_t(c)] = vn[ni - 1];
            }
            // The face's normal is the one its corners name: flat on the plane z = 0.
            for (const auto& normal : n) EXPECT_NEAR(std::abs(normal[2]), 1.0f, 1e-5f) << line;
        } else if (key == "l") {
            ++lines;
        } else if (key == "p") {
            ++points;
        }
    }
    // The quad is split into two triangles, and the separate triangle makes three.
    EXPECT_EQ(faces, 3u);
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(points, 1u);
    EXPECT_EQ(v.size(), 5u);  // welded: each position once
}

}  // namespace
}  // namespace zt
