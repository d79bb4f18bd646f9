// The older ZTP layouts (2000080 to 2004002): one fixture per layout, written here item by
// item, read through openModelFile; saving each as 2005000; every prefix of every fixture.
#include <gtest/gtest.h>

#include "model/messages.h"
#include "base/text_catalogue.h"
#include "ztp_fixture.h"

namespace zt {
namespace {

using fixture::ZtpBytes;
using fixture::ZtpWorld;

// One quad in group 0 after the face count.
void quadFace(ZtpBytes& b) {
    b.u16(1).face(1, {{0, 0, 0, 0}, {1, 0, 1, 1}, {2, 0, 2, 2}, {3, 0, 3, 3}}, 0);
}

// Texture slots: 0 empty, 1 "wood.bmp".
void twoTextureSlots(ZtpBytes& b) { b.u16(2).i32(0).i32(1).name("wood.bmp"); }

std::vector<uint8_t> file2000080(int32_t textureFlag) {
    ZtpBytes b;
    b.signature(2000080).skipped(8).i32(textureFlag).skipped(4).counts(4, 1, 4, 4);
    b.u16(77);  // a face count that the second one replaces
    fixture::quadTables(b);
    quadFace(b);  // no skin weights before the faces
    if (textureFlag == 1) b.name("tex.bmp").u8(5).i32(21).i32(22).f32(0.5f).f32(0.25f);
    return b.bytes();
}

// 2001010 and 2001050 (8-byte skin weights) or 2001060 (12 bytes); optionally one more face
// of six corners.
std::vector<uint8_t> file2001(int32_t version, bool sixCorners = false) {
    ZtpBytes b;
    b.signature(version).skipped(4).counts(4, 1, 4, 4);
    fixture::quadTables(b);
    if (version == 2001060) {
        fixture::quadSkins(b);
    } else {
        for (int v = 0; v < 4; ++v) b.i16(int16_t(v % 2)).i16(1).f32(0.25f * float(v));
    }
    if (sixCorners) {
        b.u16(3);
        b.face(1, {{0, 0, 0, 0}, {1, 0, 1, 1}, {2, 0, 2, 2}, {3, 0, 3, 3}}, 0);
        b.face(1, {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {2, 0, 0, 0},
                   {1, 0, 0, 0}}, 0);
        b.face(1, {{0, 0, 3, 0}, {1, 0, 2, 1}, {2, 0, 1, 2}}, 1);
    } else {
        fixture::quadFaces(b);
    }
    twoTextureSlots(b);
    b.i32(2);  // groups: name, texture, auxByte, auxValue1..4
    b.name("plain").i32(0).u8(3).i32(31).i32(32).f32(3.5f).f32(4.5f);
    b.name("wood").i32(1).u8(4).i32(41).i32(42).f32(5.5f).f32(6.5f);
    b.floats({128, 255, 255, 200});  // tint
    return b.bytes();
}

// 2002000 and 2002020: no skipped header word; doubleSided before each group's name.
std::vector<uint8_t> file2002(int32_t version) {
    ZtpBytes b;
    b.signature(version).counts(4, 1, 4, 4);
    fixture::quadTables(b);
    fixture::quadSkins(b);
    fixture::quadFaces(b);
    twoTextureSlots(b);
    b.i32(2);
    b.i32(1).name("front").i32(0).u8(3).i32(31).i32(32).f32(3.5f).f32(4.5f);
    b.i32(0).name("wood").i32(1).u8(4).i32(41).i32(42).f32(5.5f).f32(6.5f);
    b.floats({255, 128, 255, 255}).skipped(4);
    return b.bytes();
}

// 2002100: the longer group record; group 1 has shading 0.
std::vector<uint8_t> file2002100() {
    ZtpBytes b;
    b.signature(2002100).counts(4, 1, 4, 4);
    fixture::quadTables(b);
    fixture::quadSkins(b);
    fixture::quadFaces(b);
    twoTextureSlots(b);
    b.i32(2);  // name, texture, colour, shading, aux values, auxValue5, mirrorX, doubleSided
    b.name("shown").i32(0).floats({10, 20, 30, 40}).i32(3).u8(3).i32(31).i32(32).f32(3.5f)
        .f32(4.5f).i32(6).i32(1).i32(0);
    b.name("hidden").i32(1).floats({50, 60, 70, 80}).i32(0).u8(4).i32(41).i32(42).f32(5.5f)
        .f32(6.5f).i32(7).i32(0).i32(1);
    b.floats({255, 255, 128, 255}).skipped(4);
    return b.bytes();
}

// The current group record.
void fullGroup(ZtpBytes& b, const std::string& name, int32_t texture, int32_t shading) {
    b.name(name).i32(texture).floats({1, 2, 3, 4}).i32(shading).u8(9).i32(1).i32(2).f32(3)
        .f32(4).i32(0).i32(5).i32(0).i32(1).i32(7).i32(8).i32(9);
}

// 2003030 with a frame table of `frames` entries, two bones, two motions and the sound list.
std::vector<uint8_t> file2003030(int32_t frames, const std::string& soundA = "a.wav",
                                 const std::string& soundB = "b.wav") {
    ZtpBytes b;
    b.signature(2003030).counts(4, 1, 4, 4);
    fixture::quadTables(b);
    fixture::quadSkins(b);
    fixture::quadFaces(b);
    twoTextureSlots(b);
    b.i32(2);
    fullGroup(b, "g0", 0, 4);
    fullGroup(b, "g1", 1, 3);
    b.floats({200, 200, 200, 255}).skipped(4);  // tint, skipped word
    b.i32(45);                                  // length of motion slot 0
    b.i32(frames);                              // frame table
    for (int i = 0; i < frames; ++i) b.i32(10 * i + 2);
    b.i32(2);                                   // bones
    b.skipped(4).name("hip").i32(0).skipped(size_t(frames) * 36);
    b.skipped(4).name("leg").i32(0).skipped(size_t(frames) * 36);
    b.floats({0, 0, 0}).skipped(12).floats({1, 1, 1});  // rest poses
    b.floats({0, 4, 0}).skipped(12).floats({2, 2, 2});
    b.i32(-7).i32(8).i32(9);                            // legacy values
    b.i32(2);                                           // motions
    b.i32(1).name("idle").skipped(4).i32(45);
    b.i32(1).name("jump").skipped(4).i32(12);
    b.i32(3).name("").name(soundA).name(soundB);        // sounds: entry 0 keeps "なし"
    b.skipped(size_t(frames) * 4);
    b.i32(0).i32(1).i32(1).f32(2.0f);                   // render flags
    return b.bytes();
}

// 2004002: the current layout; one bone whose list holds five keys.
std::vector<uint8_t> file2004002() {
    ZtpBytes b;
    b.signature(2004002).counts(4, 1, 4, 4);
    fixture::quadTables(b);
    fixture::quadSkins(b);
    fixture::quadFaces(b);
    twoTextureSlots(b);
    b.i32(2);
    fullGroup(b, "g0", 0, 4);
    fullGroup(b, "g1", 1, 4);
    b.i32(1).i32(0).i32(0).f32(1);
    b.i32(1).i32(1).name("pose").i32(30);
    b.i32(1).name("root").i32(0).floats({0, 1, 0}).floats({0, 0, 0, 1}).floats({1, 1, 1});
    b.i32(5);
    for (int k = 0; k < 5; ++k) fixture::key(b, 10 * k + 4, 3.0f);
    return b.bytes();
}

struct Fixture {
    const char* label;
    std::vector<uint8_t> bytes;
};

std::vector<Fixture> allFixtures() {
    return {
        {"2000080 flag 1", file2000080(1)}, {"2000080 flag 0", file2000080(0)},
        {"2001010", file2001(2001010)},     {"2001050", file2001(2001050)},
        {"2001060", file2001(2001060, true)}, {"2002000", file2002(2002000)},
        {"2002020", file2002(2002020)},     {"2002100", file2002100()},
        {"2003030", file2003030(3)},        {"2004002", file2004002()},
        {"2005000", fixture::currentFile()},
    };
}

bool isWhite(const Colour4& c) { return c.r == 255 && c.g == 255 && c.b == 255 && c.a == 255; }

void expectAuxByte(const Model3& m, uint8_t value) {
    for (const Group& g : m.groups) ASSERT_EQ(g.auxByte, value);
}

TEST(ZtpVersions, Version2000080) {
    ZtpWorld w;
    Model3* m = w.open(file2000080(1));
    ASSERT_TRUE(w.opened);
    EXPECT_EQ(checkModel(*m), "");
    EXPECT_EQ(m->version, 2000080);
    ASSERT_EQ(m->faceCount, 1);
    EXPECT_EQ(m->faces[0].cornerCount, 4);
    EXPECT_EQ(m->skinWeights[2].weight, 1.0f);
    EXPECT_EQ(m->skinWeights[2].autoBind, 0);
    EXPECT_EQ(m->textures[1].kind, 1);
    EXPECT_EQ(m->textures[1].name.view(), "tex.bmp");
    const Group& g = m->groups[0];
    EXPECT_EQ(g.texture, 1);
    EXPECT_EQ(g.auxValue1, 21);
    EXPECT_EQ(g.auxValue4, 0.25f);
    EXPECT_EQ(g.shading, 4);
    expectAuxByte(*m, 10);  // the stored 5 is overwritten by the post-read steps
    EXPECT_EQ(m->useVertexColours, 1);
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(isWhite(m->colours[size_t(c)]));
    // Raised so that slot 1 and group 0 are loaded and drawn.
    EXPECT_EQ(m->textureCount, 2);
    EXPECT_EQ(m->groupCount, 1);

    ZtpWorld plain;
    m = plain.open(file2000080(0));
    EXPECT_EQ(checkModel(*m), "");
    EXPECT_FALSE(plain.lib.report.truncated);  // no name or group values stored
    EXPECT_EQ(m->textures[1].kind, 0);
    EXPECT_EQ(m->textureCount, 0);
    EXPECT_EQ(m->groupCount, 1);
    EXPECT_EQ(m->groups[0].texture, 0);
    EXPECT_EQ(m->groups[0].shading, 4);
    EXPECT_EQ(m->colours[0].r, 10.0f);  // untextured: colours kept
}

TEST(ZtpVersions, Versions2001010And2001050) {
    ZtpWorld w;
    Model3* m = w.open(file2001(2001010));
    ASSERT_TRUE(w.opened);
    EXPECT_EQ(checkModel(*m), "");
    EXPECT_FALSE(w.lib.report.truncated);
    EXPECT_EQ(m->skinWeights[3].bone0, 1);
    EXPECT_EQ(m->skinWeights[3].weight, 0.75f);
    EXPECT_EQ(m->skinWeights[3].autoBind, 0);
    EXPECT_EQ(m->groupCount, 2);
    EXPECT_EQ(m->groups[1].name.view(), "wood");
    EXPECT_EQ(m->groups[1].auxValue2, 42);
    EXPECT_EQ(m->groups[0].shading, 4);
    EXPECT_EQ(m->groups[1].shading, 4);
    EXPECT_EQ(m->groups[2].shading, 0);
    EXPECT_EQ(m->tint[0], 128.0f);
    EXPECT_EQ(m->tint[3], 200.0f);
    EXPECT_EQ(m->useVertexColours, 1);
    // The triangle of the textured group has white corner colours (entries 3, 2, 1).
    EXPECT_FALSE(isWhite(m->colours[0]));
    for (int c = 1; c < 4; ++c) EXPECT_TRUE(isWhite(m->colours[size_t(c)]));
    for (const Bone& b : m->bones) ASSERT_EQ(b.name.view(), text::kBone);
    expectAuxByte(*m, 10);

    ZtpWorld other;
    Model3* m50 = other.open(file2001(2001050));
    EXPECT_EQ(m50->version, 2001050);
    Model3 same = *m;
    same.version = 2001050;
    fixture::expectSameStoredFields(same, *m50);
    EXPECT_EQ(m50->bones[5].name.view(), text::kBone);
}

TEST(ZtpVersions, Version2001060SixCornerFace) {
    ZtpWorld w;
    Model3* m = w.open(file2001(2001060, true));
    ASSERT_TRUE(w.opened);
    EXPECT_EQ(checkModel(*m), "");
    EXPECT_EQ(m->skinWeights[3].autoBind, 1);  // 12-byte weights read in full
    ASSERT_EQ(m->faceCount, 3);
    const Face& six = m->faces[1];
    EXPECT_EQ(six.cornerCount, 4);
    EXPECT_EQ(six.corners[3].position, 3);
    EXPECT_EQ(m->faces[2].cornerCount, 3);  // the next face is read in step
    EXPECT_EQ(m->groups[1].name.view(), "wood");
    EXPECT_TRUE(m->bones[3].name.empty());  // bone names left alone
    ASSERT_EQ(w.desktop.messages.size(), 1u);
    EXPECT_EQ(w.desktop.messages[0],
              formatText(text::kZtpTooManyCorners, w.dir.file("model.ztp").c_str(), 1));
}

TEST(ZtpVersions, Versions2002000And2002020) {
    for (int32_t version : {2002000, 2002020}) {
        SCOPED_TRACE(version);
        ZtpWorld w;
        Model3* m = w.open(file2002(version));
        ASSERT_TRUE(w.opened);
        EXPECT_EQ(checkModel(*m), "");
        EXPECT_FALSE(w.lib.report.truncated);
        EXPECT_EQ(m->groups[0].doubleSided, 1);
        EXPECT_EQ(m->groups[1].doubleSided, 0);
        EXPECT_EQ(m->groups[1].name.view(), "wood");
        EXPECT_EQ(m->groups[1].auxValue4, 6.5f);
        // Both get shading 4 (2002000 too, or nothing would be drawn).
        EXPECT_EQ(m->groups[0].shading, 4);
        EXPECT_EQ(m->groups[1].shading, 4);
        EXPECT_EQ(m->tint[1], 128.0f);
        EXPECT_EQ(m->useVertexColours, 1);
        EXPECT_FALSE(isWhite(m->colours[1]));  // no whitening in these versions
        expectAuxByte(*m, 10);
    }
}

TEST(ZtpVersions, Version2002100KeepsStoredValues) {
    ZtpWorld w;
    Model3* m = w.open(file2002100());
    ASSERT_TRUE(w.opened);
    EXPECT_EQ(checkModel(*m), "");
    EXPECT_FALSE(w.lib.report.truncated);
    EXPECT_EQ(m->groups[0].shading, 3);
    EXPECT_EQ(m->groups[1].shading, 0);  // hidden, as stored
    EXPECT_EQ(m->groups[1].colour[3], 80.0f);
    EXPECT_EQ(m->groups[0].auxValue5, 6);
    EXPECT_EQ(m->groups[0].mirrorX, 1);
    EXPECT_EQ(m->groups[1].doubleSided, 1);
    EXPECT_EQ(m->groups[0].auxByte, 3);
    EXPECT_EQ(m->groups[1].auxByte, 4);
    EXPECT_EQ(m->groups[2].auxByte, 0);
    EXPECT_EQ(m->tint[2], 128.0f);
    EXPECT_EQ(m->useVertexColours, 0);
}

TEST(ZtpVersions, Version2003030) {
    ZtpWorld w;
    Model3* m = w.open(file2003030(20));
    ASSERT_TRUE(w.opened);
    EXPECT_EQ(checkModel(*m), "");
    EXPECT_FALSE(w.lib.report.truncated);
    EXPECT_EQ(m->groups[1].shading, 3);
    EXPECT_EQ(m->groups[1].auxByte, 9);
    EXPECT_EQ(m->tint[0], 200.0f);
    EXPECT_EQ(m->boneCount, 2);
    EXPECT_EQ(m->bones[1].name.view(), "leg");
    EXPECT_EQ(m->boneRest[1].position.y, 4.0f);
    EXPECT_EQ(m->boneRest[1].rotation.w, 1.0f);
    EXPECT_EQ(m->boneRest[1].scale.x, 2.0f);
    EXPECT_EQ(m->legacyValues, (std::array<int32_t, 3>{-7, 8, 9}));
    // One motion in the end; the second one's name and length stay in the record.
    EXPECT_EQ(m->motionCount, 1);
    EXPECT_EQ(m->motions[0].length, 45);
    EXPECT_EQ(m->motions[1].name.view(), "jump");
    EXPECT_EQ(m->motions[1].length, 12);
    EXPECT_EQ(m->soundCount, 3);
    EXPECT_EQ(m->soundNames[0].view(), text::kNoSound);
    EXPECT_EQ(m->soundNames[2].view(), "b.wav");
    EXPECT_EQ(m->lightingEnabled, 0);
    EXPECT_EQ(m->shellOffset, 2.0f);
    // Key lists: 100 per bone of 16 keys; the frame table fills the first 16 frames of bone 0.
    EXPECT_EQ(m->keyListCapacity, 100);
    const KeyList& first = m->bones[0].keyLists[0];
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(first.capacity, 16);
    EXPECT_EQ(first.keys[0].frame, 2);
    EXPECT_EQ(first.keys[15].frame, 152);
    EXPECT_EQ(first.keys[15].rotation.w, 1.0f);
    EXPECT_EQ(m->bones[1].keyLists[0].count, 0);
    EXPECT_EQ(m->bones[1].keyLists[0].keys[3].scale.z, 1.0f);
    EXPECT_EQ(m->bones[100].keyLists.size(), 100u);
}

TEST(ZtpVersions, Version2003030SoundsAreLoaded) {
    fixture::TempDir sounds;
    ZtpBytes wav;
    wav.w.text("RIFF");
    wav.i32(0);
    wav.w.text("WAVE");
    wav.w.text("fmt ");
    wav.i32(16).u16(1).u16(1).i32(8000).i32(8000).u16(1).u16(8);
    wav.w.text("data");
    wav.i32(3).u8(7).u8(8).u8(9);
    const std::string a = sounds.write("a.wav", wav.bytes());

    ZtpWorld w;
    w.lib.soundDevice = true;
    w.open(file2003030(2, a, sounds.file("missing.wav")));
    ASSERT_TRUE(w.opened);
    EXPECT_EQ(w.lib.sounds.at(0, 0), nullptr);  // "なし" is never loaded
    ASSERT_NE(w.lib.sounds.at(0, 1), nullptr);
    EXPECT_EQ(w.lib.sounds.at(0, 1)->samplesPerSecond, 8000u);
    EXPECT_EQ(w.lib.sounds.at(0, 1)->data, (std::vector<uint8_t>{7, 8, 9}));
    ASSERT_NE(w.lib.sounds.at(0, 2), nullptr);
    EXPECT_TRUE(w.lib.sounds.at(0, 2)->data.empty());

    // A version without sound names loads nothing.
    ZtpWorld other;
    other.lib.soundDevice = true;
    other.open(fixture::currentFile());
    for (int i = 0; i < kMaxSounds; ++i) EXPECT_EQ(other.lib.sounds.at(0, i), nullptr);
}

TEST(ZtpVersions, Version2004002KeepsFramesOnly) {
    ZtpWorld w;
    Model3* m = w.open(file2004002());
    ASSERT_TRUE(w.opened);
    EXPECT_EQ(checkModel(*m), "");
    EXPECT_EQ(m->motions[0].name.view(), "pose");
    EXPECT_EQ(m->boneRest[0].position.y, 1.0f);
    const KeyList& list = m->bones[0].keyLists[0];
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.capacity, 5);
    EXPECT_EQ(list.keys[0].frame, 4);
    EXPECT_EQ(list.keys[0].position.x, 0.0f);
    EXPECT_EQ(list.keys[0].rotation.w, 1.0f);
    EXPECT_EQ(list.keys[0].scale.y, 1.0f);
    EXPECT_EQ(list.keys[4].frame, 44);
}

// Each version saved as 2005000 reads back with every stored field; the tint is not stored.
TEST(ZtpVersions, EveryVersionSavesAs2005000) {
    for (const Fixture& f : allFixtures()) {
        SCOPED_TRACE(f.label);
        ZtpWorld w;
        Model3* m = w.open(f.bytes);
        ASSERT_TRUE(w.opened);
        const std::string saved = w.dir.file("saved.ztp");
        ASSERT_TRUE(writeZtp(m, saved));
        EXPECT_EQ(m->version, kZtpVersion);
        Model3 before = *m;

        ZtpWorld again;
        Model3* back = again.open(fixture::readBytes(saved));
        ASSERT_TRUE(again.opened);
        EXPECT_EQ(checkModel(*back), "");
        EXPECT_EQ(back->version, kZtpVersion);
        fixture::expectSameStoredFields(before, *back);
        EXPECT_EQ(back->tint, (std::array<float, 4>{255, 255, 255, 255}));
        if (f.label == std::string("2000080 flag 1")) {
            // Two bones with empty names, a zero rest pose and no keys.
            EXPECT_EQ(back->boneCount, 2);
            EXPECT_TRUE(back->bones[1].name.empty());
            EXPECT_EQ(back->boneRest[1].scale.x, 0.0f);
            EXPECT_EQ(back->bones[1].keyLists[0].count, 0);
        }
    }
}

// Every prefix of every fixture, read from a buffer of exactly that size, gives a record that
// holds its invariants; a short file is reported as truncated.
TEST(ZtpVersions, EveryPrefixOfEveryFixtureIsReadSafely) {
    Library lib;
    Library back;
    for (const Fixture& f : allFixtures()) {
        SCOPED_TRACE(f.label);
        for (size_t n = 0; n <= f.bytes.size(); ++n) {
            // Each read resets slot 0, so one library serves every prefix.
            std::vector<uint8_t> prefix(f.bytes.begin(), f.bytes.begin() + long(n));
            const bool ok = readZtpFromBytes(lib, 0, prefix, "prefix.ztp");
            const Model3* m = lib.table.model(0);
            ASSERT_NE(m, nullptr);
            ASSERT_EQ(checkModel(*m), "") << "prefix of " << n << " bytes";
            if (n >= 7) {
                ASSERT_TRUE(ok);
                ASSERT_EQ(lib.report.truncated, n < f.bytes.size()) << n;
                const std::vector<uint8_t> again = encodeZtp(*lib.table.model(0));
                ASSERT_TRUE(readZtpFromBytes(back, 0, again, "again.ztp"));
                ASSERT_FALSE(back.report.truncated) << n;
                ASSERT_EQ(checkModel(*back.table.model(0)), "");
            }
        }
    }
}

}  // namespace
}  // namespace zt
