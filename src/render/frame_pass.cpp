/*
 * Draws one complete frame and keeps the camera, light and fade settings it is drawn from. Light
 * and colour setters only store values that the next frame picks up, while moving the eye or the
 * point looked at updates the device's view at once and its projection when the near plane
 * changes. A frame runs from clear and light setup through models, scene hook, overlay and queued
 * text to a black fade veil, with device state reset between stages. The screen helpers at the end
 * map 640 x 480 design coordinates to back buffer pixels. Motion is stepped separately from
 * drawing.
 */
#include "render/frame_pass.h"

#include <algorithm>
#include <cmath>

#include "render/text.h"
#include "model/animation.h"
#include "model/library.h"
#include "model/transform.h"

namespace zt {

namespace {

void rebuildView(FrameRenderer& r, GraphicsDevice& device) {
    RenderSettings& s = r.settings;
    lookAtMatrixLH(s.view, s.eye, s.lookAt, s.up);
    device.setTransform(TransformKind::view, s.view);
    const float dx = s.eye.x - s.lookAt.x, dy = s.eye.y - s.lookAt.y, dz = s.eye.z - s.lookAt.z;
    const float nearPlane = nearPlaneFor(std::sqrt(dx * dx + dy * dy + dz * dz));
    // Between distances 16 and 4096 the near plane stays 1, so ordinary camera moves skip the
    // projection. The first projection must therefore come from a direct setProjection call, since
    // a matching near plane sends nothing.
    if (nearPlane != s.nearPlane) {
        s.nearPlane = nearPlane;
        setProjection(r, device);
    }
}

ScreenVertex screenVertex(const RenderSettings& s, const ScreenCorner& c) {
    ScreenVertex v;
    // Corners are given in pixels after scaling, with no transform to follow: on a 1280 x 960 back
    // buffer the scale is 2 and design x 320 becomes 640. Depth 0 with rhw 1 means no perspective.
    v.x = float(c.x) * s.screenScaleX;
    v.y = float(c.y) * s.screenScaleY;
    v.z = 0;
    v.rhw = 1;
    v.colour = packArgb(uint32_t(c.a), uint32_t(c.r), uint32_t(c.g), uint32_t(c.b));
    v.u = c.u;
    v.v = c.v;
    return v;
}

}  // namespace

// This setter and the three after it take no device: renderFrame reads the stored values each
// time, so a change shows from the next frame on.
void setClearColour(FrameRenderer& r, int32_t red, int32_t green, int32_t blue) {
    r.settings.clearColour = {red, green, blue};
}

int setLightPosition(FrameRenderer& r, float x, float y, float z) {
    r.settings.lightPosition = {x, y, z};
    return 1;
}

int setLightColour(FrameRenderer& r, float red, float green, float blue) {
    r.settings.lightColour = {red, green, blue};
    return 1;
}

void setAmbientColour(FrameRenderer& r, float red, float green, float blue) {
    r.settings.ambientColour = {red, green, blue};
}

float nearPlaneFor(float distance) {
    // Between these the planes stay at 1 and 65000; nearer the eye they come closer, farther
    // away they move out with it, so a tiny or a huge model (a scan in millimetres) is seen whole.
    constexpr float kFullNearDistance = 16.0f;
    constexpr float kFarMovesAt = 4096.0f;
    // NaN must not reach the result: it never equals the stored near plane, so rebuildView would
    // set a broken projection on each call.
    if (distance != distance) return 1.0f;
    // Both limits join without a jump, since 4096 / 4096 and 16 / 16 are 1. Distance 8192 gives 2;
    // distance 8 gives 0.5. The caps keep the near plane above zero when eye and target coincide,
    // and keep 65000 times it within float range.
    if (distance > kFarMovesAt) return std::min(distance / kFarMovesAt, 1e30f);
    if (!(distance < kFullNearDistance)) return 1.0f;
    return std::max(distance / kFullNearDistance, 1e-6f);
}

void setEye(FrameRenderer& r, GraphicsDevice& device, float x, float y, float z) {
    r.settings.eye = {x, y, z};
    rebuildView(r, device);
}

void setLookAt(FrameRenderer& r, GraphicsDevice& device, float x, float y, float z) {
    r.settings.lookAt = {x, y, z};
    rebuildView(r, device);
}

void setProjection(FrameRenderer& r, GraphicsDevice& device) {
    Matrix4 projection;
    const float aspect = float(device.backBufferWidth()) / float(device.backBufferHeight());
    const float zn = r.settings.nearPlane;
    // The far plane is a fixed multiple of the near one, so a near plane of 0.5 puts it at 32500
    // and the depth ratio does not change.
    perspectiveFovMatrixLH(projection, 0.7853982f, aspect, zn, 65000.0f * zn);
    device.setTransform(TransformKind::projection, projection);
}

void setFrameDefaults(GraphicsDevice& d) {
    // Needed every frame, because renderFrame switches the min and mag filters off for its overlay
    // stage and leaves them so.
    d.setSamplerState(0, SamplerState::minFilter, kFilterLinear);
    d.setSamplerState(0, SamplerState::magFilter, kFilterLinear);
    d.setSamplerState(0, SamplerState::mipFilter, kFilterLinear);
    d.setTextureStageState(0, TextureStageState::colourArg1, kArgTexture);
    d.setTextureStageState(0, TextureStageState::colourArg2, kArgDiffuse);
    d.setTextureStageState(0, TextureStageState::colourOp, kOpModulate);
    d.setRenderState(RenderState::ditherEnable, 1);
    d.setRenderState(RenderState::zEnable, 1);
    d.setRenderState(RenderState::normalizeNormals, 1);
    d.setRenderState(RenderState::alphaBlendEnable, 1);
    d.setRenderState(RenderState::alphaTestEnable, 1);
    // With the greater-or-equal test below, a reference of 1 drops fully transparent pixels, which
    // then write no depth either.
    d.setRenderState(RenderState::alphaRef, 1);
    d.setRenderState(RenderState::alphaFunc, kCmpGreaterEqual);
    d.setRenderState(RenderState::shadeMode, kShadeGouraud);
    d.setRenderState(RenderState::srcBlend, kBlendSrcAlpha);
    d.setRenderState(RenderState::destBlend, kBlendInvSrcAlpha);
    d.setTextureStageState(0, TextureStageState::alphaArg1, kArgTexture);
    d.setTextureStageState(0, TextureStageState::alphaOp, kOpModulate);
    d.setRenderState(RenderState::fillMode, kFillSolid);
    d.setSamplerState(0, SamplerState::addressU, kAddressWrap);
    d.setSamplerState(0, SamplerState::addressV, kAddressWrap);
}

int renderFrame(FrameRenderer& r, GraphicsDevice& device, Library& lib, const FrameHooks& hooks) {
    // A reference, not a copy: settings that a hook changes during the frame are seen by the later
    // stages, the fade included.
    const RenderSettings& s = r.settings;

    uint32_t clearFlags = kClearTarget | kClearDepth;
    if (s.stencilRequested) clearFlags |= kClearStencil;
    device.clear(clearFlags,
                 packArgb(255, uint32_t(s.clearColour[0]), uint32_t(s.clearColour[1]),
                          uint32_t(s.clearColour[2])),
                 1.0f, 0);

    device.setRenderState(RenderState::shadeMode, kShadeGouraud);
    device.setRenderState(RenderState::alphaBlendEnable, 1);

    DeviceMaterial material;
    material.diffuse = {1, 1, 1, 1};
    material.ambient = {1, 1, 1, 1};
    // Zero specular means the light's white specular and the power add no highlight while this
    // material is set.
    material.specular = {0, 0, 0, 0};
    material.emissive = {0, 0, 0, 0};
    material.power = 20;
    device.setMaterial(material);

    DeviceLight light;
    light.type = LightType::point;
    light.diffuse = {s.lightColour[0], s.lightColour[1], s.lightColour[2], 0};
    light.specular = {1, 1, 1, 0};
    light.ambient = {s.ambientColour[0], s.ambientColour[1], s.ambientColour[2], 0};
    light.position = s.lightPosition;
    light.direction = {1, -1, 1};
    light.range = 65000;
    // Constant attenuation alone: the light does not weaken with distance inside its range.
    light.attenuation0 = 1;
    light.attenuation1 = 0;
    light.attenuation2 = 0;
    device.setLight(1, light);
    device.lightEnable(1, true);

    // The clear has already happened here. On failure nothing is drawn, and the caller cannot tell
    // from the return value.
    if (!device.beginScene()) return 0;
    setFrameDefaults(device);

    // Model pass. The planar-shadow, stencil-shadow and shell effects draw nothing here (no
    // record of this system asks for them); their passes still leave solid fill and lighting on.
    device.setRenderState(RenderState::alphaBlendEnable, 1);
    device.setRenderState(RenderState::fillMode, kFillSolid);
    drawAllModels(r, device, lib);
    device.setRenderState(RenderState::lighting, 1);
    device.setRenderState(RenderState::fillMode, kFillSolid);

    Matrix4 world;
    buildTransform(world, {0, 0, 0}, {0, 0, 0}, {1, 1, 1});
    device.setTransform(TransformKind::world, world);

    device.setTexture(0, nullptr);
    if (hooks.drawScene) hooks.drawScene();

    // Screen-space drawing that follows gets unfiltered texels; setFrameDefaults restores linear
    // filtering for the next frame's models.
    device.setSamplerState(0, SamplerState::minFilter, kFilterNone);
    device.setSamplerState(0, SamplerState::magFilter, kFilterNone);

    device.setTexture(0, nullptr);
    if (hooks.drawOverlay) hooks.drawOverlay();
    if (hooks.text) hooks.text->drawQueuedText(device, r.settings);

    // NaN counts as fully faded in, and the clamp keeps the conversion to int within range.
    const float fade = s.fadeLevel == s.fadeLevel ? std::clamp(s.fadeLevel, -1.0f, 2.0f) : 1.0f;
    // Level 0 gives 255, solid black; 0.5 gives 255 - 127 = 128; 1 or more gives no veil. Drawn
    // last, it darkens the texts as well.
    const int veil = 255 - int(fade * 255.0f);
    if (veil > 0) {
        device.setTexture(0, nullptr);
        const int a = veil;
        drawScreenQuad(device, s, {0, 0, 0, 0, 0, a, 0.01f, 0.01f},
                       {640, 0, 0, 0, 0, a, 0.99f, 0.01f}, {640, 480, 0, 0, 0, a, 0.99f, 0.99f},
                       {0, 480, 0, 0, 0, a, 0.01f, 0.99f});
    }
    device.endScene();
    return 0;
}

void updateLibraryFrame(Library& lib) {
    // The scene layer's movies, 2D objects and scene objects do not exist here: only every
    // model's motion clock and the pose update are stepped.
    advanceFrames(lib);
    updateAnimation(lib);
}

void drawScreenLine(GraphicsDevice& device, const RenderSettings& s, const ScreenCorner& c0,
                    const ScreenCorner& c1) {
    const ScreenVertex v[2] = {screenVertex(s, c0), screenVertex(s, c1)};
    device.drawScreenVertices(PrimitiveType::lineList, 1, v);
}

void drawScreenTriangle(GraphicsDevice& device, const RenderSettings& s, const ScreenCorner& c0,
                        const ScreenCorner& c1, const ScreenCorner& c2) {
    const ScreenVertex v[3] = {screenVertex(s, c0), screenVertex(s, c1), screenVertex(s, c2)};
    device.drawScreenVertices(PrimitiveType::triangleList, 1, v);
}

void drawScreenQuad(GraphicsDevice& device, const RenderSettings& s, const ScreenCorner& c0,
                    const ScreenCorner& c1, const ScreenCorner& c2, const ScreenCorner& c3) {
    const ScreenVertex v[4] = {screenVertex(s, c0), screenVertex(s, c1), screenVertex(s, c2),
                               screenVertex(s, c3)};
    // The fan makes two triangles sharing c0, so the corners must go round the outline, not in
    // rows.
    device.drawScreenVertices(PrimitiveType::triangleFan, 2, v);
    // A caller may choose another destination blend for one quad without it leaking into later
    // drawing.
    device.setRenderState(RenderState::destBlend, kBlendInvSrcAlpha);
}

void drawScreenRectangle(GraphicsDevice& device, const RenderSettings& s, int32_t x0, int32_t y0,
                         int32_t x1, int32_t y1, int32_t red, int32_t green, int32_t blue,
                         int32_t alpha) {
    // Only the outline is drawn, as four separate lines. The texture coordinates are all 0 and no
    // texture is unbound here, so a bound one would tint the lines through the modulate stage.
    auto corner = [&](int32_t x, int32_t y) {
        return ScreenCorner{x, y, red, green, blue, alpha, 0, 0};
    };
    drawScreenLine(device, s, corner(x0, y0), corner(x1, y0));
    drawScreenLine(device, s, corner(x1, y0), corner(x1, y1));
    drawScreenLine(device, s, corner(x0, y1), corner(x1, y1));
    drawScreenLine(device, s, corner(x0, y0), corner(x0, y1));
}

}  // namespace zt
