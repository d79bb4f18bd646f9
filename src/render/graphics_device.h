// The graphics device the renderer draws through: the fixed-function operations the preview
// needs (clear, transforms, one material, lights, render / sampler / texture-stage states,
// textures from RGBA images, drawing from memory in the two vertex layouts, present, reset).
// Implementations: the OpenGL device (render/gl) and the recording device used by the tests.
// State values keep the numbering of the classic fixed-function API so that recorded values
// read as the rules name them.
#pragma once

#include <cstdint>
#include <vector>

#include "base/matrix.h"
#include "model/model3.h"
#include "model/model_table.h"
#include "model/texture_device.h"

namespace zt {

// The vertex of every model draw (40 bytes). Colours are packed A << 24 | R << 16 | G << 8 | B.
struct ModelVertex {
    float x = 0, y = 0, z = 0;
    float nx = 0, ny = 0, nz = 0;
    uint32_t diffuse = 0;
    uint32_t specular = 0;
    float u = 0, v = 0;
};
static_assert(sizeof(ModelVertex) == 40, "ModelVertex is 40 bytes");

// A pre-transformed vertex (28 bytes): x, y in back-buffer pixels (pixel centres at integer
// coordinates, origin top left), z depth 0..1, rhw, colour, texture coordinates. Never lit.
struct ScreenVertex {
    float x = 0, y = 0, z = 0, rhw = 1;
    uint32_t colour = 0;
    float u = 0, v = 0;
};
static_assert(sizeof(ScreenVertex) == 28, "ScreenVertex is 28 bytes");

// Packs four 0..255 channels (low 8 bits of each) as A << 24 | R << 16 | G << 8 | B.
constexpr uint32_t packArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a & 0xFFu) << 24 | (r & 0xFFu) << 16 | (g & 0xFFu) << 8 | (b & 0xFFu);
}

enum class TransformKind : uint8_t { world, view, projection };

enum class PrimitiveType : uint8_t { pointList, lineList, triangleList, triangleFan };

// Vertices used by `count` primitives of `type`.
constexpr uint32_t verticesForPrimitives(PrimitiveType type, uint32_t count) {
    switch (type) {
        case PrimitiveType::pointList: return count;
        case PrimitiveType::lineList: return 2 * count;
        case PrimitiveType::triangleList: return 3 * count;
        case PrimitiveType::triangleFan: return count ? count + 2 : 0;
    }
    return 0;
}

enum class RenderState : uint8_t {
    zEnable,           // 0 / 1 (depth test, less-equal, depth writes)
    zWriteEnable,      // 0 / 1
    fillMode,          // FillMode
    shadeMode,         // ShadeMode
    cullMode,          // CullMode
    lighting,          // 0 / 1
    specularEnable,    // 0 / 1
    normalizeNormals,  // 0 / 1
    alphaBlendEnable,  // 0 / 1
    srcBlend,          // Blend
    destBlend,         // Blend
    alphaTestEnable,   // 0 / 1
    alphaRef,          // 0..255
    alphaFunc,         // CompareFunc
    ditherEnable,      // 0 / 1 (no visible effect on 8-bit targets)
    ambient,           // global ambient, packed ARGB
    count
};

enum FillMode : uint32_t { kFillPoint = 1, kFillWireframe = 2, kFillSolid = 3 };
enum ShadeMode : uint32_t { kShadeFlat = 1, kShadeGouraud = 2 };
enum CullMode : uint32_t { kCullNone = 1, kCullClockwise = 2, kCullCounterClockwise = 3 };
enum Blend : uint32_t {
    kBlendZero = 1,
    kBlendOne = 2,
    kBlendSrcColour = 3,
    kBlendInvSrcColour = 4,
    kBlendSrcAlpha = 5,
    kBlendInvSrcAlpha = 6,
    kBlendDestAlpha = 7,
    kBlendInvDestAlpha = 8,
    kBlendDestColour = 9,
    kBlendInvDestColour = 10,
};
enum CompareFunc : uint32_t {
    kCmpNever = 1,
    kCmpLess = 2,
    kCmpEqual = 3,
    kCmpLessEqual = 4,
    kCmpGreater = 5,
    kCmpNotEqual = 6,
    kCmpGreaterEqual = 7,
    kCmpAlways = 8,
};

enum class SamplerState : uint8_t { minFilter, magFilter, mipFilter, addressU, addressV, count };
enum TextureFilter : uint32_t { kFilterNone = 0, kFilterPoint = 1, kFilterLinear = 2 };
enum TextureAddress : uint32_t { kAddressWrap = 1, kAddressMirror = 2, kAddressClamp = 3 };

enum class TextureStageState : uint8_t {
    colourOp,
    colourArg1,
    colourArg2,
    alphaOp,
    alphaArg1,
    alphaArg2,
    count
};
enum TextureOp : uint32_t {
    kOpDisable = 1,
    kOpSelectArg1 = 2,
    kOpSelectArg2 = 3,
    kOpModulate = 4,
};
enum TextureArg : uint32_t { kArgDiffuse = 0, kArgCurrent = 1, kArgTexture = 2 };

enum ClearFlags : uint32_t { kClearTarget = 1, kClearDepth = 2, kClearStencil = 4 };

// Colour with float channels 0..1.
struct ColourF {
    float r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const ColourF&, const ColourF&) = default;
};

struct DeviceMaterial {
    ColourF diffuse, ambient, specular, emissive;
    float power = 0;
    friend bool operator==(const DeviceMaterial&, const DeviceMaterial&) = default;
};

enum class LightType : uint8_t { point = 1, spot = 2, directional = 3 };

struct DeviceLight {
    LightType type = LightType::point;
    ColourF diffuse, specular, ambient;
    Vec3 position, direction;
    float range = 0;
    float falloff = 0;
    float attenuation0 = 0, attenuation1 = 0, attenuation2 = 0;
    float theta = 0, phi = 0;
};

inline constexpr int kMaxDeviceLights = 8;

// The state every device starts with and returns to after a reset.
struct DeviceStateDefaults {
    static uint32_t renderState(RenderState s) {
        switch (s) {
            case RenderState::zEnable: return 1;
            case RenderState::zWriteEnable: return 1;
            case RenderState::fillMode: return kFillSolid;
            case RenderState::shadeMode: return kShadeGouraud;
            case RenderState::cullMode: return kCullCounterClockwise;
            case RenderState::lighting: return 1;
            case RenderState::srcBlend: return kBlendOne;
            case RenderState::destBlend: return kBlendZero;
            case RenderState::alphaFunc: return kCmpAlways;
            case RenderState::ditherEnable: return 0;
            default: return 0;
        }
    }
    static uint32_t samplerState(SamplerState s) {
        switch (s) {
            case SamplerState::minFilter: return kFilterPoint;
            case SamplerState::magFilter: return kFilterPoint;
            case SamplerState::mipFilter: return kFilterNone;
            default: return kAddressWrap;
        }
    }
    static uint32_t textureStageState(TextureStageState s) {
        switch (s) {
            case TextureStageState::colourOp: return kOpModulate;
            case TextureStageState::colourArg1: return kArgTexture;
            case TextureStageState::colourArg2: return kArgCurrent;
            case TextureStageState::alphaOp: return kOpSelectArg1;
            case TextureStageState::alphaArg1: return kArgTexture;
            case TextureStageState::alphaArg2: return kArgCurrent;
            default: return 0;
        }
    }
};

// What present reports.
enum class PresentResult : uint8_t { ok, deviceLost, failed };

class GraphicsDevice : public TextureDevice {
public:
    virtual ~GraphicsDevice() = default;

    // Size of the back buffer in pixels.
    virtual uint32_t backBufferWidth() const = 0;
    virtual uint32_t backBufferHeight() const = 0;

    // Clears the whole back buffer: colour (packed ARGB), depth, stencil as `flags` (ClearFlags)
    // say.
    virtual void clear(uint32_t flags, uint32_t colour, float depth, uint32_t stencil) = 0;
    // False when nothing can be drawn in this frame (for example while the device is lost).
    virtual bool beginScene() = 0;
    virtual void endScene() = 0;

    // Row-vector matrices: points go through world x view x projection.
    virtual void setTransform(TransformKind kind, const Matrix4& m) = 0;
    virtual Matrix4 transform(TransformKind kind) const = 0;

    virtual void setMaterial(const DeviceMaterial& material) = 0;
    virtual void setLight(int index, const DeviceLight& light) = 0;
    virtual void lightEnable(int index, bool enable) = 0;

    virtual void setRenderState(RenderState state, uint32_t value) = 0;
    virtual uint32_t renderState(RenderState state) const = 0;
    virtual void setSamplerState(int sampler, SamplerState state, uint32_t value) = 0;
    virtual void setTextureStageState(int stage, TextureStageState state, uint32_t value) = 0;

    // A texture from top-down rows of R, G, B, A bytes (width x height x 4), with one level or
    // the full point-sampled chain. Dropping the handle releases it. Empty handle on failure.
    DeviceHandle createTexture(int width, int height, const uint8_t* rgba,
                               TextureLevels levels = TextureLevels::one) override = 0;
    // nullptr: no texture on the stage.
    virtual void setTexture(int stage, const DeviceObject* texture) = 0;

    // Draws `primitiveCount` primitives straight from memory.
    virtual void drawModelVertices(PrimitiveType type, uint32_t primitiveCount,
                                   const ModelVertex* vertices) = 0;
    virtual void drawScreenVertices(PrimitiveType type, uint32_t primitiveCount,
                                    const ScreenVertex* vertices) = 0;

    // Shows the frame.
    virtual PresentResult present() = 0;
    // True while the device is lost and cannot be reset yet.
    virtual bool isLost() const = 0;
    // Resets the device for a new back-buffer size; every transform, light and state returns
    // to its default. False when the reset failed.
    virtual bool reset(uint32_t width, uint32_t height) = 0;

    // Copies the back buffer as top-down R, G, B, A rows. False when the device cannot read back.
    virtual bool readBackBuffer(std::vector<uint8_t>& rgba) {
        rgba.clear();
        return false;
    }
};

}  // namespace zt
