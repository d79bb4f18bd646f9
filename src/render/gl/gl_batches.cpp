#include "render/gl/gl_batches.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zt {

namespace {

// True when the triangle lies in front of the eye and shows the side that `cull` drops:
// counter-clockwise as seen on screen for the default, clockwise for kCullClockwise.
bool facesAway(const Matrix4& m, const ModelVertex* v, uint32_t cull) {
    float x[3], y[3];
    for (int k = 0; k < 3; ++k) {
        const float px = v[k].x, py = v[k].y, pz = v[k].z;
        const float w = px * m(0, 3) + py * m(1, 3) + pz * m(2, 3) + m(3, 3);
        if (!(w > 1e-6f)) return false;
        x[k] = (px * m(0, 0) + py * m(1, 0) + pz * m(2, 0) + m(3, 0)) / w;
        y[k] = (px * m(0, 1) + py * m(1, 1) + pz * m(2, 1) + m(3, 1)) / w;
    }
    // Positive: counter-clockwise as seen (x right, y up).
    const float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (!std::isfinite(area)) return false;
    return cull == kCullClockwise ? area < 0 : area > 0;
}

// True when the triangle, wholly in front of the eye and small on screen, contains no pixel
// centre, with a margin far wider than the rasteriser's snapping and the difference between
// this transform and the shader's. In the space below, pixel centres lie at integer coordinates
// (the shader's half-pixel shift included). Anything else, or any doubt, gives false.
bool coversNoPixel(const Matrix4& m, const ModelVertex* v, float halfWidth, float halfHeight) {
    constexpr float kMargin = 1.0f / 16;
    constexpr float kSmall = 8;  // pixels: larger triangles are not looked at
    float x[3], y[3];
    for (int k = 0; k < 3; ++k) {
        const float px = v[k].x, py = v[k].y, pz = v[k].z;
        const float w = px * m(0, 3) + py * m(1, 3) + pz * m(2, 3) + m(3, 3);
        if (!(w > 1e-6f)) return false;
        x[k] = ((px * m(0, 0) + py * m(1, 0) + pz * m(2, 0) + m(3, 0)) / w + 1) * halfWidth;
        y[k] = ((px * m(0, 1) + py * m(1, 1) + pz * m(2, 1) + m(3, 1)) / w + 1) * halfHeight;
        if (!(std::fabs(x[k]) < 65536 && std::fabs(y[k]) < 65536)) return false;
    }
    const float minX = std::min({x[0], x[1], x[2]}), maxX = std::max({x[0], x[1], x[2]});
    const float minY = std::min({y[0], y[1], y[2]}), maxY = std::max({y[0], y[1], y[2]});
    if (maxX - minX > kSmall || maxY - minY > kSmall) return false;
    const float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    const float sign = area < 0 ? -1.0f : 1.0f;
    float edgeLength[3];
    for (int k = 0; k < 3; ++k)
        edgeLength[k] = std::hypot(x[(k + 1) % 3] - x[k], y[(k + 1) % 3] - y[k]);
    for (float cy = std::ceil(minY - kMargin); cy <= maxY + kMargin; ++cy)
        for (float cx = std::ceil(minX - kMargin); cx <= maxX + kMargin; ++cx) {
            bool inside = true;
            for (int k = 0; k < 3 && inside; ++k) {
                const int n = (k + 1) % 3;
                const float e = (x[n] - x[k]) * (cy - y[k]) - (y[n] - y[k]) * (cx - x[k]);
                inside = e * sign >= -kMargin * edgeLength[k];
            }
            if (inside) return false;
        }
    return true;
}

uint32_t vertexHash(const ModelVertex& v) {
    uint32_t words[10];
    std::memcpy(words, &v, sizeof words);
    // Each word is multiplied in and rotated, so that sign bits (mirrored copies) reach the
    // low bits too.
    uint32_t h = 2166136261u;
    for (uint32_t w : words) {
        h = (h ^ w) * 0x9E3779B1u;
        h = h << 15 | h >> 17;
    }
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    return h;
}

// Open-addressing table of at least twice the vertex count.
int tableBits(uint32_t n) {
    int bits = 4;
    while (bits < 30 && (uint64_t(1) << bits) < uint64_t(n) * 2) ++bits;
    return bits;
}

}  // namespace

GlBatches::~GlBatches() {
    for (auto& [id, r] : kept_) release(r);
    GLuint buffers[3] = {modelBuffer_, screenBuffer_, indexBuffer_};
    gl_.DeleteBuffers(3, buffers);
    GLuint arrays[2] = {modelArray_, screenArray_};
    gl_.DeleteVertexArrays(2, arrays);
}

void GlBatches::init() {
    gl_.GenBuffers(1, &modelBuffer_);
    gl_.GenBuffers(1, &screenBuffer_);
    gl_.GenBuffers(1, &indexBuffer_);
    gl_.GenVertexArrays(1, &modelArray_);
    gl_.GenVertexArrays(1, &screenArray_);

    gl_.BindVertexArray(modelArray_);
    gl_.BindBuffer(GL_ARRAY_BUFFER, modelBuffer_);
    modelAttributes();

    gl_.BindVertexArray(screenArray_);
    gl_.BindBuffer(GL_ARRAY_BUFFER, screenBuffer_);
    const GLsizei ss = sizeof(ScreenVertex);
    gl_.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, ss, reinterpret_cast<void*>(0));
    gl_.VertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, ss, reinterpret_cast<void*>(16));
    gl_.VertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, ss, reinterpret_cast<void*>(20));
    gl_.EnableVertexAttribArray(0);
    gl_.EnableVertexAttribArray(2);
    gl_.EnableVertexAttribArray(4);
    gl_.BindVertexArray(0);
    // Screen vertices carry no normal and no specular colour.
    gl_.VertexAttrib4f(1, 0, 0, 0, 1);
    gl_.VertexAttrib4f(3, 0, 0, 0, 0);
}

// Fresh storage for every upload, so the pipeline never waits for a draw still using the
// previous contents.
void GlBatches::upload(size_t bytes, const void* data) {
    gl_.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data, GL_STREAM_DRAW);
}

// The vertex layout of ModelVertex on the bound vertex array and array buffer.
void GlBatches::modelAttributes() {
    const GLsizei ms = sizeof(ModelVertex);
    gl_.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, ms, reinterpret_cast<void*>(0));
    gl_.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, ms, reinterpret_cast<void*>(12));
    gl_.VertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, ms, reinterpret_cast<void*>(24));
    gl_.VertexAttribPointer(3, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, ms, reinterpret_cast<void*>(28));
    gl_.VertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, ms, reinterpret_cast<void*>(32));
    for (GLuint i = 0; i < 5; ++i) gl_.EnableVertexAttribArray(i);
}

void GlBatches::drawPending(const GlDeviceState& s) {
    drawModel(GL_TRIANGLES, pending_.data(), uint32_t(pending_.size()), s);
    pending_.clear();
}

void GlBatches::drawModel(GLenum mode, const ModelVertex* v, uint32_t n, const GlDeviceState& s) {
    gl_.BindVertexArray(modelArray_);
    gl_.BindBuffer(GL_ARRAY_BUFFER, modelBuffer_);
    if (mode != GL_TRIANGLES) {
        upload(size_t(n) * sizeof(ModelVertex), v);
        gl_.DrawArrays(mode, 0, GLsizei(n));
        return;
    }
    // Triangle lists go in slices, each drawn indexed with equal vertices shared: the same
    // triangles and the same results. Triangles that culling would drop anyway, wholly in
    // front of the eye, are left out here already.
    const uint32_t cull = s.rs(RenderState::cullMode);
    const Matrix4 wvp = s.worldViewProjection();
    unique_.clear();
    indices_.clear();
    ++shareStamp_;
    for (uint32_t t = 0; t + 3 <= n; t += 3) {
        if (cull != kCullNone && facesAway(wvp, v + t, cull)) continue;
        if (indices_.size() + 3 > kTriangleSlice) drawSlice();
        for (uint32_t k = 0; k < 3; ++k) indices_.push_back(share(v[t + k]));
    }
    drawSlice();
}

void GlBatches::drawScreen(GLenum mode, const ScreenVertex* v, uint32_t n) {
    gl_.BindVertexArray(screenArray_);
    gl_.BindBuffer(GL_ARRAY_BUFFER, screenBuffer_);
    upload(size_t(n) * sizeof(ScreenVertex), v);
    gl_.DrawArrays(mode, 0, GLsizei(n));
}

void GlBatches::drawSlice() {
    if (indices_.empty()) return;
    upload(unique_.size() * sizeof(ModelVertex), unique_.data());
    gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices_.size() * sizeof(uint16_t)),
                   indices_.data(), GL_STREAM_DRAW);
    gl_.DrawElements(GL_TRIANGLES, GLsizei(indices_.size()), GL_UNSIGNED_SHORT, nullptr);
    unique_.clear();
    indices_.clear();
    ++shareStamp_;
}

// The index of `v` among the slice's distinct vertices, found through a small direct-mapped
// table (a miss only costs a duplicate vertex).
uint16_t GlBatches::share(const ModelVertex& v) {
    const uint32_t h = vertexHash(v);
    ShareEntry& e = shareTable_[h & (kShareTableSize - 1)];
    if (e.stamp == shareStamp_ && std::memcmp(&unique_[e.index], &v, sizeof(ModelVertex)) == 0)
        return e.index;
    e.stamp = shareStamp_;
    e.index = uint16_t(unique_.size());
    unique_.push_back(v);
    return e.index;
}

GlBatches::Kept& GlBatches::keep(uint64_t id, uint64_t frame, const ModelVertex* v, uint32_t n) {
    Kept& r = kept_[id];
    r.frame = frame;
    if (!r.onDevice) build(r, v, n);
    return r;
}

bool GlBatches::DrawView::operator==(const DrawView& o) const {
    return cull == o.cull && width == o.width && height == o.height && dropEmpty == o.dropEmpty &&
           std::memcmp(wvp.data(), o.wvp.data(), 16 * sizeof(float)) == 0;
}

void GlBatches::drawKept(Kept& r, const ModelVertex* v, const DrawView& view) {
    gl_.BindVertexArray(r.array);
    cull(r, v, view);
    if (r.indexCount > 0) gl_.DrawElements(GL_TRIANGLES, r.indexCount, GL_UNSIGNED_INT, nullptr);
}

void GlBatches::releaseUndrawn(uint64_t frame) {
    for (auto it = kept_.begin(); it != kept_.end();) {
        if (it->second.frame == frame) {
            ++it;
            continue;
        }
        release(it->second);
        it = kept_.erase(it);
    }
}

void GlBatches::release(Kept& r) {
    if (r.array) gl_.DeleteVertexArrays(1, &r.array);
    GLuint buffers[2] = {r.vertices, r.indices};
    if (r.vertices || r.indices) gl_.DeleteBuffers(2, buffers);
    r.array = r.vertices = r.indices = 0;
    r.onDevice = false;
    r.culled = false;
    r.indexCount = 0;
    r.shared.clear();
}

// The index buffer of the triangles that `view` draws, left out by the same test as the
// streaming path and, with `dropEmpty`, when they cover no pixel centre; the vertex array of
// `r` is bound. Without culling or dropping, the view does not matter.
void GlBatches::cull(Kept& r, const ModelVertex* v, const DrawView& view) {
    const bool viewFree = view.cull == kCullNone && !view.dropEmpty;
    if (r.culled && (r.culledFor == view ||
                     (viewFree && r.culledFor.cull == kCullNone && !r.culledFor.dropEmpty)))
        return;
    const float halfWidth = float(view.width) / 2, halfHeight = float(view.height) / 2;
    indices32_.clear();
    const uint32_t n = uint32_t(r.shared.size());
    for (uint32_t t = 0; t + 3 <= n; t += 3) {
        if (view.cull != kCullNone && facesAway(view.wvp, v + t, view.cull)) continue;
        if (view.dropEmpty && coversNoPixel(view.wvp, v + t, halfWidth, halfHeight)) continue;
        indices32_.insert(indices32_.end(), r.shared.begin() + t, r.shared.begin() + t + 3);
    }
    gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices32_.size() * sizeof(uint32_t)),
                   indices32_.data(), GL_STREAM_DRAW);
    r.indexCount = GLsizei(indices32_.size());
    r.culledFor = view;
    r.culled = true;
}

// Equal vertices shared once over the whole draw; every triangle kept (culling is done at each
// draw, so the buffers serve any view).
void GlBatches::build(Kept& r, const ModelVertex* v, uint32_t count) {
    const uint32_t n = count / 3 * 3;
    std::vector<ModelVertex> unique;
    std::vector<uint32_t> indices(n);
    std::vector<uint32_t> table(size_t(1) << tableBits(n), ~0u);
    const uint32_t mask = uint32_t(table.size() - 1);
    for (uint32_t i = 0; i < n; ++i) {
        const ModelVertex& vertex = v[i];
        uint32_t h = vertexHash(vertex) & mask;
        for (;;) {
            const uint32_t at = table[h];
            if (at == ~0u) {
                table[h] = indices[i] = uint32_t(unique.size());
                unique.push_back(vertex);
                break;
            }
            if (std::memcmp(&unique[at], &vertex, sizeof(ModelVertex)) == 0) {
                indices[i] = at;
                break;
            }
            h = (h + 1) & mask;
        }
    }
    gl_.GenVertexArrays(1, &r.array);
    gl_.GenBuffers(1, &r.vertices);
    gl_.GenBuffers(1, &r.indices);
    gl_.BindVertexArray(r.array);
    gl_.BindBuffer(GL_ARRAY_BUFFER, r.vertices);
    gl_.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(unique.size() * sizeof(ModelVertex)), unique.data(),
                   GL_STATIC_DRAW);
    modelAttributes();
    gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, r.indices);
    r.shared = std::move(indices);
    r.culled = false;
    r.onDevice = true;
}

}  // namespace zt
