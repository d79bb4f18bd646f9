// The converter application: the framework's run state with the converter's own state on top
// (settings, camera, mouse, commands), and the converter's start.
#pragma once

#include <string>

#include "app/camera.h"
#include "app/commands.h"
#include "app/settings.h"
#include "framework/startup.h"

namespace zt {

// The converter's state, built before the framework part so the framework can hold the
// settings' anti-aliasing flag.
struct ConverterData {
    Settings settings;
    CameraState camera;
    MouseState mouse;
    ConverterState converter;
};

struct Application : ConverterData, Framework {
    // Connects the framework's hooks to the converter's window handler and per-step update.
    Application(Desktop& desktop, WindowDevice* device);
};

// The whole start: createApplication, then the settings, the camera, the menu and the grey
// background; "初期化に失敗しました。" and false when the graphics layer cannot start.
bool startConverter(Application& app, uint32_t deviceError, const std::string& perUserFolder);

}  // namespace zt
