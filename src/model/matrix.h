// 4x4 float matrix in the row-vector convention: p' = p * M, translation in row 3.
#pragma once

#include <array>

namespace zt {

struct Matrix4 {
    std::array<std::array<float, 4>, 4> m{};
    float& operator()(int r, int c) { return m[r][c]; }
    float operator()(int r, int c) const { return m[r][c]; }
    static Matrix4 identity() {
        Matrix4 r;
        for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
        return r;
    }
};

}  // namespace zt
