#include "app/application.h"

#include <sys/stat.h>

#include "app/converter.h"
#include "base/text_catalogue.h"
#include "base/paths.h"
#include "model/messages.h"

namespace zt {

namespace {

bool isFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Application::Application(Desktop& d, WindowDevice* dev)
    : Framework(d, dev, ConverterData::settings.antiAliasing) {
    hooks.windowEvent = [this](const WindowEvent& e) { onConverterMessage(*this, e); };
    hooks.frameUpdate = [this] { zt::frameUpdate(*this); };
    // A played motion moves by itself; so does the title until its first refresh.
    hooks.pictureMoving = [this] { return converter.playing || !converter.titleRefreshed; };
}

bool startConverter(Application& app, uint32_t deviceError, const std::string& perUserFolder) {
    app.settings.globalLighting = 1;
    if (!createApplication(app, deviceError, perUserFolder)) {
        showMessage(app.lib, localText(text::kInitFailed, app.desktop.language));
        return false;
    }
    changeDirectory(app.paths.dataDirectory);
    readSettings(app.settings, app.paths.dataDirectory);
    // The window where it was left; the dialogs in the folder of the last file opened.
    WindowRect place;
    if (restoredWindowPlace(app.settings, app.desktop.screenAreas(), place))
        app.desktop.placeWindow(place);
    if (isFolder(app.settings.lastOpenFolder)) app.converter.lastOpenFolder = app.settings.lastOpenFolder;
    resetCamera(app.camera);
    app.desktop.setMenu(converterMenu(app.settings, app.desktop.language));
    app.desktop.activateWindow();
    app.preview.clearColour = {128, 128, 128};
    app.lib.resetFrameClock();
    return true;
}

}  // namespace zt
