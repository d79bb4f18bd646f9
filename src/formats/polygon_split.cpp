/*
 * Cuts a polygon in space into triangles of corner numbers by clipping ears. splitPolygon flattens
 * the corners onto a coordinate plane and removes one ear after another until three corners are
 * left. With too many corners, no usable normal or no ear to be found, it uses fan instead.
 * Triangles are added after those already in the caller's vector.
 */
#include "formats/polygon_split.h"

#include <cmath>

namespace zt {

namespace {

constexpr size_t kEarCutLimit = 256;

struct Point2 { double u = 0, v = 0; };

// Positive when a, b, c turn left: (0,0), (1,0), (0,1) gives 1. Zero means they lie on one line.
double cross(Point2 a, Point2 b, Point2 c) { return (b.u - a.u) * (c.v - b.v) - (b.v - a.v) * (c.u - b.u); }

// Whether p lies inside the triangle abc of orientation `sign`, its edges included.
bool insideTriangle(Point2 p, Point2 a, Point2 b, Point2 c, double sign) {
    return cross(a, b, p) * sign >= 0 && cross(b, c, p) * sign >= 0 && cross(c, a, p) * sign >= 0;
}

void fan(size_t n, std::vector<std::array<uint32_t, 3>>& out) {
    // Five corners give (0,1,2), (0,2,3) and (0,3,4).
    for (size_t k = 1; k + 1 < n; ++k) out.push_back({0, uint32_t(k), uint32_t(k + 1)});
}

}  // namespace

void splitPolygon(std::span<const Vec3> corners, std::vector<std::array<uint32_t, 3>>& triangles) {
    const size_t n = corners.size();
    if (n < 3) return;
    // Marks where this polygon's triangles begin, so that giving up later removes only those.
    const size_t first = triangles.size();
    if (n > kEarCutLimit) return fan(n, triangles);

    // The polygon's plane: the Newell normal; drop its largest axis to work in two dimensions.
    double nx = 0, ny = 0, nz = 0;
    for (size_t k = 0; k < n; ++k) {
        const Vec3 &p = corners[k], &q = corners[(k + 1) % n];
        nx += double(p.y - q.y) * double(p.z + q.z);
        ny += double(p.z - q.z) * double(p.x + q.x);
        nz += double(p.x - q.x) * double(p.y + q.y);
    }
    const double ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
    // Written as a negated comparison so that a NaN is caught as well as a zero normal.
    if (!(ax + ay + az > 0) || !std::isfinite(ax + ay + az)) return fan(n, triangles);
    std::vector<Point2> p(n);
    for (size_t k = 0; k < n; ++k) {
        const Vec3& c = corners[k];
        p[k] = az >= ax && az >= ay ? Point2{c.x, c.y} : ax >= ay ? Point2{c.y, c.z} : Point2{c.z, c.x};
    }
    double area = 0;
    for (size_t k = 0; k < n; ++k) area += p[k].u * p[(k + 1) % n].v - p[(k + 1) % n].u * p[k].v;
    // Multiplying by this makes the tests below work for both directions of winding, so the
    // triangles keep the polygon's own.
    const double sign = area > 0 ? 1 : -1;

    std::vector<uint32_t> left(n);
    for (size_t k = 0; k < n; ++k) left[k] = uint32_t(k);
    size_t i = 0, misses = 0;
    while (left.size() > 3) {
        const size_t m = left.size();
        const uint32_t a = left[(i + m - 1) % m], b = left[i % m], c = left[(i + 1) % m];
        // Strictly greater, so a corner on a straight edge is not cut off as an ear without area.
        bool ear = cross(p[a], p[b], p[c]) * sign > 0;
        for (size_t k = 0; ear && k < m; ++k) {
            const uint32_t o = left[k];
            if (o == a || o == b || o == c) continue;
            const Point2 q = p[o];
            // A corner on a triangle's corner (a polygon touching itself) does not block it.
            const auto same = [&](uint32_t x) { return q.u == p[x].u && q.v == p[x].v; };
            if (same(a) || same(b) || same(c)) continue;
            ear = !insideTriangle(q, p[a], p[b], p[c], sign);
        }
        if (ear) {
            triangles.push_back({a, b, c});
            left.erase(left.begin() + std::ptrdiff_t(i % m));
            misses = 0;
            // After the erase, i already stands on the next corner; it wraps only if the last one
            // was removed.
            if (i >= left.size()) i = 0;
        } else if (++misses > m) {
            // No ear: the polygon is not simple in its plane.
            triangles.resize(first);
            return fan(n, triangles);
        } else {
            i = (i + 1) % m;
        }
    }
    triangles.push_back({left[0], left[1], left[2]});
}

}  // namespace zt
