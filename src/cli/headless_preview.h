// The preview as the window shows it after the fade-in, rendered headless into RGBA pixels:
// what `ztpconv render` saves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/overlay.h"
#include "model/model3.h"

namespace zt {

struct Library;

struct PreviewOptions {
    uint32_t width = 640;
    uint32_t height = 480;
    // The orbit camera's start values.
    float yaw = -20;
    float pitch = 20;
    float zoom = 2.8f;
    Vec3 target{0, 7, 0};
    bool grid = true;
    bool overlay = true;
    // Slot 0 drawn with its bone deformation (a posed motion) instead of undeformed.
    bool deform = false;
    OverlayLines lines;
};

// Draws one frame of the models in `lib` (slot 0 undeformed, every slot at its placement) and
// returns top-down R, G, B, A rows, alpha 255. False with the reason in `error` when headless
// OpenGL is not available.
bool renderPreview(Library& lib, const PreviewOptions& options, std::vector<uint8_t>& rgba,
                   std::string& error);

}  // namespace zt
