/*
 * Turns a numeric failure code into a message box and, for a fatal error, into the closing of the
 * window. The code is looked up in a fixed table, the text goes through localText for the
 * desktop's language, and the kind of error decides the icon and what follows. The fatalShown flag
 * in the window state silences later reports. A fatal close travels through onWindowEvent like a
 * close by the user, so the application's own handler sees it first.
 */
#include "framework/errors.h"

#include "base/text_catalogue.h"
#include "framework/startup.h"

namespace zt {

namespace {

struct ErrorEntry {
    uint32_t code;
    const char* text;
};

// Searched from the top by errorText, so the first entry with a matching code wins. A code defined
// in the header needs an entry here, or it gets the generic text.
const ErrorEntry kErrors[] = {
    {kErrNoGraphics,
     "Could not initialize Direct3D. You may\nwant to check that the latest version of\n"
     "DirectX is correctly installed on your\nsystem.  Also make sure that this program\n"
     "was compiled with header files that match\nthe installed DirectX DLLs."},
    {kErrNoUsableDevice, text::kNoUsableDevice},
    {kErrNoWindowDevice,
     "This sample cannot run in a desktop\nwindow with the current display settings.\n"
     "Please change your desktop settings to a\n16- or 32-bit display mode and re-run this\n"
     "sample."},
    {kErrNoHardwareDevice, "No hardware-accelerated Direct3D devices\nwere found."},
    {kErrHardwareLacksFeatures,
     "This sample requires functionality that is\nnot available on your Direct3D hardware\n"
     "accelerator."},
    {kErrHardwareNoWindow,
     "Your Direct3D hardware accelerator cannot\nrender into a window.\n"
     "Press F2 while the app is running to see a\nlist of available devices and modes."},
    {kErrHardwareNoWindowInMode,
     "Your Direct3D hardware accelerator cannot\nrender into a window with the current\n"
     "desktop display settings.\nPress F2 while the app is running to see a\n"
     "list of available devices and modes."},
    {kErrHardwareLacksFeaturesInMode,
     "This sample requires functionality that is\nnot available on your Direct3D hardware\n"
     "accelerator with the current desktop display\nsettings.\n"
     "Press F2 while the app is running to see a\nlist of available devices and modes."},
    {kErrObjectsNotReleased,
     "A D3D object has a non-zero reference\ncount (meaning things were not properly\n"
     "cleaned up)."},
    {kErrMediaNotFound, "Could not load required media."},
    {kErrFileNotFound, "Could not load required media."},
    {kErrResetFailed, "Could not reset the Direct3D device."},
    {kErrNullSoftwareDevice, text::kNullSoftwareDevice},
    {kErrOutOfMemory, "Not enough memory."},
    {kErrOutOfVideoMemory, "Not enough video memory."},
    {kErrDriverInternal, "A serious problem occured inside the display driver."},
};

constexpr char kGenericError[] =
    "Generic application error. Enable\ndebug output for detailed information.";

// Begins with two line breaks because it is appended to another message and should stand as its
// own paragraph.
constexpr char kReferenceNote[] =
    "\n\nSwitching to the reference rasterizer,\na software device that implements the entire\n"
    "Direct3D feature set, but runs very slowly.";

}  // namespace

// A linear scan of kErrors; a code without an entry, such as 0x82000002, falls through to
// kGenericError. The caller does not own the returned pointer.
const char* errorText(uint32_t code) {
    for (const ErrorEntry& e : kErrors)
        if (e.code == code) return e.text;
    return kGenericError;
}

uint32_t reportError(Framework& app, uint32_t code, ErrorKind kind) {
    WindowState& w = app.window;
    // After a fatal error both the box and a second Close are skipped, but the caller still gets
    // its code back.
    if (w.fatalShown) return code;
    std::string message = localText(errorText(code), app.desktop.language);
    if (kind == ErrorKind::Fatal || code == kErrDriverInternal) {
        // Set before the box opens and the window closes, so that an error reported during either
        // returns early instead of starting a second box.
        w.fatalShown = true;
        app.desktop.iconMessageBox(message, localText(text::kWindowTitle, app.desktop.language), MessageButtons::Ok,
                                   MessageIcon::Error, false);
        // Without the test, the application's handler would receive another Close for a window
        // that has already closed.
        if (!w.closed) onWindowEvent(app, simpleEvent(EventType::Close));
    } else if (kind == ErrorKind::SwitchedToReference) {
        message += kReferenceNote;
        app.desktop.iconMessageBox(message, localText(text::kWindowTitle, app.desktop.language), MessageButtons::Ok,
                                   MessageIcon::Warning, false);
    } else {
        // A warning leaves fatalShown alone, so later errors are still shown.
        app.desktop.iconMessageBox(message, localText(text::kWindowTitle, app.desktop.language), MessageButtons::Ok,
                                   MessageIcon::Warning, false);
    }
    return code;
}

}  // namespace zt
