/*
 * Turns a flat triangle with corner normals into a small curved mesh and draws it. For each grid
 * size the tables hold cubic weights and index triples, which do not depend on the corners, so
 * they are built once. Evaluation derives seven control points from the corner positions and
 * normals, blends them with the stored weights into a local grid, and expands the triples into
 * vertices. Weights are matched to grid points purely by order, so the loops that write and read
 * them must stay in step.
 */
#include "render/curved_patch.h"

#include <new>

namespace zt {

namespace {

struct P3 {
    float x, y, z;
};
P3 operator+(P3 a, P3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
P3 operator-(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P3 operator*(float s, P3 a) { return {s * a.x, s * a.y, s * a.z}; }
float dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// One evaluated grid point.
struct GridPoint {
    P3 position, normal;
    float u, v;
    float colour[4];
};

int32_t truncByte(float f) {
    // NaN fails its own comparison. Converting it, or a value outside the int32_t range, to an
    // integer is undefined in C++, so both become 0.
    if (!(f == f)) return 0;
    if (f >= 2147483520.0f || f <= -2147483648.0f) return 0;
    return int32_t(f);
}

GridPoint fromVertex(const ModelVertex& m) {
    GridPoint g;
    g.position = {m.x, m.y, m.z};
    g.normal = {m.nx, m.ny, m.nz};
    g.u = m.u;
    g.v = m.v;
    g.colour[0] = float((m.diffuse >> 16) & 0xFF);
    g.colour[1] = float((m.diffuse >> 8) & 0xFF);
    g.colour[2] = float(m.diffuse & 0xFF);
    g.colour[3] = float(m.diffuse >> 24);
    return g;
}

// Control point near Pi on the edge towards Pj: Pj - Pi projected into Pi's tangent plane.
P3 edgePoint(P3 pi, P3 pj, P3 ni) {
    // For a unit normal, w is the height of Pj above Pi's tangent plane. With Pi at the origin, Pj
    // = (3, 0, 3) and normal (0, 0, 1), w is 3 and the result is (1, 0, 0).
    const float w = dot(pj - pi, ni);
    return (1.0f / 3.0f) * (2.0f * pi + pj - w * ni);
}

bool buildTable(CurveTable& t, int n) {
    try {
        const float h = 1.0f / float(n - 1);
        t.weights.clear();
        t.triangles.clear();
        t.weights.reserve(size_t(n * (n + 1) / 2 - 3));
        t.triangles.reserve(size_t((n - 1) * (n - 1)));
        auto add = [&](int row, int column) {
            CurveWeights cw;
            // Row 0 is P2 and the last row runs from P1 to P3. For n = 6, row 2, column 1 gives u
            // = 0.6, v = 0.2 and w = 0.2.
            const float u = 1.0f - float(row) * h;
            const float v = float(column) * h;
            const float w = 1.0f - u - v;
            cw.u = u;
            cw.v = v;
            // These are the terms of (u + v + w)^3, so they sum to 1; their order must match the
            // sum in evaluateCurvedTriangle.
            cw.t = {w * w * w,     u * u * u,     v * v * v,     3 * u * w * w, 3 * u * u * w,
                    3 * u * u * v, 3 * u * v * v, 3 * v * v * w, 3 * v * w * w, 6 * u * v * w};
            t.weights.push_back(cw);
        };
        for (int row = 1; row <= n - 2; ++row)
            for (int c = 0; c <= row; ++c) add(row, c);
        for (int c = 1; c <= n - 2; ++c) add(n - 1, c);

        for (int row = 1; row <= n - 1; ++row) {
            // a and b number the first points of this row and the previous one. Row 2 has a = 3, b
            // = 1 and gives (3, 1, 4), (4, 1, 2) and (4, 2, 5), all wound like P1, P2, P3.
            const int a = row * (row + 1) / 2;
            const int b = (row - 1) * row / 2;
            for (int c = 0; c <= row - 2; ++c) {
                t.triangles.push_back({uint16_t(a + c), uint16_t(b + c), uint16_t(a + c + 1)});
                t.triangles.push_back({uint16_t(a + c + 1), uint16_t(b + c), uint16_t(b + c + 1)});
            }
            t.triangles.push_back(
                {uint16_t(a + row - 1), uint16_t(b + row - 1), uint16_t(a + row)});
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

int buildCurveTables(CurveTables& tables) {
    if (tables.built) return 0;
    for (int n = kCurveMinN; n <= kCurveMaxN; ++n)
        if (!buildTable(tables.tables[size_t(n - kCurveMinN)], n)) return -1;
    // Set only after all sizes succeeded: forN hands out nothing before that, and a call after a
    // failure rebuilds from the start.
    tables.built = true;
    return 0;
}

bool evaluateCurvedTriangle(const CurveTables& tables, int n, const ModelVertex& v1,
                            const ModelVertex& v2, const ModelVertex& v3,
                            std::vector<ModelVertex>& out) {
    // The corners are read after this, so v1, v2 and v3 must not refer to elements of out.
    out.clear();
    const CurveTable* table = tables.forN(n);
    if (!table) return false;

    const GridPoint g1 = fromVertex(v1), g2 = fromVertex(v2), g3 = fromVertex(v3);
    const P3 p1 = g1.position, p2 = g2.position, p3 = g3.position;
    const P3 n1 = g1.normal, n2 = g2.normal, n3 = g3.normal;
    const P3 c12 = edgePoint(p1, p2, n1), c21 = edgePoint(p2, p1, n2);
    const P3 c23 = edgePoint(p2, p3, n2), c32 = edgePoint(p3, p2, n3);
    const P3 c31 = edgePoint(p3, p1, n3), c13 = edgePoint(p1, p3, n1);
    const P3 c0 = 0.25f * (c12 + c21 + c23 + c32 + c31 + c13) - (1.0f / 6.0f) * (p1 + p2 + p3);

    GridPoint points[kCurveMaxN * (kCurveMaxN + 1) / 2];
    // The corners have no stored weights and are copied exactly.
    points[curvePointNumber(0, 0)] = g2;
    points[curvePointNumber(n - 1, 0)] = g1;
    points[curvePointNumber(n - 1, n - 1)] = g3;
    auto evaluate = [&](int number, const CurveWeights& cw) {
        const auto& t = cw.t;
        GridPoint& g = points[number];
        g.position = t[0] * p1 + t[1] * p2 + t[2] * p3 + t[3] * c12 + t[4] * c21 + t[5] * c23 +
                     t[6] * c32 + t[7] * c31 + t[8] * c13 + t[9] * c0;
        // Blended normals are not rescaled here; between diverging corner normals they come out
        // shorter than 1.
        g.normal = n1 + cw.u * (n2 - n1) + cw.v * (n3 - n1);
        for (int i = 0; i < 4; ++i)
            g.colour[i] = g1.colour[i] + cw.u * (g2.colour[i] - g1.colour[i]) +
                          cw.v * (g3.colour[i] - g1.colour[i]);
        g.u = g1.u + cw.u * (g2.u - g1.u) + cw.v * (g3.u - g1.u);
        g.v = g1.v + cw.u * (g2.v - g1.v) + cw.v * (g3.v - g1.v);
    };
    size_t w = 0;
    for (int row = 1; row <= n - 2; ++row)
        for (int c = 0; c <= row; ++c) evaluate(curvePointNumber(row, c), table->weights[w++]);
    for (int c = 1; c <= n - 2; ++c) evaluate(curvePointNumber(n - 1, c), table->weights[w++]);

    const uint32_t specular = v1.specular & 0x00FFFFFFu;
    out.reserve(table->triangles.size() * 3);
    for (const auto& tri : table->triangles) {
        for (uint16_t number : tri) {
            const GridPoint& g = points[number];
            ModelVertex v;
            v.x = g.position.x, v.y = g.position.y, v.z = g.position.z;
            v.nx = g.normal.x, v.ny = g.normal.y, v.nz = g.normal.z;
            v.diffuse =
                packArgb(uint32_t(truncByte(g.colour[3])), uint32_t(truncByte(g.colour[0])),
                         uint32_t(truncByte(g.colour[1])), uint32_t(truncByte(g.colour[2])));
            v.specular = specular;
            v.u = g.u, v.v = g.v;
            out.push_back(v);
        }
    }
    return true;
}

void drawCurvedTriangle(GraphicsDevice& device, CurveTables& tables, const ModelVertex& v1,
                        const ModelVertex& v2, const ModelVertex& v3) {
    std::vector<ModelVertex>& patch = tables.patch;
    if (!evaluateCurvedTriangle(tables, kCurveLevel + 2, v1, v2, v3, patch)) return;
    for (size_t i = 0; i + 3 <= patch.size(); i += 3)
        device.drawModelVertices(PrimitiveType::triangleList, 1, &patch[i]);
}

}  // namespace zt
