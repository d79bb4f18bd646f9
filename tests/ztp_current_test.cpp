// Version 2005000: reading, the version dispatch and its refusals, writing, round trips.
#include <gtest/gtest.h>

#include "model/messages.h"
#include "base/text_catalogue.h"
#include "base/encoding.h"
#include "ztp_fixture.h"

namespace zt {
namespace {

using fixture::ZtpBytes;
using fixture::ZtpWorld;

using fixture::currentFile;
using fixture::key;

TEST(ZtpCurrent, ReadsEveryItemOfTheLayout) {
    ZtpWorld w;
    Model3* m = w.open(currentFile());
    ASSERT_TRUE(w.opened);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(checkModel(*m), "");
    EXPECT_TRUE(w.desktop.messages.empty());
    EXPECT_FALSE(w.lib.report.truncated);
    EXPECT_EQ(w.lib.report.clamped, 0);

    EXPECT_EQ(m->version, 2005000);
    EXPECT_EQ(m->positionCount, 4);
    EXPECT_EQ(m->positions[2].x, 1.0f);
    EXPECT_EQ(m->positions[2].y, 1.0f);
    EXPECT_EQ(m->normals[0].z, -1.0f);
    EXPECT_EQ(m->colours[3].a, 4.0f);
    EXPECT_EQ(m->uvs[3].v, 1.0f);
    EXPECT_EQ(m->skinWeights[1].bone0, 1);
    EXPECT_EQ(m->skinWeights[1].bone1, 1);
    EXPECT_EQ(m->skinWeights[2].weight, 0.5f);
    EXPECT_EQ(m->skinWeights[2].autoBind, 0);
    EXPECT_EQ(m->skinWeights[3].autoBind, 1);
    ASSERT_EQ(m->faceCount, 2);
    EXPECT_EQ(m->faces[0].cornerCount, 4);
    EXPECT_EQ(m->faces[1].cornerCount, 3);
    EXPECT_EQ(m->faces[1].corners[0].colour, 3);
    EXPECT_EQ(m->faces[1].group, 1);

    EXPECT_EQ(m->textureCount, 3);
    EXPECT_EQ(m->textures[0].kind, 0);
    EXPECT_EQ(m->textures[1].name.view(), "skin.bmp");
    EXPECT_EQ(m->textures[2].kind, 1);
    EXPECT_TRUE(m->textures[2].name.empty());

    EXPECT_EQ(m->groupCount, 2);
    const Group& g = m->groups[0];
    EXPECT_EQ(g.name.view(), "body");
    EXPECT_EQ(g.texture, 1);
    EXPECT_EQ(g.colour[1], 100.0f);
    EXPECT_EQ(g.shading, 4);
    EXPECT_EQ(g.auxByte, 7);  // kept: only versions up to 2002020 set 10
    EXPECT_EQ(g.auxValue2, 12);
    EXPECT_EQ(g.auxValue4, 2.5f);
    EXPECT_EQ(g.doubleSided, 1);
    EXPECT_EQ(g.auxValue5, 4);
    EXPECT_EQ(g.specularEnabled, 1);
    EXPECT_EQ(g.specular[2], 66);
    EXPECT_TRUE(m->groups[1].name.empty());
    EXPECT_EQ(m->groups[1].mirrorX, 1);

    EXPECT_EQ(m->useVertexColours, 0);
    EXPECT_EQ(m->shellEnabled, 1);
    EXPECT_EQ(m->shellOffset, 0.5f);

    EXPECT_EQ(m->motionCount, 3);
    EXPECT_EQ(m->motions[0].name.view(), "walk");
    EXPECT_EQ(m->motions[1].used, 0);
    EXPECT_EQ(m->motions[1].length, 60);  // default kept
    EXPECT_EQ(m->motions[2].length, 20);

    EXPECT_EQ(m->boneCount, 2);
    // One key list per motion and bone, so three motions give a capacity of three here and three
    // lists in the arm below.
    EXPECT_EQ(m->keyListCapacity, 3);
    const Bone& arm = m->bones[1];
    EXPECT_EQ(arm.name.view(), "arm");
    EXPECT_EQ(m->boneRest[1].position.y, 5.0f);
    EXPECT_EQ(m->boneRest[1].rotation.w, 0.9f);
    // The size must be certain before the lists are indexed, so this stops the test instead of
    // only recording a failure.
    ASSERT_EQ(arm.keyLists.size(), 3u);
    EXPECT_EQ(arm.keyLists[1].count, 1);
    EXPECT_EQ(arm.keyLists[1].keys[0].frame, 7);
    EXPECT_EQ(arm.keyLists[2].count, 5);
    EXPECT_EQ(arm.keyLists[2].capacity, 5);
    EXPECT_EQ(arm.keyLists[2].keys[4].frame, 43);
    EXPECT_EQ(arm.keyLists[2].keys[4].position.x, 10.0f);
    EXPECT_EQ(m->bones[0].keyLists[1].count, 0);

    // Post-read steps.
    EXPECT_EQ(m->fileName.view(), w.dir.file("model.ztp"));
    EXPECT_EQ(m->drawMode, 2);
    // A refused file leaves this flag at 0 in its fresh record, so the 1 comes from the work done
    // after a successful read.
    EXPECT_EQ(m->deformEnabled, 1);
    EXPECT_EQ(m->recomputeNormals, 1);
}

// Two independent checks: the saved bytes must equal the source file, and a second read of them
// must give the same stored fields. The first catches a layout change that reader and writer would
// otherwise agree on between themselves.
TEST(ZtpCurrent, WriterReproducesTheFileAndRoundTripsEveryField) {
    ZtpWorld w;
    const std::vector<uint8_t> original = currentFile();
    Model3* first = w.open(original);
    ASSERT_TRUE(w.opened);
    const std::string saved = w.dir.file("saved.ztp");
    ASSERT_TRUE(writeZtp(first, saved));
    EXPECT_EQ(fixture::readBytes(saved), original);

    // Taken by value after the save, so the comparison uses the record as the writer left it.
    Model3 copy = *first;
    ZtpWorld again;
    Model3* second = again.open(fixture::readBytes(saved));
    ASSERT_TRUE(again.opened);
    EXPECT_EQ(checkModel(*second), "");
    fixture::expectSameStoredFields(copy, *second);
    // Stored as the file holds them, though no table entry answers to them.
    EXPECT_EQ(second->bones[0].parent, -1);
    // The file has three textures and the record 128 slots, yet 300 survives both reads and the
    // write. Clamping it on the way in would break the byte comparison above.
    EXPECT_EQ(second->groups[1].texture, 300);
}

// Every case carries the same readable layout and differs only in the version word, so a refusal
// can come from nothing else. The cases sit close to the limits: 2005001 is one above the current
// version, and 2004999 one below it has no reader although the number is between known ones.
TEST(ZtpCurrent, RefusedVersionsShowTheirTextAndLeaveAFreshRecord) {
    const std::string tooOld = text::kZtpTooOld;
    const std::string dev = text::kZtpDevelopment;
    const std::string tooNew = text::kZtpTooNew;
    const std::string none = text::kZtpNoReader;
    struct Case {
        int32_t version;
        const std::string* pattern;
        // Where this is set, the pattern takes the version as a second argument after the path:
        // 2004001 * 0.001 printed with three decimals gives 2004.001. The other patterns take the
        // path alone.
        const char* printed;  // the version as the message prints it, or null
    } cases[] = {
        {0, &tooOld, nullptr},          {2000079, &tooOld, nullptr},
        {2004000, &dev, "2004.000"},    {2004001, &dev, "2004.001"},
        {2005001, &tooNew, nullptr},    {2100000, &tooNew, nullptr},
        {2003000, &none, "2003.000"},   {2000081, &none, "2000.081"},
        {2004999, &none, "2004.999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        ZtpWorld w;
        // A file that would read fine with the current layout.
        Model3* m = w.open(currentFile(c.version));
        EXPECT_FALSE(w.opened);
        ASSERT_NE(m, nullptr);
        const std::string path = w.dir.file("model.ztp");
        const std::string expected = c.printed
            ? formatText(c.pattern->c_str(), path.c_str(), c.version * 0.001)
            : formatText(c.pattern->c_str(), path.c_str());
        // Exactly one message, checked with ASSERT because the next lines index the lists of
        // messages and captions.
        ASSERT_EQ(w.desktop.messages.size(), 1u);
        EXPECT_EQ(w.desktop.messages[0], expected);
        if (c.printed) {
            EXPECT_NE(expected.find(c.printed), std::string::npos);
        }
        EXPECT_EQ(w.desktop.captions[0], text::kWindowTitle);
        EXPECT_EQ(w.lib.report.status, ReadStatus::UnsupportedVersion);
        // The slot holds the freshly reset record.
        EXPECT_EQ(m->positionCount, 0);
        EXPECT_TRUE(m->positions.empty());
        EXPECT_EQ(m->fileName.view(), text::kNewModelName);
        // A fresh record carries the current version, not the refused one from the file.
        EXPECT_EQ(m->version, kZtpVersion);
        EXPECT_EQ(m->deformEnabled, 0);
        EXPECT_EQ(checkModel(*m), "");
    }
}

// Five bytes end before the version word is complete. The outcome is the same message as for an
// old version, not a separate error.
TEST(ZtpCurrent, FileShorterThanTheVersionWordIsTooOld) {
    ZtpWorld w;
    w.open({'Z', 'T', 'P', 0x08, 0x97});
    EXPECT_FALSE(w.opened);
    ASSERT_EQ(w.desktop.messages.size(), 1u);
    EXPECT_EQ(w.desktop.messages[0],
              formatText(text::kZtpTooOld, w.dir.file("model.ztp").c_str()));
}

// The two failures differ in what they leave behind. A missing file still resets slot 0, so a
// record with the default name is there afterwards; a slot number equal to kModelSlots is past the
// end, so there is no record to fill even though the bytes are good.
TEST(ZtpCurrent, UnreadableFileOrSlotGivesFalse) {
    Library lib;
    EXPECT_FALSE(readZtp(lib, 0, kZtpVersion, "/nonexistent/model.ztp"));
    EXPECT_EQ(lib.report.status, ReadStatus::CannotOpen);
    ASSERT_NE(lib.table.model(0), nullptr);
    EXPECT_TRUE(lib.table.model(0)->fileName.view() == text::kNewModelName);
    EXPECT_FALSE(readZtpFromBytes(lib, kModelSlots, fixture::currentFile(), "x.ztp"));
    EXPECT_EQ(lib.report.status, ReadStatus::NoRecord);
}

// The literals here are UTF-8 and are converted before comparing, so the constants must hold the
// CP932 bytes themselves. The placeholders are part of the check too: formatText is given the path
// first and then the version or the face count, so their order and types must stay as they are.
TEST(ZtpCurrent, MessageTextsAreTheCp932Bytes) {
    EXPECT_EQ(text::kZtpTooOld, utf8ToSjis("ＺＴＰ形式のバージョンが古いので\n読み込むことができません。\n\n%s"));
    EXPECT_EQ(text::kZtpDevelopment, utf8ToSjis("%s ( Ver %2.3f )\nこのバージョンは、開発中のバージョンのため\n対応していません。"));
    EXPECT_EQ(text::kZtpTooNew, utf8ToSjis("ＺＴＰ形式のバージョンが新しいので\n読み込むことができません。\n最新版へバージョンアップして下さい。\n\n%s"));
    EXPECT_EQ(text::kZtpNoReader, utf8ToSjis("%s ( Ver %2.3f )\nこのバージョンには対応していません。"));
    EXPECT_EQ(text::kZtpTooManyCorners, utf8ToSjis("ファイル名 : %s\n５角形以上のポリゴンが %d 枚ありました。\n５頂点目以降は、読み込むことができません。"));
}

TEST(ZtpCurrent, ExtensionIsMatchedIgnoringCase) {
    ZtpWorld w;
    Model3* m = w.open(currentFile(), "MODEL.ZTP");
    EXPECT_TRUE(w.opened);
    EXPECT_EQ(m->positionCount, 4);
}

// Damaged files: each case is mended so the record holds its invariants, and what follows the
// damage is still read in step.
TEST(ZtpCurrent, DamagedCountsNamesAndIndicesAreMended) {
    // Four positions, one normal and four entries in each of the other two tables; the index cases
    // below depend on these sizes.
    auto head = [](ZtpBytes& b) {
        b.signature(2005000).counts(4, 1, 4, 4);
        fixture::quadTables(b);
        fixture::quadSkins(b);
    };
    auto oneGroup = [](ZtpBytes& b) {
        b.i32(1).name("g").i32(0).floats({1, 1, 1, 1}).i32(4).u8(0).i32(0).i32(0).f32(0).f32(0)
            .i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0);
    };
    // The motion length 9 is among the last values in the file. A case that finds it has shown
    // that the reader consumed exactly the right number of bytes for everything before it.
    auto tail = [](ZtpBytes& b) {  // flags, one motion "m", no bones
        b.i32(1).i32(1).i32(0).f32(1).i32(1).i32(1).name("m").i32(9).i32(0);
    };

    {   // 200 texture slots: the first 128 kept, the rest read past, groups still in step.
        SCOPED_TRACE("texture count");
        ZtpBytes b;
        head(b);
        fixture::quadFaces(b);
        b.u16(200);
        // The names are numbered so that slot 127 can prove which entries were kept: t127 means
        // the first 128 in file order, with the 72 after them read and dropped.
        for (int i = 0; i < 200; ++i) b.i32(1).name("t" + std::to_string(i));
        oneGroup(b);
        tail(b);
        ZtpWorld w;
        Model3* m = w.open(b.bytes());
        EXPECT_EQ(checkModel(*m), "");
        EXPECT_EQ(m->textureCount, 128);
        EXPECT_EQ(m->textures[127].name.view(), "t127");
        EXPECT_EQ(m->groupCount, 1);
        EXPECT_EQ(m->groups[0].name.view(), "g");
        EXPECT_EQ(m->motions[0].length, 9);
        EXPECT_FALSE(w.lib.report.truncated);
        EXPECT_GT(w.lib.report.clamped, 0);
        // Face 1 names group 1, which does not exist: kept, but not drawn.
        EXPECT_EQ(m->faces[0].kind, 1);
        EXPECT_EQ(m->faces[1].kind, 0);
    }
    {   // Name lengths: 300 keeps 255 bytes and skips the rest; -5 reads nothing.
        SCOPED_TRACE("name lengths");
        ZtpBytes b;
        head(b);
        b.u16(0);
        // The second texture has a bare length of -5 where a name would be, with no bytes after
        // it. The group that follows must therefore start right behind the length.
        b.u16(2).i32(1).name(std::string(300, 'a')).i32(1).i32(-5);
        oneGroup(b);
        tail(b);
        ZtpWorld w;
        Model3* m = w.open(b.bytes());
        EXPECT_EQ(checkModel(*m), "");
        EXPECT_EQ(m->textures[0].name.view(), std::string(255, 'a'));
        EXPECT_TRUE(m->textures[1].name.empty());
        EXPECT_EQ(m->groups[0].name.view(), "g");
        EXPECT_EQ(m->motions[0].name.view(), "m");
        // One for each mended name: the 300 cut to 255 and the -5 taken as empty.
        EXPECT_EQ(w.lib.report.clamped, 2);
    }
    {   // Corner indices beyond the tables, a negative group, a texture index beyond the slots.
        SCOPED_TRACE("indices");
        ZtpBytes b;
        head(b);
        b.u16(4);
        b.face(1, {{0, 0, 0, 0}, {4, 0, 0, 0}, {2, 0, 2, 2}}, 0);  // position 4 of 4
        b.face(1, {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 0, 2, 2}}, 0);  // normal 1 of 1
        // All corners are valid here, so only the group of -1 can be what turns this face off.
        b.face(1, {{0, 0, 0, 0}, {1, 0, 1, 1}, {2, 0, 2, 2}}, -1);
        b.face(7, {{9, 9, 9, 9}}, 99);                            // not a polygon: left alone
        b.u16(0);
        b.i32(1).name("g").i32(500).floats({1, 1, 1, 1}).i32(4).u8(0).i32(0).i32(0).f32(0)
            .f32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0);
        tail(b);
        ZtpWorld w;
        Model3* m = w.open(b.bytes());
        EXPECT_EQ(checkModel(*m), "");
        EXPECT_EQ(m->faces[0].kind, 0);
        EXPECT_EQ(m->faces[1].kind, 0);
        EXPECT_EQ(m->faces[2].kind, 0);
        // Turning a face off changes its kind and nothing else, so a later save still has the
        // original indices.
        EXPECT_EQ(m->faces[1].corners[1].normal, 1);  // the stored data stays
        EXPECT_EQ(m->faces[3].kind, 7);
        EXPECT_EQ(m->faces[3].group, 99);
        EXPECT_EQ(m->groups[0].texture, 500);  // kept as stored; drawing checks it
        // One for each of the first three faces. Neither the kind 7 face with its indices of 9 nor
        // the texture 500 adds to the count.
        EXPECT_EQ(w.lib.report.clamped, 3);
    }
    {   // Counts above the capacities in the animation part, a bone parent beyond the table,
        // and a key count larger than the file.
        SCOPED_TRACE("animation counts");
        ZtpBytes b;
        head(b);
        b.u16(0).u16(0).i32(0);
        b.i32(1).i32(0).i32(0).f32(1);
        // 150 motions against a limit of 100. The bones further on still store 150 key lists each,
        // so the reader has to go by the stored count while reading and by the limit only when
        // keeping.
        b.i32(150);
        for (int i = 0; i < 150; ++i) b.i32(1).name("m" + std::to_string(i)).i32(i);
        b.i32(130);
        for (int bone = 0; bone < 130; ++bone) {
            b.name("b" + std::to_string(bone)).i32(bone == 5 ? 1000 : 0);
            b.floats({float(bone), 0, 0, 0, 0, 0, 1, 1, 1, 1});
            for (int mo = 0; mo < 150; ++mo) {
                // Only the last motion has a key, and it lies beyond the limit. If the reader
                // dropped the list without consuming that key, the next bone's name would be read
                // from the middle of it.
                b.i32(mo == 149 ? 1 : 0);
                if (mo == 149) key(b, bone, 0);
            }
        }
        ZtpWorld w;
        Model3* m = w.open(b.bytes());
        EXPECT_EQ(checkModel(*m), "");
        EXPECT_EQ(m->motionCount, 100);
        EXPECT_EQ(m->motions[99].name.view(), "m99");
        EXPECT_EQ(m->boneCount, 128);
        // The rest position repeats the bone's number, so 127.0 here shows that all bones before
        // it were read in step.
        EXPECT_EQ(m->boneRest[127].position.x, 127.0f);
        // Sized by the motions kept, not by the 150 stored.
        EXPECT_EQ(m->bones[127].keyLists.size(), 100u);
        EXPECT_EQ(m->bones[5].parent, 1000);  // kept as stored; every use checks it
        EXPECT_FALSE(w.lib.report.truncated);

    }
    {   // A key count far beyond what the file holds is cut before anything is allocated.
        SCOPED_TRACE("key count");
        ZtpBytes b;
        head(b);
        b.u16(0).u16(0).i32(0);
        b.i32(1).i32(0).i32(0).f32(1);
        b.i32(1).i32(1).name("m").i32(9);
        b.i32(1).name("root").i32(0).floats({0, 0, 0, 0, 0, 0, 1, 1, 1, 1});
        // Two whole keys follow this count and then the file ends. The reader keeps those two and
        // marks the file as truncated.
        b.i32(0x7fffffff);
        key(b, 0, 1);
        key(b, 1, 1);
        ZtpWorld w;
        Model3* m = w.open(b.bytes());
        EXPECT_EQ(checkModel(*m), "");
        EXPECT_EQ(m->bones[0].keyLists[0].count, 2);
        EXPECT_EQ(m->bones[0].keyLists[0].keys[1].frame, 1);
        EXPECT_TRUE(w.lib.report.truncated);
    }
}

TEST(ZtpCurrent, FaceWithMoreThanFourCornersKeepsFourAndIsReported) {
    ZtpBytes b;
    b.signature(2005000).counts(4, 1, 4, 4);
    fixture::quadTables(b);
    fixture::quadSkins(b);
    b.u16(2);
    b.face(1, {{0, 0, 0, 0}, {1, 0, 1, 1}, {2, 0, 2, 2}, {3, 0, 3, 3}, {1, 0, 0, 0}}, 0);
    // A named list keeps its backing array alive until the end of the scope, so it can be passed
    // on to face below.
    std::initializer_list<std::array<uint16_t, 4>> many = {
        {3, 0, 0, 0}, {2, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0},
        {3, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {0, 0, 0, 0}};
    b.face(1, many, 0);
    b.u16(0);
    b.i32(1).name("g").i32(0).floats({1, 1, 1, 1}).i32(4).u8(0).i32(0).i32(0).f32(0).f32(0)
        .i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0);
    b.i32(1).i32(0).i32(0).f32(1).i32(1).i32(1).name("m").i32(9).i32(0);
    ZtpWorld w;
    Model3* m = w.open(b.bytes());
    EXPECT_EQ(checkModel(*m), "");
    EXPECT_EQ(m->faces[0].cornerCount, 4);
    EXPECT_EQ(m->faces[0].corners[3].position, 3);
    // The twelve corners begin with positions 3, 2, 1, 0; the first four stay and eight are
    // dropped.
    EXPECT_EQ(m->faces[1].cornerCount, 4);
    EXPECT_EQ(m->faces[1].corners[0].position, 3);
    EXPECT_EQ(m->motions[0].length, 9);  // in step after the dropped corners
    // The message counts faces, not corners: 2 for this file, although 1 + 8 = 9 corners were
    // dropped.
    ASSERT_EQ(w.desktop.messages.size(), 1u);
    EXPECT_EQ(w.desktop.messages[0],
              formatText(text::kZtpTooManyCorners, w.dir.file("model.ztp").c_str(), 2));
}

// The largest tables a ZTP file can state (65535 entries, more than a pre-allocated record
// holds) pass through opening, preparation and binding, and save back whole.
TEST(ZtpCurrent, LargestCountsOfTheFormat) {
    Library build;
    Model3* big = resetSlot(build.table, 0, SlotCapacity::grown);
    const uint16_t n = 0xffff;
    big->positionCount = big->normalCount = big->colourCount = big->uvCount = n;
    big->positions.assign(n, Vec3{});
    // The loop ends because n is itself the largest uint16_t: i reaches 65535 and stops without
    // wrapping. An inclusive comparison would never end.
    for (uint16_t i = 0; i < n; ++i) big->positions[i] = {float(i), float(i % 7), 1};
    big->normals.assign(n, Vec3{0, 1, 0});
    big->colours.assign(n, Colour4{});
    big->uvs.assign(n, Uv{});
    big->skinWeights.assign(n, SkinWeight{0, 0, 1, 1});
    big->faceCount = n;
    big->faces.assign(n, Face{});
    for (uint16_t i = 0; i < n; ++i) {
        Face& f = big->faces[i];
        f.kind = 1;
        f.cornerCount = 3;
        for (uint16_t c = 0; c < 3; ++c) {
            // The sum is computed as int, so it cannot wrap before the remainder is taken. Face
            // 65534 gets corners 65534, 0 and 1, which is why its second corner is expected to be
            // 0 below.
            const uint16_t v = uint16_t((i + c) % n);
            f.corners[c] = {v, v, v, v};
        }
    }
    // Reading turns off a polygon whose group is not in the table, so the faces need a group to
    // belong to.
    big->groupCount = 1;
    big->groups[0].shading = 4;
    const std::vector<uint8_t> bytes = encodeZtp(*big);

    ZtpWorld w;
    Model3* m = w.open(bytes);
    ASSERT_TRUE(w.opened);
    EXPECT_EQ(checkModel(*m), "");
    EXPECT_EQ(m->faceCount, n);
    EXPECT_EQ(m->positions[n - 1].x, float(n - 1));
    EXPECT_EQ(m->faces[n - 1].corners[1].position, 0);
    EXPECT_EQ(m->skinWeights[n - 1].bone0, 1);  // bound automatically after opening
    // Copied after opening, so it includes the bones assigned by the automatic binding, and those
    // must survive the save as well.
    Model3 copy = *m;
    const std::string saved = w.dir.file("saved.ztp");
    ASSERT_TRUE(writeZtp(m, saved));
    ZtpWorld again;
    Model3* back = again.open(fixture::readBytes(saved));
    fixture::expectSameStoredFields(copy, *back);
}

// Each count here disagrees with the storage behind it or with a fixed limit. The writer has to
// state only what it really writes: 10 positions become 3, 5 faces become 1, 9 corners become 4,
// 500 textures become 128, and -3 groups become 0.
TEST(ZtpWriter, RecordBreakingItsInvariantsStillGivesAReadableFile) {
    Library lib;
    Model3* m = resetSlot(lib.table, 0, SlotCapacity::grown);
    m->positionCount = 10;  // only 3 allocated
    m->positions.assign(3, Vec3{1, 2, 3});
    m->skinWeights.assign(1, SkinWeight{1, 0, 1, 0});
    m->faceCount = 5;  // only 1 allocated
    m->faces.assign(1, Face{});
    m->faces[0].kind = 1;
    m->faces[0].cornerCount = 9;
    m->textureCount = 500;
    m->groupCount = -3;
    m->motionCount = 1000;
    m->boneCount = 1;
    // One list for a motion count that is cut to 100. The format expects a list for every motion
    // of a bone, so the others have to appear in the file as empty for the read to end without
    // truncation.
    m->bones[0].keyLists.assign(1, KeyList{});
    m->bones[0].keyLists[0].count = 50;  // no keys allocated

    const std::vector<uint8_t> bytes = encodeZtp(*m);
    // Encoding is not read-only: it sets the version in the record it is given.
    EXPECT_EQ(m->version, kZtpVersion);
    Library back;
    ASSERT_TRUE(readZtpFromBytes(back, 0, bytes, "back.ztp"));
    Model3* r = back.table.model(0);
    EXPECT_EQ(checkModel(*r), "");
    EXPECT_FALSE(back.report.truncated);
    EXPECT_EQ(r->positionCount, 3);
    EXPECT_EQ(r->faceCount, 1);
    EXPECT_EQ(r->faces[0].cornerCount, 4);
    EXPECT_EQ(r->textureCount, 128);
    EXPECT_EQ(r->groupCount, 0);
    EXPECT_EQ(r->motionCount, 100);
    EXPECT_EQ(r->bones[0].keyLists[0].count, 0);
}

TEST(ZtpWriter, ModelsWithoutStoredBonesAndPreallocatedModels) {
    // A fresh record without pre-allocation: two bones with no key lists write no keys.
    Library lib;
    Model3* fresh = resetSlot(lib.table, 0, SlotCapacity::grown);
    // An older version in the record does not select an older layout; the file is written as the
    // current one.
    fresh->version = 2001010;
    std::vector<uint8_t> bytes = encodeZtp(*fresh);
    EXPECT_EQ(fresh->version, kZtpVersion);
    Library back;
    ASSERT_TRUE(readZtpFromBytes(back, 0, bytes, "a.ztp"));
    Model3* r = back.table.model(0);
    EXPECT_EQ(checkModel(*r), "");
    EXPECT_EQ(r->boneCount, 2);
    EXPECT_TRUE(r->bones[1].name.empty());
    EXPECT_EQ(r->bones[1].keyLists[0].count, 0);

    // A pre-allocated record (as a foreign reader leaves it): one identity key per motion.
    Model3* pre = resetSlot(lib.table, 1, SlotCapacity::full);
    pre->motionCount = 2;
    bytes = encodeZtp(*pre);
    Library back2;
    ASSERT_TRUE(readZtpFromBytes(back2, 0, bytes, "b.ztp"));
    r = back2.table.model(0);
    EXPECT_EQ(checkModel(*r), "");
    EXPECT_EQ(r->boneCount, 2);
    EXPECT_EQ(r->bones[0].name.view(), text::kParentBone);
    // Both motions must have the key, since the count of 2 was set by hand after the reset.
    for (int mo = 0; mo < 2; ++mo) {
        const KeyList& list = r->bones[1].keyLists[size_t(mo)];
        ASSERT_EQ(list.count, 1);
        EXPECT_EQ(list.keys[0].rotation.w, 1.0f);
        EXPECT_EQ(list.keys[0].scale.y, 1.0f);
    }
    EXPECT_EQ(r->groupCount, 1);
    EXPECT_EQ(r->textureCount, 1);
}

// Covers a missing parent folder, a null model and a target that cannot be replaced. In each case
// the answer is false and the folder looks as it did before.
TEST(ZtpWriter, FailedSaveReportsFalseAndLeavesTheOldFile) {
    fixture::TempDir dir;
    Library lib;
    Model3* m = resetSlot(lib.table, 0, SlotCapacity::grown);
    EXPECT_FALSE(writeZtp(m, dir.file("missing/folder/x.ztp")));
    EXPECT_FALSE(writeZtp(nullptr, dir.file("x.ztp")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.ztp")));

    // The target is a folder that cannot be replaced: the save fails, the folder stays.
    const std::string target = dir.file("old.ztp");
    std::filesystem::create_directory(target);
    // The file inside matters: an empty folder might be replaced by a rename on some platforms, a
    // filled one is not.
    dir.write("old.ztp/inside", {1, 2, 3});
    EXPECT_FALSE(writeZtp(m, target));
    EXPECT_EQ(fixture::readBytes(target + "/inside"), (std::vector<uint8_t>{1, 2, 3}));
    // No temporary file is left behind.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) { (void)e; ++entries; }
    // Only the folder old.ztp. The count has to come before long.ztp is written, which would add a
    // second entry.
    EXPECT_EQ(entries, 1);

    // Saving over an existing longer file replaces it completely.
    const std::string file = dir.write("long.ztp", std::vector<uint8_t>(100000, 0xAA));
    ASSERT_TRUE(writeZtp(m, file));
    EXPECT_EQ(fixture::readBytes(file), encodeZtp(*m));
}

TEST(ZtpSounds, LoadsWaveFilesNamedByTheModel) {
    fixture::TempDir dir;
    // Builds a small wave file. The optional LIST chunk has an odd size of 3 and is followed
    // directly by the format chunk, so the loader must advance by exactly the stated size;
    // skipping a pad byte would make it miss the format chunk.
    auto wave = [](std::vector<uint8_t> samples, bool oddChunk) {
        ZtpBytes b;
        b.w.text("RIFF");
        b.i32(0);  // size: not checked
        b.w.text("WAVE");
        if (oddChunk) { b.w.text("LIST"); b.i32(3); b.skipped(3); }  // no pad byte follows
        b.w.text("fmt ");
        // 22050 samples * 4 bytes per block gives the 88200 bytes per second. The format tag is
        // written as 3 but expected as 1 after loading, so it is not taken over from the file.
        b.i32(16).u16(3).u16(2).i32(22050).i32(88200).u16(4).u16(16);
        b.w.text("data");
        b.i32(int32_t(samples.size()));
        for (uint8_t s : samples) b.u8(s);
        return b.bytes();
    };
    const std::string good = dir.write("a.wav", wave({1, 2, 3, 4}, true));
    std::vector<uint8_t> shortWave = wave({1, 2, 3, 4, 5, 6, 7, 8}, false);
    // The header still says 8 bytes while 5 remain, and the 5 present are what the loaded sound
    // should hold.
    shortWave.resize(shortWave.size() - 3);  // data chunk longer than the file
    const std::string shortData = dir.write("b.wav", shortWave);
    const std::string notWave = dir.write("c.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '});
    ZtpBytes huge;
    huge.w.text("RIFF");
    huge.i32(0);
    huge.w.text("WAVE");
    huge.w.text("junk");
    // Added to a 32-bit position, this size would wrap round to one byte earlier. The expected
    // outcome is a search that ends without finding any data.
    huge.w.u32(0xffffffffu);
    const std::string noData = dir.write("d.wav", huge.bytes());

    Library lib;
    // Slot 3 instead of 0, so that the lookups with at(3, 1) show the sound is filed under the
    // slot of the model passed in.
    Model3* m = resetSlot(lib.table, 3, SlotCapacity::grown);
    EXPECT_TRUE(loadModelSound(lib, m, 1, good));
    EXPECT_EQ(lib.sounds.at(3, 1), nullptr);  // no sound device: nothing loaded
    // Still without a sound device: a bad index or a null model is refused even when nothing would
    // be loaded, while valid arguments give true.
    EXPECT_FALSE(loadModelSound(lib, m, 100, good));
    EXPECT_FALSE(loadModelSound(lib, nullptr, 1, good));

    lib.soundDevice = true;
    EXPECT_TRUE(loadModelSound(lib, m, 1, good));
    // Entry 1 is replaced in the loop at the end, so this pointer should not be used beyond the
    // checks that follow it here.
    const WaveSound* s = lib.sounds.at(3, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->formatTag, 1);
    EXPECT_EQ(s->channels, 2);
    EXPECT_EQ(s->samplesPerSecond, 22050u);
    EXPECT_EQ(s->averageBytesPerSecond, 88200u);
    EXPECT_EQ(s->blockAlign, 4);
    EXPECT_EQ(s->bitsPerSample, 16);
    EXPECT_EQ(s->dataSize, 4u);
    EXPECT_EQ(s->data, (std::vector<uint8_t>{1, 2, 3, 4}));

    EXPECT_TRUE(loadModelSound(lib, m, 2, shortData));
    EXPECT_EQ(lib.sounds.at(3, 2)->data, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    for (const std::string& bad : {notWave, noData, dir.file("absent.wav")}) {
        // Entry 1 held the four bytes of a.wav until now. True therefore does not mean that a
        // sound was loaded; a caller has to look at the data.
        EXPECT_TRUE(loadModelSound(lib, m, 1, bad));  // the entry is replaced, without data
        ASSERT_NE(lib.sounds.at(3, 1), nullptr);
        EXPECT_TRUE(lib.sounds.at(3, 1)->data.empty());
    }
}

}  // namespace
}  // namespace zt
