// Curved patches: each triangle of a shading-5 group drawn as a cubic triangle whose control
// points follow the corner normals, cut into (N - 1)^2 small triangles.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/graphics_device.h"

namespace zt {

inline constexpr int kCurveMinN = 3;
inline constexpr int kCurveMaxN = 14;
inline constexpr int kCurveLevel = 4;  // N = curveLevel + 2 = 6 points per edge

// Weights of one non-corner grid point: t0..t9 and the barycentric pair u (P2), v (P3).
struct CurveWeights {
    std::array<float, 10> t{};
    float u = 0, v = 0;
};

struct CurveTable {
    std::vector<CurveWeights> weights;               // N(N+1)/2 - 3, in evaluation order
    std::vector<std::array<uint16_t, 3>> triangles;  // (N - 1)^2 triples of grid-point numbers
};

struct CurveTables {
    bool built = false;
    std::array<CurveTable, kCurveMaxN - kCurveMinN + 1> tables;
    // The evaluated vertices of the patch being drawn; overwritten by the next one.
    std::vector<ModelVertex> patch;
    const CurveTable* forN(int n) const {
        return built && n >= kCurveMinN && n <= kCurveMaxN ? &tables[n - kCurveMinN] : nullptr;
    }
};

// Builds the tables for N = 3..14. 0 on success (also for a second call), -1 when memory ran out.
int buildCurveTables(CurveTables& tables);

// Grid-point numbering of row r, column c.
constexpr int curvePointNumber(int row, int column) { return row * (row + 1) / 2 + column; }

// The 3 * (N-1)^2 vertices of one curved patch of the batch triangle v1, v2, v3, in table order.
// False when the table for N is missing.
bool evaluateCurvedTriangle(const CurveTables& tables, int n, const ModelVertex& v1,
                            const ModelVertex& v2, const ModelVertex& v3,
                            std::vector<ModelVertex>& out);

// Draws one batch triangle as a curved patch of curveLevel 4: 25 draws of one triangle each.
void drawCurvedTriangle(GraphicsDevice& device, CurveTables& tables, const ModelVertex& v1,
                        const ModelVertex& v2, const ModelVertex& v3);

}  // namespace zt
