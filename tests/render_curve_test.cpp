// The curve tables and curved patches.
#include <gtest/gtest.h>

#include <cmath>

#include "render/curved_patch.h"

namespace zt {
namespace {

// Each vertex gets the same specular with alpha FF, so a test can see that alpha replaced by 0 in
// the output.
ModelVertex vertex(float x, float y, float z, Vec3 n, uint32_t colour, float u, float v) {
    ModelVertex m;
    m.x = x, m.y = y, m.z = z;
    m.nx = n.x, m.ny = n.y, m.nz = n.z;
    m.diffuse = colour;
    m.specular = 0xFF102030;
    m.u = u, m.v = v;
    return m;
}

TEST(CurveTables, SizesWeightsAndTriangles) {
    CurveTables t;
    ASSERT_EQ(buildCurveTables(t), 0);
    // Building a second time into the same tables is allowed and again returns 0.
    EXPECT_EQ(buildCurveTables(t), 0);
    for (int n = kCurveMinN; n <= kCurveMaxN; ++n) {
        const CurveTable* table = t.forN(n);
        ASSERT_NE(table, nullptr);
        // A triangular lattice with n points on a side has n(n+1)/2 points, and the three corners
        // need no weights. For n = 6 that is 21 - 3 = 18 weights and 5 x 5 = 25 triangles.
        EXPECT_EQ(table->weights.size(), size_t(n * (n + 1) / 2 - 3));
        EXPECT_EQ(table->triangles.size(), size_t((n - 1) * (n - 1)));
        for (const CurveWeights& w : table->weights) {
            float sum = 0;
            // Weights that add up to 1 keep a patch in place: a weighted mean of equal values
            // gives that value back.
            for (float x : w.t) sum += x;
            EXPECT_NEAR(sum, 1.0f, 1e-5f);
        }
        for (const auto& tri : table->triangles)
            for (uint16_t p : tri) EXPECT_LT(p, n * (n + 1) / 2);
    }
    const CurveTable& six = *t.forN(6);
    // With six points on a side the step is 1/5, so the first row beside the omitted corner has u
    // = 0.8 and v = 0 or 0.2.
    EXPECT_FLOAT_EQ(six.weights[0].u, 0.8f);
    EXPECT_FLOAT_EQ(six.weights[0].v, 0.0f);
    EXPECT_FLOAT_EQ(six.weights[1].u, 0.8f);
    EXPECT_FLOAT_EQ(six.weights[1].v, 0.2f);
    EXPECT_EQ(six.triangles[0], (std::array<uint16_t, 3>{1, 0, 2}));
    // A size without a table gives null, so a caller can test for it before evaluating.
    EXPECT_EQ(t.forN(2), nullptr);
    EXPECT_EQ(t.forN(15), nullptr);
}

TEST(CurvedPatch, FlatTriangleStaysFlatAndTilesExactly) {
    CurveTables t;
    ASSERT_EQ(buildCurveTables(t), 0);
    // The normals stand square to the z = 0 plane, so the patch has no reason to leave it.
    const Vec3 n{0, 0, -1};
    const ModelVertex v1 = vertex(0, 0, 0, n, 0xFF000000, 0, 0);
    const ModelVertex v2 = vertex(0, 5, 0, n, 0xFFFF0000, 0, 1);
    const ModelVertex v3 = vertex(5, 0, 0, n, 0x800000FF, 1, 0);
    std::vector<ModelVertex> out;
    ASSERT_TRUE(evaluateCurvedTriangle(t, 6, v1, v2, v3, out));
    // 25 triangles of three vertices each, written out as a plain list without indices.
    ASSERT_EQ(out.size(), 75u);
    double area = 0;
    for (size_t i = 0; i < out.size(); i += 3) {
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(out[i + k].z, 0.0f, 1e-6f);
        const ModelVertex &a = out[i], &b = out[i + 1], &c = out[i + 2];
        // Signed area keeps the winding of P1, P2, P3 (clockwise here: negative).
        const double s = 0.5 * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
        // Because each piece is negative, overlaps and gaps cannot cancel by sign, and the sum
        // must come to the whole triangle: -(5 x 5) / 2 = -12.5.
        EXPECT_LT(s, 0);
        area += s;
    }
    EXPECT_NEAR(area, -12.5, 1e-4);

    // Corners keep their vertices exactly; specular is V1's colour with alpha 0.
    bool sawP2 = false, sawP1 = false, sawP3 = false;
    // A corner may turn up in several pieces; each flag holds the result of the last one found.
    // The exact comparisons work because corners are copied, not computed.
    for (const ModelVertex& v : out) {
        EXPECT_EQ(v.specular, 0x00102030u);
        if (v.x == 0 && v.y == 5) sawP2 = v.diffuse == 0xFFFF0000 && v.v == 1;
        if (v.x == 0 && v.y == 0) sawP1 = v.diffuse == 0xFF000000;
        if (v.x == 5 && v.y == 0) sawP3 = v.diffuse == 0x800000FF && v.u == 1;
    }
    EXPECT_TRUE(sawP1 && sawP2 && sawP3);
}

TEST(CurvedPatch, NormalsBulgeTheSurface) {
    CurveTables t;
    ASSERT_EQ(buildCurveTables(t), 0);
    // Normals leaning outwards (towards -z and away from the centre) lift the middle to -z.
    const ModelVertex v1 = vertex(0, 0, 0, {-0.5f, -0.5f, -0.7f}, 0xFFFFFFFF, 0, 0);
    const ModelVertex v2 = vertex(0, 5, 0, {-0.5f, 0.5f, -0.7f}, 0xFFFFFFFF, 0, 0);
    const ModelVertex v3 = vertex(5, 0, 0, {0.5f, -0.5f, -0.7f}, 0xFFFFFFFF, 0, 0);
    std::vector<ModelVertex> out;
    ASSERT_TRUE(evaluateCurvedTriangle(t, 6, v1, v2, v3, out));
    // The three corners lie at z = 0, so a value below -0.1 can only come from points between
    // them.
    float minZ = 0;
    for (const ModelVertex& v : out) minZ = std::min(minZ, v.z);
    EXPECT_LT(minZ, -0.1f);
}

}  // namespace
}  // namespace zt
