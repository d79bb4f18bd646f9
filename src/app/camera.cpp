/*
 * Turns mouse and key input into the orbit camera's state and, each step, into the preview's eye,
 * target and light. The handlers for buttons and moves only record into the shared MouseState;
 * frameUpdate later consumes those deltas and clears them. The wheel changes the zoom at once, and
 * most keys go through onCommand, so they act as the menu entries do.
 */
#include "app/camera.h"

#include <cmath>

#include "app/commands.h"
#include "model/messages.h"
#include "app/application.h"
#include "framework/window.h"
#include "base/text_catalogue.h"

namespace zt {

namespace {

constexpr double kDegrees = 3.14159265358979323846 / 180.0;

// Returns a reference so callers can set or clear the flag in place; Right leaves the switch and
// takes the final return.
int32_t& buttonFlag(MouseState& m, MouseButton b) {
    switch (b) {
        case MouseButton::Left: return m.leftDown;
        case MouseButton::Middle: return m.middleDown;
        case MouseButton::Right: break;
    }
    return m.rightDown;
}

}  // namespace

void resetCamera(CameraState& camera) {
    camera.zoom = 2.8f;
    camera.target = {0, 7, 0};
    camera.yaw = -20;
    camera.pitch = 20;
}

void decodePosition(uint32_t position, int32_t& x, int32_t& y) {
    x = int32_t(position & 0xFFFFu);
    y = int32_t(position >> 16 & 0xFFFFu);
    if (x > 10000) x -= 65535;
    if (y > 10000) y -= 65535;
}

void onButtonDown(Application& app, MouseButton button, uint32_t position) {
    decodePosition(position, app.mouse.x, app.mouse.y);
    buttonFlag(app.mouse, button) = 1;
}

void onButtonUp(Application& app, MouseButton button, uint32_t position) {
    app.desktop.releaseMouse();
    buttonFlag(app.mouse, button) = 0;
    if (button == MouseButton::Left) {
        decodePosition(position, app.mouse.x, app.mouse.y);
        refreshCurrentModel(app);
    }
}

void onMouseMove(Application& app, uint32_t position) {
    MouseState& m = app.mouse;
    decodePosition(position, m.x, m.y);
    // Deltas run from the previous move, whether or not a button is held, so a drag doesn't jump
    // from where an earlier one ended.
    m.deltaX = float(m.x - m.lastX);
    m.deltaY = float(m.y - m.lastY);
    m.lastX = m.x;
    m.lastY = m.y;
}

void onMouseWheel(Application& app, uint32_t wheel) {
    // The signed upper half gives only the direction; its size is ignored. From zoom 2.8, a
    // negative delta gives 1.848, bringing the eye from 42 to about 27.7 units away.
    int16_t delta = int16_t(uint16_t(wheel >> 16));
    if (delta < 0)
        app.camera.zoom *= 0.66f;
    else
        app.camera.zoom *= 1.5f;
}

void onKeyUp(Application& app, uint32_t virtualKey) {
    switch (virtualKey) {
        case kKeyEscape: app.desktop.closeWindow(); break;
        case kKeyF2: toggleAntiAliasing(app, 1 - app.settings.antiAliasing); break;
        // The view menu's keys.
        case kKeyF: onCommand(app, kCmdFrameModel); break;
        case kKeyEnter: onCommand(app, kCmdStartCamera); break;
        case kKeySpace: onCommand(app, kCmdPlayMotion); break;
        case kKeyOpenBracket: onCommand(app, kCmdPreviousMotion); break;
        case kKeyCloseBracket: onCommand(app, kCmdNextMotion); break;
        default: break;
    }
}

Vec3 eyePosition(const CameraState& c) {
    const double y = c.yaw * kDegrees, p = c.pitch * kDegrees;
    // With the start values d is -42, which puts the eye near (13.5, 21.4, -37.1): a positive
    // pitch raises it above the target.
    const double d = -15.0 * c.zoom;
    return {float(c.target.x + d * std::cos(p) * std::sin(y)),
            float(c.target.y - d * std::sin(p)),
            float(c.target.z + d * std::cos(p) * std::cos(y))};
}

void frameUpdate(Application& app) {
    CameraState& cam = app.camera;
    MouseState& m = app.mouse;
    refreshCurrentModel(app);

    // Exactly one button must be down: middle pans, right orbits, and any combination does
    // neither.
    if (m.leftDown == 0 && m.middleDown == 1 && m.rightDown == 0) {
        // Pan: the target moves against the camera's right vector and along its up vector,
        // so the model follows the cursor.
        const double c = cam.zoom * 0.0375;
        const double y = cam.yaw * kDegrees, p = cam.pitch * kDegrees;
        const double dx = m.deltaX, dy = m.deltaY;
        cam.target.x = float(cam.target.x - c * (dx * std::cos(y) - dy * std::sin(p) * std::sin(y)));
        cam.target.y = float(cam.target.y + c * (dy * std::cos(p)));
        cam.target.z = float(cam.target.z + c * (dx * std::sin(y) + dy * std::sin(p) * std::cos(y)));
    } else if (m.leftDown == 0 && m.middleDown == 0 && m.rightDown == 1) {
        // A drag of 100 pixels turns the camera 45 degrees.
        cam.yaw += m.deltaX * 0.45f;
        cam.pitch += m.deltaY * 0.45f;
        if (cam.pitch > 90) cam.pitch = 89.9f;
        if (cam.pitch < -90) cam.pitch = -89.9f;
    }

    // Counting from 0, this fires on the 61st step; titleRefreshed then stops the title from
    // keeping the pictureMoving hook true.
    if (++app.converter.titleCounter > 60) {
        app.converter.titleCounter = 0;
        app.converter.titleRefreshed = true;
        app.desktop.setWindowTitle(formatText(" %s", localText(text::kWindowTitle, app.desktop.language)));
    }

    // Undeformed, unless the user plays the motion.
    if (Model3* model = app.lib.table.model(0))
        model->deformEnabled = app.converter.playing ? 1 : 0;
    if (app.hooks.updateAnimation) app.hooks.updateAnimation(app);

    // Filled after panning and orbiting, so the view shows this step's input; the light sits at
    // the eye.
    PreviewSettings& view = app.preview;
    view.eye = eyePosition(cam);
    view.lookAt = cam.target;
    view.lightPosition = view.eye;
    view.lightColour = {1, 1, 1};
    view.ambientColour = {0.15f, 0.15f, 0.15f};

    // Without this, a held button would repeat the last movement every step while the mouse rests.
    m.deltaX = 0;
    m.deltaY = 0;
}

}  // namespace zt
