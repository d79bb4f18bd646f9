#include "app/application.h"

#include "app/converter.h"
#include "app/converter_texts.h"
#include "base/paths.h"
#include "model/messages.h"

namespace zt {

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
        showMessage(app.lib, text::kInitFailed);
        return false;
    }
    changeDirectory(app.paths.dataDirectory);
    readSettings(app.settings, app.paths.dataDirectory);
    resetCamera(app.camera);
    app.desktop.setMenu(converterMenu());
    app.desktop.activateWindow();
    app.preview.clearColour = {128, 128, 128};
    app.lib.resetFrameClock();
    return true;
}

}  // namespace zt
