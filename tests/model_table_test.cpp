#include <gtest/gtest.h>

#include <cstring>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include "model/library.h"
#include "base/text_catalogue.h"

namespace zt {
namespace {

TEST(ModelTable, ResetEmptySlotCreatesRecordAndResources) {
    Library lib;
    Model3* m = resetSlot(lib.table, 5, SlotCapacity::grown);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->slot, 5);
    EXPECT_EQ(m->slotShort, 5);
    ASSERT_NE(lib.table.resources(5), nullptr);
    for (int32_t n : lib.table.resources(5)->vertexBufferSizes) EXPECT_EQ(n, 0);
    EXPECT_EQ(checkModel(*m), "");
    EXPECT_EQ(resetSlot(lib.table, 64, SlotCapacity::grown), nullptr);
    EXPECT_EQ(resetSlot(lib.table, -1, SlotCapacity::grown), nullptr);
}

TEST(ModelTable, BasicDefaultsWithoutPreallocation) {
    Library lib;
    const Model3& m = *resetSlot(lib.table, 0, SlotCapacity::grown);
    EXPECT_EQ(m.version, 2005000);
    EXPECT_STREQ(m.fileName.c_str(), "\x90V\x8bK.ZTP");  // 新規.ZTP in CP932
    EXPECT_EQ(m.motionCount, 1);
    EXPECT_EQ(m.motions[0].used, 1);
    EXPECT_STREQ(m.motions[0].name.c_str(), text::kMotionName);
    for (int i = 1; i < kMaxMotions; ++i) {
        EXPECT_EQ(m.motions[i].used, 0);
        EXPECT_EQ(m.motions[i].length, 60);
        EXPECT_TRUE(m.motions[i].name.empty());
    }
    EXPECT_EQ(m.motions[0].length, 60);
    EXPECT_EQ(m.tint, (std::array<float, 4>{255, 255, 255, 255}));
    EXPECT_EQ(m.soundCount, 1);
    EXPECT_STREQ(m.soundNames[0].c_str(), "\x82\xc8\x82\xb5");  // なし
    EXPECT_EQ(m.visible, 1);
    EXPECT_EQ(m.recomputeNormals, 1);
    EXPECT_EQ(m.normalSource, 0);
    EXPECT_EQ(m.drawMode, 2);
    EXPECT_EQ(m.lightingEnabled, 1);
    EXPECT_EQ(m.useVertexColours, 0);
    EXPECT_EQ(m.shellEnabled, 0);
    EXPECT_EQ(m.shellOffset, 1.0f);
    EXPECT_EQ(m.boneCount, 2);
    EXPECT_EQ(m.scale.x, 1.0f);
    // Nothing else: no arrays, no key lists, zero rest pose, no textures or groups.
    EXPECT_TRUE(m.positions.empty());
    EXPECT_TRUE(m.faces.empty());
    EXPECT_TRUE(m.bones[0].keyLists.empty());
    EXPECT_TRUE(m.bones[0].name.empty());
    EXPECT_EQ(m.boneRest[0].rotation.w, 0.0f);
    EXPECT_EQ(m.boneRest[0].scale.x, 0.0f);
    EXPECT_EQ(m.textureCount, 0);
    EXPECT_EQ(m.groupCount, 0);
    EXPECT_EQ(m.deformEnabled, 0);
    EXPECT_EQ(m.keyListCapacity, 0);
}

TEST(ModelTable, PreallocationDefaults) {
    Library lib;
    const Model3& m = *resetSlot(lib.table, 3, SlotCapacity::full);
    EXPECT_EQ(m.positions.size(), size_t(kMaxVertices));
    EXPECT_EQ(m.normals.size(), size_t(kMaxVertices));
    EXPECT_EQ(m.colours.size(), size_t(kMaxVertices));
    EXPECT_EQ(m.uvs.size(), size_t(kMaxVertices));
    EXPECT_EQ(m.skinnedPositions.size(), size_t(kMaxVertices));
    EXPECT_EQ(m.vertexNormals.size(), size_t(kMaxVertices));
    EXPECT_EQ(m.faces.size(), size_t(kMaxFaces));
    EXPECT_EQ(m.positionCount, 0);
    EXPECT_EQ(m.faceCount, 0);
    EXPECT_EQ(m.skinWeights[39999].autoBind, 1);
    EXPECT_EQ(m.skinWeights[0].weight, 0.0f);
    EXPECT_STREQ(m.bones[0].name.c_str(), "\x90" "e\x83{\x81[\x83\x93");  // 親ボーン
    EXPECT_STREQ(m.bones[127].name.c_str(), "\x83{\x81[\x83\x93");       // ボーン
    EXPECT_EQ(m.keyListCapacity, 100);
    ASSERT_EQ(m.bones[127].keyLists.size(), 100u);
    const KeyList& list = m.bones[127].keyLists[99];
    EXPECT_EQ(list.count, 1);  // one key per motion, not zero
    EXPECT_EQ(list.capacity, 16);
    ASSERT_EQ(list.keys.size(), 16u);
    EXPECT_EQ(list.keys[15].rotation.w, 1.0f);
    EXPECT_EQ(list.keys[15].scale.y, 1.0f);
    EXPECT_EQ(m.boneRest[127].rotation.w, 1.0f);
    EXPECT_EQ(m.textureCount, 1);
    EXPECT_EQ(m.groupCount, 1);
    EXPECT_STREQ(m.groups[0].name.c_str(), "\x83O\x83\x8b\x81[\x83v 0");     // グループ 0
    EXPECT_STREQ(m.groups[127].name.c_str(), "\x83O\x83\x8b\x81[\x83v 127");
    const Group& g = m.groups[5];
    EXPECT_EQ(g.colour, (std::array<float, 4>{200, 200, 200, 255}));
    EXPECT_EQ(g.shading, 4);
    EXPECT_EQ(g.auxValue3, 1.0f);
    EXPECT_EQ(g.auxValue4, 1.0f);
    EXPECT_EQ(g.auxValue5, 4);
    EXPECT_EQ(g.specular, (std::array<int32_t, 3>{64, 64, 64}));
    EXPECT_EQ(m.shadowHeight, -0.01f);
    EXPECT_EQ(m.shadowNormal.y, 1.0f);
    EXPECT_EQ(m.deformEnabled, 1);
    EXPECT_EQ(m.boneCount, 2);  // basic defaults still apply
    EXPECT_EQ(checkModel(m), "");
}

// Each reset has the room it asks for, whatever the resets before it asked or whether they
// were refused.
TEST(ModelTable, EachResetHasTheCapacityItAsksFor) {
    Library lib;
    EXPECT_EQ(resetSlot(lib.table, kModelSlots, SlotCapacity::full), nullptr);
    EXPECT_TRUE(resetSlot(lib.table, 0, SlotCapacity::grown)->positions.empty());
    resetSlot(lib.table, 0, SlotCapacity::full);                         // a foreign reader's reset
    const Model3& next = *resetSlot(lib.table, 0, SlotCapacity::grown);  // a ZTP read that follows
    EXPECT_TRUE(next.positions.empty());
    EXPECT_TRUE(next.bones[0].keyLists.empty());
    EXPECT_EQ(resetSlot(lib.table, 0, SlotCapacity::full)->positions.size(), size_t(kMaxVertices));
}

// Loading into a slot again reuses the old record's table and key memory, and the record
// reads exactly as a fresh one: nothing the last model wrote shows through.
TEST(ModelTable, ResetReusesTheMemoryAndLeavesNothingBehind) {
    Library lib;
    Model3* old = resetSlot(lib.table, 2, SlotCapacity::full);
    old->positions[5] = {1, 2, 3};
    old->normals[kMaxVertices - 1] = {0, 1, 0};
    old->colours[7] = {1, 2, 3, 4};
    old->uvs[9] = {0.5f, 0.5f};
    old->uvs.data()[kMaxVertices - 2] = {0.25f, 0.25f};  // through a pointer
    old->positions.dataForWriting(40)[39] = {7, 7, 7};
    old->skinWeights[11] = SkinWeight{3, 4, 0.25f, 2};
    old->faces[kMaxFaces - 1].kind = 4;
    old->skinnedPositions[13] = {4, 5, 6};
    old->vertexNormals[15] = {1, 0, 0};
    old->bones[4].keyLists[2].keys[1].frame = 9;
    old->bones[4].keyLists.resize(3);
    old->groups[6].colour = {1, 1, 1, 1};
    const void* positions = old->positions.data();
    const size_t arena = old->keyMemory.arena.reservedBytes();

    const Model3& again = *resetSlot(lib.table, 2, SlotCapacity::full);
    EXPECT_EQ(again.positions.data(), positions);
    EXPECT_EQ(again.keyMemory.arena.reservedBytes(), arena);
    const std::unique_ptr<Model3> fresh = createModel(SlotCapacity::full);
    const auto same = [](const auto& a, const auto& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
    };
    EXPECT_TRUE(same(again.positions, fresh->positions));
    EXPECT_TRUE(same(again.normals, fresh->normals));
    EXPECT_TRUE(same(again.colours, fresh->colours));
    EXPECT_TRUE(same(again.uvs, fresh->uvs));
    EXPECT_TRUE(same(again.skinWeights, fresh->skinWeights));
    EXPECT_TRUE(same(again.faces, fresh->faces));
    EXPECT_TRUE(same(again.skinnedPositions, fresh->skinnedPositions));
    EXPECT_TRUE(same(again.vertexNormals, fresh->vertexNormals));
    EXPECT_EQ(again.bones[4].keyLists.size(), size_t(kMaxMotions));
    EXPECT_EQ(again.bones[4].keyLists[2].keys[1].frame, 0);
    EXPECT_EQ(again.groups[6].colour, fresh->groups[6].colour);
    EXPECT_EQ(again.slot, 2);
    EXPECT_EQ(checkModel(again), "");
}

// A record renewed in place reads as a new one in every member, whatever the last model set.
TEST(ModelTable, RenewedRecordEqualsANewOne) {
    Library lib;
    Model3& old = *resetSlot(lib.table, 1, SlotCapacity::full);
    old.version = 7;
    old.fileName.assign("old.ztp");
    old.positionCount = old.normalCount = old.colourCount = old.uvCount = 3;
    old.faceCount = old.textureCount = old.groupCount = old.motionCount = old.soundCount = 9;
    old.textures[127] = TextureEntry{2, {}, 64, 64};
    old.groups[127].auxValue2 = 5;
    old.tint = {1, 2, 3, 4};
    old.motions[99].length = 5;
    old.keyListCapacity = 4;
    old.soundNames[99].assign("a.wav");
    old.lightingEnabled = old.useVertexColours = old.shellEnabled = old.boneCount = 3;
    old.shellOffset = 2;
    old.boneRest[127].scale = {2, 2, 2};
    old.bones[127].parent = 3;
    old.bones[127].currentRotation = {0, 0, 1, 0};
    old.bones[127].keyT = 0.5f;
    old.legacyValues = {1, 2, 3};
    old.shadowMode = old.hasShadowMesh = old.recomputeNormals = old.normalSource = 2;
    old.renderPath = old.buffersDirty = old.deformEnabled = old.drawMode = old.frame = 2;
    old.currentMotion = 4;
    old.shadowHeight = old.frameAccumulator = 3;
    old.shadowNormal = old.position = old.rotation = old.scale = {1, 2, 3};
    old.visible = old.motionEnded = 1;
    old.boneCentres[127] = {1, 1, 1};
    old.boneCentreCounts[127] = 6;

    for (const SlotCapacity capacity : {SlotCapacity::grown, SlotCapacity::full}) {
        const Model3& m = *resetSlot(lib.table, 1, capacity);
        const std::unique_ptr<Model3> fresh = createModel(capacity);
        const Model3& n = *fresh;
        EXPECT_EQ(m.version, n.version);
        EXPECT_EQ(m.fileName, n.fileName);
        EXPECT_EQ(m.positionCount + m.normalCount + m.colourCount + m.uvCount, 0);
        EXPECT_EQ(m.positions.size(), n.positions.size());
        EXPECT_EQ(m.skinWeights.size(), n.skinWeights.size());
        EXPECT_EQ(m.faces.size(), n.faces.size());
        EXPECT_EQ(m.faceCount, n.faceCount);
        EXPECT_EQ(m.textureCount, n.textureCount);
        EXPECT_EQ(m.textures[127].kind, n.textures[127].kind);
        EXPECT_EQ(m.textures[127].width, n.textures[127].width);
        EXPECT_EQ(m.groupCount, n.groupCount);
        EXPECT_EQ(m.groups[127].auxValue2, n.groups[127].auxValue2);
        EXPECT_EQ(m.groups[127].name, n.groups[127].name);
        EXPECT_EQ(m.tint, n.tint);
        EXPECT_EQ(m.motionCount, n.motionCount);
        EXPECT_EQ(m.motions[99].length, n.motions[99].length);
        EXPECT_EQ(m.keyListCapacity, n.keyListCapacity);
        EXPECT_EQ(m.soundCount, n.soundCount);
        EXPECT_EQ(m.soundNames[99], n.soundNames[99]);
        EXPECT_EQ(m.lightingEnabled, n.lightingEnabled);
        EXPECT_EQ(m.useVertexColours, n.useVertexColours);
        EXPECT_EQ(m.shellEnabled, n.shellEnabled);
        EXPECT_EQ(m.shellOffset, n.shellOffset);
        EXPECT_EQ(m.boneCount, n.boneCount);
        EXPECT_EQ(m.boneRest[127].scale.x, n.boneRest[127].scale.x);
        EXPECT_EQ(m.bones[127].parent, n.bones[127].parent);
        EXPECT_EQ(m.bones[127].name, n.bones[127].name);
        EXPECT_EQ(m.bones[127].currentRotation.z, n.bones[127].currentRotation.z);
        EXPECT_EQ(m.bones[127].keyT, n.bones[127].keyT);
        EXPECT_EQ(m.bones[127].keyLists.size(), n.bones[127].keyLists.size());
        EXPECT_EQ(m.legacyValues, n.legacyValues);
        EXPECT_EQ(m.shadowMode, n.shadowMode);
        EXPECT_EQ(m.shadowHeight, n.shadowHeight);
        EXPECT_EQ(m.shadowNormal.y, n.shadowNormal.y);
        EXPECT_EQ(m.hasShadowMesh, n.hasShadowMesh);
        EXPECT_EQ(m.visible, n.visible);
        EXPECT_EQ(m.recomputeNormals, n.recomputeNormals);
        EXPECT_EQ(m.normalSource, n.normalSource);
        EXPECT_EQ(m.renderPath, n.renderPath);
        EXPECT_EQ(m.buffersDirty, n.buffersDirty);
        EXPECT_EQ(m.deformEnabled, n.deformEnabled);
        EXPECT_EQ(m.boneCentres[127].x, n.boneCentres[127].x);
        EXPECT_EQ(m.boneCentreCounts[127], n.boneCentreCounts[127]);
        EXPECT_EQ(m.drawMode, n.drawMode);
        EXPECT_EQ(m.frame, n.frame);
        EXPECT_EQ(m.frameAccumulator, n.frameAccumulator);
        EXPECT_EQ(m.currentMotion, n.currentMotion);
        EXPECT_EQ(m.motionEnded, n.motionEnded);
        EXPECT_EQ(m.position.x, n.position.x);
        EXPECT_EQ(m.rotation.y, n.rotation.y);
        EXPECT_EQ(m.scale.z, n.scale.z);
        EXPECT_EQ(checkModel(m), "");
    }
}

// The key lists of a record sit in its own arena: one piece for the pre-allocated record, and
// copies stay valid on their own when the original goes (ASan watches the freed memory).
TEST(ModelTable, KeyListsLiveInTheRecordsArena) {
    std::unique_ptr<Model3> m = createModel(SlotCapacity::full);
    const size_t taken = m->keyMemory.arena.reservedBytes();
    EXPECT_GE(taken, size_t(kMaxBones) * kMaxMotions * kKeysPerList * sizeof(Key));
    EXPECT_LT(taken, size_t(11) << 20);  // one chunk, no growth past it
    EXPECT_EQ(m->bones[5].keyLists.get_allocator().resource(), &m->keyMemory.arena);
    EXPECT_EQ(m->bones[5].keyLists[7].keys.get_allocator().resource(), &m->keyMemory.arena);
    m->bones[5].keyLists.resize(101);  // lists added later take the arena too
    EXPECT_EQ(m->bones[5].keyLists[100].keys.get_allocator().resource(), &m->keyMemory.arena);
    m->bones[3].keyLists[2].keys[4].frame = 77;

    Model3 copy = *m;
    Model3 moved = std::move(copy);  // a move copies (the source stays whole): no record
                                     // refers to another record's arena
    Model3 assigned;
    assigned = *m;
    EXPECT_EQ(assigned.bones[3].keyLists[2].keys.get_allocator().resource(), &assigned.keyMemory.arena);
    m.reset();
    for (const Model3* r : {&copy, &moved, &assigned}) {
        ASSERT_EQ(r->bones[3].keyLists.size(), 100u);
        EXPECT_EQ(r->bones[3].keyLists[2].keys[4].frame, 77);
        EXPECT_EQ(r->bones[127].keyLists[99].keys[15].rotation.w, 1.0f);
        EXPECT_EQ(checkModel(*r), "");
    }
    moved.bones[0].keyLists.assign(3, KeyList{});
    moved.bones[0].keyLists[2].keys.assign(40, Key{9, {}, {}, {}});
    EXPECT_EQ(moved.bones[0].keyLists[2].keys[39].frame, 9);
}

TEST(ModelTable, FreeSlotAndAllSlots) {
    Library lib;
    resetSlot(lib.table, 1, SlotCapacity::grown);
    resetSlot(lib.table, 63, SlotCapacity::grown);
    auto texture = std::make_shared<DeviceObject>();
    lib.table.resources(1)->textureHandles[7] = texture;
    EXPECT_EQ(texture.use_count(), 2);
    freeSlot(lib.table, 1);
    EXPECT_EQ(lib.table.model(1), nullptr);
    EXPECT_EQ(lib.table.resources(1), nullptr);
    EXPECT_EQ(texture.use_count(), 1);  // the slot's handle was released
    freeSlot(lib.table, 1);             // an empty slot: nothing to do
    freeAllSlots(lib.table);
    EXPECT_EQ(lib.table.model(63), nullptr);
}

TEST(ModelTable, SettersRejectAbsentModel) {
    Library lib;
    Model3* m = resetSlot(lib.table, 0, SlotCapacity::grown);
    EXPECT_TRUE(setPosition(m, 1, 2, 3));
    EXPECT_TRUE(setRotation(m, 10, 20, 30));
    EXPECT_TRUE(setScale(m, 2, 2, 2));
    EXPECT_EQ(m->position.z, 3.0f);
    EXPECT_EQ(m->rotation.y, 20.0f);
    EXPECT_EQ(m->scale.x, 2.0f);
    EXPECT_FALSE(setPosition(nullptr, 0, 0, 0));
    EXPECT_FALSE(setRotation(nullptr, 0, 0, 0));
    EXPECT_FALSE(setScale(nullptr, 0, 0, 0));
}

TEST(CheckModel, FindsBrokenInvariants) {
    Library lib;
    Model3& m = *resetSlot(lib.table, 0, SlotCapacity::full);
    m.positionCount = 3;
    m.normalCount = m.colourCount = m.uvCount = 1;
    m.faceCount = 1;
    m.faces[0] = Face{1, 3, {Corner{0, 0, 0, 0}, Corner{1, 0, 0, 0}, Corner{2, 0, 0, 0}, Corner{}}, 0, {}};
    EXPECT_EQ(checkModel(m), "");
    m.faces[0].corners[2].position = 3;
    EXPECT_NE(checkModel(m), "");
    m.faces[0].corners[2].position = 2;
    m.faces[0].group = 1;
    EXPECT_NE(checkModel(m), "");
    m.faces[0].kind = 0;  // only polygons must index within the tables
    EXPECT_EQ(checkModel(m), "");
    m.groupCount = 129;
    EXPECT_NE(checkModel(m), "");
}

// A pre-allocated record's key lists read as the default lists without taking memory; writing
// one list gives that list its own keys and leaves every other list, and copies, as they were.
TEST(ModelTable, DefaultKeyListsCostNothingUntilWritten) {
    std::unique_ptr<Model3> m = createModel(SlotCapacity::full);
    const Model3& view = *m;
    const KeyList& shared = view.bones[9].keyLists[4];
    EXPECT_EQ(&shared, &view.bones[100].keyLists[99]);  // one list stands for all
    size_t lists = 0;
    for (const KeyList& l : view.bones[9].keyLists) {
        EXPECT_EQ(l.count, 1);
        ++lists;
    }
    EXPECT_EQ(lists, 100u);

    m->bones[9].keyLists[4].keys[2].frame = 30;
    m->bones[9].keyLists[4].count = 3;
    EXPECT_EQ(view.bones[9].keyLists[4].keys[2].frame, 30);
    EXPECT_EQ(view.bones[9].keyLists[4].keys.get_allocator().resource(), &m->keyMemory.arena);
    EXPECT_EQ(view.bones[9].keyLists[5].count, 1);
    EXPECT_EQ(view.bones[9].keyLists[5].keys[2].frame, 0);
    EXPECT_EQ(view.bones[9].keyLists[3].keys[15].rotation.w, 1.0f);
    EXPECT_EQ(view.bones[10].keyLists[4].count, 1);
    EXPECT_EQ(shared.count, 1);  // the shared list itself is never written
    EXPECT_EQ(checkModel(*m), "");

    Model3 copy = *m;
    m->bones[9].keyLists[4].keys[2].frame = 31;
    m->bones[9].keyLists.resize(2);
    const Model3& c = copy;
    EXPECT_EQ(c.bones[9].keyLists.size(), 100u);
    EXPECT_EQ(c.bones[9].keyLists[4].keys[2].frame, 30);
    EXPECT_EQ(c.bones[9].keyLists[6].count, 1);
    EXPECT_EQ(view.bones[9].keyLists.size(), 2u);
    EXPECT_EQ(view.bones[9].keyLists[1].count, 1);
    EXPECT_EQ(view.bones[9].keyLists[1].keys.size(), 16u);
    m->bones[11].keyLists.clear();
    EXPECT_TRUE(view.bones[11].keyLists.empty());
    EXPECT_EQ(checkModel(copy), "");
}

// Geometry tables grow with zeros even over elements written before they shrank, fill with
// a value, and keep their contents when they move.
TEST(ModelTable, GeometryTablesGrowWithZeros) {
    GeometryTable<Vec3> t;
    t.resize(10);
    EXPECT_EQ(t.size(), 10u);
    EXPECT_EQ(t[9].z, 0.0f);
    t[5] = {1, 2, 3};
    t.resize(3);
    t.resize(10);
    EXPECT_EQ(t[5].y, 0.0f);
    t.assign(4, Vec3{7, 7, 7});
    EXPECT_EQ(t.size(), 4u);
    EXPECT_EQ(t[3].x, 7.0f);
    {
        GeometryTable<Vec3> g(10);
        g[5] = {1, 2, 3};
        g.reserve(100);  // moves: keeps its length and what was written
        EXPECT_EQ(g.size(), 10u);
        EXPECT_EQ(g[5].y, 2.0f);
        g.resize(100000);  // moves again, to memory of its own
        g.resize(3);
        g.resize(10);
        EXPECT_EQ(g[5].y, 0.0f);
    }
    t.resize(6, Vec3{1, 1, 1});
    EXPECT_EQ(t[5].x, 1.0f);
    t.push_back(t[0]);  // an element of the table itself, while it grows
    EXPECT_EQ(t.size(), 7u);
    EXPECT_EQ(t[6].x, 7.0f);
    t.resizeForOverwrite(20);
    for (Vec3& v : t) v = {5, 5, 5};
    t.resize(2);
    t.resize(20);
    EXPECT_EQ(t[19].x, 0.0f);
    GeometryTable<Vec3> moved = std::move(t);
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(moved.size(), 20u);
    GeometryTable<Vec3> copied = moved;
    copied = {{1, 0, 0}, {2, 0, 0}};
    EXPECT_EQ(copied.size(), 2u);
    EXPECT_EQ(copied[1].x, 2.0f);
    EXPECT_EQ(moved[1].x, 5.0f);

    GeometryTable<SkinWeight> big;  // large enough to come from the system's zero pages
    big.assign(size_t(kMaxVertices), SkinWeight{0, 0, 0, 1});
    EXPECT_EQ(big[size_t(kMaxVertices) - 1].autoBind, 1);
    big.resize(size_t(kMaxVertices) * 2);
    EXPECT_EQ(big[size_t(kMaxVertices)].autoBind, 0);
}

// Under ASan the tables stay with the sanitizer's allocator, so the page test is not built there.
#if defined(__SANITIZE_ADDRESS__)
#define ZT_TABLES_ON_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZT_TABLES_ON_SANITIZER_HEAP 1
#endif
#endif

#ifndef ZT_TABLES_ON_SANITIZER_HEAP
// A large table costs only the pages written, also when the heap is set up as for a large model
// (grown in large steps, keeping what is freed), where a block taken from it would be cleared
// page by page.
TEST(ModelTable, LargeTablesTouchOnlyTheirWrittenPages) {
    mallopt(M_MMAP_THRESHOLD, int(32 << 20));
    mallopt(M_TOP_PAD, int(256 << 20));
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    auto resident = [page](const void* p, size_t bytes) {
        const uintptr_t from = reinterpret_cast<uintptr_t>(p) / page * page;
        const size_t n = (reinterpret_cast<uintptr_t>(p) + bytes - from + page - 1) / page;
        std::vector<unsigned char> in(n);
        EXPECT_EQ(::mincore(reinterpret_cast<void*>(from), n * page, in.data()), 0);
        size_t count = 0;
        for (unsigned char c : in) count += c & 1;
        return count;
    };
    for (int round = 0; round < 2; ++round) {  // the second takes the place the first freed
        GeometryTable<Vec3> t(size_t(1) << 20);
        t[1000] = {1, 2, 3};
        const GeometryTable<Vec3>& view = t;
        EXPECT_LE(resident(view.data(), t.size() * sizeof(Vec3)), 2u);
        EXPECT_EQ(view[999].x, 0.0f);
        EXPECT_EQ(view[(size_t(1) << 20) - 1].z, 0.0f);
        t.resize(size_t(3) << 20);  // moves to a larger block, keeping what was written
        EXPECT_EQ(view[1000].y, 2.0f);
        EXPECT_LE(resident(view.data(), t.size() * sizeof(Vec3)), 3u);
    }
    std::unique_ptr<Model3> m = createModel(SlotCapacity::full);
    const Model3& view = *m;
    EXPECT_EQ(resident(view.faces.data(), view.faces.size() * sizeof(view.faces[0])), 0u);
    EXPECT_EQ(resident(view.skinnedPositions.data(), view.skinnedPositions.size() * sizeof(Vec3)), 0u);
    // A scene import's record leaves its skin weights to the importer.
    std::unique_ptr<Model3> scene = createModel(SlotCapacity::scene);
    const Model3& sceneView = *scene;
    EXPECT_EQ(sceneView.skinWeights.size(), size_t(kMaxVertices));
    EXPECT_EQ(resident(sceneView.skinWeights.data(), sceneView.skinWeights.size() * sizeof(SkinWeight)), 0u);
}
#endif

}  // namespace
}  // namespace zt
