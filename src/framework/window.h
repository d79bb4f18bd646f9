// The main window's rules on top of the desktop and the graphics device: pausing, the aspect
// rule on resize, mouse capture, closing, device loss and reset, the anti-aliasing switch.
#pragma once

#include <cstdint>

#include "framework/window_events.h"

namespace zt {

struct Framework;

// What the framework asks of the graphics layer. The Qt window implements it with its OpenGL
// widget; tests record the calls.
class WindowDevice {
public:
    enum class State { Ok, Lost, NotReset };
    virtual ~WindowDevice() = default;
    // Whether the device can draw, is lost, or is ready to be reset.
    virtual State state() { return State::Ok; }
    // Recreates the drawing surface at the given size and multisampling; 0 or a failure code.
    virtual uint32_t reset(int width, int height, bool multisample) = 0;
    // Draws one frame (the frame render pass) into the back buffer.
    virtual void renderFrame() = 0;
    // Shows the back buffer; false when the device was lost.
    virtual bool present() = 0;
    // Releases every device object and the device (the window is closing).
    virtual void release() {}
    // Whether the surface can be multisampled at all.
    virtual bool supportsMultisample() const { return false; }
    // Size of the back buffer actually in use.
    virtual void backBufferSize(int& width, int& height) const = 0;
};

struct WindowState {
    int pauseCount = 1;  // created paused; active when 0
    bool minimised = false;
    bool maximised = false;  // the window was last reported maximised
    bool deviceLost = false;
    bool fatalShown = false;
    bool closed = false;  // the close has run (device released, window destroyed)
    bool quit = false;    // the main loop ends
    // Nothing on screen changes by itself: the loop waits for the next event instead of
    // stepping, and that event wakes it with a fresh frame clock.
    bool resting = false;
    int32_t backBufferWidth = 640;
    int32_t backBufferHeight = 480;
    int32_t vertexBlendLevel = 0;
    int32_t osVersionCode = 0;
    int clientWidth = 640;  // client size the device was last set up for
    int clientHeight = 480;

    bool active() const { return pauseCount == 0; }
};

inline constexpr int kClientWidth = 640;
inline constexpr int kClientHeight = 480;

// Outer height the aspect rule gives an outer width (44 px of caption and menu, 6 of frame).
int32_t aspectOuterHeight(int32_t outerWidth, int32_t osVersionCode);
// The same rule for a client area: 4 to 3.
int32_t aspectClientHeight(int32_t clientWidth);

void pause(WindowState& w);
void resume(WindowState& w);

// The framework's part of the window procedure; `onWindowEvent` runs the converter's
// handler first and then this.
void frameworkWindowEvent(Framework& app, const WindowEvent& e);
void onWindowEvent(Framework& app, const WindowEvent& e);

// Handles a lost device, draws one frame and presents it.
void renderAndPresent(Framework& app);

// Resets the device for a new client size; a failure is fatal.
void handlePossibleSizeChange(Framework& app, int clientWidth, int clientHeight);

// F2 and start-up: multisampling on (1) or off (0), then a device reset.
void toggleAntiAliasing(Framework& app, int32_t flag);

}  // namespace zt
