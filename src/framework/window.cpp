/*
 * Applies the window's rules to incoming events and guards drawing against a lost device.
 * onWindowEvent is the entry point: it wakes a resting loop, runs the application's handler, then
 * the framework's own handling. Pauses are counted, so minimising, menus and resets can overlap,
 * and the window is active again when each pause has had its resume. Size changes and the
 * anti-aliasing switch both end in a device reset, after which the real back buffer size is read
 * again.
 */
#include "framework/window.h"

#include <cmath>

#include "framework/errors.h"
#include "framework/startup.h"

namespace zt {

// An outer width of 646 gives 652 * 0.75 + 44 = 533, or 525 when osVersionCode is below 5.
int32_t aspectOuterHeight(int32_t outerWidth, int32_t osVersionCode) {
    int32_t h = int32_t(std::trunc((double(outerWidth) + 6) * 0.75 + 44));
    return osVersionCode < 5 ? h - 8 : h;
}

int32_t aspectClientHeight(int32_t clientWidth) {
    return int32_t(std::trunc(double(clientWidth) * 0.75));
}

void pause(WindowState& w) { ++w.pauseCount; }
void resume(WindowState& w) {
    // A surplus resume is ignored; a negative count would keep active() false.
    if (w.pauseCount > 0) --w.pauseCount;
}

namespace {

void readBackBufferSize(Framework& app) {
    if (!app.device) return;
    int w = app.window.backBufferWidth, h = app.window.backBufferHeight;
    app.device->backBufferSize(w, h);
    app.window.backBufferWidth = w;
    app.window.backBufferHeight = h;
}

void onSize(Framework& app, const WindowEvent& e) {
    WindowState& w = app.window;
    int cw = 0, ch = 0;
    app.desktop.clientSize(cw, ch);
    // The preview keeps 4 to 3: the height follows the width. The first restore after a
    // maximised state is the window system giving back the size the window had: the client
    // size reported then may still be the maximised one, which the rule must not keep.
    const bool leavingMaximised = e.sizeKind == SizeKind::Restored && w.maximised;
    if (e.sizeKind == SizeKind::Maximised) w.maximised = true;
    if (leavingMaximised) w.maximised = false;
    if (e.sizeKind == SizeKind::Restored && !leavingMaximised && cw > 0 &&
        ch != aspectClientHeight(cw)) {
        app.desktop.setClientSize(cw, aspectClientHeight(cw));
        // Read again, because the size obtained may differ from the one requested.
        app.desktop.clientSize(cw, ch);
    }
    if (e.sizeKind == SizeKind::Minimised) {
        // Repeated Minimised events must pause once, since the restore resumes once.
        if (!w.minimised) {
            w.minimised = true;
            pause(w);
        }
    } else {
        if (w.minimised) {
            w.minimised = false;
            resume(w);
        }
        handlePossibleSizeChange(app, cw, ch);
    }
    readBackBufferSize(app);
}

void closeWindow(Framework& app) {
    WindowState& w = app.window;
    if (w.closed) return;
    // Set before anything is released, so a nested close returns at once and drawing stops before
    // the device goes away.
    w.closed = true;
    if (app.device) app.device->release();
    WindowEvent destroy = simpleEvent(EventType::Destroy);
    onWindowEvent(app, destroy);
    app.desktop.destroyWindow();
    w.quit = true;
}

}  // namespace

void handlePossibleSizeChange(Framework& app, int clientWidth, int clientHeight) {
    WindowState& w = app.window;
    if (clientWidth <= 0 || clientHeight <= 0) return;
    // Events that leave the size unchanged must not cost a device reset.
    if (clientWidth == w.clientWidth && clientHeight == w.clientHeight) return;
    w.clientWidth = clientWidth;
    w.clientHeight = clientHeight;
    if (!app.device) return;
    // Keeps the window inactive during the reset and any error box it leads to.
    pause(w);
    uint32_t code = app.device->reset(clientWidth, clientHeight, app.antiAliasing != 0);
    if (code != 0) {
        if (code != kErrOutOfVideoMemory) code = kErrResetFailed;
        reportError(app, code, ErrorKind::Fatal);
    }
    readBackBufferSize(app);
    resume(w);
}

void frameworkWindowEvent(Framework& app, const WindowEvent& e) {
    WindowState& w = app.window;
    switch (e.type) {
        case EventType::Size: onSize(app, e); break;
        case EventType::Paint:
            // While active, the main loop draws the frames, so a repaint is served here just for a
            // paused window. A resting window has already been woken by onWindowEvent.
            if (app.device && !w.active() && !w.deviceLost && !w.closed) {
                app.device->renderFrame();
                app.device->present();
            }
            break;
        // Time that passed around the switch is dropped instead of being caught up in steps.
        case EventType::Activate: app.lib.resetFrameClock(); break;
        case EventType::Close: closeWindow(app); break;
        case EventType::MenuEntered: pause(w); break;
        case EventType::MenuLeft: resume(w); break;
        case EventType::ButtonDown: app.desktop.captureMouse(); break;
        case EventType::ButtonUp: app.desktop.releaseMouse(); break;
        default: break;
    }
}

void onWindowEvent(Framework& app, const WindowEvent& e) {
    // Any event may change the picture (input, a command, a resize): steps and frames resume.
    // The time spent at rest is not replayed.
    if (app.window.resting) {
        app.window.resting = false;
        resetFrameClock(app.clock, app.desktop.nowMs());
    }
    if (app.hooks.windowEvent) app.hooks.windowEvent(e);
    frameworkWindowEvent(app, e);
}

void renderAndPresent(Framework& app) {
    WindowState& w = app.window;
    if (!app.device || w.closed) return;
    if (w.deviceLost) {
        WindowDevice::State s = app.device->state();
        // deviceLost stays set, so the next batch asks for the state again.
        if (s == WindowDevice::State::Lost) return;
        if (s == WindowDevice::State::NotReset &&
            app.device->reset(w.clientWidth, w.clientHeight, app.antiAliasing != 0) != 0)
            return;  // the next batch tries again
        readBackBufferSize(app);
        w.deviceLost = false;
    }
    app.device->renderFrame();
    // A failed present only marks the loss; recovery starts at the next call.
    if (!app.device->present()) w.deviceLost = true;
}

void toggleAntiAliasing(Framework& app, int32_t flag) {
    // The flag is forced to 0 when vertexBlendLevel is 0 or the device cannot multisample, and the
    // stored setting follows the forced value.
    if (app.window.vertexBlendLevel == 0) flag = 0;
    if (!app.device || !app.device->supportsMultisample()) flag = 0;
    app.antiAliasing = flag;
    if (!app.device) return;
    app.device->reset(app.window.clientWidth, app.window.clientHeight, flag != 0);
    readBackBufferSize(app);
}

}  // namespace zt
