// A graphics device that draws nothing and keeps every call: state changes in order, and each
// draw with its vertices and the states in effect, so tests can assert the drawing rules.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/graphics_device.h"

namespace zt {

enum class CallKind : uint8_t {
    clear,
    beginScene,
    endScene,
    setTransform,
    setMaterial,
    setLight,
    lightEnable,
    setRenderState,
    setSamplerState,
    setTextureStageState,
    createTexture,
    setTexture,
    draw,
    present,
    reset,
};

// One call; `a`, `b`, `c` hold its arguments (state id and value, flags and colour, ...).
struct RecordedCall {
    CallKind kind;
    uint32_t a = 0, b = 0, c = 0;
    int draw = -1;  // index into draws for CallKind::draw
};

struct RecordedDraw {
    PrimitiveType type;
    uint32_t primitiveCount = 0;
    bool screen = false;
    std::vector<ModelVertex> modelVertices;
    std::vector<ScreenVertex> screenVertices;
    // States in effect at the draw.
    std::array<uint32_t, size_t(RenderState::count)> renderStates{};
    std::array<uint32_t, size_t(SamplerState::count)> samplerStates{};
    std::array<uint32_t, size_t(TextureStageState::count)> stageStates{};
    const DeviceObject* texture = nullptr;
    Matrix4 world, view, projection;

    uint32_t state(RenderState s) const { return renderStates[size_t(s)]; }
};

class RecordingDevice : public GraphicsDevice {
public:
    // A texture of the recording device: its size and pixels.
    struct Texture : DeviceObject {
        int width = 0, height = 0;
        TextureLevels levels = TextureLevels::one;
        std::vector<uint8_t> rgba;
    };

    RecordingDevice(uint32_t width = 640, uint32_t height = 480);

    uint32_t backBufferWidth() const override { return width_; }
    uint32_t backBufferHeight() const override { return height_; }
    void clear(uint32_t flags, uint32_t colour, float depth, uint32_t stencil) override;
    bool beginScene() override;
    void endScene() override;
    void setTransform(TransformKind kind, const Matrix4& m) override;
    Matrix4 transform(TransformKind kind) const override;
    void setMaterial(const DeviceMaterial& material) override;
    void setLight(int index, const DeviceLight& light) override;
    void lightEnable(int index, bool enable) override;
    void setRenderState(RenderState state, uint32_t value) override;
    uint32_t renderState(RenderState state) const override;
    void setSamplerState(int sampler, SamplerState state, uint32_t value) override;
    void setTextureStageState(int stage, TextureStageState state, uint32_t value) override;
    DeviceHandle createTexture(int width, int height, const uint8_t* rgba,
                               TextureLevels levels = TextureLevels::one) override;
    void setTexture(int stage, const DeviceObject* texture) override;
    void drawModelVertices(PrimitiveType type, uint32_t primitiveCount,
                           const ModelVertex* vertices) override;
    void drawScreenVertices(PrimitiveType type, uint32_t primitiveCount,
                            const ScreenVertex* vertices) override;
    PresentResult present() override;
    bool isLost() const override { return lost; }
    bool reset(uint32_t width, uint32_t height) override;

    // Forgets the recorded calls and draws (the current state stays).
    void clearLog();

    std::vector<RecordedCall> calls;
    std::vector<RecordedDraw> draws;
    // The current state.
    std::array<uint32_t, size_t(RenderState::count)> renderStates{};
    std::array<uint32_t, size_t(SamplerState::count)> samplerStates{};
    std::array<uint32_t, size_t(TextureStageState::count)> stageStates{};
    std::array<DeviceLight, kMaxDeviceLights> lights{};
    std::array<bool, kMaxDeviceLights> lightEnabled{};
    DeviceMaterial material;
    const DeviceObject* texture = nullptr;
    Matrix4 world = Matrix4::identity(), view = Matrix4::identity(),
            projection = Matrix4::identity();
    // Set by tests: beginScene fails and present reports a lost device.
    bool lost = false;
    int texturesCreated = 0;

private:
    void resetState();
    RecordedDraw& recordDraw(PrimitiveType type, uint32_t count, bool screen);

    uint32_t width_, height_;
};

}  // namespace zt
