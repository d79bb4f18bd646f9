// Matrix and quaternion helpers shared by placement, bone animation, the camera and the renderer.
// Row vectors (p' = p * M), left-handed space with y up, angles in degrees; A * B applies A first.
#pragma once

#include "base/matrix.h"
#include "model/model3.h"

namespace zt {

// 2*pi and 1/360 as the single-precision constants the rotations use.
inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kOneOver360 = 0.0027777778f;

// Each builder overwrites all 16 elements of `out` and returns it.
Matrix4& identityMatrix(Matrix4& out);
Matrix4& copyMatrix(Matrix4& dst, const Matrix4& src);
// a * b; the operands are copies, so `out` may be either of them.
Matrix4& multiplyMatrix(Matrix4& out, Matrix4 a, Matrix4 b);
Matrix4& translationMatrix(Matrix4& out, float x, float y, float z);
Matrix4& scalingMatrix(Matrix4& out, float sx, float sy, float sz);
Matrix4& rotationX(Matrix4& out, float degrees);
Matrix4& rotationY(Matrix4& out, float degrees);
Matrix4& rotationZ(Matrix4& out, float degrees);
// Moves every point along (lx, ly, lz) onto the plane y = 0; ly must not be 0.
Matrix4& planarShadowMatrix(Matrix4& out, float lx, float ly, float lz);
// Placement: scale, then pitch about x (rotation.y), yaw about y (rotation.x),
// roll about z (-rotation.z), then move to position.
Matrix4& buildTransform(Matrix4& out, Vec3 position, Vec3 rotation, Vec3 scale);

// Rotation matrix of a quaternion (turns row vectors by the conjugate rotation of q).
Matrix4 quatMatrix(Quat q);
// scale * quatMatrix(q) * translation(position).
Matrix4 poseMatrix(Vec3 position, Quat q, Vec3 scale);

// (x, y, z, 1) * m without division by w.
Vec3& transformPoint(Vec3& out, Vec3 p, const Matrix4& m);
Vec3 transformPoint(Vec3 p, const Matrix4& m);
// Unit length in place; a quaternion shorter than 1e-7 becomes (0, 0, 0, 1).
void normaliseQuat(Quat& q);
// q1 becomes the normalised Hamilton product q1 * q2.
void multiplyQuaternion(Quat& q1, Quat q2);

// Left-handed look-at view matrix from eye towards at.
Matrix4& lookAtMatrixLH(Matrix4& out, Vec3 eye, Vec3 at, Vec3 up);
// Left-handed perspective projection: vertical field of view in radians, aspect = width / height;
// view depth zn maps to 0 and zf to 1.
Matrix4& perspectiveFovMatrixLH(Matrix4& out, float fovY, float aspect, float zn, float zf);
// General 4x4 inverse. Returns false (and leaves `out` unchanged) when m is singular.
bool inverseMatrix(Matrix4& out, const Matrix4& m, float* determinant = nullptr);

}  // namespace zt
