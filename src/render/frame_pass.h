// The frame render pass: one complete picture of the preview per batch of logic steps, and the
// render settings other parts set (background, light, view, projection, fade).
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "base/matrix.h"
#include "model/model3.h"
#include "render/curved_patch.h"
#include "render/graphics_device.h"
#include "render/model_drawing.h"

namespace zt {

struct Library;
class TextLayer;

// The render settings, owned by the renderer for the whole run.
struct RenderSettings {
    std::array<int32_t, 3> clearColour{0, 0, 0};
    Vec3 lightPosition{0, 0, 0};
    std::array<float, 3> lightColour{1, 1, 1};
    std::array<float, 3> ambientColour{0.125f, 0.125f, 0.125f};
    Vec3 eye{0, 0, -15};
    Vec3 lookAt{0, 0, 0};
    Vec3 up{0, 1, 0};
    bool stencilRequested = false;
    // 0 at start-up, 1 once the fade-in has run; below 1 a black veil darkens the picture.
    float fadeLevel = 0;
    // Back buffer / 640 x 480 design space; set by the text layer's font creation.
    float screenScaleX = 1;
    float screenScaleY = 1;
    // The view matrix last built by setEye / setLookAt.
    Matrix4 view = Matrix4::identity();
    // The projection's near plane: 1, closer while the eye is near the point looked at.
    float nearPlane = 1;
};

// Everything the renderer owns: settings, the vertex batch, the curve tables.
struct FrameRenderer {
    RenderSettings settings;
    ModelBatch batch;
    // Per slot: the batches of its record, kept while the record does not change.
    std::array<RetainedModel, kModelSlots> retained;
    std::vector<uint8_t> inputScratch;
    uint64_t nextContentId = freshContentIdBase();
    CurveTables curves;
    // The bone the bone view highlights; 0, nothing selects another.
    int32_t selectedBone = 0;
    // The settings file's lighting switch.
    int32_t globalLighting = 1;
};

// The converter's hooks and the text layer, called at fixed points of the pass.
struct FrameHooks {
    // Grid and axis marker: after the models, with world identity and no texture.
    std::function<void()> drawScene;
    // Overlay: queues its texts just before the queued text is drawn.
    std::function<void()> drawOverlay;
    // Draws the queued texts; none: texts are not drawn.
    TextLayer* text = nullptr;
};

void setClearColour(FrameRenderer& r, int32_t red, int32_t green, int32_t blue);
int setLightPosition(FrameRenderer& r, float x, float y, float z);
int setLightColour(FrameRenderer& r, float red, float green, float blue);
void setAmbientColour(FrameRenderer& r, float red, float green, float blue);
// Store the point and rebuild the left-handed look-at view, set as the device's view transform.
void setEye(FrameRenderer& r, GraphicsDevice& device, float x, float y, float z);
void setLookAt(FrameRenderer& r, GraphicsDevice& device, float x, float y, float z);
// Perspective of pi/4, the back buffer's aspect, near 1, far 65000; after every device creation
// and reset. An eye closer than 16 units to the point looked at moves both planes closer by
// its distance / 16 (setEye and setLookAt set the projection again then).
void setProjection(FrameRenderer& r, GraphicsDevice& device);
// The near plane for an eye `distance` from the point looked at: 1, or distance / 16 when
// nearer (the far plane moves with it, so depth keeps its precision).
float nearPlaneFor(float distance);

// The per-frame defaults of filtering, texture stage 0, depth, blending and the alpha test.
void setFrameDefaults(GraphicsDevice& device);

// Draws one frame; returns 0 in every case.
int renderFrame(FrameRenderer& r, GraphicsDevice& device, Library& lib, const FrameHooks& hooks);

// The library's per-step update: every model's motion advances one frame, then the pose update.
void updateLibraryFrame(Library& lib);

// Screen-space helpers. Corners are in the 640 x 480 design space (scaled by screenScaleX/Y),
// colours are 0..255 per channel (low 8 bits used).
struct ScreenCorner {
    int32_t x = 0, y = 0;
    int32_t r = 0, g = 0, b = 0, a = 0;
    float u = 0, v = 0;
};
void drawScreenLine(GraphicsDevice& device, const RenderSettings& s, const ScreenCorner& c0,
                    const ScreenCorner& c1);
void drawScreenTriangle(GraphicsDevice& device, const RenderSettings& s, const ScreenCorner& c0,
                        const ScreenCorner& c1, const ScreenCorner& c2);
// Corners in fan order; afterwards the destination blend is inverse source alpha.
void drawScreenQuad(GraphicsDevice& device, const RenderSettings& s, const ScreenCorner& c0,
                    const ScreenCorner& c1, const ScreenCorner& c2, const ScreenCorner& c3);
void drawScreenRectangle(GraphicsDevice& device, const RenderSettings& s, int32_t x0, int32_t y0,
                         int32_t x1, int32_t y1, int32_t red, int32_t green, int32_t blue,
                         int32_t alpha);

}  // namespace zt
