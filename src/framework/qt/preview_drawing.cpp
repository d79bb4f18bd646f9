/*
 * Installs the callback that clears the preview's background, scaled by the fade level. It reads
 * the settings at each call, so later changes to colour or fade show up.
 */
#include "framework/qt/preview_drawing.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

#include "framework/qt/qt_desktop.h"
#include "framework/startup.h"

namespace zt {

struct PreviewDrawing::State {
    Application& app;
    explicit State(Application& a) : app(a) {}
};

PreviewDrawing::PreviewDrawing(Application& app, QtDevice& device)
    : state_(std::make_unique<State>(app)) {
    // The callback keeps this pointer, so drawFrame must not be called once this object is
    // destroyed.
    State* s = state_.get();
    // The background at the fade's brightness (the frame render pass draws the rest).
    device.drawFrame = [s](QOpenGLWidget& w) {
        const PreviewSettings& p = s->app.preview;
        const float k = p.fadeLevel;
        QOpenGLFunctions* f = w.context()->functions();
        f->glClearColor(float(p.clearColour[0]) / 255 * k, float(p.clearColour[1]) / 255 * k,
                        float(p.clearColour[2]) / 255 * k, 1);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    };
}

PreviewDrawing::~PreviewDrawing() = default;

}  // namespace zt
