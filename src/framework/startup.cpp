/*
 * Builds the framework object and brings it to a running state. The constructor wires the
 * library's callbacks; createApplication then finds the data folder, sets up the window and device
 * state, and starts the clock. The window stays paused until the last step, and a device error
 * ends start-up early with a fatal report.
 */
#include "framework/startup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "base/paths.h"
#include "framework/errors.h"
#include "model/animation.h"
#include "render/frame_pass.h"

namespace zt {

namespace {

// Creates each level in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the leading
// slash, and a level that already exists is no error.
bool makeFolders(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool isFolder(const char* name) {
    struct stat st {};
    return ::stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Framework::Framework(Desktop& d, WindowDevice* dev, int32_t& aa)
    : desktop(d), device(dev), antiAliasing(aa) {
    lib.desktop = &desktop;
    // Captures this, so the object must stay where it was built; copying is deleted.
    lib.resetFrameClock = [this] { resetFrameClock(clock, desktop.nowMs()); };
    hooks.updateAnimation = [](Framework& app) { updateAnimation(app.lib); };
    // The library's step: every model's motion one frame on, then the pose update again.
    hooks.updateLibraryFrame = [](Framework& app) { updateLibraryFrame(app.lib); };
}

std::string perUserDataFolder(const char* xdgDataHome, const char* home) {
    // A relative XDG_DATA_HOME is ignored and the home folder is used instead.
    if (xdgDataHome && xdgDataHome[0] == '/') return std::string(xdgDataHome) + "/ztpconverter";
    if (home && home[0]) return std::string(home) + "/.local/share/ztpconverter";
    return {};
}

DataPaths locateDataFolder(const std::string& perUserFolder) {
    DataPaths p;
    bool found = false;
    if (fileExists("ZT.Lib") || fileExists("ZT.LibDebug")) {
        changeDirectory("../");
        found = true;
    }
    if (fileExists("../ZT.Lib") || fileExists("../ZT.LibDebug")) {
        changeDirectory("../../");
        found = true;
    }
    // Read before entering "Data", so the base directory is the folder that contains it.
    p.baseDirectory = currentDirectory();
    if (isFolder("Data") && changeDirectory("Data") == 0) found = true;
    // Tried just when neither a marker nor "Data" was found.
    if (!found && !perUserFolder.empty() && makeFolders(perUserFolder) &&
        changeDirectory(perUserFolder) == 0) {
        p.perUser = true;
        p.baseDirectory = currentDirectory();
    }
    p.dataDirectory = currentDirectory();
    return p;
}

bool createApplication(Framework& app, uint32_t deviceError, const std::string& perUserFolder) {
    app.window = WindowState{};  // paused until creation has finished
    std::srand(unsigned(std::time(nullptr)));
    app.paths = locateDataFolder(perUserFolder);
    app.window.osVersionCode = 0;  // not one of the Windows families
    app.preview.ambientColour = {0.125f, 0.125f, 0.125f};
    app.preview.clearColour = {0, 0, 0};
    if (deviceError != 0) {
        reportError(app, deviceError, ErrorKind::Fatal);
        return false;
    }
    if (app.device) {
        // The OpenGL device blends vertices in its shader (the highest level); anti-aliasing
        // further needs a multisampled surface (toggleAntiAliasing).
        app.window.vertexBlendLevel = 6;
        int w = kClientWidth, h = kClientHeight;
        app.device->backBufferSize(w, h);
        app.window.backBufferWidth = w;
        app.window.backBufferHeight = h;
        app.desktop.clientSize(app.window.clientWidth, app.window.clientHeight);
    }
    // A first choice; toggleAntiAliasing sets it back to 0 when the device has no multisampling.
    app.antiAliasing = app.window.vertexBlendLevel >= 3 ? 1 : 0;
    toggleAntiAliasing(app, app.antiAliasing);
    app.clock.fadeSpeed = 0.03f;
    // Drops the time spent on start-up, so the first pass does not run it as catch-up steps.
    app.lib.resetFrameClock();
    // Balances the initial pauseCount of 1.
    resume(app.window);
    return true;
}

}  // namespace zt
