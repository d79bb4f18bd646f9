/*
 * Stands in for a real device by logging calls and mirroring the state they set. A mutating call
 * first appends a RecordedCall, then updates the mirror if its index or state id is in range, so a
 * rejected call still shows in the log. Draws go through recordDraw, which snapshots the mirror
 * into a RecordedDraw, and the caller then adds the vertices. The log and the mirror live apart:
 * clearLog empties the first, resetState restores the second, and neither touches the other.
 */
#include "render/recording_device.h"

#include <cstring>

namespace zt {

RecordingDevice::RecordingDevice(uint32_t width, uint32_t height) : width_(width), height_(height) {
    resetState();
}

// Shared by the constructor and reset. It leaves `lost`, `texturesCreated` and the log alone, so a
// test can still read what happened before a reset.
void RecordingDevice::resetState() {
    for (size_t i = 0; i < renderStates.size(); ++i)
        renderStates[i] = DeviceStateDefaults::renderState(RenderState(i));
    for (size_t i = 0; i < samplerStates.size(); ++i)
        samplerStates[i] = DeviceStateDefaults::samplerState(SamplerState(i));
    for (size_t i = 0; i < stageStates.size(); ++i)
        stageStates[i] = DeviceStateDefaults::textureStageState(TextureStageState(i));
    lights = {};
    lightEnabled = {};
    material = {};
    texture = nullptr;
    world = view = projection = Matrix4::identity();
}

// Both lists go together because a draw call holds an index into `draws`; clearing one alone would
// leave indices pointing at the wrong draw.
void RecordingDevice::clearLog() {
    calls.clear();
    draws.clear();
}

void RecordingDevice::clear(uint32_t flags, uint32_t colour, float depth, uint32_t stencil) {
    uint32_t depthBits;
    // The depth is logged as its raw bits to fit an integer argument: 1.0f appears as 0x3F800000,
    // not as 1. The stencil value is not logged.
    std::memcpy(&depthBits, &depth, sizeof depthBits);
    calls.push_back({CallKind::clear, flags, colour, depthBits});
    (void)stencil;
}

bool RecordingDevice::beginScene() {
    // The logged argument is the outcome, 0 on a lost device, so failed attempts can be told from
    // scenes that began.
    calls.push_back({CallKind::beginScene, lost ? 0u : 1u});
    return !lost;
}

void RecordingDevice::endScene() { calls.push_back({CallKind::endScene}); }

void RecordingDevice::setTransform(TransformKind kind, const Matrix4& m) {
    calls.push_back({CallKind::setTransform, uint32_t(kind)});
    switch (kind) {
        case TransformKind::world: world = m; break;
        case TransformKind::view: view = m; break;
        case TransformKind::projection: projection = m; break;
    }
}

Matrix4 RecordingDevice::transform(TransformKind kind) const {
    switch (kind) {
        case TransformKind::world: return world;
        case TransformKind::view: return view;
        case TransformKind::projection: return projection;
    }
    return world;
}

void RecordingDevice::setMaterial(const DeviceMaterial& m) {
    calls.push_back({CallKind::setMaterial});
    material = m;
}

void RecordingDevice::setLight(int index, const DeviceLight& light) {
    // A negative index is logged as its unsigned wrap (-1 as 4294967295) and changes no light. The
    // light's values are not in the log, just in `lights`.
    calls.push_back({CallKind::setLight, uint32_t(index)});
    if (index >= 0 && index < kMaxDeviceLights) lights[index] = light;
}

void RecordingDevice::lightEnable(int index, bool enable) {
    calls.push_back({CallKind::lightEnable, uint32_t(index), enable ? 1u : 0u});
    if (index >= 0 && index < kMaxDeviceLights) lightEnabled[index] = enable;
}

void RecordingDevice::setRenderState(RenderState state, uint32_t value) {
    calls.push_back({CallKind::setRenderState, uint32_t(state), value});
    if (state < RenderState::count) renderStates[size_t(state)] = value;
}

uint32_t RecordingDevice::renderState(RenderState state) const {
    return state < RenderState::count ? renderStates[size_t(state)] : 0;
}

void RecordingDevice::setSamplerState(int sampler, SamplerState state, uint32_t value) {
    calls.push_back({CallKind::setSamplerState, uint32_t(state), value, uint32_t(sampler)});
    // Sampler 0 alone is mirrored. Calls for others are found in the log, where the sampler number
    // comes last, after state and value.
    if (sampler == 0 && state < SamplerState::count) samplerStates[size_t(state)] = value;
}

void RecordingDevice::setTextureStageState(int stage, TextureStageState state, uint32_t value) {
    calls.push_back({CallKind::setTextureStageState, uint32_t(state), value, uint32_t(stage)});
    if (stage == 0 && state < TextureStageState::count) stageStates[size_t(state)] = value;
}

DeviceHandle RecordingDevice::createTexture(int width, int height, const uint8_t* rgba,
                                            TextureLevels levels) {
    calls.push_back({CallKind::createTexture, uint32_t(width), uint32_t(height), uint32_t(levels)});
    if (width <= 0 || height <= 0 || !rgba) return {};
    auto t = std::make_shared<Texture>();
    t->width = width;
    t->height = height;
    t->levels = levels;
    // Copies four bytes per pixel, so a 2 x 3 image needs 24 readable bytes at `rgba`. Widening
    // before multiplying keeps large sizes from overflowing int.
    t->rgba.assign(rgba, rgba + size_t(width) * size_t(height) * 4);
    ++texturesCreated;
    return t;
}

void RecordingDevice::setTexture(int stage, const DeviceObject* t) {
    calls.push_back({CallKind::setTexture, uint32_t(stage), t ? 1u : 0u});
    // A bare pointer that owns nothing; it is also copied into each draw, so the caller's handle
    // must outlive any use of it there.
    if (stage == 0) texture = t;
}

// The returned reference points into `draws` and holds only until the next draw is appended or the
// log is cleared, so callers fill in the vertices at once.
RecordedDraw& RecordingDevice::recordDraw(PrimitiveType type, uint32_t count, bool screen) {
    RecordedDraw& d = draws.emplace_back();
    d.type = type;
    d.primitiveCount = count;
    d.screen = screen;
    d.renderStates = renderStates;
    d.samplerStates = samplerStates;
    d.stageStates = stageStates;
    d.texture = texture;
    d.world = world;
    d.view = view;
    d.projection = projection;
    RecordedCall call{CallKind::draw, uint32_t(type), count, screen ? 1u : 0u};
    // Taken after the append: the first draw since clearLog gets index 0.
    call.draw = int(draws.size()) - 1;
    calls.push_back(call);
    return d;
}

void RecordingDevice::drawModelVertices(PrimitiveType type, uint32_t count, const ModelVertex* v) {
    RecordedDraw& d = recordDraw(type, count, false);
    // The vertices are copied, so the caller may refill its buffer for the next draw without
    // changing this record.
    d.modelVertices.assign(v, v + verticesForPrimitives(type, count));
}

void RecordingDevice::drawScreenVertices(PrimitiveType type, uint32_t count,
                                         const ScreenVertex* v) {
    RecordedDraw& d = recordDraw(type, count, true);
    d.screenVertices.assign(v, v + verticesForPrimitives(type, count));
}

PresentResult RecordingDevice::present() {
    calls.push_back({CallKind::present});
    return lost ? PresentResult::deviceLost : PresentResult::ok;
}

bool RecordingDevice::reset(uint32_t width, uint32_t height) {
    calls.push_back({CallKind::reset, width, height});
    width_ = width;
    height_ = height;
    // A reset always succeeds and ends the lost condition; until then beginScene and present go on
    // failing.
    lost = false;
    resetState();
    return true;
}

}  // namespace zt
