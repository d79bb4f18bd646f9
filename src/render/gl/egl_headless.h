// Headless OpenGL: an EGL context on Mesa's surfaceless platform (no display needed) with the
// OpenGL device rendering into a framebuffer object of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "render/graphics_device.h"

namespace zt {

class HeadlessGl {
public:
    // Nullptr with the reason in `error` when EGL or the device cannot start.
    static std::unique_ptr<HeadlessGl> create(uint32_t width, uint32_t height, std::string& error);
    ~HeadlessGl();
    HeadlessGl(const HeadlessGl&) = delete;
    HeadlessGl& operator=(const HeadlessGl&) = delete;

    GraphicsDevice& device() { return *device_; }
    // The GL_RENDERER string of the context (e.g. "llvmpipe ...").
    const std::string& renderer() const { return renderer_; }

private:
    HeadlessGl() = default;
    struct Egl;
    std::unique_ptr<Egl> egl_;
    std::unique_ptr<GraphicsDevice> device_;
    std::string renderer_;
};

}  // namespace zt
