#include "cli/render_command.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/overlay.h"
#include "formats/file_io.h"
#include "framework/text.h"
#include "model/library.h"
#include "model/open_model.h"
#include "render/frame_pass.h"
#include "render/transform.h"

#if defined(ZT_HAVE_GL)
#include "render/gl/egl_headless.h"
#include "render/gl/freetype_font.h"
#endif

#if defined(ZT_HAVE_STB)
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop
#endif

namespace zt {

namespace {

struct RenderOptions {
    std::string input, output;
    uint32_t width = 640, height = 480;
    float yaw = -20, pitch = 20, zoom = 2.8f;
    Vec3 target{0, 7, 0};
    bool grid = true, overlay = true;
};

bool parseFloat(const std::string& s, float& out) {
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    if (s.empty() || *end != 0 || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool parseSize(const std::string& s, uint32_t& w, uint32_t& h) {
    unsigned long a = 0, b = 0;
    char x = 0, rest = 0;
    if (std::sscanf(s.c_str(), "%lu%c%lu%c", &a, &x, &b, &rest) != 3 || (x != 'x' && x != 'X'))
        return false;
    if (a < 1 || b < 1 || a > 8192 || b > 8192) return false;
    w = uint32_t(a);
    h = uint32_t(b);
    return true;
}

bool parseTarget(const std::string& s, Vec3& t) {
    const size_t c1 = s.find(','), c2 = c1 == std::string::npos ? c1 : s.find(',', c1 + 1);
    if (c2 == std::string::npos) return false;
    return parseFloat(s.substr(0, c1), t.x) && parseFloat(s.substr(c1 + 1, c2 - c1 - 1), t.y) &&
           parseFloat(s.substr(c2 + 1), t.z);
}

bool parseArgs(const std::vector<std::string>& args, RenderOptions& o) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--no-grid") o.grid = false;
        else if (a == "--no-overlay") o.overlay = false;
        else if (a == "--size") { if (!hasValue || !parseSize(args[++i], o.width, o.height)) return false; }
        else if (a == "--yaw") { if (!hasValue || !parseFloat(args[++i], o.yaw)) return false; }
        else if (a == "--pitch") { if (!hasValue || !parseFloat(args[++i], o.pitch)) return false; }
        else if (a == "--zoom") { if (!hasValue || !parseFloat(args[++i], o.zoom)) return false; }
        else if (a == "--target") { if (!hasValue || !parseTarget(args[++i], o.target)) return false; }
        else if (a.size() > 2 && a.compare(0, 2, "--") == 0) return false;
        else positional.push_back(a);
    }
    if (positional.size() != 2) return false;
    o.input = positional[0];
    o.output = positional[1];
    return true;
}

void usage() {
    std::fprintf(stderr,
                 "usage: ztpconv render INPUT OUTPUT.png [--size WxH] [--yaw D] [--pitch D] [--zoom Z]\n"
                 "                      [--target X,Y,Z] [--no-grid] [--no-overlay]\n");
}

#if defined(ZT_HAVE_GL) && defined(ZT_HAVE_STB)
void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}
#endif

}  // namespace

int runRenderCommand(const std::vector<std::string>& args) {
    RenderOptions o;
    if (!parseArgs(args, o)) {
        usage();
        return 2;
    }
#if !defined(ZT_HAVE_GL) || !defined(ZT_HAVE_STB)
    std::fprintf(stderr, "ztpconv render: built without headless OpenGL or PNG writing\n");
    return 3;
#else
    Library lib;
    Model3* model = resetSlot(lib.table, 0);
    if (!openModelFile(lib, model, o.input) || !lib.table.model(0)) {
        std::fprintf(stderr, "ztpconv render: cannot read %s: %s (%s)\n", o.input.c_str(),
                     readStatusName(lib.report.status), lib.report.detail.c_str());
        return 1;
    }

    std::string error;
    std::unique_ptr<HeadlessGl> gl = HeadlessGl::create(o.width, o.height, error);
    if (!gl) {
        std::fprintf(stderr, "ztpconv render: no headless OpenGL: %s\n", error.c_str());
        return 3;
    }
    GraphicsDevice& device = gl->device();

    // Start-up: grey background, curve tables, projection, the text font at scale 1.
    FrameRenderer renderer;
    setClearColour(renderer, 128, 128, 128);
    buildCurveTables(renderer.curves);
    setProjection(renderer, device);
    std::unique_ptr<FontRasteriser> font = createFreetypeFont();
    if (!font) std::fprintf(stderr, "ztpconv render: font %s not found; no text\n", kDefaultFontPath);
    TextLayer text(font.get());
    text.createTextFont(device, renderer.settings, 1.0f);

    // One logic step of the camera: the eye 15 x zoom from the target, the light at the eye.
    Matrix4 orbit;
    buildTransform(orbit, {0, 0, 0}, {o.yaw, o.pitch, 0}, {1, 1, 1});
    const Vec3 offset = transformPoint({0, 0, -15.0f * o.zoom}, orbit);
    const Vec3 eye{o.target.x + offset.x, o.target.y + offset.y, o.target.z + offset.z};
    setEye(renderer, device, eye.x, eye.y, eye.z);
    setLookAt(renderer, device, o.target.x, o.target.y, o.target.z);
    setLightPosition(renderer, eye.x, eye.y, eye.z);
    setLightColour(renderer, 1, 1, 1);
    setAmbientColour(renderer, 0.15f, 0.15f, 0.15f);
    renderer.settings.fadeLevel = 1;

    // The preview shows the model undeformed at its placement.
    for (int slot = 0; slot < kModelSlots; ++slot) {
        Model3* m = lib.table.model(slot);
        ModelResources* res = lib.table.resources(slot);
        if (!m || !res) continue;
        if (slot == 0) m->deformEnabled = 0;
        buildTransform(res->worldMatrix, m->position, m->rotation, m->scale);
    }

    OverlayInput input;
    input.gridVisible = o.grid ? 1 : 0;
    input.target = o.target;
    input.zoom = o.zoom;
    AxisMarker marker;
    FrameHooks hooks;
    hooks.drawScene = [&] { drawConverterScene(device, renderer.settings, input, marker); };
    if (o.overlay) hooks.drawOverlay = [&] { drawOverlay(lib, text); };
    hooks.text = &text;
    renderFrame(renderer, device, lib, hooks);

    std::vector<uint8_t> rgba;
    if (!device.readBackBuffer(rgba)) {
        std::fprintf(stderr, "ztpconv render: cannot read the picture back\n");
        return 3;
    }
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    std::vector<uint8_t> png;
    if (!stbi_write_png_to_func(appendBytes, &png, int(o.width), int(o.height), 4, rgba.data(),
                                int(o.width * 4)) ||
        !writeFileAtomic(o.output, png)) {
        std::fprintf(stderr, "ztpconv render: cannot write %s\n", o.output.c_str());
        return 4;
    }
    return 0;
#endif
}

}  // namespace zt
