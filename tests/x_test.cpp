// X files: the mesh loader over text, binary (32- and 64-bit floats) and MSZIP-compressed
// fixtures, the binary writer, and importX / exportX on the model record.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "base/paths.h"
#include "base/byte_cursor.h"
#include "base/file_io.h"
#include "formats/writers.h"
#include "formats/import_scene.h"
#include "formats/x/x_file.h"
#include "formats/x/x_mesh.h"
#include "formats/x/x_scene.h"
#include "base/text_catalogue.h"
#include "formats/x/x_tokens.h"
#include "scene_fixtures.h"
#include "base/encoding.h"
#include "model/messages.h"
#include "model/animation.h"
#include "model/library.h"
#include "formats/open_model.h"

namespace zt {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

void expectNear(Vec3 got, Vec3 want, float eps = 1e-4f) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}
Bytes textX(const std::string& body, const char* header = "xof 0303txt 0032\n") {
    return bytesOf(std::string(header) + body);
}

// A quad 0,1,3,2 with one normal per corner, UVs and a textured material.
const char* kQuad = R"(
template Vector { <3D82AB5E-62DA-11CF-AB39-0020AF71E433> FLOAT x; FLOAT y; FLOAT z; }
// a comment with { braces }
# and another one }
Mesh quad {
  4;
  0.0; 0.0; 0.0;,
  1.0; 0.0; 0.0;,
  0.0; 1.0; 0.0;,
  1.0; 1.0; 0.0;;
  1;
  4; 0, 1, 3, 2;;
  MeshNormals { 1; 0.0; 0.0; -2.0;; 1; 4; 0, 0, 0, 0;; }
  MeshTextureCoords { 4; 0.0; 1.0;, 1.0; 1.0;, 0.0; 0.0;, 1.0; 0.0;; }
  MeshMaterialList { 1; 1; 0;;
    Material { 1.0; 1.0; 1.0; 1.0;; 5.0; 0.0; 0.0; 0.0;; 0.0; 0.0; 0.0;;
      TextureFilename { "wood.bmp"; }
    }
  }
}
)";

XMesh load(const Bytes& bytes) {
    XMesh mesh;
    const XLoadResult r = loadXMesh(bytes, mesh);
    EXPECT_TRUE(r.ok()) << r.detail;
    return mesh;
}

Scene sceneOf(const std::string& body, ReadReport* report = nullptr) {
    Scene scene;
    ReadReport r;
    EXPECT_TRUE(readXScene(textX(body), "model.x", scene, r)) << r.detail;
    if (report) *report = r;
    return scene;
}

std::vector<uint32_t> list(std::initializer_list<uint32_t> v) { return v; }

TEST(XLoader, MeshKeepsItsTablesAsTheFileGivesThem) {
    const XMesh x = load(textX(kQuad));
    ASSERT_EQ(x.meshes.size(), 1u);
    const XMeshPart& m = x.meshes[0];
    EXPECT_EQ(m.name, "quad");
    EXPECT_EQ(m.frame, -1);
    EXPECT_EQ(m.vertexCount(), 4u);
    EXPECT_EQ(m.faceStart, list({0, 4}));
    EXPECT_EQ(m.corners, list({0, 1, 3, 2}));
    EXPECT_EQ(m.normalCorners, list({0, 0, 0, 0}));
    EXPECT_FLOAT_EQ(m.normals[2], -2.0f);
    ASSERT_EQ(m.uvs.size(), 8u);
    EXPECT_FLOAT_EQ(m.uvs[1], 1.0f);
    ASSERT_EQ(m.materials.size(), 1u);
    EXPECT_TRUE(m.materials[0].hasTexture);
    EXPECT_EQ(m.materials[0].textureFile, "wood.bmp");
    EXPECT_FLOAT_EQ(m.materials[0].power, 5.0f);
    EXPECT_EQ(m.faceMaterials, list({0}));
}

// Frames nest with their matrices; meshes know their frame; a named material is served by
// reference; skins, animation sets, their keys and options and the tick rate are kept.
TEST(XLoader, FramesSkinsAndAnimationSets) {
    const XMesh x = load(textX(R"(
Material red { 1;0;0;1;; 0; 0;0;0;; 0;0;0;; }
AnimTicksPerSecond { 30; }
Frame outer {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,2,1;; }
  Frame inner {
    FrameTransformMatrix { 2,0,0,0, 0,2,0,0, 0,0,2,0, 10,0,0,1;; }
    Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;;
      MeshMaterialList { 1; 1; 0;; { red } }
      SkinWeights { "outer"; 2; 0, 2; 0.5, 1.0; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,-2,1;; }
    }
  }
  UnknownThing { 1; "a } string"; { nested { deeper } } }
}
AnimationSet walk {
  Animation { { inner }
    AnimationOptions { 1; 0; }
    AnimationKey { 0; 2; 0; 4; 1, 0, 0, 0;;, 10; 4; 0, 0, 0, 1;;; }
    AnimationKey { 4; 1; 5; 16; 1,0,0,0, 0,1,0,0, 0,0,1,0, 1,2,3,1;;; }
  }
  Animation { AnimationKey { 2; 1; 0; 3; 1, 2, 3;;; } { outer } }
}
)"));
    ASSERT_EQ(x.frames.size(), 2u);
    EXPECT_EQ(x.frames[0].name, "outer");
    EXPECT_EQ(x.frames[1].parent, 0);
    EXPECT_FLOAT_EQ(x.frames[1].matrix[12], 10.0f);
    ASSERT_EQ(x.meshes.size(), 1u);
    EXPECT_EQ(x.meshes[0].frame, 1);
    ASSERT_EQ(x.meshes[0].materials.size(), 1u);
    EXPECT_EQ(x.meshes[0].materials[0].name, "red");
    EXPECT_TRUE(x.meshes[0].materials[0].referenced);
    ASSERT_EQ(x.meshes[0].skins.size(), 1u);
    const XSkin& skin = x.meshes[0].skins[0];
    EXPECT_EQ(skin.frame, "outer");
    EXPECT_EQ(skin.vertices, list({0, 2}));
    EXPECT_FLOAT_EQ(skin.weights[0], 0.5f);
    EXPECT_FLOAT_EQ(skin.offset[14], -2.0f);
    EXPECT_EQ(x.ticksPerSecond, 30u);
    ASSERT_EQ(x.animationSets.size(), 1u);
    const XAnimationSet& set = x.animationSets[0];
    EXPECT_EQ(set.name, "walk");
    ASSERT_EQ(set.animations.size(), 2u);
    EXPECT_EQ(set.animations[0].frame, "inner");
    EXPECT_TRUE(set.animations[0].open);
    ASSERT_EQ(set.animations[0].keys.size(), 2u);
    EXPECT_EQ(set.animations[0].keys[0].ticks, list({0, 10}));
    EXPECT_EQ(set.animations[0].keys[0].width, 4u);
    EXPECT_EQ(set.animations[0].keys[1].type, 4u);
    EXPECT_FLOAT_EQ(set.animations[0].keys[1].values[13], 2.0f);
    EXPECT_EQ(set.animations[1].frame, "outer");
    EXPECT_FALSE(set.animations[1].open);
}

TEST(XLoader, RefusesWhatItCannotFollowAndSaysWhyInJapanese) {
    struct Case {
        const char* label;
        Bytes bytes;
        XError error;
    };
    const Case cases[] = {
        {"empty", {}, XError::NotXFile},
        {"other format", bytesOf("xof 0303cmp 0032"), XError::NotXFile},
        {"float size", bytesOf("xof 0303txt 0016"), XError::NotXFile},
        {"short header", bytesOf("xof 0303"), XError::Truncated},
        {"no mesh", textX("Frame { Frame { } }"), XError::NoMesh},
        {"index past vertices", textX("Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,3;; }"), XError::Damaged},
        {"count past the data", textX("Mesh { 4000000000; 0;0;0;; }"), XError::Damaged},
        {"cut inside a mesh", textX("Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;;"), XError::Truncated},
        {"missing brace", textX("Mesh ; 3; }"), XError::Damaged},
        {"key wider than a matrix", textX("Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;; }"
                                          "AnimationSet { Animation { { a } AnimationKey { 0; 1; 0; 17; 0;;; } } }"),
         XError::Damaged},
        {"binary unknown token", bytesOf(std::string("xof 0303bin 0032") + std::string("\x63\x00", 2)), XError::Damaged},
    };
    for (const Case& c : cases) {
        XMesh m;
        m.meshes.resize(1);
        const XLoadResult r = loadXMesh(c.bytes, m);
        EXPECT_EQ(r.error, c.error) << c.label;
        EXPECT_TRUE(m.meshes.empty()) << c.label;
        // Shift-JIS text: a lead byte of a double-byte character somewhere in it.
        EXPECT_TRUE(std::any_of(r.detail.begin(), r.detail.end(), [](char ch) { return uint8_t(ch) >= 0x81; }))
            << c.label << ": " << r.detail;
    }
    EXPECT_EQ(loadXMesh(bytesOf("not x"), *std::make_unique<XMesh>()).detail, text::kXNoHeader);
}

// NaN, infinities and numbers beyond float range read as 0 and are counted.
TEST(XLoader, NumbersThatAreNotFiniteAreMendedAndCounted) {
    ReadReport report;
    const Scene s = sceneOf("Mesh { 3; nan;0;0;, 1e39;0;0;, 0;inf;1e-50;; 1; 3; 0,1,2;; }", &report);
    ASSERT_EQ(s.positions.size(), 3u);
    EXPECT_EQ(s.positions[0].x, 0.0f);
    EXPECT_EQ(s.positions[1].x, 0.0f);
    EXPECT_EQ(s.positions[2].y, 0.0f);
    EXPECT_EQ(s.positions[2].z, 0.0f);
    EXPECT_EQ(report.clamped, 3);
}

// -- the scene an X file makes --------------------------------------------------------------

// Every material of every mesh a group in first-use order (a named one shared), with its
// colour and texture; faces of three and four corners as they stand, longer ones as fans.
// Text numbers read to the same float as from_chars, bit for bit, in every written form
// (the quick path for short decimals included), and stop where from_chars stops.
TEST(XTokens, TextFloatsAreThoseOfFromChars) {
    std::vector<std::string> forms = {"0", "-0", "0.0", "-0.000", "1.", ".5", "-.25", "16777216", "16777217",
                                      "0.1", "0.3", "2.5e-3", "1E+05", "1e10", "7e-11", "1e-45", "3.4e39",
                                      "123456789012345678901234", "0.00000000000000000001", "-1.#IND00",
                                      "1.5e", "1.0f", "9.999999e9", "0.8131813", "1.17549435e-38"};
    uint64_t seed = 0x243f6a8885a308d3ull;
    auto next = [&] { return seed = seed * 6364136223846793005ull + 1442695040888963407ull, seed >> 33; };
    for (int i = 0; i < 20000; ++i) {
        const uint64_t digits = next() % 100000000, places = next() % 12;
        std::string t = std::to_string(digits);
        if (places > 0) t = t.size() > places ? t.insert(t.size() - places, ".") : "0." + std::string(places - t.size(), '0') + t;
        if (next() % 2) t = "-" + t;
        if (next() % 8 == 0) t += "e" + std::to_string(int(next() % 9) - 4);
        forms.push_back(t);
    }
    // Up to sixteen digits and powers to 10^22 (read through double), floats' midpoints among them.
    for (int i = 0; i < 20000; ++i) {
        char sixteen[24];
        std::snprintf(sixteen, sizeof sixteen, "%09llu%07llu", static_cast<unsigned long long>(next() % 1000000000),
                      static_cast<unsigned long long>(next() % 10000000));
        std::string t = sixteen + next() % 9;  // eight to sixteen digits
        const int places = int(next() % (t.size() + 1));
        t.insert(t.size() - size_t(places), ".");
        if (next() % 4 == 0) t += "e" + std::to_string(int(next() % 45) - 22);
        forms.push_back(t);
    }
    // Exact ties, and decimals whose nearest double is a float midpoint though they are not.
    for (const char* midpoint : {"16777217", "33554434.0", "8388609.5", "3807144695771955e1", "0.01477167522534728",
                                 "0.06529026105999947", "0.06365061923861503", "1.1754944e-38", "3.4028234e38"})
        forms.push_back(midpoint);
    for (const std::string& form : forms) {
        // The end of the data, or more after it (enough for the plain form's quick path);
        // right at the number, or after one separator or more.
        for (const char* after : {";", ";,\n        Mesh", ";,\n        Mesh {\n            12;\n            1.0;"})
        for (const char* before : {"", ";", ";,\n  "}) {
            SCOPED_TRACE(before + form + after);
            const std::string text = before + form + after;
            const size_t at = std::strlen(before);
            float want = 0;
            const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), want);
            if (ec != std::errc()) continue;  // overflow and underflow are mended elsewhere
            const auto* b = reinterpret_cast<const uint8_t*>(text.data());
            xtok::TextSource src(b, b + text.size());
            float got = 0;
            ASSERT_TRUE(src.readFloats(&got, 1));
            EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want));
            EXPECT_EQ(src.remaining(), size_t(text.data() + text.size() - end));
        }
    }
}

// Text integers: any number of digits (leading zeros too) up to 2^32 - 1, nothing past it.
TEST(XTokens, TextIntegers) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    };
    const Case cases[] = {{"7", true, 7},           {"+5", true, 5},          {"1234567", true, 1234567},
                          {"12345678", true, 12345678}, {"000000000005", true, 5}, {"4294967295", true, 4294967295u},
                          {"4294967296", false, 0},  {"99999999999", false, 0},   {"x1", false, 0}};
    for (const Case& c : cases) {
        for (const char* after : {"", ";,\n        3;0,1,2;;"}) {
            const std::string text = std::string(c.text) + after;
            SCOPED_TRACE(text);
            const auto* b = reinterpret_cast<const uint8_t*>(text.data());
            xtok::TextSource src(b, b + text.size());
            uint32_t got = 0;
            ASSERT_EQ(src.readUInt(got), c.ok);
            if (!c.ok) continue;
            EXPECT_EQ(got, c.value);
            EXPECT_EQ(src.remaining(), std::strlen(after));
        }
    }
    // A list takes every form, however the numbers are apart (comments too), and stops where
    // one does not read.
    const std::string list = "1,\n    +2;0000000003,4 # four\n  5 // five\n;123456789;x;;;;;;;;;;;;;;";
    const auto* b = reinterpret_cast<const uint8_t*>(list.data());
    xtok::TextSource src(b, b + list.size());
    uint32_t got[6] = {};
    ASSERT_TRUE(src.readUInts(got, 6));
    EXPECT_EQ(std::vector<uint32_t>(got, got + 6), (std::vector<uint32_t>{1, 2, 3, 4, 5, 123456789}));
    EXPECT_FALSE(src.readUInts(got, 1));
}

TEST(XScene, MaterialsAreGroupsWithColoursAndTextures) {
    const Scene s = sceneOf(R"(
Material red { 1;0;0;1;; 8; 0.5;0.5;0.5;; 0;0;0;; }
Mesh a { 5; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, 0.5;2;0;; 3; 4; 0,1,2,3;, 5; 0,1,2,4,3;, 3; 0,1,2;;
  MeshMaterialList { 2; 3; 1, 0, 1;;
    { red }
    Material wood { 1;1;1;0.5;; 0; 0;0;0;; 0;0;0;; TextureFilename { "wood.bmp"; } }
  }
}
Mesh b { 3; 0;0;0;, 1;0;0;, 0;1;0;; 2; 3; 0,1,2;, 3; 0,2,1;;
  MeshMaterialList { 2; 2; 0, 1;;
    Material { 0;0;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { "sky.png"; } }
    { red }
  }
}
Mesh plain { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;; }
)");
    ASSERT_EQ(s.groups.size(), 4u);  // wood, red, the blue sky, the default
    EXPECT_EQ(s.groups[0].name, "wood");
    EXPECT_EQ(s.groups[0].colour, (std::array<float, 4>{255, 255, 255, 127.5f}));
    EXPECT_EQ(s.groups[0].texture, 0);
    EXPECT_EQ(s.groups[0].auxByte, 10);
    EXPECT_EQ(s.groups[1].name, "red");
    EXPECT_EQ(s.groups[1].colour, (std::array<float, 4>{255, 0, 0, 255}));
    EXPECT_EQ(s.groups[1].specularEnabled, 1);
    EXPECT_EQ(s.groups[1].specular, (std::array<int32_t, 3>{127, 127, 127}));
    EXPECT_EQ(s.groups[1].texture, -1);
    EXPECT_EQ(s.groups[2].texture, 1);
    EXPECT_EQ(s.groups[2].colour[2], 255.0f);
    EXPECT_EQ(s.groups[3].colour, SceneGroup{}.colour);
    ASSERT_EQ(s.textures.size(), 2u);
    EXPECT_EQ(s.textures[0].name, "wood.bmp");
    EXPECT_EQ(s.textures[1].name, "sky.png");

    struct Want { uint8_t corners; uint32_t group; };
    const Want want[] = {{4, 0}, {3, 1}, {3, 1}, {3, 1}, {3, 0}, {3, 2}, {3, 1}, {3, 3}};
    ASSERT_EQ(s.faces.size(), std::size(want));
    for (size_t f = 0; f < std::size(want); ++f) {
        EXPECT_EQ(s.faces[f].cornerCount, want[f].corners) << f;
        EXPECT_EQ(s.faces[f].group, want[f].group) << f;
    }
    // The pentagon 0,1,2,4,3 as a fan round its first corner; mesh b's indices follow a's.
    EXPECT_EQ(s.faces[3].corners[1].position, 4u);
    EXPECT_EQ(s.faces[3].corners[2].position, 3u);
    EXPECT_EQ(s.faces[5].corners[2].position, 7u);
}

// MeshVertexColors become corner colours; a mesh without them takes its material's colour.
TEST(XScene, VertexColoursAreCornerColours) {
    const Scene s = sceneOf(R"(
Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;;
  MeshVertexColors { 2; 0; 1;0;0;1;;, 2; 0;0;1;0.5;;; }
}
Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;;
  MeshMaterialList { 1; 1; 0;; Material { 0;1;0;1;; 0; 0;0;0;; 0;0;0;; } }
}
)");
    EXPECT_EQ(s.useVertexColours, 1);
    auto colour = [&](size_t face, int corner) {
        const Colour4& c = s.colours.at(s.faces[face].corners[size_t(corner)].colour);
        return std::array<float, 4>{c.r, c.g, c.b, c.a};
    };
    EXPECT_EQ(colour(0, 0), (std::array<float, 4>{255, 0, 0, 255}));
    EXPECT_EQ(colour(0, 1), (std::array<float, 4>{255, 255, 255, 255}));  // not listed: white
    EXPECT_EQ(colour(0, 2), (std::array<float, 4>{0, 0, 255, 127.5f}));
    for (int c = 0; c < 3; ++c) EXPECT_EQ(colour(1, c), (std::array<float, 4>{0, 255, 0, 255}));
}

// Frames place their meshes (matrices accumulate inward); normals turn with them; under a
// mirroring matrix the corners run the other way, so the face that was in front stays in front.
TEST(XScene, FramesPlaceAndMirroringFramesTurnTheCorners) {
    struct Case {
        const char* matrix;
        Vec3 normal;  // the file's normal turned by the matrix
    };
    const float r = 0.70710678f;
    const Case cases[] = {
        {"1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1", {0, 0, -1}},
        {"0,1,0,0, -1,0,0,0, 0,0,1,0, 5,0,0,1", {0, 0, -1}},  // 90 degrees about z
        {"2,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1", {0, 0, -1}},
        {"1,0,0,0, 0,1,0,0, 0,0,-1,0, 0,0,0,1", {0, 0, 1}},   // mirrors z
        {"1,0,0,0, 0,0,1,0, 0,1,0,0, 0,0,0,1", {0, -1, 0}},   // swaps y and z
        {"-1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1", {0, 0, -1}},  // mirrors x
        {"1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1", {0, 0, -1}},
    };
    (void)r;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.matrix);
        // Seen from -z, (0,0,0) (0,1,0) (1,0,0) runs clockwise: the front face of a left-handed
        // file, its normal towards the viewer.
        const Scene s = sceneOf(std::string("Frame { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,3,1;; } "
                                            "Frame { FrameTransformMatrix { ") + c.matrix +
                                ";; } Mesh { 3; 0;0;0;, 0;1;0;, 1;0;0;; 1; 3; 0,1,2;;"
                                " MeshNormals { 1; 0;0;-1;; 1; 3; 0,0,0;; } } } }");
        ASSERT_EQ(s.faces.size(), 1u);
        const SceneFace& f = s.faces[0];
        const Vec3 n = s.normals.at(f.corners[0].normal);
        EXPECT_NEAR(n.x, c.normal.x, 1e-6f);
        EXPECT_NEAR(n.y, c.normal.y, 1e-6f);
        EXPECT_NEAR(n.z, c.normal.z, 1e-6f);
        // The drawn face normal (corner order) agrees with the turned normal.
        const Vec3 a = s.positions[f.corners[0].position], b = s.positions[f.corners[1].position],
                   d = s.positions[f.corners[2].position];
        const Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{d.x - b.x, d.y - b.y, d.z - b.z};
        const Vec3 face{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        EXPECT_GT(face.x * n.x + face.y * n.y + face.z * n.z, 0.0f);
        // The outer frame's z + 3 applies after the inner matrix, and positions are times 5.
        EXPECT_NEAR(s.positions[0].z, 15.0f, 1e-5f);
    }
}

// Meshes named by reference inside frames are placed by them: the first frame takes the
// top-level mesh, a second draws a copy, a reference made before the mesh is read counts too,
// and a name that is no mesh is counted as passed over.
TEST(XScene, MeshesNamedInFramesArePlacedByThem) {
    ReadReport report;
    const Scene s = sceneOf(R"(
Frame early { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,7,1;; } { later } }
Mesh tri { 3; 0;0;0;, 0;1;0;, 1;0;0;; 1; 3; 0,1,2;; }
Frame a { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 10,0,0,1;; } { tri } }
Frame b { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,20,0,1;; } { tri } { nothing } }
Mesh later { 3; 0;0;0;, 0;1;0;, 1;0;0;; 1; 3; 0,1,2;; }
)",
                            &report);
    ASSERT_EQ(s.faces.size(), 3u);
    // Positions are the file's times five; the faces come in the order of the meshes.
    std::vector<Vec3> first;
    for (const SceneFace& f : s.faces) first.push_back(s.positions.at(f.corners[0].position));
    std::sort(first.begin(), first.end(), [](Vec3 p, Vec3 q) { return std::tie(p.x, p.y, p.z) < std::tie(q.x, q.y, q.z); });
    expectNear(first[0], {0, 0, 35});
    expectNear(first[1], {0, 100, 0});
    expectNear(first[2], {50, 0, 0});
    EXPECT_EQ(report.clamped, 1);  // { nothing }
}

// Two bones (a hip at the origin and an arm 2 up), a vertex weighted 1/4 and 3/4 between them,
// and keys on the arm: the record's pose at a frame is the file's skinned vertex there.
// The product is each row by each column summed from 0 in order, bit for bit (signed zeros,
// infinities and NaN included), as the poses and saved files were made.
TEST(XScene, MatrixProductSumsInOrder) {
    uint64_t seed = 0x9e3779b97f4a7c15ull;
    auto next = [&] { return seed = seed * 6364136223846793005ull + 1442695040888963407ull, seed >> 33; };
    const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e30f, -1e-30f, std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    for (int round = 0; round < 2000; ++round) {
        XMatrix a, b;
        for (XMatrix* m : {&a, &b})
            for (float& v : *m)
                v = next() % 4 == 0 ? special[next() % 8] : float(int(next() % 20001) - 10000) / float(1 + next() % 997);
        const XMatrix got = multiplyXMatrix(a, b);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                volatile float s = 0;
                for (int k = 0; k < 4; ++k) s = s + a[size_t(i * 4 + k)] * b[size_t(k * 4 + j)];
                const float want = s;
                if (std::isnan(want)) EXPECT_TRUE(std::isnan(got[size_t(i * 4 + j)]));
                else EXPECT_EQ(std::bit_cast<uint32_t>(got[size_t(i * 4 + j)]), std::bit_cast<uint32_t>(want));
            }
    }
}

TEST(XScene, SkinsAndKeysPoseTheRecordAsTheFileDoes) {
    const char* skeleton = R"(
AnimTicksPerSecond { 60; }
Frame hip {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
  Frame arm { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,2,0,1;; } }
}
Mesh { 3; 0;2;0;, 1;2;0;, 0;3;0;; 1; 3; 0,1,2;;
  SkinWeights { "hip"; 2; 0, 1; 1.0, 0.25; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
  SkinWeights { "arm"; 2; 1, 2; 0.75, 1.0; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,-2,0,1;; }
}
AnimationSet wave { Animation { { arm } )";
    struct Case {
        const char* label;
        const char* keys;
        int frame;
        Vec3 vertex1, vertex2;  // in the file's units
    };
    const float h = 0.70710678f;
    const Case cases[] = {
        // A rotation key at ticks 0 and 60 (90 degrees about z, stored as the files do),
        // halfway at frame 30: the arm turned 45 degrees.
        {"rotation", "AnimationKey { 0; 2; 0; 4; 1,0,0,0;;, 60; 4; 0.70710678,0,0,-0.70710678;;; }", 30,
         {0.25f * 1 + 0.75f * h, 0.25f * 2 + 0.75f * (2 + h), 0}, {-h, 2 + h, 0}},
        {"rotation at its key", "AnimationKey { 0; 2; 0; 4; 1,0,0,0;;, 60; 4; 0.70710678,0,0,-0.70710678;;; }", 0,
         {1, 2, 0}, {0, 3, 0}},
        // A matrix key moving the arm 3 along x over 60 ticks, at frame 20.
        {"matrix", "AnimationKey { 4; 2; 0; 16; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,2,0,1;;, 60; 16; 1,0,0,0, 0,1,0,0, 0,0,1,0, 3,2,0,1;;; }",
         20, {0.25f * 1 + 0.75f * 2, 2, 0}, {1, 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Library lib;
        ASSERT_EQ(importXBytes(lib, 0, textX(std::string(skeleton) + c.keys + " } }"), "skin.x"), 1) << lib.report.detail;
        Model3& m = *lib.table.model(0);
        ASSERT_EQ(checkModel(m), "");
        // The hip, a lone root frame at rest, is bone 0; the arm hangs from it.
        ASSERT_EQ(m.boneCount, 2);
        EXPECT_STREQ(m.bones[0].name.c_str(), "hip");
        EXPECT_STREQ(m.bones[1].name.c_str(), "arm");
        EXPECT_EQ(m.bones[1].parent, 0);
        EXPECT_STREQ(m.motions[0].name.c_str(), "wave");
        EXPECT_EQ(m.motions[0].length, 60);
        // The rest pose drawn is the bind pose.
        expectNear(m.positions[1], {5, 10, 0});
        EXPECT_EQ(m.skinWeights[1].bone0, 1);
        EXPECT_FLOAT_EQ(m.skinWeights[1].weight, 0.75f);
        m.frame = c.frame;
        m.deformEnabled = 1;
        m.visible = 1;
        lib.lastStep = true;
        updateAnimation(lib);
        expectNear(m.skinnedPositions[1], {5 * c.vertex1.x, 5 * c.vertex1.y, 5 * c.vertex1.z});
        expectNear(m.skinnedPositions[2], {5 * c.vertex2.x, 5 * c.vertex2.y, 5 * c.vertex2.z});
        expectNear(m.skinnedPositions[0], m.positions[0]);  // the hip does not move
    }
}

// One SkinWeights object for each influence of vertex 0 (the frame b1 named twice): the
// vertex keeps its four largest, largest first.
TEST(XScene, AVertexKeepsItsFourLargestInfluences) {
    std::string body = "Frame b1 {} Frame b2 {} Frame b3 {} Frame b4 {} Frame b5 {} Frame b6 {} Frame b7 {}\n"
                       "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;;\n";
    for (const fixture::NamedInfluence& i : fixture::kEightInfluences)
        body += "SkinWeights { \"" + i.bone + "\"; 1; 0; " + std::to_string(i.weight) +
                "; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }\n";
    const Scene s = sceneOf(body + "}");
    ASSERT_EQ(s.skin.size(), 3u);
    EXPECT_EQ(fixture::namedInfluences(s, 0), (std::vector<fixture::NamedInfluence>{
                                                  {"b1", 0.4f}, {"b2", 0.3f}, {"b4", 0.15f}, {"b5", 0.15f}}));
}

// Binary tokens, written by hand for the 64-bit float variant.
struct Tokens {
    ByteWriter w;
    Tokens& tok(uint16_t t) { w.u16(t); return *this; }
    Tokens& name(const std::string& s) { tok(1); w.u32(uint32_t(s.size())); w.text(s); return *this; }
    Tokens& ints(std::initializer_list<uint32_t> v) {
        tok(6); w.u32(uint32_t(v.size()));
        for (uint32_t x : v) w.u32(x);
        return *this;
    }
    Tokens& doubles(std::initializer_list<double> v) {
        tok(7); w.u32(uint32_t(v.size()));
        for (double d : v) w.raw(&d, 8);
        return *this;
    }
};

TEST(XLoader, BinaryWithDoubleFloats) {
    Tokens t;
    t.w.text("xof 0302bin 0064");
    t.name("Header").tok(10).ints({1, 0, 1}).tok(11);
    t.name("Mesh").name("tri").tok(10).ints({3}).doubles({0, 0, 0, 1.5, 0, 0, 0, 2.5, 0});
    t.ints({1, 3}).ints({0, 1, 2});  // a list may end anywhere in the stream
    t.name("MeshTextureCoords").tok(10).ints({3}).doubles({0, 0, 1, 0, 0, 1}).tok(11);
    t.tok(11);
    const XMesh x = load(t.w.copy());
    ASSERT_EQ(x.meshes.size(), 1u);
    const XMeshPart& m = x.meshes[0];
    EXPECT_EQ(m.corners, list({0, 1, 2}));
    EXPECT_FLOAT_EQ(m.positions[3], 1.5f);
    EXPECT_FLOAT_EQ(m.positions[7], 2.5f);
    EXPECT_FLOAT_EQ(m.uvs[5], 1.0f);
    EXPECT_TRUE(m.normals.empty());
}

// MSZIP blocks as a writer makes them: each block deflated with the previous block as its
// dictionary, so a block may refer back into the one before.
Bytes mszip(const Bytes& body, size_t blockSize = 32768) {
    ByteWriter w;
    w.u32(uint32_t(body.size() + 16));
    for (size_t at = 0; at < body.size(); at += blockSize) {
        const size_t n = std::min(blockSize, body.size() - at);
        z_stream z{};
        EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
        if (at > 0) deflateSetDictionary(&z, body.data() + at - std::min(blockSize, at), uInt(std::min(blockSize, at)));
        std::vector<uint8_t> out(deflateBound(&z, uLong(n)) + 16);
        z.next_in = const_cast<Bytef*>(body.data() + at);
        z.avail_in = uInt(n);
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        const size_t packed = out.size() - z.avail_out;
        deflateEnd(&z);
        w.u16(uint16_t(n));
        w.u16(uint16_t(packed + 2));
        w.text("CK");
        w.raw(out.data(), packed);
    }
    return w.copy();
}

// A text body of many identical meshes: well over one block, full of back references.
std::string manyMeshes(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;; }\n";
    return s;
}

TEST(XLoader, CompressedTextAndBinaryAcrossBlocks) {
    const std::string text = manyMeshes(2000);  // about 100 KB: four blocks
    Bytes tzip = bytesOf("xof 0303tzip0032");
    const Bytes packed = mszip(bytesOf(text));
    tzip.insert(tzip.end(), packed.begin(), packed.end());
    ASSERT_LT(tzip.size(), text.size() / 20);
    XMesh m = load(tzip);
    EXPECT_EQ(m.meshes.size(), 2000u);

    Bytes bin;
    ASSERT_TRUE(buildXFile(load(textX(kQuad)), bin));
    Bytes bzip = bytesOf("xof 0303bzip0032");
    const Bytes packedBin = mszip(Bytes(bin.begin() + 16, bin.end()), 100);
    bzip.insert(bzip.end(), packedBin.begin(), packedBin.end());
    m = load(bzip);
    ASSERT_EQ(m.meshes.size(), 1u);
    EXPECT_EQ(m.meshes[0].corners, list({0, 1, 3, 2}));
}

// References that reach up to a full window back, across blocks of every size a writer may
// choose (longer than the window too, where only its end is history).
TEST(XLoader, InflatesFarReferencesAcrossBlocks) {
    Bytes piece(30011);
    uint32_t r = 12345;
    for (uint8_t& b : piece) b = uint8_t((r = r * 1103515245u + 12345u) >> 24);
    Bytes body;
    for (int i = 0; i < 6; ++i) body.insert(body.end(), piece.begin(), piece.end());
    for (size_t blockSize : {32768u, 60000u}) {
        SCOPED_TRACE(blockSize);
        const Bytes blocks = mszip(body, blockSize);
        ASSERT_LT(blocks.size(), body.size() / 2);
        std::vector<uint8_t> out;
        EXPECT_EQ(inflateMszip(std::span<const uint8_t>(blocks).subspan(4), uint32_t(body.size() + 16), out).error, XError::None);
        EXPECT_TRUE(out == body);
    }
}

TEST(XLoader, DecompressorRefusesBrokenBlocks) {
    const Bytes body = bytesOf(manyMeshes(1000));
    const Bytes good = mszip(body);
    auto inflateBlocks = [](Bytes blocks) {
        std::vector<uint8_t> out;
        const uint32_t total = uint32_t(blocks[0]) | uint32_t(blocks[1]) << 8 | uint32_t(blocks[2]) << 16;
        return inflateMszip(std::span<const uint8_t>(blocks).subspan(4), total, out).error;
    };
    EXPECT_EQ(inflateBlocks(good), XError::None);

    Bytes past = good;  // the first block claims one byte less than it holds
    past[4] = uint8_t(past[4] - 1);
    EXPECT_EQ(inflateBlocks(past), XError::Damaged);
    Bytes shortOfIt = good;  // and one byte more
    shortOfIt[4] = uint8_t(shortOfIt[4] + 1);
    EXPECT_EQ(inflateBlocks(shortOfIt), XError::Damaged);
    Bytes noSignature = good;
    noSignature[8] = 'X';
    EXPECT_EQ(inflateBlocks(noSignature), XError::Damaged);
    Bytes cut(good.begin(), good.end() - 10);
    EXPECT_EQ(inflateBlocks(cut), XError::Truncated);
    Bytes headerOnly(good.begin(), good.begin() + 7);
    EXPECT_EQ(inflateBlocks(headerOnly), XError::Truncated);

    // Without the previous block as dictionary the second block cannot be read: the history
    // really runs across blocks.
    const uint32_t firstPacked = uint32_t(good[6]) | uint32_t(good[7]) << 8;
    Bytes secondAlone(good.begin(), good.begin() + 4);
    secondAlone.insert(secondAlone.end(), good.begin() + 4 + 4 + firstPacked, good.end());
    EXPECT_NE(inflateBlocks(secondAlone), XError::None);
}

// Everything the loader keeps is written and read back the same.
TEST(XWriter, WritesWhatTheLoaderReadsBack) {
    XMesh x = load(textX(std::string(kQuad) + R"(
Frame root { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,2,1;; }
  Frame arm { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 3,0,0,1;; }
    Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;;
      MeshVertexColors { 3; 0; 1;0;0;1;;, 1; 0;1;0;1;;, 2; 0;0;1;1;;; }
      SkinWeights { "arm"; 2; 0, 2; 0.5, 1.0; 1,0,0,0, 0,1,0,0, 0,0,1,0, -3,0,-2,1;; }
    }
  }
}
AnimTicksPerSecond { 60; }
AnimationSet walk { Animation { { arm } AnimationKey { 2; 2; 0; 3; 0,0,0;;, 30; 3; 1,2,3;;; } } }
)"));
    Bytes bin;
    ASSERT_TRUE(buildXFile(x, bin));
    EXPECT_EQ(std::string(bin.begin(), bin.begin() + 16), "xof 0303bin 0032");
    const XMesh back = load(bin);
    ASSERT_EQ(back.meshes.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const XMeshPart &a = x.meshes[i], &b = back.meshes[i];
        EXPECT_EQ(a.positions, b.positions);
        EXPECT_EQ(a.faceStart, b.faceStart);
        EXPECT_EQ(a.corners, b.corners);
        EXPECT_EQ(a.normals, b.normals);
        EXPECT_EQ(a.normalCorners, b.normalCorners);
        EXPECT_EQ(a.uvs, b.uvs);
        EXPECT_EQ(a.colours, b.colours);
        EXPECT_EQ(a.faceMaterials, b.faceMaterials);
        EXPECT_EQ(a.materials.size(), b.materials.size());
        EXPECT_EQ(a.frame, b.frame);
        ASSERT_EQ(a.skins.size(), b.skins.size());
        for (size_t k = 0; k < a.skins.size(); ++k) {
            EXPECT_EQ(a.skins[k].frame, b.skins[k].frame);
            EXPECT_EQ(a.skins[k].vertices, b.skins[k].vertices);
            EXPECT_EQ(a.skins[k].weights, b.skins[k].weights);
            EXPECT_EQ(a.skins[k].offset, b.skins[k].offset);
        }
    }
    EXPECT_EQ(back.meshes[0].materials.at(0).textureFile, "wood.bmp");
    ASSERT_EQ(back.frames.size(), 2u);
    EXPECT_EQ(back.frames[1].name, "arm");
    EXPECT_EQ(back.frames[1].parent, 0);
    EXPECT_EQ(back.frames[1].matrix, x.frames[1].matrix);
    EXPECT_EQ(back.ticksPerSecond, 60u);
    ASSERT_EQ(back.animationSets.size(), 1u);
    ASSERT_EQ(back.animationSets[0].animations.size(), 1u);
    EXPECT_EQ(back.animationSets[0].animations[0].frame, "arm");
    EXPECT_EQ(back.animationSets[0].animations[0].keys[0].ticks, list({0, 30}));
    EXPECT_EQ(back.animationSets[0].animations[0].keys[0].values, x.animationSets[0].animations[0].keys[0].values);

    x.meshes[1].corners[2] = 7;  // a corner outside the vertices
    EXPECT_FALSE(buildXFile(x, bin));
    EXPECT_FALSE(buildXFile(XMesh{}, bin));
}

// Every prefix of each encoding, read from a buffer of exactly that size.
TEST(XLoader, EveryPrefixIsSafe) {
    Bytes bin;
    ASSERT_TRUE(buildXFile(load(textX(kQuad)), bin));
    Bytes bzip = bytesOf("xof 0303bzip0032");
    const Bytes packed = mszip(Bytes(bin.begin() + 16, bin.end()), 200);
    bzip.insert(bzip.end(), packed.begin(), packed.end());
    for (const Bytes& full : {textX(kQuad), bin, bzip}) {
        for (size_t n = 0; n < full.size(); ++n) {
            std::vector<uint8_t> part(full.begin(), full.begin() + long(n));
            XMesh m;
            const XLoadResult r = loadXMesh(part, m);
            for (const XMeshPart& p : m.meshes)
                for (uint32_t i : p.corners) ASSERT_LT(i, p.vertexCount()) << n;
            if (!r.ok()) {
                ASSERT_FALSE(r.detail.empty()) << n;
            }
        }
    }
}

// -- importX and exportX ------------------------------------------------------------------

int importText(Library& lib, const std::string& body) {
    return importXBytes(lib, 0, textX(body), "model.x");
}

TEST(XImport, PositionsTimesFiveAndTheRecordAsTheImportFillsIt) {
    Library lib;
    ASSERT_EQ(importText(lib, kQuad), 1);
    const Model3& m = *lib.table.model(0);
    EXPECT_EQ(checkModel(m), "");
    EXPECT_STREQ(m.fileName.c_str(), "model.x");
    EXPECT_EQ(m.positionCount, 4);
    EXPECT_EQ(m.uvCount, 4);
    EXPECT_EQ(m.normalCount, 1);
    EXPECT_EQ(m.faceCount, 1);
    EXPECT_EQ(m.faces[0].cornerCount, 4);  // the quad stays a quad
    EXPECT_FLOAT_EQ(m.positions[3].x, 5.0f);
    EXPECT_FLOAT_EQ(m.positions[3].y, 5.0f);
    EXPECT_FLOAT_EQ(m.normals[0].z, -1.0f);
    EXPECT_FLOAT_EQ(m.uvs[2].v, 0.0f);
    EXPECT_EQ(m.faces[0].corners[2].position, 3);
    EXPECT_EQ(m.faces[0].corners[2].uv, 3);
    EXPECT_EQ(m.tint, (std::array<float, 4>{255, 255, 255, 255}));
    EXPECT_EQ(m.textureCount, 2);
    EXPECT_EQ(m.textures[1].kind, 1);
    EXPECT_STREQ(m.textures[1].name.c_str(), "wood.bmp");
    EXPECT_EQ(m.groups[0].texture, 1);
    EXPECT_EQ(m.groups[0].auxByte, 10);
    EXPECT_EQ(m.boneCount, 2);  // no skins or motions: the record's own two bones

    // (1, 2, 3) becomes (5, 10, 15); without normals in the file the prepared ones light it.
    ASSERT_EQ(importText(lib, "Mesh { 3; 1;2;3;, 0;0;0;, 0;1;0;; 1; 3; 0,1,2;; }"), 1);
    const Model3& p = *lib.table.model(0);
    expectNear(p.positions[0], {5, 10, 15});
    EXPECT_EQ(p.textureCount, 1);
    EXPECT_EQ(p.groups[0].texture, 0);
    const Vec3 n = p.faces[0].faceNormal;
    EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0f, 1e-5f);
    expectNear(p.vertexNormals[0], n, 1e-5f);
}

TEST(XImport, RefusedFileLeavesTheSlotAndNamesTheReason) {
    Library lib;
    ASSERT_EQ(importText(lib, kQuad), 1);
    EXPECT_EQ(importText(lib, "Frame { }"), -1);
    EXPECT_EQ(lib.table.model(0)->faceCount, 1);
    EXPECT_EQ(lib.report.status, ReadStatus::Damaged);
    EXPECT_EQ(lib.report.detail, text::kXNoMesh);
    EXPECT_EQ(importXBytes(lib, 0, bytesOf("not an x file"), "a.x"), -1);
    EXPECT_EQ(lib.report.status, ReadStatus::NotThisFormat);
    EXPECT_EQ(importX(lib, 0, "/nonexistent/file.x"), -1);
    EXPECT_EQ(lib.report.status, ReadStatus::CannotOpen);
}

// More than the record holds and not simplified: the first 10000 faces are taken and the rest
// counted.
TEST(XImport, LargerThanTheRecordIsCutAndCounted) {
    std::string body = "Mesh { 45000;";
    for (int i = 0; i < 45000; ++i) body += std::to_string(i) + ";0;0;,";
    body += "; 15000;";
    for (int t = 0; t < 15000; ++t)
        body += "3;" + std::to_string(3 * t) + "," + std::to_string(3 * t + 1) + "," + std::to_string(3 * t + 2) + ";,";
    body += "; }";
    Library lib;
    ASSERT_TRUE(readSceneBytes(lib, 0, textX(body), "model.x", readXScene, ImportOptions{.simplify = false}));
    const Model3& m = *lib.table.model(0);
    EXPECT_EQ(checkModel(m), "");
    EXPECT_EQ(m.positionCount, kMaxVertices);
    EXPECT_EQ(m.faceCount, kMaxFaces);
    EXPECT_EQ(lib.report.leftOut[size_t(LeftOut::Faces)].dropped, 5000);
}

// A quad model of three groups, two keyed bones and one motion, saved as X and read back:
// every face with its corners, the groups' looks and the bones' poses at every frame.
Model3& riggedModel(Library& lib) {
    Model3& m = *resetSlot(lib.table, 0, SlotCapacity::full);
    const Vec3 p[8] = {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0, 5, 0}, {0, 10, 0}, {5, 10, 0}, {0, 15, 0}, {5, 15, 0}};
    for (int i = 0; i < 8; ++i) {
        m.positions[size_t(i)] = p[i];
        m.uvs[size_t(i)] = {float(i) / 8, 0.5f};
        m.skinWeights[size_t(i)] = SkinWeight{int16_t(i < 4 ? 1 : 2), int16_t(i == 4 ? 1 : 0), i == 4 || i == 5 ? 0.75f : 1.0f, 0};
    }
    m.normals[0] = {0, 0, -1};
    m.positionCount = m.uvCount = 8;
    m.normalCount = m.colourCount = 1;
    const uint16_t quads[3][4] = {{0, 3, 2, 1}, {3, 4, 5, 2}, {4, 6, 7, 5}};
    for (int f = 0; f < 3; ++f) {
        Face& face = m.faces[size_t(f)];
        face.kind = 1;
        face.cornerCount = 4;
        face.group = f;
        for (int c = 0; c < 4; ++c) face.corners[size_t(c)] = Corner{quads[f][c], 0, 0, quads[f][c]};
    }
    m.faceCount = 3;
    m.groupCount = 3;
    const float colours[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 255}};
    for (int g = 0; g < 3; ++g) {
        m.groups[size_t(g)].colour = {colours[g][0], colours[g][1], colours[g][2], colours[g][3]};
        m.groups[size_t(g)].shading = 4;
        m.groups[size_t(g)].name.assign("group" + std::to_string(g));
    }
    m.textureCount = 2;
    m.textures[1].kind = 1;
    m.textures[1].name.assign("tex\\wood.bmp");
    m.groups[1].texture = 1;
    m.boneCount = 3;
    m.bones[1].name.assign("hip");
    m.bones[2].name.assign("arm");
    m.bones[2].parent = 1;
    m.boneRest[1].position = {2, 2, 0};
    m.boneRest[2].position = {0, 8, 0};
    m.motions[0].used = 1;
    m.motions[0].name.assign("wave");
    m.motions[0].length = 30;
    const float h = std::sqrt(0.5f);
    auto keys = [&](int bone, std::initializer_list<Key> list) {
        KeyList& l = m.bones[size_t(bone)].keyLists[0];
        l.count = int32_t(list.size());
        int i = 0;
        for (const Key& k : list) l.keys[size_t(i++)] = k;
    };
    keys(1, {Key{0, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}}, Key{15, {1, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}}});
    keys(2, {Key{0, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}}, Key{10, {0, 0, 0}, {0, 0, h, h}, {1, 1, 1}},
             Key{20, {0, 1, 0}, {h, 0, 0, h}, {1, 1, 1}}});
    return m;
}

const Bone* boneNamed(const Model3& m, const char* name, int& index) {
    for (index = 0; index < m.boneCount; ++index)
        if (m.bones[size_t(index)].name.view() == name) return &m.bones[size_t(index)];
    return nullptr;
}

TEST(XExport, RoundTripKeepsFacesGroupsBonesAndPoses) {
    Library lib;
    const Model3& m = riggedModel(lib);
    const std::string path = ::testing::TempDir() + "rigged.x";
    ASSERT_EQ(exportX(lib, 0, path), 1);
    Library back;
    ASSERT_EQ(importX(back, 0, path), 1) << back.report.detail;
    const Model3& r = *back.table.model(0);
    ASSERT_EQ(checkModel(r), "");
    ASSERT_EQ(r.faceCount, 3);
    for (int f = 0; f < 3; ++f) {
        const Face &a = m.faces[size_t(f)], &b = r.faces[size_t(f)];
        ASSERT_EQ(b.cornerCount, 4);
        EXPECT_EQ(b.group, f);
        for (int c = 0; c < 4; ++c) {
            expectNear(r.positions[b.corners[size_t(c)].position], m.positions[a.corners[size_t(c)].position]);
            EXPECT_FLOAT_EQ(r.uvs[b.corners[size_t(c)].uv].u, m.uvs[a.corners[size_t(c)].uv].u);
        }
    }
    ASSERT_EQ(r.groupCount, 3);
    for (int g = 0; g < 3; ++g) {
        EXPECT_EQ(r.groups[size_t(g)].name, m.groups[size_t(g)].name);
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(r.groups[size_t(g)].colour[size_t(c)], m.groups[size_t(g)].colour[size_t(c)], 0.01f);
    }
    EXPECT_EQ(r.groups[0].texture, 0);
    ASSERT_GT(r.groups[1].texture, 0);
    EXPECT_STREQ(r.textures[size_t(r.groups[1].texture)].name.c_str(), "tex\\wood.bmp");

    ASSERT_EQ(r.boneCount, 3);
    ASSERT_EQ(r.motionCount, 1);
    EXPECT_STREQ(r.motions[0].name.c_str(), "wave");
    EXPECT_EQ(r.motions[0].length, 30);
    std::vector<Vec3> restA(3), restB(3);
    restOriginsOf(m, restA);
    restOriginsOf(r, restB);
    std::vector<BonePose> a(3), b(3);
    for (int frame = 0; frame < 30; ++frame) {
        SCOPED_TRACE(frame);
        evaluatePose(m, 0, frame, restA, a);
        evaluatePose(r, 0, frame, restB, b);
        for (const char* name : {"hip", "arm"}) {
            int i = 0, j = 0;
            ASSERT_NE(boneNamed(m, name, i), nullptr);
            ASSERT_NE(boneNamed(r, name, j), nullptr);
            expectNear(restB[size_t(j)], restA[size_t(i)]);
            expectNear(b[size_t(j)].position, a[size_t(i)].position, 1e-3f);
            const Quat &p = a[size_t(i)].rotation, &q = b[size_t(j)].rotation;
            EXPECT_NEAR(std::abs(p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w), 1.0f, 1e-4f) << name;
        }
    }
    for (int v = 0; v < 8; ++v) {
        const SkinWeight &s = m.skinWeights[size_t(v)], &t = r.skinWeights[size_t(v)];
        EXPECT_EQ(r.bones[size_t(t.bone0)].name, m.bones[size_t(s.bone0)].name) << v;
        EXPECT_FLOAT_EQ(t.weight, s.weight) << v;
    }
}

// What X has no flag for is written as geometry, and the save says so: a mirrored group's copy
// with x negated and its corners turned, a double-sided group's back faces; lines are left out.
TEST(XExport, MirroredAndDoubleSidedGroupsAsGeometryAndTheSaveSaysSo) {
    Library lib;
    Model3& m = riggedModel(lib);
    m.groups[0].mirrorX = 1;
    m.groups[2].doubleSided = 1;
    m.faces[3] = m.faces[0];
    m.faces[3].cornerCount = 2;
    m.faceCount = 4;
    const std::string path = ::testing::TempDir() + "geometry.x";
    ASSERT_TRUE(saveModelFile(lib, 0, path));
    const std::vector<std::string>& w = lib.saveReport.warnings;
    for (const std::string& want : {formatText(text::kMirroredAsGeometry, text::kFormatX, 1),
                                    formatText(text::kDoubleSidedAsGeometry, text::kFormatX, 1),
                                    formatText(text::kLosesLooseFaces, text::kFormatX, 1)})
        EXPECT_NE(std::find(w.begin(), w.end(), want), w.end()) << sjisToUtf8(want);
    XMesh x;
    ASSERT_TRUE(xFromModel(m, x));
    const XMeshPart& part = x.meshes.at(0);
    ASSERT_EQ(part.faceCount(), 5u);  // face 0 and its mirror, face 1, face 2 and its back
    auto corner = [&](size_t f, size_t c) {
        const uint32_t v = part.corners[part.faceStart[f] + c];
        return Vec3{part.positions[3 * v], part.positions[3 * v + 1], part.positions[3 * v + 2]};
    };
    const uint16_t mirrorOf[4] = {0, 3, 2, 1};
    for (size_t c = 0; c < 4; ++c) {
        const Vec3 p = m.positions[m.faces[0].corners[mirrorOf[c]].position];
        expectNear(corner(1, c), {-p.x * 0.2f, p.y * 0.2f, p.z * 0.2f});
        const Vec3 q = m.positions[m.faces[2].corners[mirrorOf[c]].position];
        expectNear(corner(4, c), {q.x * 0.2f, q.y * 0.2f, q.z * 0.2f});
    }
    EXPECT_FLOAT_EQ(part.normals[3 * part.normalCorners[part.faceStart[4]] + 2], 1.0f);  // turned round
    EXPECT_FLOAT_EQ(part.normals[3 * part.normalCorners[part.faceStart[3]] + 2], -1.0f);
}

TEST(XExport, NothingToWriteIsMinusOne) {
    Library lib;
    Model3& m = riggedModel(lib);
    for (int f = 0; f < 3; ++f) m.faces[size_t(f)].cornerCount = 2;
    const std::string path = ::testing::TempDir() + "no-faces.x";
    std::remove(path.c_str());
    EXPECT_EQ(exportX(lib, 0, path), -1);
    EXPECT_FALSE(fileExists(path));
    EXPECT_EQ(exportX(lib, 5, path), -1);  // an empty slot
}

// assimp, an independent reader, reads what the writer wrote: the faces, a material per
// group, the bones and the motion.
TEST(XExport, AssimpReadsTheWrittenFile) {
    std::FILE* probe = ::popen("command -v assimp", "r");
    char found[256] = {};
    const bool present = probe && std::fgets(found, sizeof found, probe) != nullptr;
    if (probe) ::pclose(probe);
    if (!present) GTEST_SKIP() << "assimp (Debian's assimp-utils) is not installed; the cross-check is skipped";
    Library lib;
    riggedModel(lib);
    const std::string path = ::testing::TempDir() + "assimp-check.x";
    ASSERT_EQ(exportX(lib, 0, path), 1);
    std::FILE* p = ::popen(("assimp info '" + path + "' 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    auto figure = [&](const char* label) {
        const size_t at = out.find(std::string("\n") + label);
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 1 + std::strlen(label));
    };
    EXPECT_EQ(figure("Faces:"), 6) << out;  // as triangles
    EXPECT_EQ(figure("Materials:"), 3) << out;
    EXPECT_EQ(figure("Animations:"), 1) << out;
    EXPECT_EQ(figure("Animation Channels:"), 2) << out;  // hip and arm
    EXPECT_NE(out.find(" (mesh 0"), std::string::npos) << out;  // bone 0's frame holds the mesh
    EXPECT_NE(out.find("\xe2\x94\x94\xe2\x95\xb4hip"), std::string::npos) << out;
}

TEST(XFiles, OpenedByExtensionInAnyCase) {
    const std::string path = ::testing::TempDir() + "Quad.X";
    const Bytes bytes = textX(kQuad);
    ASSERT_TRUE(writeFileAtomic(path, bytes));
    Library lib;
    resetSlot(lib.table, 0, SlotCapacity::grown);
    ASSERT_TRUE(openModelFile(lib, 0, path));
    EXPECT_EQ(lib.table.model(0)->faceCount, 1);
    EXPECT_EQ(checkModel(*lib.table.model(0)), "");
}

}  // namespace
}  // namespace zt
