/*
 * Ties the life of the widget's OpenGL context to the frame renderer. The constructor hangs three
 * callbacks on the QtDevice, and all of them work on one State: a new context builds the graphics
 * device and the text font, each paint copies the application's preview settings into the renderer
 * and renders a frame, and a lost context frees the device objects. Until create has made a
 * device, draw only clears to black. The callbacks hold a plain pointer to the State, so the
 * PreviewDrawing must live as long as the QtDevice may call them.
 */
#include "qt/preview_drawing.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

#include "qt/qt_desktop.h"
#include "app/application.h"
#include "app/overlay.h"
#include "render/text.h"
#include "render/frame_pass.h"
#include "render/gl/freetype_font.h"
#include "render/gl/gl_device.h"

namespace zt {

// The renderer's state for the run, and the OpenGL device of the widget's current context.
struct PreviewDrawing::State {
    Application& app;
    FrameRenderer renderer;
    std::unique_ptr<FontRasteriser> font = createFreetypeFont();
    // Built from font, and members are initialised in declaration order, so font has to stay
    // declared above it.
    TextLayer text{font.get()};
    AxisMarker marker;
    std::unique_ptr<GraphicsDevice> device;
    QOpenGLWidget* widget = nullptr;
    bool failed = false;

    explicit State(Application& a) : app(a) { buildCurveTables(renderer.curves); }

    void create(QOpenGLWidget& w) {
        widget = &w;
        QOpenGLContext* context = w.context();
        GlDeviceOptions options;
        // Widget sizes are in logical pixels, the device counts physical ones: 640 at a ratio of
        // 1.5 gives 960.
        options.width = uint32_t(w.width() * w.devicePixelRatioF());
        options.height = uint32_t(w.height() * w.devicePixelRatioF());
        // Asked for anew through a function because the widget's framebuffer object can change,
        // for example on a resize.
        options.hostFramebuffer = [&w] { return uint32_t(w.defaultFramebufferObject()); };
        device = createGlDevice(
            [context](const char* name) {
                return reinterpret_cast<void*>(context->getProcAddress(name));
            },
            options);
        failed = !device;
        if (!device) return;
        setProjection(renderer, *device);
        text.createTextFont(*device, renderer.settings, 1.0f);
    }

    // The context goes (new multisampling, closing): its objects go first, while it is current.
    void release() {
        // A second call ends here, since the first one leaves both pointers null.
        if (!widget || !device) return;
        widget->makeCurrent();
        text.releaseDeviceObjects();
        device.reset();
        widget->doneCurrent();
        widget = nullptr;
    }

    void draw(QOpenGLWidget& w) {
        if (!device) {
            QOpenGLFunctions* f = w.context()->functions();
            f->glClearColor(0, 0, 0, 1);
            f->glClear(GL_COLOR_BUFFER_BIT);
            return;
        }
        const uint32_t width = uint32_t(w.width() * w.devicePixelRatioF());
        const uint32_t height = uint32_t(w.height() * w.devicePixelRatioF());
        // The widget's size is compared at each paint, so a resize takes effect with the next
        // frame. The font's device objects go before the reset and are made again after it.
        if (width != device->backBufferWidth() || height != device->backBufferHeight()) {
            text.releaseDeviceObjects();
            device->reset(width, height);
            setProjection(renderer, *device);
            text.createTextFont(*device, renderer.settings, 1.0f);
        }
        // The camera's view and light, the background and the fade of the last step.
        const PreviewSettings& p = app.preview;
        setClearColour(renderer, p.clearColour[0], p.clearColour[1], p.clearColour[2]);
        setEye(renderer, *device, p.eye.x, p.eye.y, p.eye.z);
        setLookAt(renderer, *device, p.lookAt.x, p.lookAt.y, p.lookAt.z);
        setLightPosition(renderer, p.lightPosition.x, p.lightPosition.y, p.lightPosition.z);
        setLightColour(renderer, p.lightColour[0], p.lightColour[1], p.lightColour[2]);
        setAmbientColour(renderer, p.ambientColour[0], p.ambientColour[1], p.ambientColour[2]);
        renderer.settings.fadeLevel = p.fadeLevel;
        renderer.globalLighting = app.settings.globalLighting;

        OverlayInput input;
        input.gridVisible = app.settings.gridVisible;
        input.leftDown = app.mouse.leftDown;
        input.middleDown = app.mouse.middleDown;
        input.rightDown = app.mouse.rightDown;
        input.target = app.camera.target;
        input.zoom = app.camera.zoom;
        FrameHooks hooks;
        // The hooks capture input and lines by reference, so both must stay in scope until
        // renderFrame returns.
        hooks.drawScene = [&] { drawConverterScene(*device, renderer.settings, input, marker); };
        const OverlayLines lines = converterOverlayLines(app);
        hooks.drawOverlay = [&] { drawOverlay(app.lib, text, &lines); };
        hooks.text = &text;
        renderFrame(renderer, *device, app.lib, hooks);
    }
};

PreviewDrawing::PreviewDrawing(Application& app, QtDevice& device)
    : state_(std::make_unique<State>(app)) {
    State* s = state_.get();
    device.contextCreated = [s](QOpenGLWidget& w) { s->create(w); };
    device.contextLost = [s] { s->release(); };
    device.drawFrame = [s](QOpenGLWidget& w) { s->draw(w); };
}

PreviewDrawing::~PreviewDrawing() = default;

}  // namespace zt
