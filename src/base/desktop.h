// What the converter asks of the desktop: window, menu, message boxes, file dialogs, mouse
// capture, close, web address, clock. Real: Qt 6 widgets. Tests: a scripted desktop.
// All texts crossing this interface are Shift-JIS (CP932) bytes; the implementation converts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/text_catalogue.h"

namespace zt {

enum class MessageButtons { Ok, YesNo };
enum class MessageResult { Ok, Yes, No };
// Icon of a message box; error and warning boxes of the graphics layer have no owner window.
enum class MessageIcon { None, Error, Warning };

struct FileFilter {
    std::string description;  // Shift-JIS
    std::string pattern;      // e.g. "*.ZTP"
};

struct FileDialogRequest {
    bool save = false;
    std::string title;           // Shift-JIS
    std::string defaultName;     // proposed file name (native, as the file system spells it)
    std::string defaultExtension;
    std::string initialFolder;   // native path
    std::vector<FileFilter> filters;
    int filter = 0;              // index of the filter shown first
    bool overwritePrompt = false;
};

// A dialog's answer: the chosen path ("" when cancelled) and the filter it showed last.
struct FileDialogAnswer {
    std::string path;
    int filter = 0;
};

struct WindowRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// One menu entry: a command item, a separator, or a popup holding `items`.
struct MenuItem {
    int id = 0;             // command id sent when chosen (0 for popups and separators)
    std::string text;       // Shift-JIS
    bool separator = false;
    bool greyed = false;
    std::string shortcut;   // key sequence in portable text form ("Ctrl+O"); "" for none
    bool checkable = false; // a switch, shown ticked while `checked`
    bool checked = false;
    std::string utf8Text;   // shown instead of `text` when set (a file name Shift-JIS cannot spell)
    std::vector<MenuItem> items;  // non-empty: a popup
};

class Desktop {
public:
    // The language of the catalogue's texts shown here (set once at start from the locale).
    TextLanguage language = TextLanguage::Japanese;

    virtual ~Desktop() = default;

    // Modal message box owned by the main window.
    virtual MessageResult messageBox(const std::string& text, const std::string& caption,
                                     MessageButtons buttons) = 0;
    // A box with an icon; `owned` false: no owner window (shown even while the window closes).
    virtual MessageResult iconMessageBox(const std::string& text, const std::string& caption,
                                         MessageButtons buttons, MessageIcon /*icon*/,
                                         bool /*owned*/) {
        return messageBox(text, caption, buttons);
    }
    // A message box whose text is UTF-8: it names a file as the file system does, which
    // Shift-JIS cannot spell. Its caption is UTF-8 too.
    virtual MessageResult utf8MessageBox(const std::string& utf8Text, const std::string& utf8Caption,
                                         MessageButtons buttons) {
        return messageBox(utf8Text, utf8Caption, buttons);
    }
    // Returns the chosen path (native, absolute) or "" when cancelled.
    virtual std::string fileDialog(const FileDialogRequest&) { return {}; }
    // The same dialog, answering also which filter it showed last.
    virtual FileDialogAnswer chooseFile(const FileDialogRequest& r) { return {fileDialog(r), r.filter}; }
    virtual void setWindowTitle(const std::string& /*sjisTitle*/) {}
    virtual WindowRect windowRect() const { return {}; }
    // Rectangle of the window in screen pixels (where a window manager frames it, the part inside
    // the frame: it restores exactly whatever the frame); false when it cannot be read.
    virtual bool readWindowRect(WindowRect& out) const {
        out = windowRect();
        return true;
    }
    // Size of the drawing area (the client area) in pixels.
    virtual void clientSize(int& width, int& height) const {
        width = 640;
        height = 480;
    }
    // Asks for a new client size (the window's frame and menu stay as they are).
    virtual void setClientSize(int /*width*/, int /*height*/) {}
    // Replaces the window's menu bar.
    virtual void setMenu(const std::vector<MenuItem>& /*menu*/) {}
    // The usable areas of the screens, in screen pixels (none where they cannot be told).
    virtual std::vector<WindowRect> screenAreas() const { return {}; }
    // Moves and sizes the window to a rectangle as readWindowRect reports it.
    virtual void placeWindow(const WindowRect& /*outer*/) {}
    // Adds a file (native, absolute path) to the desktop's list of recently used files.
    virtual void addRecentFile(const std::string& /*path*/) {}
    // Makes the window the active, foreground window.
    virtual void activateWindow() {}
    virtual void captureMouse() {}
    virtual void releaseMouse() {}
    // Asks the window to close, as its close button does (the close event reaches the handler).
    virtual void closeWindow() {}
    // Destroys the window after a close; the destroy event reaches the handler first.
    virtual void destroyWindow() {}
    virtual void openUrl(const std::string& /*address*/) {}
    // Milliseconds since an arbitrary start.
    virtual double nowMs() const { return 0; }
    virtual void sleepMs(int /*ms*/) {}
    // Dispatches the window events that are pending, without waiting; with `wait`, blocks
    // until at least one event arrives first. Returns false when none was dispatched.
    virtual bool dispatchEvents(bool /*wait*/) { return false; }
};

}  // namespace zt
