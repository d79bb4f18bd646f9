// The device's vertex streams and kept batches. Triangle lists are drawn indexed, with equal
// vertices shared, so that every distinct vertex is transformed and lit once (Mesa's software
// pipeline spends most of a frame there); triangles that culling would drop anyway are left
// out before the draw. Kept lists live in buffers of their own while they are drawn.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "render/gl/gl_state.h"

namespace zt {

class GlBatches {
public:
    // Triangle lists up to this many vertices under one state (curved patches) are gathered
    // and drawn in one call.
    static constexpr uint32_t kGatherLimit = 96;

    explicit GlBatches(const GlFunctions& gl) : gl_(gl) {}
    ~GlBatches();
    GlBatches(const GlBatches&) = delete;
    GlBatches& operator=(const GlBatches&) = delete;

    void init();

    void gather(const ModelVertex* v, uint32_t n) { pending_.insert(pending_.end(), v, v + n); }
    bool hasPending() const { return !pending_.empty(); }
    // Draws the gathered triangles with the program in use, then forgets them.
    void drawPending(const GlDeviceState& s);
    void dropPending() { pending_.clear(); }

    // Streams `n` vertices of `mode` with the program in use.
    void drawModel(GLenum mode, const ModelVertex* v, uint32_t n, const GlDeviceState& s);
    void drawScreen(GLenum mode, const ScreenVertex* v, uint32_t n);

    // What decides which triangles of a kept list are drawn: the view, the culling and the
    // target. With `dropEmpty` (solid fill, one sample a pixel) a triangle that covers no
    // pixel centre is left out too, as it would give no fragment.
    struct DrawView {
        Matrix4 wvp;
        uint32_t cull = 0;
        uint32_t width = 0, height = 0;
        bool dropEmpty = false;
        bool operator==(const DrawView& o) const;
    };

    // A kept triangle list in buffers of the device: its distinct vertices and, per view, the
    // indices of the triangles that are drawn, made again only when the view changes. Dropped
    // at the end of the first frame that does not draw it.
    struct Kept {
        uint64_t frame = 0;
        bool onDevice = false;
        GLuint array = 0, vertices = 0, indices = 0;
        GLsizei indexCount = 0;
        std::vector<uint32_t> shared;  // every triangle's shared vertex indices
        DrawView culledFor;
        bool culled = false;
    };
    // The kept list `id`, marked as drawn in `frame`, its buffers made from `v` the first time.
    Kept& keep(uint64_t id, uint64_t frame, const ModelVertex* v, uint32_t n);
    // Draws `r` (made from `v`) with the program in use.
    void drawKept(Kept& r, const ModelVertex* v, const DrawView& view);
    // Lets go of the kept lists that `frame` did not draw.
    void releaseUndrawn(uint64_t frame);

private:
    struct ShareEntry {
        uint32_t stamp = 0;
        uint16_t index = 0;
    };
    static constexpr uint32_t kTriangleSlice = 3 * 4096;  // vertices per 16-bit indexed slice
    static constexpr uint32_t kShareTableSize = 4096;

    void upload(size_t bytes, const void* data);
    void modelAttributes();
    void drawSlice();
    uint16_t share(const ModelVertex& v);
    void build(Kept& r, const ModelVertex* v, uint32_t count);
    void cull(Kept& r, const ModelVertex* v, const DrawView& view);
    void release(Kept& r);

    const GlFunctions& gl_;
    GLuint modelBuffer_ = 0, screenBuffer_ = 0, indexBuffer_ = 0, modelArray_ = 0,
           screenArray_ = 0;
    std::vector<ModelVertex> pending_;
    std::vector<ModelVertex> unique_;
    std::vector<uint16_t> indices_;
    std::array<ShareEntry, kShareTableSize> shareTable_{};
    uint32_t shareStamp_ = 0;
    std::unordered_map<uint64_t, Kept> kept_;
    std::vector<uint32_t> indices32_;
};

}  // namespace zt
