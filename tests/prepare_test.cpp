/*
 * Checks normals, rest matrices and automatic bone binding on small records filled by hand.
 * prepareNormals works from positions and faces. For binding, the tests first call
 * buildRestMatrices, which adds up bone offsets along the parent links, and then bindBones, which
 * picks the nearest bone centre for each vertex marked for it. A record's slot number leads to its
 * resources in the library's table, where the rest matrices live. Some fields are seeded
 * beforehand so that an unwanted or a missing write shows.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/library.h"
#include "model/prepare.h"

namespace zt {
namespace {

// Full capacity sizes the tables beforehand, so a test can write entries by index and then set the
// count. The reference points into lib and must not outlive it.
Model3& preallocatedModel(Library& lib, int slot = 0) {
    return *resetSlot(lib.table, slot, SlotCapacity::full);
}

void expectVec(Vec3 got, Vec3 want, float eps = 1e-6f) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

Face triangle(uint16_t a, uint16_t b, uint16_t c) {
    Face f;
    f.kind = 1;
    f.cornerCount = 3;
    f.corners[0].position = a;
    f.corners[1].position = b;
    f.corners[2].position = c;
    return f;
}

TEST(PrepareNormals, FaceNormalsAndThePlainMeanPerVertex) {
    Library lib;
    Model3& m = preallocatedModel(lib);
    // Vertex 0 is shared by a face facing +z and one facing +x; vertex 5 belongs to no face.
    m.positions[0] = {0, 0, 0};
    m.positions[1] = {1, 0, 0};
    m.positions[2] = {1, 1, 0};
    m.positions[3] = {0, 1, 0};
    m.positions[4] = {0, 1, 1};
    m.positions[5] = {7, 7, 7};
    m.positionCount = 6;
    m.faces[0] = triangle(0, 1, 2);
    // The edges from vertex 0 are (0, 1, 0) and (0, 1, 1), and their cross product is (1, 0, 0);
    // the order of the corners decides which side the normal points to.
    m.faces[1] = triangle(0, 3, 4);
    m.faceCount = 2;
    m.vertexNormals[5] = {9, 9, 9};

    prepareNormals(lib, m);
    expectVec(m.faces[0].faceNormal, {0, 0, 1});
    expectVec(m.faces[1].faceNormal, {1, 0, 0});
    // The sum (1, 0, 1) is divided by the two faces and not brought back to unit length, so the
    // result is about 0.707 long.
    expectVec(m.vertexNormals[0], {0.5f, 0, 0.5f});
    EXPECT_NEAR(std::sqrt(0.5f), 0.70710678f, 1e-6f);
    expectVec(m.vertexNormals[1], {0, 0, 1});  // one face: that face's normal
    expectVec(m.vertexNormals[4], {1, 0, 0});
    expectVec(m.vertexNormals[5], {0, 0, 0});  // no face: zero, even if it held a value
}

TEST(PrepareNormals, OnlyPolygonsOfKindOneWithThreeCornersContribute) {
    Library lib;
    Model3& m = preallocatedModel(lib);
    m.positions[0] = {0, 0, 0};
    m.positions[1] = {1, 0, 0};
    m.positions[2] = {1, 1, 0};
    m.positions[3] = {0, 1, 0};
    m.positions[4] = {5, 5, 5};
    m.positionCount = 5;
    Face kind0 = triangle(0, 1, 2);
    kind0.kind = 0;
    kind0.faceNormal = {1, 2, 3};
    Face twoCorners = triangle(0, 1, 2);
    twoCorners.cornerCount = 2;
    twoCorners.faceNormal = {4, 5, 6};
    // A quadrilateral: normal from corners 0..2 only; all four corners receive it.
    Face quad = triangle(0, 1, 2);
    quad.cornerCount = 4;
    quad.corners[3].position = 4;  // off the plane, not used for the normal
    m.faces[0] = kind0;
    m.faces[1] = twoCorners;
    m.faces[2] = quad;
    m.faceCount = 3;

    prepareNormals(lib, m);
    expectVec(m.faces[0].faceNormal, {1, 2, 3});
    expectVec(m.faces[1].faceNormal, {4, 5, 6});
    // All four corners together would point along (5, -5, 1), so +z proves that the first three
    // were used.
    expectVec(m.faces[2].faceNormal, {0, 0, 1});
    for (int v : {0, 1, 2, 4}) expectVec(m.vertexNormals[size_t(v)], {0, 0, 1});
    expectVec(m.vertexNormals[3], {0, 0, 0});
}

// Where corners 0..2 give no direction, the Newell normal of all corners does.
TEST(PrepareNormals, FacesWhoseFirstCornersCoincideTakeTheirNewellNormal) {
    struct Case { const char* what; std::vector<Vec3> corners; Vec3 normal; };
    // For a quadrilateral the Newell normal follows the cross product of the diagonals. With the
    // first three corners on one line these are (2, 0, 0) and (0, 0, 1), giving (0, -2, 0) and, at
    // unit length, (0, -1, 0).
    const std::vector<Case> cases = {
        {"first two corners equal (a pole triangle as a quad)", {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 0, 1}},
        {"second and third equal", {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 1}},
        {"first three on one line", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 0, 1}}, {0, -1, 0}},
        {"every corner on one line", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {0, 0, 0}},
        {"a triangle of one point", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Library lib;
        Model3& m = preallocatedModel(lib);
        Face& f = m.faces[0];
        f.kind = 1;
        f.cornerCount = uint8_t(c.corners.size());
        for (size_t k = 0; k < c.corners.size(); ++k) {
            m.positions[k] = c.corners[k];
            f.corners[k].position = uint16_t(k);
        }
        m.positionCount = uint16_t(c.corners.size());
        m.faceCount = 1;
        prepareNormals(lib, m);
        expectVec(f.faceNormal, c.normal);
        expectVec(m.vertexNormals[2], c.normal);
    }
}

TEST(PrepareNormals, DegenerateAndOutOfRangeCornersStayFinite) {
    Library lib;
    Model3& m = preallocatedModel(lib);
    m.positions[0] = {0, 0, 0};
    m.positions[1] = {1, 0, 0};
    m.positions[2] = {2, 0, 0};
    m.positionCount = 3;
    m.faces[0] = triangle(0, 1, 2);  // collinear
    m.faces[1] = triangle(0, 0, 0);  // coincident
    m.faces[2] = triangle(0, 1, 60000);
    m.faces[3] = triangle(0, 1, 2);
    m.faces[3].cornerCount = 200;  // more corners than a face holds
    m.faceCount = 4;

    prepareNormals(lib, m);
    // Scaling a zero-length vector to unit length would give NaN, which EXPECT_NEAR rejects. Zero
    // is the required result, and it adds nothing to the vertex means.
    for (int f = 0; f < 4; ++f) expectVec(m.faces[size_t(f)].faceNormal, {0, 0, 0});
    for (int v = 0; v < 3; ++v) expectVec(m.vertexNormals[size_t(v)], {0, 0, 0});

    // A record whose counts exceed its tables is bounded by the tables.
    Model3 bare;
    bare.positionCount = 100;
    bare.faceCount = 50;
    prepareNormals(lib, bare);

    // Without a vertex-normal table the face normals are still computed.
    Model3 noVertexNormals;
    noVertexNormals.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    noVertexNormals.positionCount = 3;
    noVertexNormals.faces = {triangle(0, 1, 2)};
    noVertexNormals.faceCount = 1;
    prepareNormals(lib, noVertexNormals);
    expectVec(noVertexNormals.faces[0].faceNormal, {0, 0, 1});
}

struct RestFixture {
    Library lib;
    Model3* m = nullptr;
    RestFixture() {
        m = resetSlot(lib.table, 3, SlotCapacity::full);
    }
};

// A link counts when the parent's number is not negative and lower than the bone's own, which also
// rules out cycles. Bone 3 adds up (1, 0, 0), (0, 3, 0) and (0, 5, 0) to (1, 8, 0).
TEST(RestMatrices, ChainAccumulatesOffsetsAndBadParentsLinkNothing) {
    RestFixture f;
    Model3& m = *f.m;
    m.boneCount = 8;
    m.boneRest[0].position = {9, 9, 9};  // ignored: bone 0 rests at the origin
    m.boneRest[1].position = {0, 5, 0};
    m.boneRest[2].position = {0, 3, 0};
    m.bones[2].parent = 1;
    m.boneRest[3].position = {1, 0, 0};
    m.bones[3].parent = 2;
    m.boneRest[4].position = {0, 0, 4};
    m.bones[4].parent = 4;  // itself
    m.boneRest[5].position = {0, 0, 5};
    m.bones[5].parent = 6;  // a later bone
    m.boneRest[6].position = {0, 0, 6};
    m.bones[6].parent = 1000;  // beyond the table
    m.boneRest[7].position = {0, 0, 7};
    m.bones[7].parent = -3;

    buildRestMatrices(f.lib);
    expectVec(restOrigin(f.lib, 3, 0), {0, 0, 0});
    expectVec(restOrigin(f.lib, 3, 1), {0, 5, 0});
    expectVec(restOrigin(f.lib, 3, 2), {0, 8, 0});
    expectVec(restOrigin(f.lib, 3, 3), {1, 8, 0});
    // An ignored link leaves the bone at its own offset; had bone 5 followed bone 6, it would rest
    // at z = 11.
    for (int b = 4; b < 8; ++b) expectVec(restOrigin(f.lib, 3, b), {0, 0, float(b)});
    // The rest matrix is a pure translation.
    const Matrix4& r = f.lib.table.resources(3)->restMatrices[2];
    EXPECT_EQ(r.m[0][0], 1.0f);
    EXPECT_EQ(r.m[1][1], 1.0f);
    EXPECT_EQ(r.m[0][1], 0.0f);
    // Slots or bones outside the tables give the origin.
    expectVec(restOrigin(f.lib, 64, 0), {0, 0, 0});
    expectVec(restOrigin(f.lib, 3, 128), {0, 0, 0});
}

TEST(RestMatrices, EverySlotWithBonesAndResources) {
    Library lib;
    Model3* a = resetSlot(lib.table, 0, SlotCapacity::full);
    Model3* b = resetSlot(lib.table, 63, SlotCapacity::full);
    a->boneRest[1].position = {1, 0, 0};
    b->boneRest[1].position = {0, 2, 0};
    // A record without resources is skipped.
    lib.table.slots[10].model = createModel(SlotCapacity::grown);
    // Assigned straight to the slot, this model has no matrices to fill, whatever its bone count
    // says.
    lib.table.slots[10].model->boneCount = 200;
    buildRestMatrices(lib);
    expectVec(restOrigin(lib, 0, 1), {1, 0, 0});
    expectVec(restOrigin(lib, 63, 1), {0, 2, 0});
}

// A bone's centre is the mean of its own rest origin and those of its children. Vertex (1, 0, 0)
// is as near to bone 0 as to bones 2 and 3, yet it gets 2, so bone 0 takes no part in the search.
TEST(BindBones, NearestCentreByManhattanDistanceWithTiesToTheLowerBone) {
    Library lib;
    Model3& m = preallocatedModel(lib);
    m.boneCount = 10;
    const Vec3 rest[10] = {{0, 0, 0},   {100, 100, 100}, {0, 0, 0},  {2, 0, 0}, {-50, 0, 0},
                           {13, 3, 0},  {15, 0, 0},      {0, 50, 0}, {0, 10, 0}, {0, -80, 0}};
    for (int b = 0; b < 10; ++b) m.boneRest[size_t(b)].position = rest[b];
    m.bones[8].parent = 7;    // bone 8 rests at (0, 60, 0) and joins bone 7's centre
    m.bones[9].parent = 500;  // ignored
    m.bones[1].parent = 0;    // children of bone 0 are not added to its centre
    // At (0, 56, 0) bone 7 wins by its centre, 1 away against 4 for bone 8; by rest origins it
    // would be 6 away and lose. At (10, 0, 0) the Euclidean distances are 5 to bone 6 and about
    // 4.24 to bone 5.
    struct Case { Vec3 p; int autoBind; int bone0; } cases[] = {
        {{1, 0, 0}, 1, 2},      // equidistant from bones 2 and 3
        {{3, 0, 0}, 1, 3},
        {{10, 0, 0}, 1, 6},     // Manhattan: bone 6 (5) before bone 5 (6); Euclid would pick 5
        {{0, 56, 0}, 1, 7},     // bone 7's centre is the mean (0, 55, 0)
        {{1, 2, 3}, 0, 77},     // not automatic: left alone
    };
    int v = 0;
    for (const auto& c : cases) {
        m.positions[size_t(v)] = c.p;
        // The seeds differ from what binding writes, so a vertex that was bound can be told from
        // one left alone.
        m.skinWeights[size_t(v)] = {77, 5, 0.25f, c.autoBind};
        ++v;
    }
    m.positionCount = uint16_t(v);
    buildRestMatrices(lib);
    ASSERT_TRUE(bindBones(lib, m));

    expectVec(m.boneCentres[0], {0, 0, 0});
    EXPECT_EQ(m.boneCentreCounts[0], 1);
    expectVec(m.boneCentres[7], {0, 55, 0});
    EXPECT_EQ(m.boneCentreCounts[7], 2);
    expectVec(m.boneCentres[8], {0, 60, 0});
    for (int i = 0; i < v; ++i) {
        SCOPED_TRACE(i);
        const SkinWeight& w = m.skinWeights[size_t(i)];
        EXPECT_EQ(w.bone0, cases[i].bone0);
        if (cases[i].autoBind == 1) {
            EXPECT_EQ(w.bone1, 0);
            // Weight 1 puts the vertex wholly on bone0: posedVertices blends in bone1 by 1 -
            // weight, here 0.
            EXPECT_EQ(w.weight, 1.0f);
        } else {
            EXPECT_EQ(w.bone1, 5);
            EXPECT_EQ(w.weight, 0.25f);
        }
    }
}

// With so few bones there is none from 2 up to compare, so the vertex's position does not matter
// and it gets bone 1, even when boneCount is 1 or 0 and does not cover that bone.
TEST(BindBones, FewBonesBindToBoneOne) {
    for (int bones : {2, 1, 0}) {
        SCOPED_TRACE(bones);
        Library lib;
        Model3& m = preallocatedModel(lib);
        m.boneCount = bones;
        m.positions[0] = {1000, -5, 3};
        m.positions[1] = {0, 0, 0};
        m.positionCount = 2;
        buildRestMatrices(lib);
        ASSERT_TRUE(bindBones(lib, m));
        EXPECT_EQ(m.skinWeights[0].bone0, 1);
        EXPECT_EQ(m.skinWeights[1].bone0, 1);
        EXPECT_EQ(m.skinWeights[1].weight, 1.0f);
    }
}

TEST(BindBones, SlotWithoutResourcesChangesNothing) {
    Library lib;
    auto model = createModel(SlotCapacity::full);
    // The resources are looked up by this number, and slot 7 of the library was not reset, so it
    // has none. The call must return false before it writes to the record.
    model->slot = 7;
    model->positionCount = 1;
    ASSERT_FALSE(bindBones(lib, *model));
    EXPECT_EQ(model->skinWeights[0].bone0, 0);
    EXPECT_EQ(model->boneCentreCounts[0], 0);
    // A negative slot is refused as well, rather than used as an index.
    model->slot = -1;
    EXPECT_FALSE(bindBones(lib, *model));
}

}  // namespace
}  // namespace zt
