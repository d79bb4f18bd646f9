/*
 * Holds the device's states as plain values and turns them into GL calls. GlDeviceState makes no
 * GL calls itself; it resets to the defaults and combines matrices. GlStateTracker compares those
 * values with what it last sent, in applied_, and calls GL only for differences, while sampler
 * states go by a dirty flag. GL state changed behind the tracker's back is therefore not noticed.
 */
#include "render/gl/gl_state.h"

#include "model/transform.h"

namespace zt {

namespace {

// An unknown factor falls back to GL_ONE.
GLenum blendFactor(uint32_t b) {
    switch (b) {
        case kBlendZero: return GL_ZERO;
        case kBlendOne: return GL_ONE;
        case kBlendSrcColour: return GL_SRC_COLOR;
        case kBlendInvSrcColour: return GL_ONE_MINUS_SRC_COLOR;
        case kBlendSrcAlpha: return GL_SRC_ALPHA;
        case kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case kBlendDestAlpha: return GL_DST_ALPHA;
        case kBlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
        case kBlendDestColour: return GL_DST_COLOR;
        case kBlendInvDestColour: return GL_ONE_MINUS_DST_COLOR;
        default: return GL_ONE;
    }
}

}  // namespace

// With row vectors the left matrix acts first, so worldView() takes a point through world and then
// view.
Matrix4 matrixProduct(const Matrix4& a, const Matrix4& b) {
    Matrix4 out;
    multiplyMatrix(out, a, b);
    return out;
}

Matrix4 GlDeviceState::worldView() const { return matrixProduct(world, view); }

Matrix4 GlDeviceState::worldViewProjection() const {
    return matrixProduct(matrixProduct(world, view), projection);
}

// The array index is the state's enum value. The tracker is not told: applyFixed finds the
// differences by itself, but sampler defaults reach GL only once samplerDirty_ is set.
void GlDeviceState::reset() {
    for (size_t i = 0; i < render.size(); ++i)
        render[i] = DeviceStateDefaults::renderState(RenderState(i));
    for (size_t i = 0; i < sampler.size(); ++i)
        sampler[i] = DeviceStateDefaults::samplerState(SamplerState(i));
    for (size_t i = 0; i < stage.size(); ++i)
        stage[i] = DeviceStateDefaults::textureStageState(TextureStageState(i));
    lights = {};
    lightEnabled = {};
    material = {};
    world = view = projection = Matrix4::identity();
}

void GlStateTracker::applyFixed(const GlDeviceState& s) {
    // Reduced to 0 or 1, so two different non-zero values do not cause a repeated call.
    const int64_t z = s.rs(RenderState::zEnable) ? 1 : 0;
    if (z != applied_.zEnable) {
        z ? gl_.Enable(GL_DEPTH_TEST) : gl_.Disable(GL_DEPTH_TEST);
        applied_.zEnable = z;
    }
    const int64_t zw = s.rs(RenderState::zWriteEnable) ? 1 : 0;
    if (zw != applied_.zWrite) {
        // The depth mask also governs glClear, so a depth clear made while it is off writes
        // nothing.
        gl_.DepthMask(zw ? GL_TRUE : GL_FALSE);
        applied_.zWrite = zw;
    }
    const int64_t fill = s.rs(RenderState::fillMode);
    if (fill != applied_.fill) {
        gl_.PolygonMode(GL_FRONT_AND_BACK, fill == kFillPoint       ? GL_POINT
                                           : fill == kFillWireframe ? GL_LINE
                                                                    : GL_FILL);
        applied_.fill = fill;
    }
    // Front faces are clockwise on screen; counter-clockwise culling drops the others.
    const int64_t cull = s.rs(RenderState::cullMode);
    if (cull != applied_.cull) {
        if (cull == kCullNone) {
            gl_.Disable(GL_CULL_FACE);
        } else {
            gl_.Enable(GL_CULL_FACE);
            gl_.FrontFace(GL_CW);
            // Clockwise faces are GL's front faces here, so culling clockwise ones means culling
            // GL_FRONT.
            gl_.CullFace(cull == kCullClockwise ? GL_FRONT : GL_BACK);
        }
        applied_.cull = cull;
    }
    const int64_t blend = s.rs(RenderState::alphaBlendEnable) ? 1 : 0;
    if (blend != applied_.blend) {
        blend ? gl_.Enable(GL_BLEND) : gl_.Disable(GL_BLEND);
        applied_.blend = blend;
    }
    // Kept up to date even while blending is off, so switching it on needs no further call.
    const int64_t src = s.rs(RenderState::srcBlend), dst = s.rs(RenderState::destBlend);
    if (src != applied_.src || dst != applied_.dst) {
        gl_.BlendFunc(blendFactor(uint32_t(src)), blendFactor(uint32_t(dst)));
        applied_.src = src;
        applied_.dst = dst;
    }
}

// The flag covers one sampler object: while it is clear, passing another one neither sets nor
// binds it.
void GlStateTracker::applySampler(const GlDeviceState& s, GLuint sampler) {
    if (!samplerDirty_) return;
    samplerDirty_ = false;
    const bool minLinear = s.ss(SamplerState::minFilter) == kFilterLinear;
    const uint32_t mip = s.ss(SamplerState::mipFilter);
    // Without a mip filter only the base level is read. In the mipmap names the first word filters
    // within a level and the last between levels, so linear min with point mip is
    // GL_LINEAR_MIPMAP_NEAREST.
    GLint minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
    if (mip == kFilterPoint)
        minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (mip == kFilterLinear)
        minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    const auto wrap = [](uint32_t a) {
        return a == kAddressMirror  ? GL_MIRRORED_REPEAT
               : a == kAddressClamp ? GL_CLAMP_TO_EDGE
                                    : GL_REPEAT;
    };
    gl_.SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
    gl_.SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                          s.ss(SamplerState::magFilter) == kFilterLinear ? GL_LINEAR : GL_NEAREST);
    gl_.SamplerParameteri(sampler, GL_TEXTURE_WRAP_S, wrap(s.ss(SamplerState::addressU)));
    gl_.SamplerParameteri(sampler, GL_TEXTURE_WRAP_T, wrap(s.ss(SamplerState::addressV)));
    // A bound sampler object overrides the filter and wrap settings of the texture on that unit.
    gl_.BindSampler(0, sampler);
}

}  // namespace zt
