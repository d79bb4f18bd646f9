/*
 * Builds, combines and inverts the 4x4 matrices and quaternions that place and view models. The
 * small builders each fill a caller's matrix, and buildTransform and poseMatrix chain them through
 * multiplyMatrix, with translation last. A quaternion becomes a matrix through quatMatrix, which
 * expects unit length; multiplyQuaternion keeps to that by ending in normaliseQuat. No state is
 * held between calls, so each result depends on the arguments alone.
 */
#include "model/transform.h"

#include <cmath>

namespace zt {

namespace {

// Radians of the x and z rotations: 2pi / (360 / degrees); 0 degrees gives 2pi / inf = 0.
float radiansByDivision(float degrees) { return kTwoPi / (360.0f / degrees); }

// Lets a builder set just its non-zero elements, whatever the matrix held before.
void clear(Matrix4& out) {
    for (auto& row : out.m) row.fill(0.0f);
}

}  // namespace

Matrix4& identityMatrix(Matrix4& out) {
    clear(out);
    for (int i = 0; i < 4; ++i) out.m[i][i] = 1.0f;
    return out;
}

Matrix4& copyMatrix(Matrix4& dst, const Matrix4& src) {
    dst.m = src.m;
    return dst;
}

// Passing a and b by value is what makes multiplyMatrix(out, out, t) work: with references, the
// first element written would already spoil the inputs of the rest of its row.
Matrix4& multiplyMatrix(Matrix4& out, Matrix4 a, Matrix4 b) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                          a.m[i][3] * b.m[3][j];
        }
    }
    return out;
}

Matrix4& translationMatrix(Matrix4& out, float x, float y, float z) {
    identityMatrix(out);
    // The offsets go in row 3 because a point is a row with w = 1, which picks that row up
    // unscaled.
    out.m[3][0] = x;
    out.m[3][1] = y;
    out.m[3][2] = z;
    return out;
}

Matrix4& scalingMatrix(Matrix4& out, float sx, float sy, float sz) {
    clear(out);
    out.m[0][0] = sx;
    out.m[1][1] = sy;
    out.m[2][2] = sz;
    out.m[3][3] = 1.0f;
    return out;
}

// A positive angle turns +y towards +z: at 90 degrees, 360 / 90 = 4 gives a quarter of 2pi, and
// (0, 1, 0) becomes (0, 0, 1).
Matrix4& rotationX(Matrix4& out, float degrees) {
    const float a = radiansByDivision(degrees);
    const float c = std::cos(a), s = std::sin(a);
    clear(out);
    out.m[0][0] = 1.0f;
    out.m[1][1] = c;
    out.m[1][2] = s;
    out.m[2][1] = -s;
    out.m[2][2] = c;
    out.m[3][3] = 1.0f;
    return out;
}

// A positive angle turns +z towards +x. The angle is converted by multiplication here and by
// division in rotationX and rotationZ; the two forms may differ in the last bits, so exchanging
// them can change results slightly.
Matrix4& rotationY(Matrix4& out, float degrees) {
    const float a = degrees * kOneOver360 * kTwoPi;
    const float c = std::cos(a), s = std::sin(a);
    clear(out);
    out.m[0][0] = c;
    out.m[0][2] = -s;
    out.m[1][1] = 1.0f;
    out.m[2][0] = s;
    out.m[2][2] = c;
    out.m[3][3] = 1.0f;
    return out;
}

// A positive angle turns +x towards +y.
Matrix4& rotationZ(Matrix4& out, float degrees) {
    const float a = radiansByDivision(degrees);
    const float c = std::cos(a), s = std::sin(a);
    clear(out);
    out.m[0][0] = c;
    out.m[0][1] = s;
    out.m[1][0] = -s;
    out.m[1][1] = c;
    out.m[2][2] = 1.0f;
    out.m[3][3] = 1.0f;
    return out;
}

// Row 1 is what a point's y contributes, so x becomes x - y * lx / ly, z likewise, and y becomes
// 0. With direction (1, -2, 0), the point (3, 4, 5) lands on (5, 0, 5).
Matrix4& planarShadowMatrix(Matrix4& out, float lx, float ly, float lz) {
    identityMatrix(out);
    out.m[1][0] = -lx / ly;
    out.m[1][1] = 0.0f;
    out.m[1][2] = -lz / ly;
    out.m[1][3] = 0.0f;
    return out;
}

Matrix4& buildTransform(Matrix4& out, Vec3 position, Vec3 rotation, Vec3 scale) {
    Matrix4 s, rx, ry, rz, t;
    scalingMatrix(s, scale.x, scale.y, scale.z);
    rotationX(rx, rotation.y);
    rotationY(ry, rotation.x);
    rotationZ(rz, -rotation.z);
    translationMatrix(t, position.x, position.y, position.z);
    // Translation comes last so that position is neither scaled nor rotated: with scale 2 and
    // position (10, 0, 0), the point (1, 0, 0) goes to 12 on x, while translating first would give
    // 22.
    multiplyMatrix(out, s, rx);
    multiplyMatrix(out, out, ry);
    multiplyMatrix(out, out, rz);
    multiplyMatrix(out, out, t);
    return out;
}

// q must have unit length, as nothing is normalised here and another length would distort the
// shape. The sense is opposite to rotationZ: 90 degrees about z, q = (0, 0, 0.7071, 0.7071), gives
// m[0][1] = -1 and sends (1, 0, 0) to (0, -1, 0).
Matrix4 quatMatrix(Quat q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix4 r;
    r.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    r.m[0][1] = 2.0f * (x * y - w * z);
    r.m[0][2] = 2.0f * (x * z + w * y);
    r.m[1][0] = 2.0f * (x * y + w * z);
    r.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    r.m[1][2] = 2.0f * (y * z - w * x);
    r.m[2][0] = 2.0f * (x * z - w * y);
    r.m[2][1] = 2.0f * (y * z + w * x);
    r.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    r.m[3][3] = 1.0f;
    return r;
}

// Same order as buildTransform, with the quaternion in place of the three angles; q has to be
// normalised beforehand.
Matrix4 poseMatrix(Vec3 position, Quat q, Vec3 scale) {
    Matrix4 s, t, out;
    scalingMatrix(s, scale.x, scale.y, scale.z);
    translationMatrix(t, position.x, position.y, position.z);
    multiplyMatrix(out, s, quatMatrix(q));
    multiplyMatrix(out, out, t);
    return out;
}

// The fourth column of m is not read, so the result is complete just for matrices whose fourth
// column is (0, 0, 0, 1), not for a projection.
Vec3& transformPoint(Vec3& out, Vec3 p, const Matrix4& m) {
    const float x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    const float y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    const float z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    out = {x, y, z};
    return out;
}

Vec3 transformPoint(Vec3 p, const Matrix4& m) {
    Vec3 out;
    transformPoint(out, p, m);
    return out;
}

void normaliseQuat(Quat& q) {
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // The negated test also catches a NaN length, which would otherwise spread into every pose.
    if (!(std::fabs(len) >= 1e-7f)) {
        // The identity rotation, for which quatMatrix gives an unrotated matrix; dividing by so
        // small a length would blow up rounding noise.
        q = {0.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    const float inv = 1.0f / len;
    q.x *= inv;
    q.y *= inv;
    q.z *= inv;
    q.w *= inv;
}

// In matrix form the product equals quatMatrix(q1) * quatMatrix(q2), so on row vectors q1 acts
// first and swapping the operands changes the pose. Normalising each product stops rounding errors
// from building up over long chains.
void multiplyQuaternion(Quat& q1, Quat q2) {
    const float x1 = q1.x, y1 = q1.y, z1 = q1.z, w1 = q1.w;
    Quat r;
    r.x = w1 * q2.x + x1 * q2.w + y1 * q2.z - z1 * q2.y;
    r.y = w1 * q2.y - x1 * q2.z + y1 * q2.w + z1 * q2.x;
    r.z = w1 * q2.z + x1 * q2.y - y1 * q2.x + z1 * q2.w;
    r.w = w1 * q2.w - x1 * q2.x - y1 * q2.y - z1 * q2.z;
    normaliseQuat(r);
    q1 = r;
}

Matrix4& lookAtMatrixLH(Matrix4& out, Vec3 eye, Vec3 at, Vec3 up) {
    auto normalise = [](Vec3 v) {
        const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        // A zero vector stays zero instead of turning into NaN through 0 / 0.
        if (len > 0.0f) {
            v.x /= len;
            v.y /= len;
            v.z /= len;
        }
        return v;
    };
    auto cross = [](Vec3 a, Vec3 b) {
        return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    auto dot = [](Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const Vec3 zaxis = normalise({at.x - eye.x, at.y - eye.y, at.z - eye.z});
    // up needs neither unit length nor a right angle to the view, but it must not be parallel to
    // it: the cross product would be zero, and the x and y axes with it.
    const Vec3 xaxis = normalise(cross(up, zaxis));
    // Already of unit length, being the product of two perpendicular unit vectors.
    const Vec3 yaxis = cross(zaxis, xaxis);
    // The axes stand in columns so that a row vector is dotted with each, and the last row brings
    // eye to the origin. With eye (0, 0, -5) looking at the origin, the origin gets depth 5.
    out.m = {{{xaxis.x, yaxis.x, zaxis.x, 0.0f},
              {xaxis.y, yaxis.y, zaxis.y, 0.0f},
              {xaxis.z, yaxis.z, zaxis.z, 0.0f},
              {-dot(xaxis, eye), -dot(yaxis, eye), -dot(zaxis, eye), 1.0f}}};
    return out;
}

Matrix4& perspectiveFovMatrixLH(Matrix4& out, float fovY, float aspect, float zn, float zf) {
    const float yScale = 1.0f / std::tan(fovY / 2.0f);
    const float xScale = yScale / aspect;
    clear(out);
    out.m[0][0] = xScale;
    out.m[1][1] = yScale;
    out.m[2][2] = zf / (zf - zn);
    // Copies view depth into w for the later division. With zn = 1 and zf = 101, depth 1 gives
    // 1.01 - 1.01 = 0, and depth 101 gives (102.01 - 1.01) / 101 = 1. zn and zf must differ.
    out.m[2][3] = 1.0f;
    out.m[3][2] = -zn * zf / (zf - zn);
    return out;
}

bool inverseMatrix(Matrix4& out, const Matrix4& m, float* determinant) {
    // Cofactor expansion in double; the inverse is the adjugate over the determinant.
    double a[16];
    // Working from a copy also lets out be the same matrix as m.
    for (int i = 0; i < 16; ++i) a[i] = m.m[i / 4][i % 4];
    double inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] +
             a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
             a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] +
             a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
              a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
             a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] +
             a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] -
             a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] +
              a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] +
             a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] -
             a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] +
              a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] -
              a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] -
             a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] +
             a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] -
              a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] +
              a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expansion along the first row, reusing the cofactors in the first column of inv. Scaling by
    // (2, 4, 5) gives inv[0] = 20 and det = 40, so the first element of the inverse is 0.5.
    const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // Set even when the inverse is refused. Test the return value, not this number: a uniform
    // scale of 1e-16 has a determinant of 1e-48, which is 0 as a float though the inverse
    // succeeds.
    if (determinant) *determinant = float(det);
    // Just an exact zero, an infinity or a NaN is refused; a nearly singular matrix passes and
    // yields very large elements.
    if (det == 0.0 || !std::isfinite(det)) return false;
    const double invDet = 1.0 / det;
    for (int i = 0; i < 16; ++i) out.m[i / 4][i % 4] = float(inv[i] * invDet);
    return true;
}

}  // namespace zt
