/*
 * Renders one frame without a window and hands back its pixels. It creates an offscreen OpenGL
 * device, sets the renderer up from nothing, places camera and light from the options, gives each
 * loaded slot its world matrix, then draws, presents and reads back. The renderer state lives only
 * for this call, but the library is the caller's and is partly changed.
 */
#include "cli/headless_preview.h"

#include <cstdio>
#include <memory>

#include "app/overlay.h"
#include "cli/cli_common.h"
#include "model/messages.h"
#include "render/text.h"
#include "model/library.h"
#include "render/frame_pass.h"
#include "render/gl/egl_headless.h"
#include "render/gl/freetype_font.h"
#include "model/transform.h"

namespace zt {

bool renderPreview(Library& lib, const PreviewOptions& o, std::vector<uint8_t>& rgba,
                   std::string& error) {
    rgba.clear();
    std::unique_ptr<HeadlessGl> gl = HeadlessGl::create(o.width, o.height, error);
    if (!gl) return false;
    GraphicsDevice& device = gl->device();

    // Start-up: grey background, curve tables, projection, the text font at scale 1.
    FrameRenderer renderer;
    setClearColour(renderer, 128, 128, 128);
    buildCurveTables(renderer.curves);
    setProjection(renderer, device);
    std::unique_ptr<FontRasteriser> font = createFreetypeFont();
    const TextLanguage language = messageLanguage(lib);
    // A missing font is reported but does not end the preview.
    if (!font) {
        say(stderr, language, text::kCliNoFont, kDefaultFontPath);
        std::fputs("\n", stderr);
    }
    TextLayer text(font.get());
    text.createTextFont(device, renderer.settings, 1.0f);

    // One camera step: the eye 15 x zoom from the target, the light at the eye.
    Matrix4 orbit;
    buildTransform(orbit, {0, 0, 0}, {o.yaw, o.pitch, 0}, {1, 1, 1});
    // The offset starts on the z axis, is turned by yaw and pitch, and is then added to the
    // target. At the default zoom of 2.8 it starts as (0, 0, -42), so the eye is 42 units from the
    // target.
    const Vec3 offset = transformPoint({0, 0, -15.0f * o.zoom}, orbit);
    const Vec3 eye{o.target.x + offset.x, o.target.y + offset.y, o.target.z + offset.z};
    setEye(renderer, device, eye.x, eye.y, eye.z);
    setLookAt(renderer, device, o.target.x, o.target.y, o.target.z);
    setLightPosition(renderer, eye.x, eye.y, eye.z);
    setLightColour(renderer, 1, 1, 1);
    setAmbientColour(renderer, 0.15f, 0.15f, 0.15f);
    renderer.settings.fadeLevel = 1;

    // The preview shows slot 0 undeformed unless a pose was asked for; every model at its
    // placement.
    for (int slot = 0; slot < kModelSlots; ++slot) {
        Model3* m = lib.table.model(slot);
        ModelResources* res = lib.table.resources(slot);
        if (!m || !res) continue;
        // This changes the model in the library and is not undone afterwards.
        if (slot == 0 && !o.deform) m->deformEnabled = 0;
        buildTransform(res->worldMatrix, m->position, m->rotation, m->scale);
    }

    OverlayInput input;
    input.gridVisible = o.grid ? 1 : 0;
    input.target = o.target;
    input.zoom = o.zoom;
    AxisMarker marker;
    FrameHooks hooks;
    hooks.drawScene = [&] { drawConverterScene(device, renderer.settings, input, marker); };
    if (o.overlay) hooks.drawOverlay = [&] { drawOverlay(lib, text, &o.lines); };
    hooks.text = &text;
    // lastStep is set for this one frame only, and the caller's value is put back right after it.
    const bool lastStep = lib.lastStep;
    lib.lastStep = true;
    renderFrame(renderer, device, lib, hooks);
    lib.lastStep = lastStep;
    device.present();

    if (!device.readBackBuffer(rgba)) {
        error = terminalText(text::kCliNoReadBack, language);
        return false;
    }
    // Alpha is every fourth byte from index 3; whatever blending left there is overwritten so that
    // the saved image is opaque.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    text.releaseDeviceObjects();
    return true;
}

}  // namespace zt
