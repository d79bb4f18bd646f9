// The application object (everything the converter and the framework keep for the run),
// start-up with the data-folder search, and the run from start to shutdown.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "app/camera.h"
#include "app/commands.h"
#include "app/settings.h"
#include "framework/desktop.h"
#include "framework/main_loop.h"
#include "framework/window.h"
#include "model/library.h"

namespace zt {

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

// Per-step work of the model side and the renderer, connected by whoever builds the
// application (empty: nothing to do).
struct AppHooks {
    std::function<void(Application&)> updateAnimation;     // the bone-pose update
    std::function<void(Application&)> updateLibraryFrame;  // motion frames, then the pose again
};

struct DataPaths {
    std::string dataDirectory;
    std::string baseDirectory;
    bool perUser = false;  // nothing found: the per-user data folder is used
};

struct Application {
    Application(Desktop& desktop, WindowDevice* device);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    Desktop& desktop;
    WindowDevice* device;  // none: no graphics layer
    Library lib;
    FrameClock clock;
    WindowState window;
    PreviewSettings preview;
    Settings settings;
    CameraState camera;
    MouseState mouse;
    ConverterState converter;
    DataPaths paths;
    AppHooks hooks;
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
bool createApplication(Application& app, uint32_t deviceError, const std::string& perUserFolder);

// The whole start: createApplication, then the settings, the camera, the menu and the grey
// background; "初期化に失敗しました。" and false when the graphics layer cannot start.
bool startConverter(Application& app, uint32_t deviceError, const std::string& perUserFolder);

}  // namespace zt
