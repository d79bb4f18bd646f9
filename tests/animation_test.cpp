/*
 * Builds small model records in a library slot, drives the animation code over them and checks
 * poses, skinned vertices and normals. Control follows the order of a frame: advanceFrames moves
 * the clock, the key search picks a key and a fraction, interpolation turns them into bone poses
 * and matrices, and updateAnimation goes on to skin vertices and rebuild normals. Most tests share
 * the Scene fixture, whose record lives in its own Library and is changed in place between calls.
 * Many preset an output to an odd value first, so that a skipped write can be told from a written
 * one. The last test feeds random damaged records through the same path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "formats/export_scene.h"
#include "model/animation.h"
#include "model/library.h"
#include "model/transform.h"

namespace zt {
namespace {

void expectVec(Vec3 got, Vec3 want, float eps = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

// The defaults are the identity pose, so a test names only the parts of a key that matter to it.
Key key(int32_t frame, Vec3 position = {0, 0, 0}, Quat rotation = {0, 0, 0, 1},
        Vec3 scale = {1, 1, 1}) {
    return Key{frame, position, rotation, scale};
}

// A pre-allocated record in slot 0 whose bones' lists of motion 0 hold the given keys.
struct Scene {
    Library lib;
    // Both pointers refer to storage owned by lib and are usable as long as slot 0 is not given
    // up.
    Model3* m = nullptr;
    ModelResources* res = nullptr;
    explicit Scene(int boneCount = 3) {
        m = resetSlot(lib.table, 0, SlotCapacity::full);
        res = lib.table.resources(0);
        m->boneCount = boneCount;
        // The key search uses this length to measure the gap from the last key round to the first,
        // so the expected fractions below depend on the value 30.
        m->motions[0].length = 30;
    }
    // Overwrites the front of an already allocated list and sets its count; the key array is not
    // resized, so it must be large enough. Entries past the new count keep their old contents, and
    // an empty list leaves count at 0.
    void setKeys(int bone, std::initializer_list<Key> keys, int motion = 0) {
        KeyList& list = m->bones[size_t(bone)].keyLists[size_t(motion)];
        list.count = int32_t(keys.size());
        int i = 0;
        for (const Key& k : keys) list.keys[size_t(i++)] = k;
    }
};

TEST(Animation, CatmullRomEndPointsAndConstants) {
    struct Case { float p0, p1, p2, p3, t, want; } cases[] = {
        {4, 4, 4, 4, 0.0f, 4}, {4, 4, 4, 4, 0.37f, 4}, {4, 4, 4, 4, 1.0f, 4},
        {1, 2, 3, 9, 0.0f, 2}, {1, 2, 3, 9, 1.0f, 3},
        {0, 1, 2, 3, 0.5f, 1.5f},  // evenly spaced points: linear
        {0, 0, 1, 1, 0.5f, 0.5f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(catmullRom(c.p0, c.p1, c.p2, c.p3, c.t), c.want);
}

// The fraction is the distance from the chosen key divided by the gap to the next one. Past the
// last key the gap runs through the motion's end. With length 30 and keys at 5, 10 and 20, frame 2
// lies 2 + 30 - 20 = 12 into a gap of 30 - 20 + 5 = 15, which gives key 2 and 0.8. Among keys on
// the same frame the last one wins, and a gap of zero gives the fraction 0 instead of a division
// by zero.
TEST(Animation, KeySearch) {
    struct Case {
        const char* what;
        std::vector<int32_t> frames;
        int32_t frame;
        int previousIndex;
        int keyIndex;
        float keyT;
    } cases[] = {
        {"between keys", {0, 10, 20}, 5, 0, 0, 0.5f},
        {"on a key", {0, 10, 20}, 10, 0, 1, 0.0f},
        {"after the last key wraps", {0, 10, 20}, 25, 0, 2, 0.5f},
        {"before the first key wraps", {5, 10, 20}, 2, 1, 2, 0.8f},
        {"before the first key, stale index", {5, 10, 20}, 2, 57, 2, 0.8f},
        {"duplicate frames", {0, 10, 10, 20}, 10, 0, 2, 0.0f},
        {"duplicate last frames", {0, 0}, 0, 0, 1, 0.0f},
        {"wrap span zero", {0, 30}, 30, 0, 1, 0.0f},
        {"one key", {7}, 25, 5, 0, 0.0f},
        {"no key", {}, 25, 5, 0, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s(2);
        KeyList& list = s.m->bones[1].keyLists[0];
        list.count = int32_t(c.frames.size());
        for (size_t i = 0; i < c.frames.size(); ++i) list.keys[i].frame = c.frames[i];
        // The index left from an earlier search is varied, even to 57 with three keys, because the
        // result must depend on the frame alone.
        s.m->bones[1].keyIndex = c.previousIndex;
        // A nonzero start value makes the cases that expect 0 prove that the fraction was written.
        s.m->bones[1].keyT = 0.9f;
        s.m->frame = c.frame;
        updateKeyIndices(s.lib, 0);
        EXPECT_EQ(s.m->bones[1].keyIndex, c.keyIndex);
        EXPECT_FLOAT_EQ(s.m->bones[1].keyT, c.keyT);
    }
}

TEST(Animation, KeySearchSkipsBonesWithoutUsableLists) {
    Scene s(4);
    s.m->bones[1].keyLists.clear();             // absent
    s.m->bones[2].keyLists.resize(0);
    s.m->bones[3].keyLists[0].count = 1000;     // more than allocated: bounded by the keys
    // With key 0 at frame 0 and the rest at 100, frame 3 must select key 0. A search that trusted
    // the count of 1000 would read past the array.
    for (auto& k : s.m->bones[3].keyLists[0].keys) k.frame = 100;
    s.m->bones[3].keyLists[0].keys[0].frame = 0;
    s.m->frame = 3;
    // An index still at 9 after the call means the bone was skipped; bone 3 has a usable list and
    // must change to 0.
    for (int b = 1; b < 4; ++b) s.m->bones[size_t(b)].keyIndex = 9;
    updateKeyIndices(s.lib, 0);
    EXPECT_EQ(s.m->bones[1].keyIndex, 9);
    EXPECT_EQ(s.m->bones[2].keyIndex, 9);
    EXPECT_EQ(s.m->bones[3].keyIndex, 0);

    // A current motion beyond the key-list arrays treats every list as absent.
    s.m->currentMotion = 100;
    s.m->bones[3].keyIndex = 9;
    updateKeyIndices(s.lib, 0);
    EXPECT_EQ(s.m->bones[3].keyIndex, 9);
    s.m->currentMotion = -1;
    updateKeyIndices(s.lib, 0);
    // Calls the interpolation directly with motion -1, so that it has to do its own range check
    // and not rely on the search having skipped the bone.
    interpolateBone(s.lib, 0, 3, 0, 0.0f);
    EXPECT_EQ(s.m->bones[3].keyIndex, 9);
}

TEST(Animation, FrameClockWrapsAndFlagsTheEnd) {
    Scene s;
    s.m->motions[0].length = 60;
    // Each call moves this motion on by one frame. After 59 calls the frame is 59; the 60th
    // reaches the length of 60, wraps to 0 and sets the end flag.
    for (int i = 0; i < 59; ++i) advanceFrames(s.lib);
    EXPECT_EQ(s.m->frame, 59);
    EXPECT_EQ(s.m->motionEnded, 0);
    advanceFrames(s.lib);
    EXPECT_EQ(s.m->frame, 0);
    EXPECT_EQ(s.m->motionEnded, 1);
    EXPECT_EQ(s.m->frameAccumulator, 0.0f);
    advanceFrames(s.lib);
    EXPECT_EQ(s.m->frame, 1);
    EXPECT_EQ(s.m->motionEnded, 1);  // only selectMotion clears it

    // Lengths of 0 or below and motions outside the table keep the frame at 0.
    for (int motion : {0, 99, -5, 1000}) {
        Scene t;
        t.m->motions[0].length = 0;
        t.m->currentMotion = motion;
        t.m->frame = -20;
        advanceFrames(t.lib);
        EXPECT_EQ(t.m->frame, 0) << motion;  // a negative frame is raised to 0
        // Motion 99 is inside the table and keeps the length that the slot reset gave it, so
        // raising the frame from below zero is not an end. The other cases have no positive length
        // to run through and report the end at once.
        EXPECT_EQ(t.m->motionEnded, motion == 99 ? 0 : 1) << motion;
    }
}

// A selection is taken only for an index from 0 up to motionCount, itself bounded by the 100 table
// entries, that differs from the current motion. A refusal leaves the clock as it was. An accepted
// change restarts the frame and clears the end flag but keeps the fraction of a frame already
// accumulated.
TEST(Animation, SelectMotion) {
    Scene s;
    s.m->motionCount = 3;
    s.m->frame = 12;
    s.m->motionEnded = 1;
    s.m->frameAccumulator = 0.5f;
    EXPECT_FALSE(selectMotion(nullptr, 1));
    EXPECT_FALSE(selectMotion(s.m, -1));
    EXPECT_FALSE(selectMotion(s.m, 3));
    // Selecting the motion that is already playing must not restart it, which the frame still at
    // 12 confirms.
    EXPECT_FALSE(selectMotion(s.m, 0));  // already current
    EXPECT_EQ(s.m->frame, 12);
    EXPECT_TRUE(selectMotion(s.m, 2));
    EXPECT_EQ(s.m->currentMotion, 2);
    EXPECT_EQ(s.m->frame, 0);
    EXPECT_EQ(s.m->motionEnded, 0);
    EXPECT_EQ(s.m->frameAccumulator, 0.5f);
    s.m->motionCount = 1000;  // a damaged count does not open the table beyond 100
    EXPECT_FALSE(selectMotion(s.m, 100));
}

TEST(Animation, OneKeyGivesTheKeysPoseAtEveryFrame) {
    Scene s(2);
    const Quat q{0, 0, 0.6f, 0.8f};
    // The key's rotation has length 2, as 1.2 and 1.6 are twice 0.6 and 0.8, so the pose must come
    // out normalised to q.
    s.setKeys(1, {key(3, {1, 2, 3}, {0, 0, 1.2f, 1.6f}, {2, 3, 4})});
    // The frames lie before, on and after the only key, at frame 3; with nothing to blend towards,
    // the pose is the same.
    for (int frame : {0, 3, 17}) {
        s.m->frame = frame;
        updatePoses(s.lib);
        const Bone& b = s.m->bones[1];
        expectVec(b.keyPosition, {1, 2, 3});
        expectVec(b.currentPosition, {1, 2, 3});
        EXPECT_NEAR(b.currentRotation.z, q.z, 1e-6f);  // normalised
        EXPECT_NEAR(b.currentRotation.w, q.w, 1e-6f);
        expectVec(b.currentScale, {2, 3, 4});
    }
    // The bone matrix is the pose of scale, rotation and position.
    const Matrix4 want = poseMatrix({1, 2, 3}, q, {2, 3, 4});
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(s.res->boneMatrices[1].m[r][c], want.m[r][c], 1e-6f);
    // An empty list resets the pose.
    s.setKeys(1, {});
    // A list that exists with a count of 0 resets the bone to identity, unlike an absent list,
    // which leaves the old pose standing.
    updatePoses(s.lib);
    expectVec(s.m->bones[1].currentPosition, {0, 0, 0});
    expectVec(s.m->bones[1].currentScale, {1, 1, 1});
    EXPECT_EQ(s.m->bones[1].currentRotation.w, 1.0f);
}

TEST(Animation, InterpolationFollowsTheSplineBetweenKeys) {
    Scene s(2);
    s.setKeys(1, {key(0, {0, 0, 0}), key(10, {10, 0, 0}), key(20, {20, 0, 0}), key(30, {0, 0, 0})});
    s.m->motions[0].length = 40;
    s.m->frame = 15;  // key 1, t 0.5: prev 0, next 2, next2 3
    updatePoses(s.lib);
    EXPECT_FLOAT_EQ(s.m->bones[1].keyT, 0.5f);
    EXPECT_FLOAT_EQ(s.m->bones[1].keyPosition.x, catmullRom(0, 10, 20, 0, 0.5f));
    s.m->frame = 35;  // wrap: key 3 towards key 0; next2 = key 1
    updatePoses(s.lib);
    EXPECT_EQ(s.m->bones[1].keyIndex, 3);
    // Frame 35 is 5 into the gap of 40 - 30 + 0 = 10, hence 0.5. The four spline points are keys
    // 2, 3, 0 and 1, so the neighbours are taken round the end as well.
    EXPECT_FLOAT_EQ(s.m->bones[1].keyPosition.x, catmullRom(20, 0, 0, 10, 0.5f));
}

// A child's position is the parent's position, plus its rest offset turned by the parent's own
// rotation, plus its key position. Rotations are not accumulated down the chain. Here bone 1 is at
// (1, 5, 0), bone 2 at (4, 5, 0) and bone 3 at (6, 5, 7); turning bone 3's offset by the product
// of both quarter turns would give (4, 3, 7).
TEST(Animation, ChildPositionTurnsTheRestOffsetByTheParentsRotationOnly) {
    Scene s(4);
    s.m->boneRest[1].position = {0, 5, 0};
    s.m->boneRest[2].position = {0, 3, 0};
    s.m->bones[2].parent = 1;
    s.m->boneRest[3].position = {0, 2, 0};
    s.m->bones[3].parent = 2;
    const float h = std::sqrt(0.5f);
    const Quat about_z{0, 0, h, h};
    s.setKeys(1, {key(0, {1, 0, 0}, about_z)});
    s.setKeys(2, {key(0, {0, 0, 0}, about_z)});
    s.setKeys(3, {key(0, {0, 0, 7})});
    s.lib.lastStep = true;
    updateAnimation(s.lib);
    // Bone 1: origin of bone 0 + (0, 5, 0) unturned (bone 0 has no rotation) + key (1, 0, 0).
    expectVec(s.m->bones[1].currentPosition, {1, 5, 0});
    // Bone 2: the offset (0, 3, 0) turned by bone 1's rotation under the row-vector rule.
    Vec3 turned = transformPoint({0, 3, 0}, quatMatrix(about_z));
    expectVec(s.m->bones[2].currentPosition, {1 + turned.x, 5 + turned.y, 0});
    // Bone 3: turned by bone 2's own rotation, not by the product of 1 and 2.
    Vec3 turned3 = transformPoint({0, 2, 0}, quatMatrix(about_z));
    expectVec(s.m->bones[3].currentPosition,
              {1 + turned.x + turned3.x, 5 + turned.y + turned3.y, 7});
    EXPECT_NEAR(turned.x, 3.0f, 1e-5f);  // the table's sense: +y goes to +x
}

TEST(Animation, BadParentsHangFromBoneZero) {
    Scene s(4);
    for (int b = 1; b < 4; ++b) s.m->boneRest[size_t(b)].position = {float(b), 0, 0};
    // A parent must have a lower index than its child. Bone 1 names itself, bone 2 a later bone
    // and bone 3 one outside the table, and each falls back to bone 0.
    s.m->bones[1].parent = 1;
    s.m->bones[2].parent = 3;
    s.m->bones[3].parent = 4096;
    s.m->bones[0].parent = 77;  // the root's own parent field is ignored
    s.lib.lastStep = true;
    // A self or forward parent would supply a position from the previous update, and the offset
    // would be added again on each run; three runs would show that growth.
    for (int i = 0; i < 3; ++i) updateAnimation(s.lib);  // no drift from repeated updates
    for (int b = 1; b < 4; ++b) expectVec(s.m->bones[size_t(b)].currentPosition, {float(b), 0, 0});
}

// A keyed bone 0 hangs from the origin: repeated updates at one frame give the same pose, and
// the preview, the evaluator and the export's sampling agree on it and on its child.
TEST(Animation, KeyedBoneZeroIsOneFunctionOfTheFrame) {
    Scene s(2);
    s.m->boneRest[1].position = {0, 4, 0};
    const float h = std::sqrt(0.5f);
    s.setKeys(0, {key(0, {2, 0, 0}, {0, 0, h, h}), key(20, {6, 0, 0}, {0, 0, 0, 1})});
    s.setKeys(1, {key(0, {0, 0, 1})});
    s.m->frame = 10;
    s.lib.lastStep = true;
    for (int i = 0; i < 3; ++i) updateAnimation(s.lib);
    std::vector<Vec3> rest(2);
    restOriginsOf(*s.m, rest);
    // The vector exported goes in empty and poseAtFrame has to size it, which is why its size is
    // asserted before it is indexed.
    std::vector<BonePose> evaluated(2), exported;
    evaluatePose(*s.m, 0, 10, rest, evaluated);
    poseAtFrame(*s.m, 0, 10, exported);
    ASSERT_EQ(exported.size(), 2u);
    // With two keys the ring repeats: frame 10 is halfway from key 0 to key 1, the point before is
    // key 1 again and the point after is key 0, giving 6, 2, 6, 2.
    const float x0 = catmullRom(6, 2, 6, 2, 0.5f);
    for (int b = 0; b < 2; ++b) {
        expectVec(s.m->bones[size_t(b)].currentPosition, evaluated[size_t(b)].position);
        expectVec(exported[size_t(b)].position, evaluated[size_t(b)].position);
    }
    expectVec(evaluated[0].position, {x0, 0, 0});
    Vec3 turned = transformPoint({0, 4, 0}, quatMatrix(evaluated[0].rotation));
    // The child takes bone 0's interpolated position, its own rest offset turned by bone 0's
    // interpolated rotation, and z = 1 from its own key.
    expectVec(evaluated[1].position, {x0 + turned.x, turned.y, 1});
}

TEST(Animation, BonesWithoutKeyListsKeepTheirPose) {
    Library lib;
    Model3* m = resetSlot(lib.table, 0, SlotCapacity::grown);  // no pre-allocation: no key lists
    m->bones[1].currentPosition = {4, 5, 6};
    m->bones[1].currentRotation = {0, 0, 0, 2};
    m->bones[1].currentScale = {1, 1, 1};
    updateAnimation(lib);
    expectVec(m->bones[1].currentPosition, {4, 5, 6});
    EXPECT_EQ(m->bones[1].currentRotation.w, 2.0f);  // the matrix uses a normalised copy
    const Matrix4& b = lib.table.resources(0)->boneMatrices[1];
    EXPECT_EQ(b.m[0][0], 1.0f);
    // Matrices follow the row-vector rule, so the translation sits in the last row.
    EXPECT_EQ(b.m[3][0], 4.0f);
}

// Bone 1 moves by (10, 0, 0), bone 2 by (0, 10, 0); the vertex sits at (1, 1, 1).
struct SkinScene : Scene {
    // The rest positions stay at the origin and the rotations at identity, so each bone matrix is
    // a plain move and the expected vertices can be added up directly. Normals are switched off to
    // keep them out of the position tests.
    SkinScene() : Scene(3) {
        setKeys(1, {key(0, {10, 0, 0})});
        setKeys(2, {key(0, {0, 10, 0})});
        m->positionCount = 1;
        m->positions[0] = {1, 1, 1};
        m->recomputeNormals = 0;
        lib.lastStep = true;
    }
};

TEST(Animation, SkinningWithOneOrTwoBones) {
    struct Case { float weight; int16_t bone0, bone1; Vec3 want; } cases[] = {
        {0.25f, 1, 2, {0.25f * 11 + 0.75f * 1, 0.25f * 1 + 0.75f * 11, 1}},
        {0.5f, 1, 2, {6, 6, 1}},
        {1.0f, 1, 2, {11, 1, 1}},
        {1.5f, 1, 2, {1, 11, 1}},
        {-0.5f, 1, 2, {1, 11, 1}},
        {0.0f, 1, 2, {1, 11, 1}},
        {NAN, 1, 2, {1, 11, 1}},
        {1.0f, 0, 2, {1, 1, 1}},  // bone 0: identity
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weight);
        SkinScene s;
        s.m->skinWeights[0] = {c.bone0, c.bone1, c.weight, 0};
        updateAnimation(s.lib);
        expectVec(s.m->skinnedPositions[0], c.want);
    }
}

TEST(Animation, SkinningSubtractsTheRestPositionFirst) {
    SkinScene s;
    s.m->boneRest[1].position = {0, 0, 4};  // bone 1 rests at (0, 0, 4) and is moved to (10, 0, 4)
    s.m->skinWeights[0] = {1, 0, 1.0f, 0};
    updateAnimation(s.lib);
    // (1, 1, 1) less the rest position is (1, 1, -3), and adding the bone's position (10, 0, 4)
    // gives (11, 1, 1). Without the subtraction z would come out as 5.
    expectVec(s.m->skinnedPositions[0], {11, 1, 1});
}

TEST(Animation, OutOfRangeBoneIndicesAreRepairedInTheRecord) {
    struct Case { int16_t bone0, bone1; float weight; int16_t want0, want1; } cases[] = {
        {3, 2, 0.5f, 0, 2},     // at boneCount
        {1, -1, 0.5f, 1, 0},    // 65535 as an unsigned number
        {500, 2, 1.0f, 0, 2},   // one-bone path clamps too
        {1, 32767, 0.0f, 1, 0},
    };
    for (const auto& c : cases) {
        SkinScene s;
        s.m->skinWeights[0] = {c.bone0, c.bone1, c.weight, 0};
        updateAnimation(s.lib);
        // The skinning step writes the repaired index 0 back, so the record itself changes and not
        // just the value used for the sum. Both indices are repaired even when the weight makes
        // only one of them matter.
        EXPECT_EQ(s.m->skinWeights[0].bone0, c.want0);
        EXPECT_EQ(s.m->skinWeights[0].bone1, c.want1);
        EXPECT_TRUE(std::isfinite(s.m->skinnedPositions[0].x));
    }
    // A bone count above the table's capacity is bounded by it.
    SkinScene s;
    // Trusting 5000 would accept the indices 200 and 300, which lie past the 128 bones that the
    // table can hold.
    s.m->boneCount = 5000;
    s.m->skinWeights[0] = {200, 300, 0.5f, 0};
    updateAnimation(s.lib);
    EXPECT_EQ(s.m->skinWeights[0].bone0, 0);
    EXPECT_EQ(s.m->skinWeights[0].bone1, 0);
}

TEST(Animation, SkinningOnlyWhenVisibleDeformingOnThePerFramePathAndOnTheLastStep) {
    struct Case { uint8_t visible; int deform, renderPath; bool lastStep; bool skinned; } cases[] = {
        {1, 1, 0, true, true}, {0, 1, 0, true, false}, {1, 0, 0, true, false},
        {1, 1, 2, true, false}, {1, 1, 0, false, false},
    };
    for (const auto& c : cases) {
        SkinScene s;
        s.m->skinWeights[0] = {1, 0, 1.0f, 0};
        // The value -1 marks the vertex as untouched; every case that must not skin expects to
        // find it unchanged.
        s.m->skinnedPositions[0] = {-1, -1, -1};
        s.m->visible = c.visible;
        s.m->deformEnabled = c.deform;
        s.m->renderPath = c.renderPath;
        s.m->position = {1, 2, 3};
        s.lib.lastStep = c.lastStep;
        updateAnimation(s.lib);
        expectVec(s.m->skinnedPositions[0], c.skinned ? Vec3{11, 1, 1} : Vec3{-1, -1, -1});
        // The placement matrix is rebuilt whenever the update runs.
        EXPECT_EQ(s.res->worldMatrix.m[3][2], c.lastStep ? 3.0f : 0.0f);
    }
}

TEST(Animation, DirtyBuffersAreReleased) {
    SkinScene s;
    auto buffer = std::make_shared<DeviceObject>();
    s.res->vertexBuffers[5] = buffer;
    s.res->vertexBufferSizes[5] = 99;
    s.m->buffersDirty = 1;
    updateAnimation(s.lib);
    EXPECT_EQ(s.m->buffersDirty, 0);
    EXPECT_EQ(s.res->vertexBuffers[5], nullptr);
    EXPECT_EQ(s.res->vertexBufferSizes[5], 0);
    // The local pointer must be the last owner left, which shows that the update dropped its
    // reference and did not merely move it elsewhere.
    EXPECT_EQ(buffer.use_count(), 1);
}

TEST(Animation, NormalsFromSkinnedFaces) {
    // A triangle in the xy plane bound to bone 1, which turns 90 degrees about y.
    Scene s(2);
    const float h = std::sqrt(0.5f);
    s.setKeys(1, {key(0, {0, 0, 0}, {0, h, 0, h})});
    s.m->positionCount = 3;
    s.m->positions[0] = {0, 0, 0};
    s.m->positions[1] = {1, 0, 0};
    s.m->positions[2] = {1, 1, 0};
    for (int v = 0; v < 3; ++v) s.m->skinWeights[size_t(v)] = {1, 0, 1.0f, 0};
    Face& f = s.m->faces[0];
    f.kind = 1;
    f.cornerCount = 3;
    // Corner 0 is left at position 0 from the slot reset, so the face runs over vertices 0, 1 and
    // 2.
    f.corners[1].position = 1;
    f.corners[2].position = 2;
    s.m->faceCount = 1;
    s.m->recomputeNormals = 1;
    s.m->normalSource = 0;
    updateAnimation(s.lib);
    // (1, 0, 0) goes to (0, 0, 1) under this rotation, so the normal (0, 0, 1) goes to (-1, 0, 0).
    expectVec(s.m->skinnedPositions[1], {0, 0, 1});
    // The normal must come from the skinned corners: the edges (0, 0, 1) and (0, 1, 1) have the
    // cross product (-1, 0, 0), while the unskinned triangle would still give (0, 0, 1).
    expectVec(s.m->faces[0].faceNormal, {-1, 0, 0});
    expectVec(s.m->vertexNormals[2], {-1, 0, 0});
}

TEST(Animation, NormalsFromTheNormalTableTurnedByTheFirstBone) {
    Scene s(2);
    const float h = std::sqrt(0.5f);
    s.setKeys(1, {key(0, {50, 60, 70}, {0, h, 0, h})});  // the translation does not reach normals
    s.m->positionCount = 3;
    s.m->normalCount = 2;  // shorter than the positions: vertex 2 keeps its normal
    s.m->normals[0] = {1, 0, 0};
    s.m->normals[1] = {0, 1, 0};
    // The third entry holds a usable normal, so it is the count of 2 alone that keeps vertex 2 at
    // (7, 7, 7).
    s.m->normals[2] = {1, 0, 0};
    s.m->vertexNormals[2] = {7, 7, 7};
    s.m->skinWeights[0] = {1, 0, 1.0f, 0};
    s.m->skinWeights[1] = {1, 0, 1.0f, 0};
    s.m->skinWeights[2] = {1, 0, 1.0f, 0};
    s.m->recomputeNormals = 1;
    s.m->normalSource = 1;
    s.lib.lastStep = true;
    updateAnimation(s.lib);
    expectVec(s.m->vertexNormals[0], {0, 0, 1});
    // The normal (0, 1, 0) lies along the rotation axis and therefore does not change.
    expectVec(s.m->vertexNormals[1], {0, 1, 0});
    expectVec(s.m->vertexNormals[2], {7, 7, 7});

    // The table shorter than its count, and another source value: nothing is touched.
    s.m->normals.resize(1);
    s.m->vertexNormals[1] = {8, 8, 8};
    updateAnimation(s.lib);
    expectVec(s.m->vertexNormals[1], {8, 8, 8});
    s.m->normalSource = 2;
    s.m->vertexNormals[0] = {9, 9, 9};
    updateAnimation(s.lib);
    expectVec(s.m->vertexNormals[0], {9, 9, 9});
}

// Damaged records of every kind the pose update meets: it must stay in bounds (checked under the
// sanitizers) and keep every output finite.
TEST(Animation, DamagedRecordsStayInBoundsAndFinite) {
    // The fixed seed repeats the same engine sequence on each run, and the trace of the round
    // number tells which record failed.
    std::mt19937 rng(12345);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // Bone counts from below zero to above the table's capacity are covered, so code that
        // loops over boneCount has to bound it at both ends.
        Scene s(pick(-3, 200));
        Model3& m = *s.m;
        m.motionCount = pick(-5, 150);
        m.currentMotion = pick(-2, 105);
        m.motions[size_t(pick(0, 99))].length = pick(-10, 40);
        m.positionCount = uint16_t(pick(0, 50));
        m.normalCount = uint16_t(pick(0, 60));
        m.faceCount = pick(-5, 30);
        m.recomputeNormals = 1;
        m.normalSource = pick(0, 1);
        for (int b = 0; b < kMaxBones; ++b) {
            Bone& bone = m.bones[size_t(b)];
            bone.parent = pick(-300, 300);
            m.boneRest[size_t(b)].position = {float(pick(-5, 5)), float(pick(-5, 5)), 0};
            switch (pick(0, 5)) {
                case 0: bone.keyLists.clear(); break;
                // Between 0 and 3 lists remain, so most choices of the current motion fall outside
                // this bone's array.
                case 1: bone.keyLists.resize(size_t(pick(0, 3))); break;
                case 2: bone.keyLists[size_t(pick(0, 99))].count = pick(-4, 40); break;
                case 3: {
                    KeyList& l = bone.keyLists[size_t(pick(0, 99))];
                    l.count = pick(0, 16);
                    // The key frames are unsorted, may be negative and may repeat, and the
                    // all-zero rotation has no length to divide by when it is normalised.
                    for (Key& k : l.keys) k = key(pick(-50, 50), {1, 0, 0}, {0, 0, 0, 0});
                    break;
                }
                default: break;
            }
        }
        for (int v = 0; v < 50; ++v) {
            m.positions[size_t(v)] = {float(pick(-9, 9)), float(pick(-9, 9)), float(pick(-9, 9))};
            m.normals[size_t(v)] = {0, 1, 0};
            // The conversion to 16 bits wraps large picks, for example 40000 to -25536, so
            // negative indices come up as well as ones that are too high.
            m.skinWeights[size_t(v)] = {int16_t(pick(-40000, 40000)), int16_t(pick(-3, 300)),
                                        float(pick(-2, 4)) * 0.5f, 0};
        }
        for (int f = 0; f < 30; ++f) {
            Face& face = m.faces[size_t(f)];
            face.kind = pick(0, 1);
            face.cornerCount = uint8_t(pick(0, 6));
            // Corners point at positions up to 70 while at most 50 are in use, so faces can refer
            // to vertices past the count.
            for (Corner& c : face.corners) c.position = uint16_t(pick(0, 70));
        }
        s.lib.lastStep = true;
        for (int step = 0; step < 5; ++step) {
            advanceFrames(s.lib);
            updateAnimation(s.lib);
        }
        const int n = std::min<int>(m.positionCount, 50);
        for (int v = 0; v < n; ++v) {
            // The cast turns a negative index into a large one, so a single comparison covers both
            // ends. With a bone count of 0 or less the limit is 1, and only bone 0 is accepted.
            EXPECT_LT(uint16_t(m.skinWeights[size_t(v)].bone0), std::max(1, std::min(m.boneCount, 128)));
            EXPECT_TRUE(std::isfinite(m.skinnedPositions[size_t(v)].x));
            EXPECT_TRUE(std::isfinite(m.vertexNormals[size_t(v)].y));
        }
    }
}

}  // namespace
}  // namespace zt
