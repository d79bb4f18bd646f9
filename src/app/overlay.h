// The converter's floor grid, axis marker and overlay text, drawn from the frame pass's hooks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/model3.h"

namespace zt {

class GraphicsDevice;
class TextLayer;
struct Library;
struct RenderSettings;

// What the hooks read from the camera and the mouse.
struct OverlayInput {
    int32_t gridVisible = 1;
    int32_t leftDown = 0, middleDown = 0, rightDown = 0;
    Vec3 target{0, 7, 0};
    float zoom = 2.8f;
};

// The marker's last projected points (target, X, Y, Z tips), design coordinates.
struct AxisMarker {
    std::array<std::array<int32_t, 2>, 4> points{};
};

// What the overlay shows beyond the record: the file's own name where the record's Shift-JIS
// name cannot spell it, and the motion being played.
struct OverlayLines {
    std::string fileNameUtf8;  // non-empty: shown in place of the record's fileName
    bool motionShown = false;  // a third line with the current motion's number, name and frame
    std::vector<std::string> messageUtf8;  // the message line (and lines under it) at the foot
};

// A world point in 640 x 480 design coordinates through the device's view, projection and the
// back buffer; sets the world transform to identity. `depth` receives z / w when given.
std::array<float, 2> projectToScreen(GraphicsDevice& device, Vec3 point, float* depth = nullptr);

void drawGrid(GraphicsDevice& device, const OverlayInput& in);
void drawAxisGizmo(GraphicsDevice& device, const RenderSettings& s, const OverlayInput& in,
                   AxisMarker& marker);
// The grid hook: the grid, then the marker while any button is held.
void drawConverterScene(GraphicsDevice& device, const RenderSettings& s, const OverlayInput& in,
                        AxisMarker& marker);
// The overlay hook: file name and polygon count of slot 0's record (and the lines of `extra`).
void drawOverlay(Library& lib, TextLayer& text, const OverlayLines* extra = nullptr);

}  // namespace zt
