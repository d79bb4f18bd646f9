/*
 * Checks the matrix and quaternion functions of model/transform.h against values worked out by
 * hand. Points are rows multiplied from the left, so in a product A * B the matrix A acts first,
 * and the expected results follow from that rule. Small wrappers return each builder's matrix by
 * value, which lets a table hold matrix, input and output side by side. The later tests compare
 * whole matrices, then cover aliased outputs, degenerate quaternions, the camera matrices and the
 * inverse.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/transform.h"

namespace zt {
namespace {

// Absolute, not relative: near 10 neighbouring floats are about 9.5e-7 apart, so there it allows a
// single step. Results that gather more rounding are given 1e-5 by their test.
constexpr float kEps = 1e-6f;

void expectPoint(Vec3 got, Vec3 want, float eps = kEps) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

// An eps of 0 asks for equal elements; a failure prints the row and column.
void expectMatrix(const Matrix4& got, const Matrix4& want, float eps = kEps) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.m[r][c], want.m[r][c], eps) << r << "," << c;
}

// Row 3, column 0 is element 3 * 4 + 0 = 12, so the move fills the fourth row, as the row-vector
// rule needs.
TEST(Transform, StorageIsRowByRow) {
    Matrix4 t;
    translationMatrix(t, 7, 8, 9);
    EXPECT_EQ(t.data()[12], 7.0f);
    EXPECT_EQ(t.data()[13], 8.0f);
    EXPECT_EQ(t.data()[14], 9.0f);
    EXPECT_EQ(t.data()[15], 1.0f);
}

TEST(Transform, ConstantsAreTheSinglePrecisionValues) {
    EXPECT_EQ(kTwoPi, 6.2831855f);
    EXPECT_EQ(kOneOver360, 0.0027777778f);
}

struct PointCase {
    const char* what;
    Matrix4 matrix;
    Vec3 in;
    Vec3 out;
};

Matrix4 rx(float d) { Matrix4 m; return rotationX(m, d); }
Matrix4 ry(float d) { Matrix4 m; return rotationY(m, d); }
Matrix4 rz(float d) { Matrix4 m; return rotationZ(m, d); }
// r is not in axis order: x turns about y, y turns about x, and z turns about z with its sign
// reversed.
Matrix4 placed(Vec3 p, Vec3 r, Vec3 s) { Matrix4 m; return buildTransform(m, p, r, s); }
Matrix4 shadow(float x, float y, float z) { Matrix4 m; return planarShadowMatrix(m, x, y, z); }

TEST(Transform, BuildersMapPointsUnderTheRowVectorRule) {
    // Sine and cosine of 45 degrees, the half angle of a 90 degree turn, so {0, h, 0, h} is a unit
    // quaternion.
    const float h = std::sqrt(0.5f);
    // Two worked rows. "shadow slanted": (0, 2, 0) slides 2 steps against the direction (1, 1, 0)
    // until y is 0, ending at (-2, 0, 0). "pose": (1, 0, 0) is scaled to (2, 0, 0), turned to (0,
    // 0, 2), then moved to (1, 0, 2).
    const PointCase cases[] = {
        {"rotationY 90 x", ry(90), {1, 0, 0}, {0, 0, -1}},
        {"rotationY 90 z", ry(90), {0, 0, 1}, {1, 0, 0}},
        {"rotationX 90 y", rx(90), {0, 1, 0}, {0, 0, 1}},
        {"rotationZ 90 x", rz(90), {1, 0, 0}, {0, 1, 0}},
        {"rotationX 0", rx(0), {1, 2, 3}, {1, 2, 3}},
        {"rotationZ -0", rz(-0.0f), {1, 2, 3}, {1, 2, 3}},
        {"roll negated", placed({0, 0, 0}, {0, 0, 90}, {1, 1, 1}), {1, 0, 0}, {0, -1, 0}},
        {"yaw about y", placed({0, 0, 0}, {90, 0, 0}, {1, 1, 1}), {1, 0, 0}, {0, 0, -1}},
        {"pitch about x", placed({0, 0, 0}, {0, 90, 0}, {1, 1, 1}), {0, 1, 0}, {0, 0, 1}},
        {"scale before move", placed({1, 2, 3}, {0, 0, 0}, {2, 2, 2}), {1, 1, 1}, {3, 4, 5}},
        // Pitch is applied before yaw: (0, 1, 0) tips to +z, then yaw 90 turns +z to +x.
        {"pitch then yaw", placed({0, 0, 0}, {90, 90, 0}, {1, 1, 1}), {0, 1, 0}, {1, 0, 0}},
        {"quat identity", quatMatrix({0, 0, 0, 1}), {1, 2, 3}, {1, 2, 3}},
        {"quat 90 about y", quatMatrix({0, h, 0, h}), {1, 0, 0}, {0, 0, 1}},
        {"shadow straight down", shadow(0, 1, 0), {3, 5, -2}, {3, 0, -2}},
        {"shadow slanted", shadow(1, 1, 0), {0, 2, 0}, {-2, 0, 0}},
        {"pose", poseMatrix({1, 0, 0}, {0, h, 0, h}, {2, 2, 2}), {1, 0, 0}, {1, 0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectPoint(transformPoint(c.in, c.matrix), c.out);
    }
}

TEST(Transform, QuatMatrixIsTheTransposedTable) {
    // A general unit quaternion: the table is checked element by element.
    Quat q{0.1f, 0.2f, 0.3f, 0.0f};
    // 0.01 + 0.04 + 0.09 = 0.14, so this w makes the length 1, which the table below takes for
    // granted.
    q.w = std::sqrt(1.0f - 0.14f);
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix4 want = Matrix4::identity();
    // With points as rows this table turns the opposite way to rotationY: for {0, h, 0, h} the
    // first row is (0, 0, 1), so +x goes to +z, where ry(90) sends it to -z.
    want.m[0] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y), 0};
    want.m[1] = {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x), 0};
    want.m[2] = {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y), 0};
    expectMatrix(quatMatrix(q), want);
    // Equal to rotationY(-90) of this system for 90 degrees about y in the other sense.
    const float h = std::sqrt(0.5f);
    expectMatrix(quatMatrix({0, h, 0, h}), ry(-90));
}

TEST(Transform, BuildTransformIsTheProductInOrder) {
    // Unequal scales and three different angles make a swapped axis or a changed order show in the
    // result.
    const Vec3 p{1, -2, 3}, r{30, 45, 60}, s{2, 3, 4};
    Matrix4 sm, x, y, z, t, want;
    scalingMatrix(sm, s.x, s.y, s.z);
    rotationX(x, r.y);
    rotationY(y, r.x);
    rotationZ(z, -r.z);
    translationMatrix(t, p.x, p.y, p.z);
    multiplyMatrix(want, sm, x);
    // From here the output is also the left input, which relies on the aliasing checked in the
    // next test.
    multiplyMatrix(want, want, y);
    multiplyMatrix(want, want, z);
    multiplyMatrix(want, want, t);
    expectMatrix(placed(p, r, s), want);
}

TEST(Transform, MultiplyMatrixAllowsAliasedOutput) {
    Matrix4 a = placed({1, 2, 3}, {10, 20, 30}, {1, 2, 1});
    Matrix4 b = placed({-4, 0, 2}, {5, -5, 15}, {3, 1, 1});
    Matrix4 want;
    multiplyMatrix(want, a, b);
    // Each side is aliased in turn, since overwriting the left input early spoils other terms than
    // overwriting the right one.
    Matrix4 left = a, right = b;
    multiplyMatrix(left, left, b);
    multiplyMatrix(right, a, right);
    expectMatrix(left, want, 0);
    expectMatrix(right, want, 0);
    // A * B applies A first.
    const Vec3 p{1, 1, 1};
    expectPoint(transformPoint(p, want), transformPoint(transformPoint(p, a), b), 1e-5f);
}

TEST(Transform, NormaliseQuat) {
    // Lengths of zero or nearly zero (5e-8) and NaN give the identity rather than a division by a
    // useless length; {3, 0, 4, 0} has length 5.
    struct Case { Quat in, out; } cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 1}},
        {{0, 0, 0, 2}, {0, 0, 0, 1}},
        {{0, 0, 5e-8f, 0}, {0, 0, 0, 1}},
        {{3, 0, 4, 0}, {0.6f, 0, 0.8f, 0}},
        {{NAN, 0, 0, 1}, {0, 0, 0, 1}},
    };
    for (auto c : cases) {
        normaliseQuat(c.in);
        EXPECT_NEAR(c.in.x, c.out.x, kEps);
        EXPECT_NEAR(c.in.y, c.out.y, kEps);
        EXPECT_NEAR(c.in.z, c.out.z, kEps);
        EXPECT_NEAR(c.in.w, c.out.w, kEps);
    }
}

TEST(Transform, MultiplyQuaternionIsTheHamiltonProduct) {
    Quat q{0.5f, 0.5f, 0.5f, 0.5f};
    multiplyQuaternion(q, {0, 0, 0, 1});
    EXPECT_NEAR(q.x, 0.5f, kEps);
    EXPECT_NEAR(q.w, 0.5f, kEps);
    // i * j = k with q1 on the left; j * i = -k.
    Quat i{1, 0, 0, 0};
    multiplyQuaternion(i, {0, 1, 0, 0});
    EXPECT_NEAR(i.z, 1.0f, kEps);
    Quat j{0, 1, 0, 0};
    multiplyQuaternion(j, {1, 0, 0, 0});
    EXPECT_NEAR(j.z, -1.0f, kEps);
    // The product is normalised.
    Quat big{0, 0, 0, 2};
    multiplyQuaternion(big, {0, 0, 0, 3});
    EXPECT_NEAR(big.w, 1.0f, kEps);
}

TEST(Transform, LookAtPerspectiveAndInverse) {
    Matrix4 view;
    lookAtMatrixLH(view, {0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    expectPoint(transformPoint({0, 0, 0}, view), {0, 0, 10});
    expectPoint(transformPoint({1, 2, 0}, view), {1, 2, 10});
    lookAtMatrixLH(view, {10, 0, 0}, {0, 0, 0}, {0, 1, 0});
    expectPoint(transformPoint({0, 0, 0}, view), {0, 0, 10});
    // Looking along -x with y up, the right-hand side is +z, so a point 1 along z lands at view x
    // = 1.
    expectPoint(transformPoint({0, 0, 1}, view), {1, 0, 10});

    Matrix4 proj;
    // The angle is 45 degrees of height: m[1][1] is 1 / tan(22.5 degrees), about 2.414, and the
    // width term is that times 480 / 640.
    perspectiveFovMatrixLH(proj, 0.7853982f, 640.0f / 480.0f, 1.0f, 65000.0f);
    EXPECT_NEAR(proj.m[1][1], 1.0f / std::tan(0.3926991f), 1e-5f);
    EXPECT_NEAR(proj.m[0][0], proj.m[1][1] * 0.75f, 1e-5f);
    EXPECT_EQ(proj.m[2][3], 1.0f);
    EXPECT_EQ(proj.m[3][3], 0.0f);
    // Near plane to depth 0, far plane to depth 1 (after division by w = z).
    EXPECT_NEAR(1.0f * proj.m[2][2] + proj.m[3][2], 0.0f, 1e-5f);
    EXPECT_NEAR((65000.0f * proj.m[2][2] + proj.m[3][2]) / 65000.0f, 1.0f, 1e-5f);

    Matrix4 m = placed({1, 2, 3}, {10, 20, 30}, {2, 2, 2}), inv, product;
    ASSERT_TRUE(inverseMatrix(inv, m));
    multiplyMatrix(product, m, inv);
    expectMatrix(product, Matrix4::identity(), 1e-5f);
    Matrix4 zero;
    // Starts at 1 so that the 0 must come from the call: a failed inverse still reports the
    // determinant but leaves the output matrix alone.
    float det = 1;
    Matrix4 untouched = Matrix4::identity();
    EXPECT_FALSE(inverseMatrix(untouched, zero, &det));
    EXPECT_EQ(det, 0.0f);
    expectMatrix(untouched, Matrix4::identity(), 0);
}

}  // namespace
}  // namespace zt
