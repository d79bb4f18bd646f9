// The import step from a scene to the record: groups and their defaults, textures from bytes,
// files and names, bones, motions and weights, and what is left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/import_scene.h"
#include "image_fixtures.h"
#include "model/library.h"
#include "base/text_catalogue.h"

namespace zt {
namespace {

using fixture::Bytes;

// One quad over positions 0..3, in group `group`.
Scene quad(uint32_t group = 0) {
    Scene s;
    s.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    s.normals = {{0, 0, 1}};
    s.colours = {{255, 255, 255, 255}};
    s.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    SceneFace f;
    f.cornerCount = 4;
    // Corner fields are position, normal, colour and texture coordinate. The four positions pair
    // with the four coordinates by index, while the one normal and the one colour, both entry 0,
    // are shared by the whole quad.
    for (uint32_t c = 0; c < 4; ++c) f.corners[c] = {c, 0, 0, c};
    f.group = group;
    s.faces = {f};
    return s;
}

// Three bytes a pixel, all 200, so the images differ in size alone, and width and height tell the
// tests which one was loaded.
Bytes redBmp(int w, int h) { return fixture::bmp(w, h, Bytes(size_t(w * h * 3), 200)); }

TEST(ImportScene, GroupsAndTexturesFromBytesFilesAndNames) {
    fixture::ScratchFolder folder("import");
    // The test writes nothing at this path. It is passed so that a texture given by name alone can
    // be looked for in the model's folder.
    const std::string model = folder.str() + "/model.x";
    folder.write("beside.bmp", redBmp(8, 2));
    const std::string elsewhere = folder.write("sub/テクスチャ.bmp", redBmp(2, 4));

    Scene s = quad(1);
    // One texture for each way of finding it: bytes held in the scene, a path into another folder,
    // a bare name that lies beside the model, and a bare name that exists nowhere. The sizes 4x2,
    // 2x4 and 8x2 show which source was used.
    s.textures = {{"embedded.png", "", redBmp(4, 2), {}}, {"named.bmp", elsewhere, {}, {}},
                  {"beside.bmp", "", {}, {}},            {"gone.bmp", "", {}, {}}};
    s.groups.resize(2);
    s.groups[0].name = "body";
    s.groups[0].texture = 2;
    s.groups[1].texture = 0;
    s.groups[1].colour = {10, 20, 30, 40};
    s.tint = {1, 2, 3, 4};

    Library lib;
    ASSERT_TRUE(importScene(lib, 0, s, model));
    const Model3& m = *lib.table.model(0);
    EXPECT_EQ(checkModel(m), "");
    EXPECT_EQ(m.groupCount, 2);
    EXPECT_EQ(m.groups[0].name.view(), "body");
    // Scene textures count from 0 and the record's from 1, since entry 0 means no texture: scene
    // index 2 becomes 3, and index 0 becomes 1 for the other group.
    EXPECT_EQ(m.groups[0].texture, 3);
    EXPECT_EQ(m.groups[1].texture, 1);
    char defaultName[64];
    // The second group was left unnamed, so it gets the pattern filled with its zero-based index,
    // 1.
    std::snprintf(defaultName, sizeof defaultName, text::kGroupPattern, 1);
    EXPECT_EQ(m.groups[1].name.view(), defaultName);
    EXPECT_EQ(m.groups[1].colour[3], 40);
    EXPECT_EQ(m.tint[2], 3);
    EXPECT_EQ(m.faces[0].group, 1);
    // A scene without a skin: every position is bound to the nearest bone.
    for (size_t v = 0; v < 4; ++v) EXPECT_EQ(m.skinWeights[v].autoBind, 1);

    // Four scene textures and the reserved entry 0. The missing one keeps its entry, with its name
    // and a size of 0x0, so the texture numbers held by groups stay right.
    ASSERT_EQ(m.textureCount, 5);
    const int sizes[][2] = {{0, 0}, {4, 2}, {2, 4}, {8, 2}, {0, 0}};
    for (int t = 1; t < 5; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(m.textures[size_t(t)].kind, 1);
        EXPECT_EQ(m.textures[size_t(t)].name.view(), s.textures[size_t(t - 1)].name);
        EXPECT_EQ(m.textures[size_t(t)].width, sizes[t][0]);
        EXPECT_EQ(m.textures[size_t(t)].height, sizes[t][1]);
    }
    EXPECT_EQ(lib.report.missingTextures, std::vector<std::string>{"gone.bmp"});
    // Faces got their normals; the frame clock was reset once.
    EXPECT_NE(m.faces[0].faceNormal.z, 0.0f);
}

TEST(ImportScene, BonesMotionsAndTheTwoLargestWeights) {
    Scene s = quad();
    s.bones.resize(3);
    s.bones[1].name = "arm";
    s.bones[1].rest.position = {0, 5, 0};
    s.bones[2].parent = 7;  // not an earlier bone: linked to the parent bone
    // Keys are held per motion. The list for motion 0 stays empty here, and the import gives it
    // one default key.
    s.bones[1].keys.resize(2);
    s.bones[1].keys[1] = {Key{0, {0, 1, 0}, {0, 0, 0, 1}, {1, 1, 1}}, Key{30, {0, 2, 0}, {0, 0, 0, 1}, {1, 1, 1}}};
    s.motions = {{"walk", 30}, {"", 90}};
    // One entry per position. The last is left as constructed, with no influences, to reach the
    // fallback to the nearest bone.
    s.skin.resize(4);
    s.skin[0] = {3, {1, 2, 0, 0}, {0.3f, 0.5f, 0.2f, 0}};
    s.skin[1] = {1, {2, 0, 0, 0}, {1.0f, 0, 0, 0}};
    s.skin[2] = {2, {1, 9, 0, 0}, {0.5f, 0.5f, 0, 0}};  // bone 9 is not there

    Library lib;
    ASSERT_TRUE(importScene(lib, 0, s, "rig.x"));
    const Model3& m = *lib.table.model(0);
    EXPECT_EQ(checkModel(m), "");
    EXPECT_EQ(m.boneCount, 3);
    EXPECT_EQ(m.bones[1].name.view(), "arm");
    EXPECT_EQ(m.bones[2].name.view(), text::kBone);
    EXPECT_EQ(m.bones[2].parent, 0);
    EXPECT_EQ(m.boneRest[1].position.y, 5);
    ASSERT_EQ(m.motionCount, 2);
    EXPECT_EQ(m.motions[0].name.view(), "walk");
    EXPECT_EQ(m.motions[1].length, 90);
    const KeyList& keys = m.bones[1].keyLists[1];
    EXPECT_EQ(keys.count, 2);
    EXPECT_GE(keys.capacity, 2);
    EXPECT_EQ(keys.keys[1].frame, 30);
    EXPECT_EQ(m.bones[1].keyLists[0].count, 1);  // the default list

    const SkinWeight& a = m.skinWeights[0];
    EXPECT_EQ(a.bone0, 2);
    EXPECT_EQ(a.bone1, 1);
    // The two largest weights, 0.5 for bone 2 and 0.3 for bone 1, are scaled to sum to one: 0.5 /
    // 0.8 = 0.625. The record stores the share of bone0, the larger of the two.
    EXPECT_FLOAT_EQ(a.weight, 0.625f);
    EXPECT_EQ(a.autoBind, 0);
    EXPECT_EQ(m.skinWeights[1].bone0, 2);
    EXPECT_EQ(m.skinWeights[1].weight, 1.0f);
    EXPECT_EQ(m.skinWeights[2].bone1, 0);
    EXPECT_EQ(m.skinWeights[3].autoBind, 1);  // no weights: bound to the nearest bone
    // Position 0's third influence and position 2's absent bone 9 add just one to this count
    // between them.
    EXPECT_EQ(lib.report.leftOut[size_t(LeftOut::Influences)].dropped, 1);
}

TEST(ImportScene, WhatTheRecordCannotHoldIsCounted) {
    Scene s = quad();
    s.bones.resize(size_t(kMaxBones) + 3);
    s.motions.resize(size_t(kMaxMotions) + 1);
    // The scene fills the limit exactly, yet one texture is dropped, because entry 0 of the record
    // is already taken.
    s.textures.resize(size_t(kMaxTextures));
    s.faces.push_back(s.faces[0]);
    // The scene has four positions, so index 99 spoils this copy while face 0 stays good. It must
    // count under BadFaces and not under Faces, which is for faces past the limit.
    s.faces[1].corners[2].position = 99;  // not in the scene
    Library lib;
    ASSERT_TRUE(importScene(lib, 0, s, "big.x"));
    const Model3& m = *lib.table.model(0);
    EXPECT_EQ(checkModel(m), "");
    EXPECT_EQ(m.boneCount, kMaxBones);
    EXPECT_EQ(m.motionCount, kMaxMotions);
    EXPECT_EQ(m.textureCount, kMaxTextures);
    EXPECT_EQ(m.faceCount, 1);
    const auto& left = lib.report.leftOut;
    EXPECT_EQ(left[size_t(LeftOut::Bones)].dropped, 3);
    EXPECT_EQ(left[size_t(LeftOut::Motions)].dropped, 1);
    EXPECT_EQ(left[size_t(LeftOut::Textures)].dropped, 1);
    EXPECT_EQ(left[size_t(LeftOut::BadFaces)].dropped, 1);
    EXPECT_EQ(left[size_t(LeftOut::Faces)].dropped, 0);
    // One text for each kind with a count above zero: bones, motions, textures and bad faces.
    EXPECT_EQ(leftOutTexts(lib.report).size(), 4u);
}

}  // namespace
}  // namespace zt
