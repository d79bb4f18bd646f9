/*
 * Hands each main-window event to the command, mouse or key handler for its type, and saves the
 * settings when the window is destroyed.
 */
#include "app/converter.h"

#include "app/camera.h"
#include "app/commands.h"
#include "app/settings.h"
#include "app/application.h"

namespace zt {

void onConverterMessage(Application& app, const WindowEvent& e) {
    // Done ahead of the switch, so Destroy writes a rectangle refreshed by this same event.
    recordWindowRectangle(app.settings, app.desktop);
    switch (e.type) {
        case EventType::Destroy:
            // The dialog folder lives in the converter's state; without this copy the file would
            // get whatever folder app.settings still holds.
            app.settings.lastOpenFolder = app.converter.lastOpenFolder;
            writeSettings(app.settings, app.paths.dataDirectory);
            break;
        case EventType::Command: onCommand(app, int(e.value)); break;
        case EventType::ButtonDown: onButtonDown(app, e.button, e.position); break;
        case EventType::ButtonUp: onButtonUp(app, e.button, e.position); break;
        case EventType::MouseMove: onMouseMove(app, e.position); break;
        case EventType::Wheel: onMouseWheel(app, e.value); break;
        case EventType::KeyUp: onKeyUp(app, e.value); break;
        case EventType::FilesDropped:
            // One model at a time: the first dropped file is opened.
            if (!e.files.empty()) openNamedModelFile(app, e.files.front());
            break;
        default: break;
    }
}

}  // namespace zt
