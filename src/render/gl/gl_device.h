// The OpenGL 3.3 core implementation of the graphics device. Its host hands in the function
// loader of a current context (Qt's context or EGL), so one device serves the window and
// headless rendering. This directory is the only place that includes GL or EGL headers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "render/graphics_device.h"

namespace zt {

using GlProcLoader = std::function<void*(const char*)>;

struct GlDeviceOptions {
    // Back-buffer size at creation; reset() changes it.
    uint32_t width = 640;
    uint32_t height = 480;
    // True: the device renders into a framebuffer object of its own (headless). False: into
    // the framebuffer the host names with `hostFramebuffer` (or the one bound when a frame
    // begins, when that is empty).
    bool ownFramebuffer = false;
    std::function<uint32_t()> hostFramebuffer;
    // Called by present(); e.g. the host's buffer swap. None: present only flushes.
    std::function<bool()> swapBuffers;
};

// Nullptr when the context lacks OpenGL 3.3 core functions or the shaders do not build.
std::unique_ptr<GraphicsDevice> createGlDevice(GlProcLoader loader, GlDeviceOptions options = {});

}  // namespace zt
