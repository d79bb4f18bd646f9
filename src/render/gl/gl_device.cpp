// The graphics device on OpenGL 3.3 core: the renderer's calls recorded as states, applied to
// GL at each draw through the state tracker, drawn through the shader pair (gl_programs) and
// the vertex streams and kept batches (gl_batches).
#include "render/gl/gl_device.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "render/gl/gl_batches.h"
#include "render/gl/gl_programs.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_textures.h"

namespace zt {

namespace {

// A value outside the four enumerators leaves the switch and is drawn as a triangle list.
GLenum primitiveMode(PrimitiveType t) {
    switch (t) {
        case PrimitiveType::pointList: return GL_POINTS;
        case PrimitiveType::lineList: return GL_LINES;
        case PrimitiveType::triangleList: return GL_TRIANGLES;
        case PrimitiveType::triangleFan: return GL_TRIANGLE_FAN;
    }
    return GL_TRIANGLES;
}

// Setters record into state_ and draws apply it late, in prepareDraw. Small model triangle lists
// wait in batches_ without a state of their own, so whatever changes the state or the target must
// call flush() first; otherwise the waiting triangles would be drawn under the new state. Changes
// that reach the uniforms then go through changed().
class GlDevice final : public GraphicsDevice {
public:
    // The parameter is moved from at once, so gl_ is taken from the member shared_, which must be
    // declared before it. The tracker and the batches are built on gl_ in turn.
    GlDevice(std::shared_ptr<GlShared> shared, GlDeviceOptions options)
        : shared_(std::move(shared)),
          gl_(shared_->gl),
          options_(std::move(options)),
          tracker_(gl_),
          batches_(gl_) {}

    // Needs the GL context current. The kept lists and stream buffers go after this body, in the
    // destructor of batches_, which still reaches GL through gl_ because shared_ is destroyed
    // later.
    ~GlDevice() override {
        deleteReleasedTextures(*shared_);
        releaseFramebuffer();
        for (const auto& [key, p] : programs_)
            if (p.id) gl_.DeleteProgram(p.id);
        if (sampler_) gl_.DeleteSamplers(1, &sampler_);
        shared_->alive = false;
    }

    // False when the own framebuffer is incomplete or the default program does not build.
    // resetState() has to come before the key is made, as the key is derived from state_.
    bool init() {
        gl_.GenSamplers(1, &sampler_);
        batches_.init();
        width_ = options_.width;
        height_ = options_.height;
        if (options_.ownFramebuffer && !allocateFramebuffer()) return false;
        resetState();
        // The variant of the default states shows that the shaders build here; the others are
        // built when first drawn with, so a picture waits only for those it needs.
        const GlProgramKey key = glProgramKey(state_, false, false);
        return buildGlProgram(gl_, programs_[key], key);
    }

    uint32_t backBufferWidth() const override { return width_; }
    uint32_t backBufferHeight() const override { return height_; }

    // The flush comes before bindTarget(), so waiting triangles reach the target they were meant
    // for and are not drawn over the cleared picture. The resync also unbinds the texture, so one
    // set before a clear must be set again.
    void clear(uint32_t flags, uint32_t colour, float depth, uint32_t stencil) override {
        flush();
        bindTarget();
        resync();
        GLbitfield mask = 0;
        if (flags & kClearTarget) {
            gl_.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            // The colour is packed as alpha, red, green, blue from the top byte down: 0xFF204060
            // gives red 32/255, green 64/255, blue 96/255 and alpha 1.
            gl_.ClearColor(float((colour >> 16) & 0xFF) / 255.0f,
                           float((colour >> 8) & 0xFF) / 255.0f, float(colour & 0xFF) / 255.0f,
                           float(colour >> 24) / 255.0f);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        if (flags & kClearDepth) {
            // GL's depth clear obeys the depth mask, so with depth writes off the buffer would
            // keep its old values. The mask is set here past the tracker, which is therefore told
            // of it below.
            gl_.DepthMask(GL_TRUE);
            gl_.ClearDepth(depth);
            mask |= GL_DEPTH_BUFFER_BIT;
            tracker_.depthMaskTouched();
        }
        if (flags & kClearStencil) {
            gl_.ClearStencil(GLint(stencil));
            mask |= GL_STENCIL_BUFFER_BIT;
        }
        if (mask) gl_.Clear(mask);
    }

    // The frame number rises here, so the first scene is frame 1; kept lists are stamped with it
    // and endScene() releases those bearing another number. Textures set before this call are
    // unbound by the resync.
    bool beginScene() override {
        flush();
        bindTarget();
        resync();
        inScene_ = true;
        ++frame_;
        return true;
    }

    void endScene() override {
        flush();
        // Kept lists that this frame did not draw are let go.
        if (inScene_) batches_.releaseUndrawn(frame_);
        inScene_ = false;
    }

    // Gathered vertices are still in model space and take their matrices at the draw, hence the
    // flush before the matrix is replaced. There is no test for an equal matrix, so setting the
    // same one again still ends the batch and renews the uniforms.
    void setTransform(TransformKind kind, const Matrix4& m) override {
        flush();
        switch (kind) {
            case TransformKind::world: state_.world = m; break;
            case TransformKind::view: state_.view = m; break;
            case TransformKind::projection: state_.projection = m; break;
        }
        changed();
    }

    Matrix4 transform(TransformKind kind) const override {
        switch (kind) {
            case TransformKind::world: return state_.world;
            case TransformKind::view: return state_.view;
            case TransformKind::projection: return state_.projection;
        }
        return state_.world;
    }

    void setMaterial(const DeviceMaterial& m) override {
        flush();
        state_.material = m;
        changed();
    }

    void setLight(int index, const DeviceLight& light) override {
        // Indices outside 0 to kMaxDeviceLights - 1 are ignored before the flush, so they do not
        // break up a batch.
        if (index < 0 || index >= kMaxDeviceLights) return;
        flush();
        state_.lights[size_t(index)] = light;
        changed();
    }

    void lightEnable(int index, bool enable) override {
        if (index < 0 || index >= kMaxDeviceLights) return;
        flush();
        state_.lightEnabled[size_t(index)] = enable;
        changed();
    }

    void setRenderState(RenderState state, uint32_t value) override {
        if (state >= RenderState::count) return;
        // Setting the value already held returns before the flush, so small draws keep gathering
        // into one batch and the uniforms stay current.
        if (state_.render[size_t(state)] == value) return;
        flush();
        state_.render[size_t(state)] = value;
        changed();
    }

    uint32_t renderState(RenderState state) const override {
        return state < RenderState::count ? state_.render[size_t(state)] : 0;
    }

    void setSamplerState(int sampler, SamplerState state, uint32_t value) override {
        if (sampler != 0 || state >= SamplerState::count) return;
        if (state_.sampler[size_t(state)] == value) return;
        flush();
        state_.sampler[size_t(state)] = value;
        // Sampler states are applied through the GL sampler object, not the uniforms, so the
        // tracker is told and the generation stays as it is.
        tracker_.samplerChanged();
    }

    void setTextureStageState(int stage, TextureStageState state, uint32_t value) override {
        if (stage != 0 || state >= TextureStageState::count) return;
        if (state_.stage[size_t(state)] == value) return;
        flush();
        state_.stage[size_t(state)] = value;
        changed();
    }

    DeviceHandle createTexture(int width, int height, const uint8_t* rgba,
                               TextureLevels levels = TextureLevels::one) override {
        // An empty handle is returned for a side outside 1 to 16384 or for null pixels.
        if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || !rgba) return {};
        flush();
        return createGlTexture(shared_, width, height, rgba, levels);
    }

    // Gives the copy of `memory` on this device, making it when there is none or when it belongs
    // to another device. The copy stays owned by memory.deviceCopy; the pointer returned is only
    // borrowed. Null when the pixel data does not match the size (64 x 32 needs exactly 8192
    // bytes) or the texture cannot be made.
    const GlTexture* onDevice(const MemoryTexture& memory) {
        const auto* copy = dynamic_cast<const GlTexture*>(memory.deviceCopy.get());
        if (copy && copy->shared == shared_) return copy;
        memory.deviceCopy.reset();
        if (memory.rgba.size() != size_t(memory.width) * size_t(memory.height) * 4) return nullptr;
        memory.deviceCopy =
            createTexture(memory.width, memory.height, memory.rgba.data(), memory.levels);
        return dynamic_cast<const GlTexture*>(memory.deviceCopy.get());
    }

    void setTexture(int stage, const DeviceObject* texture) override {
        if (stage != 0) return;
        // A memory texture is drawn through its copy on this device, made at the first bind.
        // A texture of another device (one that has ended) is not bound.
        const GlTexture* t = dynamic_cast<const GlTexture*>(texture);
        if (const auto* memory = dynamic_cast<const MemoryTexture*>(texture)) t = onDevice(*memory);
        if (t && t->shared != shared_) t = nullptr;
        // Waiting triangles still belong to the previous texture, so they are drawn before
        // boundTexture_ and the GL binding change. Any copy has been made by now, so the binding
        // below is the last one.
        flush();
        boundTexture_ = t;
        gl_.ActiveTexture(GL_TEXTURE0);
        gl_.BindTexture(GL_TEXTURE_2D, t ? t->id : 0);
        changed();
    }

    // `count` is in primitives, the limit in vertices: a list of up to 96 vertices, 32 triangles,
    // is copied and drawn at the next flush, so the caller may reuse `v` at once. Anything larger
    // flushes first, which keeps the drawing order.
    void drawModelVertices(PrimitiveType type, uint32_t count, const ModelVertex* v) override {
        const uint32_t n = verticesForPrimitives(type, count);
        if (!n || !v) return;
        if (type == PrimitiveType::triangleList && n <= GlBatches::kGatherLimit) {
            batches_.gather(v, n);
            return;
        }
        flush();
        if (prepareDraw(false)) batches_.drawModel(primitiveMode(type), v, n, state_);
    }

    // Outside a scene, with id 0 or for a small list, this is an ordinary draw. Otherwise the
    // buffers for `id` are built from `v` the first time only, while culling reads the `v` passed
    // now through the triangle order stored then. While the list is kept, `v` must therefore hold
    // the same vertices, and no fewer of them.
    void drawKeptModelVertices(uint32_t count, const ModelVertex* v, uint64_t id) override {
        const uint32_t n = verticesForPrimitives(PrimitiveType::triangleList, count);
        if (!inScene_ || id == 0 || n <= GlBatches::kGatherLimit) {
            drawModelVertices(PrimitiveType::triangleList, count, v);
            return;
        }
        if (!v) return;
        flush();
        GlBatches::Kept& r = batches_.keep(id, frame_, v, n);
        if (!prepareDraw(false)) return;
        GlBatches::DrawView view;
        view.wvp = state_.worldViewProjection();
        view.cull = state_.rs(RenderState::cullMode);
        view.width = width_;
        view.height = height_;
        // Lines and points can mark pixels even where the filled triangle would hold no pixel
        // centre, and multisampling has sample points away from the centre, so empty triangles are
        // dropped only for solid fill with one sample.
        view.dropEmpty = state_.rs(RenderState::fillMode) == kFillSolid && !multisampled_;
        batches_.drawKept(r, v, view);
    }

    // Screen vertices are not gathered, so waiting model triangles are drawn first to keep the
    // order.
    void drawScreenVertices(PrimitiveType type, uint32_t count, const ScreenVertex* v) override {
        const uint32_t n = verticesForPrimitives(type, count);
        if (!n || !v) return;
        flush();
        if (!prepareDraw(true)) return;
        batches_.drawScreen(primitiveMode(type), v, n);
    }

    PresentResult present() override {
        flush();
        if (options_.swapBuffers)
            return options_.swapBuffers() ? PresentResult::ok : PresentResult::failed;
        // Without a swap callback the picture stays in the framebuffer; this hands the commands to
        // GL without waiting for them to finish.
        gl_.Flush();
        return PresentResult::ok;
    }

    bool isLost() const override { return false; }

    // Programs, textures and kept lists survive; the recorded states return to their defaults. A
    // size of zero fails with an own framebuffer, but with the host's it is accepted and
    // prepareDraw() then refuses each draw.
    bool reset(uint32_t width, uint32_t height) override {
        flush();
        width_ = width;
        height_ = height;
        if (options_.ownFramebuffer && !allocateFramebuffer()) return false;
        resetState();
        return true;
    }

    bool readBackBuffer(std::vector<uint8_t>& rgba) override {
        flush();
        bindTarget();
        const size_t row = size_t(width_) * 4;
        rgba.assign(row * height_, 0);
        if (rgba.empty()) return false;
        std::vector<uint8_t> upsideDown(rgba.size());
        // Rows must be packed without padding to match `row`: at width 3 a row is 12 bytes, which
        // an alignment of 8 would stretch to 16.
        gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl_.ReadPixels(0, 0, GLsizei(width_), GLsizei(height_), GL_RGBA, GL_UNSIGNED_BYTE,
                       upsideDown.data());
        // GL returns the bottom row first, so the rows are turned over: at height 4, row 0 is
        // taken from row 3.
        for (uint32_t y = 0; y < height_; ++y)
            std::memcpy(&rgba[row * y], &upsideDown[row * (height_ - 1 - y)], row);
        // GL keeps errors until they are asked for, so one left by an earlier call also makes this
        // false.
        return gl_.GetError() == GL_NO_ERROR;
    }

private:
    // Makes the uniforms of all programs stale, since prepareDraw() compares each program's stamp
    // with this number.
    void changed() { ++generation_; }

    // The host (Qt) may have used the context since the last frame: apply every GL state again
    // at the next draw.
    void resync() {
        deleteReleasedTextures(*shared_);
        tracker_.forget();
        // Forgotten together with UseProgram(0) below, so that the next draw selects its program
        // again even if it is the same one.
        current_ = nullptr;
        changed();
        gl_.UseProgram(0);
        // A frame starts without a texture; the renderer sets the ones it draws with.
        boundTexture_ = nullptr;
        gl_.ActiveTexture(GL_TEXTURE0);
        gl_.BindTexture(GL_TEXTURE_2D, 0);
        // GL's default takes flat-shaded values from a primitive's last vertex; here they come
        // from the first.
        gl_.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
        gl_.DepthFunc(GL_LEQUAL);
        gl_.Disable(GL_SCISSOR_TEST);
        gl_.Disable(GL_STENCIL_TEST);
        gl_.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }

    // Does not flush, so the caller must have done it: reset() does, and in init() nothing is
    // waiting yet.
    void resetState() {
        state_.reset();
        boundTexture_ = nullptr;
        gl_.ActiveTexture(GL_TEXTURE0);
        gl_.BindTexture(GL_TEXTURE_2D, 0);
        tracker_.forget();
        changed();
        gl_.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
        gl_.DepthFunc(GL_LEQUAL);
        gl_.PointSize(1.0f);
        gl_.Disable(GL_SCISSOR_TEST);
        gl_.Disable(GL_STENCIL_TEST);
    }

    // Replaces any earlier framebuffer and leaves the new one bound. On an incomplete one the
    // objects stay until the next releaseFramebuffer().
    bool allocateFramebuffer() {
        releaseFramebuffer();
        if (!width_ || !height_) return false;
        gl_.GenFramebuffers(1, &framebuffer_);
        gl_.GenRenderbuffers(1, &colourBuffer_);
        gl_.GenRenderbuffers(1, &depthBuffer_);
        gl_.BindRenderbuffer(GL_RENDERBUFFER, colourBuffer_);
        gl_.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(width_), GLsizei(height_));
        gl_.BindRenderbuffer(GL_RENDERBUFFER, depthBuffer_);
        gl_.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(width_),
                                GLsizei(height_));
        gl_.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                    colourBuffer_);
        gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                    depthBuffer_);
        return gl_.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    void releaseFramebuffer() {
        if (framebuffer_) gl_.DeleteFramebuffers(1, &framebuffer_);
        if (colourBuffer_) gl_.DeleteRenderbuffers(1, &colourBuffer_);
        if (depthBuffer_) gl_.DeleteRenderbuffers(1, &depthBuffer_);
        // Zeroed names make a second call harmless, as when the destructor follows a failed
        // allocation.
        framebuffer_ = colourBuffer_ = depthBuffer_ = 0;
    }

    // With neither an own framebuffer nor a host callback, whatever is bound stays the target. The
    // host is asked each time instead of its framebuffer being remembered.
    void bindTarget() {
        if (options_.ownFramebuffer)
            gl_.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        else if (options_.hostFramebuffer)
            gl_.BindFramebuffer(GL_FRAMEBUFFER, options_.hostFramebuffer());
        gl_.Viewport(0, 0, GLsizei(width_), GLsizei(height_));
        // The host's target may be multisampled, where a triangle between pixel centres
        // still covers samples.
        GLint samples = 0;
        // GL_SAMPLES describes the framebuffer bound at that moment, so the query has to follow
        // the binding. The own framebuffer has single-sample storage and needs none.
        if (!options_.ownFramebuffer) gl_.GetIntegerv(GL_SAMPLES, &samples);
        multisampled_ = samples > 0;
    }

    // Draws the gathered triangles under the states recorded so far. When no draw is possible they
    // are dropped, so they cannot turn up later under other states.
    void flush() {
        if (!batches_.hasPending()) return;
        if (prepareDraw(false))
            batches_.drawPending(state_);
        else
            batches_.dropPending();
    }

    // Applies the states and the program for a draw; false when nothing can be drawn.
    bool prepareDraw(bool screen) {
        if (!width_ || !height_) return false;
        tracker_.applyFixed(state_);
        tracker_.applySampler(state_, sampler_);
        const GlProgramKey key = glProgramKey(state_, screen, boundTexture_ != nullptr);
        // References into an unordered_map survive later insertions, which lets current_ point at
        // an entry.
        GlProgram& p = programs_[key];
        if (!p.id) {
            if (p.failed || !buildGlProgram(gl_, p, key)) {
                // Remembered so that a variant that does not build is not tried again at each
                // draw.
                p.failed = true;
                return false;
            }
            current_ = nullptr;
        }
        if (&p != current_) {
            gl_.UseProgram(p.id);
            current_ = &p;
        }
        // Uniforms belong to a program, so each program records what it was last given. The lowest
        // bit separates screen from model draws: generation 7 gives 14 for model and 15 for screen
        // vertices. Returning to a program with its stamp and the size unchanged uploads nothing.
        // The upload must follow UseProgram, as GL 3.3 sets uniforms on the program in use.
        const uint64_t stamp = generation_ * 2 + (screen ? 1 : 0);
        if (p.uploaded != stamp || uploadedWidth_ != width_ || uploadedHeight_ != height_) {
            uploadGlUniforms(gl_, p, state_, width_, height_);
            p.uploaded = stamp;
            uploadedWidth_ = width_;
            uploadedHeight_ = height_;
        }
        return true;
    }

    // Declared first, and so destroyed last: gl_ refers into it, and the tracker and batches use
    // gl_.
    std::shared_ptr<GlShared> shared_;
    const GlFunctions& gl_;
    GlDeviceOptions options_;
    GlDeviceState state_;
    GlStateTracker tracker_;
    GlBatches batches_;
    uint32_t width_ = 0, height_ = 0;
    GLuint framebuffer_ = 0, colourBuffer_ = 0, depthBuffer_ = 0;
    GLuint sampler_ = 0;
    std::unordered_map<GlProgramKey, GlProgram> programs_;
    GlProgram* current_ = nullptr;
    uint64_t generation_ = 0;
    uint32_t uploadedWidth_ = 0, uploadedHeight_ = 0;
    // Borrowed, and after the bind only compared with null, to choose the shader variant.
    const GlTexture* boundTexture_ = nullptr;
    uint64_t frame_ = 0;
    bool inScene_ = false;
    // Renewed by bindTarget() and read when a kept list is drawn.
    bool multisampled_ = false;
};

}  // namespace

// The context must be current, as init() already makes GL calls. Null without a loader, when the
// GL functions do not load, or when init() fails; the device's destructor then frees what init()
// had made.
std::unique_ptr<GraphicsDevice> createGlDevice(GlProcLoader loader, GlDeviceOptions options) {
    if (!loader) return nullptr;
    auto shared = std::make_shared<GlShared>();
    if (!shared->gl.load(loader)) return nullptr;
    auto device = std::make_unique<GlDevice>(shared, std::move(options));
    if (!device->init()) return nullptr;
    return device;
}

}  // namespace zt
