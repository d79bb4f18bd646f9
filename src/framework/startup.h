// The application object (everything the converter and the framework keep for the run),
// start-up with the data-folder search, and the run from start to shutdown.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "base/desktop.h"
#include "framework/main_loop.h"
#include "framework/window.h"
#include "model/library.h"

namespace zt {

struct Framework;
struct WindowEvent;

// What the preview is drawn with: background, camera, light, fade. The frame render pass
// reads it every frame.
struct PreviewSettings {
    std::array<int32_t, 3> clearColour{0, 0, 0};
    Vec3 eye{0, 0, -15};
    Vec3 lookAt{0, 0, 0};
    Vec3 lightPosition{0, 0, 0};
    std::array<float, 3> lightColour{1, 1, 1};
    std::array<float, 3> ambientColour{0.125f, 0.125f, 0.125f};
    float fadeLevel = 0;
};

// What the framework calls on the application above it, filled in by whoever builds the
// application (empty: nothing to do).
struct FrameworkHooks {
    std::function<void(Framework&)> updateAnimation;     // the bone-pose update
    std::function<void(Framework&)> updateLibraryFrame;  // motion frames, then the pose again
    std::function<void(const WindowEvent&)> windowEvent;  // the converter's handler, run first
    std::function<void()> frameUpdate;                    // the converter's per-step update
    // True while the application's picture changes without input (a motion playing); the loop
    // then keeps stepping after a frame instead of resting.
    std::function<bool()> pictureMoving;
};

struct DataPaths {
    std::string dataDirectory;
    std::string baseDirectory;
    bool perUser = false;  // nothing found: the per-user data folder is used
};

// The framework's part of the run: desktop, device, the model library, the clock, the window
// rules' state. The application derives from it and adds its own state.
struct Framework {
    // `antiAliasing` is the application's stored anti-aliasing flag, which the window rules
    // read and set on every device reset.
    Framework(Desktop& desktop, WindowDevice* device, int32_t& antiAliasing);
    Framework(const Framework&) = delete;
    Framework& operator=(const Framework&) = delete;

    Desktop& desktop;
    WindowDevice* device;  // none: no graphics layer
    int32_t& antiAliasing;
    Library lib;
    FrameClock clock;
    WindowState window;
    PreviewSettings preview;
    DataPaths paths;
    FrameworkHooks hooks;
};

// The folder of the XDG conventions for this program's per-user data:
// $XDG_DATA_HOME/ztpconverter, or ~/.local/share/ztpconverter ("" without a home).
std::string perUserDataFolder(const char* xdgDataHome, const char* home);

// From the current directory: one level up beside "ZT.Lib"/"ZT.LibDebug", two levels up when
// the parent holds them; then into "Data". When there are no markers and no "Data", the
// per-user folder (created when missing) is the data folder. Leaves the current directory at
// the data folder.
DataPaths locateDataFolder(const std::string& perUserFolder);

// Framework start-up up to a running device; `deviceError` is the graphics layer's creation
// result (0: it works). False after the error has been reported.
bool createApplication(Framework& app, uint32_t deviceError, const std::string& perUserFolder);


}  // namespace zt
