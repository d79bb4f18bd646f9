// Draws the preview into the window's OpenGL widget: connects the frame render pass to the
// widget's context and the camera's view to the renderer.
#pragma once

#include <memory>

namespace zt {

struct Application;
class QtDevice;

class PreviewDrawing {
public:
    PreviewDrawing(Application& app, QtDevice& device);
    ~PreviewDrawing();
    PreviewDrawing(const PreviewDrawing&) = delete;
    PreviewDrawing& operator=(const PreviewDrawing&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zt
