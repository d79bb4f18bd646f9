// Helpers for the ZTP tests: a small byte writer to build files of any layout in the test, a
// temporary folder, opening through openModelFile, and a field-by-field comparison of
// everything a version-2005000 file stores.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_cursor.h"
#include "formats/ztp/ztp.h"
#include "model/library.h"
#include "formats/open_model.h"
#include "recording_desktop.h"

namespace zt::fixture {

// Little-endian builder; each call appends one item of the layout being written.
struct ZtpBytes {
    ByteWriter w;

    ZtpBytes& signature(int32_t version) { w.text("ZTP"); w.i32(version); return *this; }
    ZtpBytes& i32(int32_t v) { w.i32(v); return *this; }
    ZtpBytes& u16(uint16_t v) { w.u16(v); return *this; }
    ZtpBytes& i16(int16_t v) { w.i16(v); return *this; }
    ZtpBytes& u8(uint8_t v) { w.u8(v); return *this; }
    ZtpBytes& f32(float v) { w.f32(v); return *this; }
    ZtpBytes& floats(std::initializer_list<float> v) { for (float f : v) w.f32(f); return *this; }
    // Bytes a reader must pass over; filled with 0xEE so reading them would show.
    ZtpBytes& skipped(size_t n) { for (size_t i = 0; i < n; ++i) w.u8(0xEE); return *this; }
    ZtpBytes& name(std::string_view s) { w.i32(int32_t(s.size())); w.text(s); return *this; }
    ZtpBytes& counts(uint16_t p, uint16_t n, uint16_t c, uint16_t u) {
        w.u16(p); w.u16(n); w.u16(c); w.u16(u);
        return *this;
    }
    // kind, corner count, corners (position, normal, colour, uv), group.
    ZtpBytes& face(int32_t kind, std::initializer_list<std::array<uint16_t, 4>> corners,
                   int32_t group) {
        w.i32(kind);
        w.u8(uint8_t(corners.size()));
        for (const auto& c : corners) for (uint16_t i : c) w.u16(i);
        w.i32(group);
        return *this;
    }
    std::vector<uint8_t> bytes() const { return w.copy(); }
};

// The geometry every fixture shares: a unit quad (4 positions, 1 normal, 4 colours, 4 uvs)
// after the counts.
inline void quadTables(ZtpBytes& b) {
    b.floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});               // positions
    b.floats({0, 0, -1});                                           // normal
    b.floats({10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 4});  // colours
    b.floats({0, 0, 1, 0, 1, 1, 0, 1});                             // uvs
}
// 12-byte skin weights of the four quad vertices. Vertex 3 is bound automatically, to the
// values that binding after opening gives it (bone 1 of two).
inline void quadSkins(ZtpBytes& b) {
    for (int v = 0; v < 3; ++v) b.i16(int16_t(v % 2)).i16(1).f32(0.25f * float(v)).i32(0);
    b.i16(1).i16(0).f32(1.0f).i32(1);
}
// Face count and two faces: the quad in group 0, a triangle in group 1.
inline void quadFaces(ZtpBytes& b) {
    b.u16(2);
    b.face(1, {{0, 0, 0, 0}, {1, 0, 1, 1}, {2, 0, 2, 2}, {3, 0, 3, 3}}, 0);
    b.face(1, {{0, 0, 3, 0}, {1, 0, 2, 1}, {2, 0, 1, 2}}, 1);
}

inline void key(ZtpBytes& b, int32_t frame, float t) {
    b.i32(frame).floats({t, t + 1, t + 2}).floats({0.5f, 0.5f, 0.5f, 0.5f}).floats({1, 2, 3});
}

// A file of the current layout touching every item: an empty texture slot, a kind-1 slot with
// an empty name, a group with an empty name, an unused motion slot, bones with key lists of
// 0, 1, 2 and 5 keys; values that are only unsafe where they are used are stored as files hold
// them: the root bone's parent -1 and a group texture past the table.
inline std::vector<uint8_t> currentFile(int32_t version = 2005000) {
    ZtpBytes b;
    b.signature(version).counts(4, 1, 4, 4);
    quadTables(b);
    quadSkins(b);
    quadFaces(b);
    b.u16(3);                   // texture slots
    b.i32(0);                   //   0: empty, 4 bytes
    b.i32(1).name("skin.bmp");  //   1
    b.i32(1).name("");          //   2: kind 1, no name
    b.i32(2);                   // groups
    b.name("body").i32(1).floats({200, 100, 50, 255}).i32(4).u8(7).i32(11).i32(12).f32(1.5f)
        .f32(2.5f).i32(1).i32(4).i32(0).i32(1).i32(64).i32(65).i32(66);
    b.name("").i32(300).floats({1, 2, 3, 4}).i32(3).u8(0).i32(-1).i32(-2).f32(0.25f).f32(0.75f)
        .i32(0).i32(5).i32(1).i32(0).i32(1).i32(2).i32(3);
    b.i32(1).i32(0).i32(1).f32(0.5f);  // lighting, vertex colours, shell, shell offset
    b.i32(3);                          // motion slots
    b.i32(1).name("walk").i32(30);
    b.i32(0);                          //   unused: 4 bytes, but key lists below
    b.i32(1).name("run").i32(20);
    b.i32(2);                          // bones
    b.name("root").i32(-1).floats({0, 0, 0}).floats({0, 0, 0, 1}).floats({1, 1, 1});
    b.i32(2); key(b, 0, 1); key(b, 15, 2);
    b.i32(0);
    b.i32(1); key(b, 0, 3);
    b.name("arm").i32(0).floats({0, 5, 0}).floats({0.1f, 0.2f, 0.3f, 0.9f}).floats({2, 2, 2});
    b.i32(1); key(b, 0, 4);
    b.i32(1); key(b, 7, 5);
    b.i32(5); for (int k = 0; k < 5; ++k) key(b, 10 * k + 3, float(6 + k));
    return b.bytes();
}

// A folder under /tmp removed with everything in it.
struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/zt-ztp-XXXXXX";
        const char* p = mkdtemp(tmpl);
        path = p ? p : "/tmp";
    }
    ~TempDir() {
        std::error_code ec;
        if (path != "/tmp") std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(file(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file(name);
    }
};

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// A fresh library with a recording desktop, opening files into slot 0.
struct ZtpWorld {
    TempDir dir;
    RecordingDesktop desktop;
    Library lib;
    bool opened = false;

    ZtpWorld() { lib.desktop = &desktop; resetSlot(lib.table, 0, SlotCapacity::grown); }

    Model3* open(const std::vector<uint8_t>& bytes, const std::string& name = "model.ztp") {
        const std::string path = dir.write(name, bytes);
        opened = openModelFile(lib, 0, path);
        return lib.table.model(0);
    }
    Model3* model() { return lib.table.model(0); }
};

// Compares everything that a version-2005000 file stores.
inline void expectSameStoredFields(const Model3& a, const Model3& b) {
    EXPECT_EQ(a.version, b.version);
    ASSERT_EQ(a.positionCount, b.positionCount);
    ASSERT_EQ(a.normalCount, b.normalCount);
    ASSERT_EQ(a.colourCount, b.colourCount);
    ASSERT_EQ(a.uvCount, b.uvCount);
    for (size_t i = 0; i < a.positionCount; ++i) {
        SCOPED_TRACE("vertex " + std::to_string(i));
        EXPECT_EQ(a.positions[i].x, b.positions[i].x);
        EXPECT_EQ(a.positions[i].y, b.positions[i].y);
        EXPECT_EQ(a.positions[i].z, b.positions[i].z);
        EXPECT_EQ(a.skinWeights[i].bone0, b.skinWeights[i].bone0);
        EXPECT_EQ(a.skinWeights[i].bone1, b.skinWeights[i].bone1);
        EXPECT_EQ(a.skinWeights[i].weight, b.skinWeights[i].weight);
        EXPECT_EQ(a.skinWeights[i].autoBind, b.skinWeights[i].autoBind);
    }
    for (size_t i = 0; i < a.normalCount; ++i) {
        EXPECT_EQ(a.normals[i].x, b.normals[i].x);
        EXPECT_EQ(a.normals[i].y, b.normals[i].y);
        EXPECT_EQ(a.normals[i].z, b.normals[i].z);
    }
    for (size_t i = 0; i < a.colourCount; ++i) {
        EXPECT_EQ(a.colours[i].r, b.colours[i].r);
        EXPECT_EQ(a.colours[i].g, b.colours[i].g);
        EXPECT_EQ(a.colours[i].b, b.colours[i].b);
        EXPECT_EQ(a.colours[i].a, b.colours[i].a);
    }
    for (size_t i = 0; i < a.uvCount; ++i) {
        EXPECT_EQ(a.uvs[i].u, b.uvs[i].u);
        EXPECT_EQ(a.uvs[i].v, b.uvs[i].v);
    }
    ASSERT_EQ(a.faceCount, b.faceCount);
    for (int i = 0; i < a.faceCount; ++i) {
        SCOPED_TRACE("face " + std::to_string(i));
        const Face& fa = a.faces[size_t(i)];
        const Face& fb = b.faces[size_t(i)];
        EXPECT_EQ(fa.kind, fb.kind);
        ASSERT_EQ(fa.cornerCount, fb.cornerCount);
        for (int c = 0; c < fa.cornerCount; ++c) {
            EXPECT_EQ(fa.corners[size_t(c)].position, fb.corners[size_t(c)].position);
            EXPECT_EQ(fa.corners[size_t(c)].normal, fb.corners[size_t(c)].normal);
            EXPECT_EQ(fa.corners[size_t(c)].colour, fb.corners[size_t(c)].colour);
            EXPECT_EQ(fa.corners[size_t(c)].uv, fb.corners[size_t(c)].uv);
        }
        EXPECT_EQ(fa.group, fb.group);
    }
    ASSERT_EQ(a.textureCount, b.textureCount);
    for (int i = 0; i < a.textureCount; ++i) {
        EXPECT_EQ(a.textures[size_t(i)].kind, b.textures[size_t(i)].kind);
        EXPECT_EQ(a.textures[size_t(i)].name, b.textures[size_t(i)].name);
    }
    ASSERT_EQ(a.groupCount, b.groupCount);
    for (int i = 0; i < a.groupCount; ++i) {
        SCOPED_TRACE("group " + std::to_string(i));
        const Group& ga = a.groups[size_t(i)];
        const Group& gb = b.groups[size_t(i)];
        EXPECT_EQ(ga.name, gb.name);
        EXPECT_EQ(ga.texture, gb.texture);
        EXPECT_EQ(ga.colour, gb.colour);
        EXPECT_EQ(ga.shading, gb.shading);
        EXPECT_EQ(ga.auxByte, gb.auxByte);
        EXPECT_EQ(ga.auxValue1, gb.auxValue1);
        EXPECT_EQ(ga.auxValue2, gb.auxValue2);
        EXPECT_EQ(ga.auxValue3, gb.auxValue3);
        EXPECT_EQ(ga.auxValue4, gb.auxValue4);
        EXPECT_EQ(ga.doubleSided, gb.doubleSided);
        EXPECT_EQ(ga.auxValue5, gb.auxValue5);
        EXPECT_EQ(ga.mirrorX, gb.mirrorX);
        EXPECT_EQ(ga.specularEnabled, gb.specularEnabled);
        EXPECT_EQ(ga.specular, gb.specular);
    }
    EXPECT_EQ(a.lightingEnabled, b.lightingEnabled);
    EXPECT_EQ(a.useVertexColours, b.useVertexColours);
    EXPECT_EQ(a.shellEnabled, b.shellEnabled);
    EXPECT_EQ(a.shellOffset, b.shellOffset);
    ASSERT_EQ(a.motionCount, b.motionCount);
    for (int i = 0; i < a.motionCount; ++i) {
        const Motion& ma = a.motions[size_t(i)];
        const Motion& mb = b.motions[size_t(i)];
        EXPECT_EQ(ma.used, mb.used);
        if (ma.used != 1) continue;
        EXPECT_EQ(ma.name, mb.name);
        EXPECT_EQ(ma.length, mb.length);
    }
    ASSERT_EQ(a.boneCount, b.boneCount);
    for (int i = 0; i < a.boneCount; ++i) {
        SCOPED_TRACE("bone " + std::to_string(i));
        const Bone& ba = a.bones[size_t(i)];
        const Bone& bb = b.bones[size_t(i)];
        EXPECT_EQ(ba.name, bb.name);
        EXPECT_EQ(ba.parent, bb.parent);
        const BoneRest& ra = a.boneRest[size_t(i)];
        const BoneRest& rb = b.boneRest[size_t(i)];
        EXPECT_EQ(ra.position.x, rb.position.x);
        EXPECT_EQ(ra.position.y, rb.position.y);
        EXPECT_EQ(ra.position.z, rb.position.z);
        EXPECT_EQ(ra.rotation.x, rb.rotation.x);
        EXPECT_EQ(ra.rotation.y, rb.rotation.y);
        EXPECT_EQ(ra.rotation.z, rb.rotation.z);
        EXPECT_EQ(ra.rotation.w, rb.rotation.w);
        EXPECT_EQ(ra.scale.x, rb.scale.x);
        EXPECT_EQ(ra.scale.y, rb.scale.y);
        EXPECT_EQ(ra.scale.z, rb.scale.z);
        for (int m = 0; m < a.motionCount; ++m) {
            // An absent list stores as a list without keys.
            const int na = size_t(m) < ba.keyLists.size() ? ba.keyLists[size_t(m)].count : 0;
            const int nb = size_t(m) < bb.keyLists.size() ? bb.keyLists[size_t(m)].count : 0;
            ASSERT_EQ(na, nb) << "motion " << m;
            for (int k = 0; k < na; ++k) {
                const Key& ka = ba.keyLists[size_t(m)].keys[size_t(k)];
                const Key& kb = bb.keyLists[size_t(m)].keys[size_t(k)];
                EXPECT_EQ(ka.frame, kb.frame);
                EXPECT_EQ(ka.position.x, kb.position.x);
                EXPECT_EQ(ka.position.y, kb.position.y);
                EXPECT_EQ(ka.position.z, kb.position.z);
                EXPECT_EQ(ka.rotation.x, kb.rotation.x);
                EXPECT_EQ(ka.rotation.y, kb.rotation.y);
                EXPECT_EQ(ka.rotation.z, kb.rotation.z);
                EXPECT_EQ(ka.rotation.w, kb.rotation.w);
                EXPECT_EQ(ka.scale.x, kb.scale.x);
                EXPECT_EQ(ka.scale.y, kb.scale.y);
                EXPECT_EQ(ka.scale.z, kb.scale.z);
            }
        }
    }
}

}  // namespace zt::fixture
