// 4x4 float matrix in the row-vector convention: p' = p * M, translation in row 3.
// Stored row by row: element m[r][c] is float number 4r + c, the device's matrix layout.
#pragma once

#include <array>

namespace zt {

struct Matrix4 {
    std::array<std::array<float, 4>, 4> m{};
    float& operator()(int r, int c) { return m[r][c]; }
    float operator()(int r, int c) const { return m[r][c]; }
    // The 16 floats in storage order, for handing the matrix to a device unchanged.
    float* data() { return m[0].data(); }
    const float* data() const { return m[0].data(); }
    static Matrix4 identity() {
        Matrix4 r;
        for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
        return r;
    }
};

static_assert(sizeof(Matrix4) == 16 * sizeof(float), "Matrix4 must be 16 packed floats");

}  // namespace zt
