// The device's recorded states and the tracking of what was last applied to GL, so that a draw
// only sets the GL states that changed.
#pragma once

#include <array>
#include <cstdint>

#include "render/gl/gl_functions.h"

namespace zt {

// The states as the renderer set them.
struct GlDeviceState {
    std::array<uint32_t, size_t(RenderState::count)> render{};
    std::array<uint32_t, size_t(SamplerState::count)> sampler{};
    std::array<uint32_t, size_t(TextureStageState::count)> stage{};
    std::array<DeviceLight, kMaxDeviceLights> lights{};
    std::array<bool, kMaxDeviceLights> lightEnabled{};
    DeviceMaterial material;
    Matrix4 world = Matrix4::identity(), view = Matrix4::identity(),
            projection = Matrix4::identity();

    uint32_t rs(RenderState s) const { return render[size_t(s)]; }
    uint32_t ss(SamplerState s) const { return sampler[size_t(s)]; }
    uint32_t st(TextureStageState s) const { return stage[size_t(s)]; }
    Matrix4 worldView() const;
    Matrix4 worldViewProjection() const;
    // Every state to its default.
    void reset();
};

Matrix4 matrixProduct(const Matrix4& a, const Matrix4& b);

// GL's copies of the fixed-function and sampler states.
class GlStateTracker {
public:
    explicit GlStateTracker(const GlFunctions& gl) : gl_(gl) {}

    // Applies the render states that differ from what GL was last given.
    void applyFixed(const GlDeviceState& s);
    // Applies the sampler states to `sampler` (bound to unit 0) when they changed.
    void applySampler(const GlDeviceState& s, GLuint sampler);

    // The host may have used the context: everything is applied again at the next draw.
    void forget() {
        applied_ = {};
        samplerDirty_ = true;
    }
    void samplerChanged() { samplerDirty_ = true; }
    // A clear wrote the depth mask behind the tracker's back.
    void depthMaskTouched() { applied_.zWrite = -1; }

private:
    // -1 forces the next apply.
    struct Applied {
        int64_t zEnable = -1, zWrite = -1, fill = -1, cull = -1, blend = -1, src = -1, dst = -1;
    };
    const GlFunctions& gl_;
    Applied applied_;
    bool samplerDirty_ = true;
};

}  // namespace zt
