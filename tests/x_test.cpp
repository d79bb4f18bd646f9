// X files: the mesh loader over text, binary (32- and 64-bit floats) and MSZIP-compressed
// fixtures, the binary writer, and importX / exportX on the model record.
#include <gtest/gtest.h>

#include <cmath>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/byte_cursor.h"
#include "base/file_io.h"
#include "formats/writers.h"
#include "formats/x/x_file.h"
#include "formats/x/x_mesh.h"
#include "model/library.h"
#include "formats/open_model.h"

namespace zt {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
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

std::vector<uint32_t> tri(std::initializer_list<uint32_t> v) { return v; }

TEST(XLoader, QuadIsAFanWithNormalsUvsAndTexture) {
    const XMesh m = load(textX(kQuad));
    ASSERT_EQ(m.vertices.size(), 4u);
    EXPECT_EQ(m.indices, tri({0, 1, 3, 0, 3, 2}));
    EXPECT_EQ(m.attributes, tri({0, 0}));
    EXPECT_FLOAT_EQ(m.vertices[3].x, 1.0f);
    EXPECT_FLOAT_EQ(m.vertices[3].y, 1.0f);
    EXPECT_FLOAT_EQ(m.vertices[2].nz, -1.0f);  // normalised
    EXPECT_FLOAT_EQ(m.vertices[1].u, 1.0f);
    EXPECT_FLOAT_EQ(m.vertices[1].v, 1.0f);
    ASSERT_EQ(m.materials.size(), 1u);
    EXPECT_TRUE(m.materials[0].hasTexture);
    EXPECT_EQ(m.materials[0].textureFile, "wood.bmp");
    EXPECT_FLOAT_EQ(m.materials[0].power, 5.0f);
}

// Corners of one vertex with different normals go to duplicates appended after the vertices.
TEST(XLoader, VertexWithTwoNormalsIsSplit) {
    const XMesh m = load(textX(R"(
Mesh {
  4; 0;0;0;, 1;0;0;, 0;1;0;, 0;0;1;;
  2; 3; 0,1,2;, 3; 0,2,3;;
  MeshNormals { 2; 0;0;1;, 1;0;0;; 2; 3; 0,0,0;, 3; 1,1,1;; }
})"));
    ASSERT_EQ(m.vertices.size(), 6u);  // vertices 0 and 2 gain a copy with normal (1,0,0)
    EXPECT_EQ(m.indices, tri({0, 1, 2, 4, 5, 3}));
    EXPECT_FLOAT_EQ(m.vertices[4].nx, 1.0f);
    EXPECT_FLOAT_EQ(m.vertices[4].x, 0.0f);
    EXPECT_FLOAT_EQ(m.vertices[5].y, 1.0f);
    EXPECT_FLOAT_EQ(m.vertices[3].nx, 1.0f);
    EXPECT_FLOAT_EQ(m.vertices[0].nz, 1.0f);
}

// Frames place their meshes: matrices accumulate inward; meshes merge with offset indices,
// materials concatenate; a mesh without a list takes the running material offset.
TEST(XLoader, FramesPlaceEveryMeshInFileOrder) {
    const XMesh m = load(textX(R"(
Material red { 1;0;0;1;; 0; 0;0;0;; 0;0;0;; }
Mesh top { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;; }
Frame outer {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,2,1;; }
  Frame inner {
    FrameTransformMatrix { 2,0,0,0, 0,2,0,0, 0,0,2,0, 10,0,0,1;; }
    Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;;
      MeshMaterialList { 1; 1; 0;; { red } }
    }
  }
  Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 2,1,0;; }
  UnknownThing { 1; "a } string"; { nested { deeper } } }
}
)"));
    ASSERT_EQ(m.vertices.size(), 9u);
    EXPECT_EQ(m.indices, tri({0, 1, 2, 3, 4, 5, 8, 7, 6}));
    // inner: scale 2, then x + 10, then the outer z + 2.
    EXPECT_FLOAT_EQ(m.vertices[4].x, 12.0f);
    EXPECT_FLOAT_EQ(m.vertices[4].z, 2.0f);
    EXPECT_FLOAT_EQ(m.vertices[3].x, 10.0f);
    EXPECT_FLOAT_EQ(m.vertices[7].x, 1.0f);  // outer only
    EXPECT_FLOAT_EQ(m.vertices[7].z, 2.0f);
    ASSERT_EQ(m.materials.size(), 1u);
    EXPECT_FLOAT_EQ(m.materials[0].diffuse[0], 1.0f);
    EXPECT_EQ(m.attributes, tri({0, 0, 0}));  // the last mesh has no list and no next mesh
    EXPECT_EQ(m.meshCount, 3);
}

// Normals turn with their frame: as directions under a rotation, by the inverse transpose
// under a scale of one axis, flipped by a mirror.
TEST(XLoader, NormalsFollowTheFrameMatrix) {
    struct Case {
        const char* matrix;
        float normal[3];
        float expected[3];
    };
    const float r = 0.70710678f;
    const Case cases[] = {
        {"0,1,0,0, -1,0,0,0, 0,0,1,0, 5,0,0,1", {1, 0, 0}, {0, 1, 0}},  // 90 degrees about z
        {"2,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1", {1, 1, 0}, {0.4472136f, 0.8944272f, 0}},
        {"1,0,0,0, 0,1,0,0, 0,0,-1,0, 0,0,0,1", {0, 0, 1}, {0, 0, -1}},
        {"1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1", {1, 1, 0}, {r, r, 0}},
    };
    for (const Case& c : cases) {
        char n[64];
        std::snprintf(n, sizeof n, "%g;%g;%g;", c.normal[0], c.normal[1], c.normal[2]);
        const XMesh m = load(textX(std::string("Frame { FrameTransformMatrix { ") + c.matrix +
                                   ";; } Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;;"
                                   " MeshNormals { 1; " + n + "; 1; 3; 0,0,0;; } } }"));
        ASSERT_EQ(m.vertices.size(), 3u) << c.matrix;
        EXPECT_NEAR(m.vertices[0].nx, c.expected[0], 1e-6f) << c.matrix;
        EXPECT_NEAR(m.vertices[0].ny, c.expected[1], 1e-6f) << c.matrix;
        EXPECT_NEAR(m.vertices[0].nz, c.expected[2], 1e-6f) << c.matrix;
    }
}

TEST(XLoader, TrianglesAreSortedByMaterialAndNamesMatchAnyCase) {
    const XMesh m = load(textX(R"(
Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 3; 3; 0,1,2;, 3; 1,2,0;, 3; 2,0,1;;
  MeshMaterialList { 2; 3; 1, 0, 1;;
    Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }
    Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFileName { ".\\b.png"; } }
  }
})"));
    EXPECT_EQ(m.indices, tri({1, 2, 0, 0, 1, 2, 2, 0, 1}));
    EXPECT_EQ(m.attributes, tri({0, 1, 1}));
    ASSERT_EQ(m.materials.size(), 2u);
    EXPECT_EQ(m.materials[1].textureFile, ".\\\\b.png");  // taken as stored
}

TEST(XLoader, RefusesWhatItCannotFollow) {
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
        {"binary unknown token", bytesOf(std::string("xof 0303bin 0032") + std::string("\x63\x00", 2)), XError::Damaged},
    };
    for (const Case& c : cases) {
        XMesh m;
        m.vertices.resize(3);
        EXPECT_EQ(loadXMesh(c.bytes, m).error, c.error) << c.label;
        EXPECT_TRUE(m.vertices.empty()) << c.label;
    }
}

TEST(XLoader, FacesOfFewerThanThreeCornersAreLeftOutAndCounted) {
    const XMesh m = load(textX("Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 2; 2; 0,1;, 3; 0,1,2;; }"));
    EXPECT_EQ(m.indices, tri({0, 1, 2}));
    EXPECT_EQ(m.skipped, 1);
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
    const XMesh m = load(t.w.copy());
    ASSERT_EQ(m.vertices.size(), 3u);
    EXPECT_EQ(m.indices, tri({0, 1, 2}));
    EXPECT_FLOAT_EQ(m.vertices[1].x, 1.5f);
    EXPECT_FLOAT_EQ(m.vertices[2].y, 2.5f);
    EXPECT_FLOAT_EQ(m.vertices[2].v, 1.0f);
    EXPECT_FLOAT_EQ(m.vertices[0].nx, 0.0f);  // no normals: zero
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
    EXPECT_EQ(m.meshCount, 2000);
    EXPECT_EQ(m.indices.size(), 6000u);

    Bytes bin;
    ASSERT_TRUE(buildXFile(load(textX(kQuad)).vertices, tri({0, 1, 3, 0, 3, 2}), {}, {XMaterial{}}, bin));
    Bytes bzip = bytesOf("xof 0303bzip0032");
    const Bytes packedBin = mszip(Bytes(bin.begin() + 16, bin.end()), 100);
    bzip.insert(bzip.end(), packedBin.begin(), packedBin.end());
    m = load(bzip);
    EXPECT_EQ(m.indices, tri({0, 1, 3, 0, 3, 2}));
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

TEST(XWriter, WritesWhatTheLoaderReadsBack) {
    const XMesh quad = load(textX(kQuad));
    XMaterial wood;
    wood.diffuse[0] = wood.diffuse[1] = wood.diffuse[2] = wood.diffuse[3] = 1;
    wood.hasTexture = true;
    wood.textureFile = "wood.bmp";
    Bytes bin;
    ASSERT_TRUE(buildXFile(quad.vertices, quad.indices, {}, {wood}, bin));
    EXPECT_EQ(std::string(bin.begin(), bin.begin() + 16), "xof 0303bin 0032");
    const XMesh back = load(bin);
    ASSERT_EQ(back.vertices.size(), quad.vertices.size());
    EXPECT_EQ(back.indices, quad.indices);
    for (size_t i = 0; i < quad.vertices.size(); ++i)
        EXPECT_EQ(std::memcmp(&back.vertices[i], &quad.vertices[i], sizeof(XVertex)), 0) << i;
    ASSERT_EQ(back.materials.size(), 1u);
    EXPECT_EQ(back.materials[0].textureFile, "wood.bmp");
    EXPECT_FALSE(buildXFile(quad.vertices, {}, {}, {wood}, bin));
    EXPECT_FALSE(buildXFile(quad.vertices, tri({0, 1, 4}), {}, {wood}, bin));
}

// Every prefix of each encoding, read from a buffer of exactly that size.
TEST(XLoader, EveryPrefixIsSafe) {
    Bytes bin;
    ASSERT_TRUE(buildXFile(load(textX(kQuad)).vertices, tri({0, 1, 3, 0, 3, 2}), {}, {XMaterial{}}, bin));
    Bytes bzip = bytesOf("xof 0303bzip0032");
    const Bytes packed = mszip(Bytes(bin.begin() + 16, bin.end()), 200);
    bzip.insert(bzip.end(), packed.begin(), packed.end());
    for (const Bytes& full : {textX(kQuad), bin, bzip}) {
        for (size_t n = 0; n < full.size(); ++n) {
            std::vector<uint8_t> part(full.begin(), full.begin() + long(n));
            XMesh m;
            const XLoadResult r = loadXMesh(part, m);
            for (uint32_t i : m.indices) ASSERT_LT(i, m.vertices.size()) << n;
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

TEST(XImport, PositionsTimesFiveAndTheRecordAsTheImporterFillsIt) {
    Library lib;
    ASSERT_EQ(importText(lib, kQuad), 1);
    const Model3& m = *lib.table.model(0);
    EXPECT_EQ(checkModel(m), "");
    EXPECT_STREQ(m.fileName.c_str(), "model.x");
    EXPECT_EQ(m.positionCount, 4);
    EXPECT_EQ(m.uvCount, 4);
    EXPECT_EQ(m.normalCount, 4);  // the normal table covers every corner that names it
    EXPECT_EQ(m.colourCount, 1);
    EXPECT_EQ(m.faceCount, 2);
    EXPECT_FLOAT_EQ(m.positions[3].x, 5.0f);
    EXPECT_FLOAT_EQ(m.positions[3].y, 5.0f);
    EXPECT_FLOAT_EQ(m.normals[0].z, -1.0f);
    EXPECT_FLOAT_EQ(m.uvs[2].v, 0.0f);
    const Face& f = m.faces[1];
    EXPECT_EQ(f.kind, 1);
    EXPECT_EQ(f.cornerCount, 3);
    EXPECT_EQ(f.group, 0);
    EXPECT_EQ(f.corners[1].position, 3);
    EXPECT_EQ(f.corners[1].normal, 3);
    EXPECT_EQ(f.corners[1].uv, 3);
    EXPECT_EQ(f.corners[1].colour, 0);
    EXPECT_EQ(m.tint, (std::array<float, 4>{255, 255, 255, 255}));
    EXPECT_EQ(m.textureCount, 2);
    EXPECT_EQ(m.textures[1].kind, 1);
    EXPECT_STREQ(m.textures[1].name.c_str(), "wood.bmp");
    EXPECT_EQ(m.groups[0].texture, 1);
    EXPECT_EQ(m.groups[0].auxByte, 10);

    // (1, 2, 3) becomes (5, 10, 15).
    ASSERT_EQ(importText(lib, "Mesh { 3; 1;2;3;, 0;0;0;, 0;1;0;; 1; 3; 0,1,2;; }"), 1);
    const Model3& p = *lib.table.model(0);
    EXPECT_FLOAT_EQ(p.positions[0].x, 5.0f);
    EXPECT_FLOAT_EQ(p.positions[0].y, 10.0f);
    EXPECT_FLOAT_EQ(p.positions[0].z, 15.0f);
    EXPECT_FLOAT_EQ(p.normals[0].x, 0.0f);  // no normals in the file: zero
    EXPECT_EQ(p.textureCount, 1);
    EXPECT_EQ(p.groups[0].texture, 0);
    // ... and the prepared normals light it: the triangle's face normal, and the vertex
    // normal its zero table normal is drawn with.
    const float length = std::sqrt(p.faces[0].faceNormal.x * p.faces[0].faceNormal.x +
                                   p.faces[0].faceNormal.y * p.faces[0].faceNormal.y +
                                   p.faces[0].faceNormal.z * p.faces[0].faceNormal.z);
    EXPECT_NEAR(length, 1.0f, 1e-5f);
    EXPECT_NEAR(p.vertexNormals[0].x, p.faces[0].faceNormal.x, 1e-5f);
    EXPECT_NEAR(p.vertexNormals[0].z, p.faces[0].faceNormal.z, 1e-5f);
}

TEST(XImport, SecondMaterialAsTheOnlyTexturedOne) {
    Library lib;
    ASSERT_EQ(importText(lib, R"(
Mesh { 4; 0;0;0;, 1;0;0;, 0;1;0;, 1;1;0;; 2; 3; 0,1,2;, 3; 1,3,2;;
  MeshMaterialList { 3; 2; 0, 1;;
    Material { 1;0;0;1;; 0; 0;0;0;; 0;0;0;; }
    Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { "second.png"; } }
    Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { "third.png"; } }
  }
})"), 1);
    const Model3& m = *lib.table.model(0);
    EXPECT_EQ(m.textureCount, 3);
    EXPECT_STREQ(m.textures[1].name.c_str(), "second.png");
    EXPECT_EQ(m.textures[1].kind, 1);
    EXPECT_STREQ(m.textures[2].name.c_str(), "third.png");
    EXPECT_EQ(m.textures[2].kind, 0);
    EXPECT_EQ(m.groups[0].texture, 1);
    for (int f = 0; f < m.faceCount; ++f) EXPECT_EQ(m.faces[size_t(f)].group, 0);
}

TEST(XImport, FailureLeavesTheSlotResetAndNamesTheReason) {
    Library lib;
    ASSERT_EQ(importText(lib, kQuad), 1);
    EXPECT_EQ(importText(lib, "Frame { }"), -1);
    const Model3& m = *lib.table.model(0);
    EXPECT_EQ(m.faceCount, 0);
    EXPECT_EQ(lib.report.status, ReadStatus::Damaged);
    EXPECT_EQ(importXBytes(lib, 0, bytesOf("not an x file"), "a.x"), -1);
    EXPECT_EQ(lib.report.status, ReadStatus::NotThisFormat);
    EXPECT_EQ(importX(lib, 0, "/nonexistent/file.x"), -1);
    EXPECT_EQ(lib.report.status, ReadStatus::CannotOpen);
}

// More than the record holds: the first 10000 triangles and 40000 vertices are taken.
TEST(XImport, LargerThanTheRecordIsCutAndCounted) {
    std::string body = "Mesh { 45000;";
    for (int i = 0; i < 45000; ++i) body += std::to_string(i) + ";0;0;,";
    body += "; 15000;";
    for (int t = 0; t < 15000; ++t)
        body += "3;" + std::to_string(3 * t) + "," + std::to_string(3 * t + 1) + "," + std::to_string(3 * t + 2) + ";,";
    body += "; }";
    Library lib;
    ASSERT_EQ(importText(lib, body), 1);
    const Model3& m = *lib.table.model(0);
    EXPECT_EQ(checkModel(m), "");
    EXPECT_EQ(m.positionCount, kMaxVertices);
    EXPECT_EQ(m.faceCount, kMaxFaces);
    EXPECT_EQ(lib.report.clamped, 5000 + 5000);
}

Model3& quadModel(Library& lib, bool textured) {
    lib.table.preallocateNextModel = 1;
    Model3& m = *resetSlot(lib.table, 0);
    const Vec3 p[4] = {{0, 0, 0}, {5, 0, 0}, {5, 10, 0}, {0, 10, 15}};
    for (int i = 0; i < 4; ++i) {
        m.positions[size_t(i)] = p[i];
        m.normals[size_t(i)] = {0, 0, float(-1 - i)};
        m.uvs[size_t(i)] = {float(i), 0.5f};
    }
    m.positionCount = m.normalCount = m.uvCount = 4;
    m.colourCount = 1;
    Face& f = m.faces[0];
    f.kind = 1;
    f.cornerCount = 4;
    for (int c = 0; c < 4; ++c) f.corners[size_t(c)] = Corner{uint16_t(c), uint16_t(c), 0, uint16_t(c)};
    m.faces[1] = f;
    m.faces[1].cornerCount = 2;  // a line: no triangle
    m.faceCount = 2;
    if (textured) {
        m.textures[1].kind = 1;
        m.textures[1].name.assign("tex\\wood.bmp");
    } else {
        m.textures[1].name.assign("unused.bmp");  // kind 0: not written
    }
    return m;
}

TEST(XExport, QuadBecomesTwoTrianglesOfSixVertices) {
    Library lib;
    quadModel(lib, true);
    const std::string path = ::testing::TempDir() + "quad-export.x";
    ASSERT_EQ(exportX(lib, 0, path), 1);
    Bytes bytes;
    ASSERT_TRUE(readWholeFile(path, bytes));
    const XMesh m = load(bytes);
    ASSERT_EQ(m.vertices.size(), 6u);
    EXPECT_EQ(m.indices, tri({0, 1, 2, 3, 4, 5}));
    // (A, B, C) and (A, C, D), positions times 0.2, normals and UVs as they are.
    const int corner[6] = {0, 1, 2, 0, 2, 3};
    const Vec3 p[4] = {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {0, 2, 3}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(m.vertices[size_t(i)].x, p[corner[i]].x) << i;
        EXPECT_FLOAT_EQ(m.vertices[size_t(i)].y, p[corner[i]].y) << i;
        EXPECT_FLOAT_EQ(m.vertices[size_t(i)].z, p[corner[i]].z) << i;
        EXPECT_FLOAT_EQ(m.vertices[size_t(i)].nz, -1.0f) << i;  // normalised by the loader
        EXPECT_FLOAT_EQ(m.vertices[size_t(i)].u, float(corner[i])) << i;
    }
    ASSERT_EQ(m.materials.size(), 1u);
    EXPECT_FLOAT_EQ(m.materials[0].diffuse[3], 1.0f);
    EXPECT_EQ(m.materials[0].textureFile, "tex\\wood.bmp");

    quadModel(lib, false);
    ASSERT_EQ(exportX(lib, 0, path), 1);
    ASSERT_TRUE(readWholeFile(path, bytes));
    EXPECT_FALSE(load(bytes).materials.at(0).hasTexture);
}

TEST(XExport, NothingToWriteIsMinusOne) {
    Library lib;
    Model3& m = quadModel(lib, false);
    m.faces[0].cornerCount = 2;
    const std::string path = ::testing::TempDir() + "no-triangles.x";
    std::remove(path.c_str());
    EXPECT_EQ(exportX(lib, 0, path), -1);
    EXPECT_FALSE(fileExists(path));
    EXPECT_EQ(exportX(lib, 5, path), -1);  // an empty slot
}

// Import times 5, export times 0.2: an X file read and written keeps its coordinates.
TEST(XExport, ImportThenExportKeepsCoordinates) {
    Library lib;
    ASSERT_EQ(importText(lib, kQuad), 1);
    const std::string path = ::testing::TempDir() + "round.x";
    ASSERT_TRUE(writerForExtension("X")(lib, 0, path));
    Bytes bytes;
    ASSERT_TRUE(readWholeFile(path, bytes));
    const XMesh back = load(bytes);
    const XMesh first = load(textX(kQuad));
    ASSERT_EQ(back.indices.size(), first.indices.size());
    for (size_t k = 0; k < first.indices.size(); ++k) {
        const XVertex &a = first.vertices[first.indices[k]], &b = back.vertices[back.indices[k]];
        EXPECT_FLOAT_EQ(a.x, b.x);
        EXPECT_FLOAT_EQ(a.y, b.y);
        EXPECT_FLOAT_EQ(a.z, b.z);
    }
    EXPECT_EQ(back.materials.at(0).textureFile, "wood.bmp");
}

// assimp, an independent reader, reads what the writer wrote.
TEST(XExport, AssimpReadsTheWrittenFile) {
    std::FILE* probe = ::popen("command -v assimp", "r");
    char found[256] = {};
    const bool present = probe && std::fgets(found, sizeof found, probe) != nullptr;
    if (probe) ::pclose(probe);
    if (!present) GTEST_SKIP() << "assimp (Debian's assimp-utils) is not installed; the cross-check is skipped";
    Library lib;
    quadModel(lib, true);
    const std::string path = ::testing::TempDir() + "assimp-check.x";
    ASSERT_EQ(exportX(lib, 0, path), 1);
    std::FILE* p = ::popen(("assimp info '" + path + "' 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    const size_t at = out.find("\nFaces:");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(std::atoi(out.c_str() + at + 7), 2) << out;
    EXPECT_NE(out.find("Materials:          1"), std::string::npos) << out;
}

TEST(XFiles, OpenedByExtensionInAnyCase) {
    const std::string path = ::testing::TempDir() + "Quad.X";
    const Bytes bytes = textX(kQuad);
    ASSERT_TRUE(writeFileAtomic(path, bytes));
    Library lib;
    ASSERT_TRUE(openModelFile(lib, resetSlot(lib.table, 0), path));
    EXPECT_EQ(lib.table.model(0)->faceCount, 2);
    EXPECT_EQ(checkModel(*lib.table.model(0)), "");
}

}  // namespace
}  // namespace zt
