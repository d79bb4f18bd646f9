// What the converter asks of the desktop: window, menu, message boxes, file dialogs, mouse
// capture, close, web address, clock. Real: Qt 6 widgets. Tests: a scripted desktop.
// All texts crossing this interface are Shift-JIS (CP932) bytes; the implementation converts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zt {

enum class MessageButtons { Ok, YesNo };
enum class MessageResult { Ok, Yes, No };

struct FileFilter {
    std::string description;  // Shift-JIS
    std::string pattern;      // e.g. "*.ZTP"
};

struct FileDialogRequest {
    bool save = false;
    std::string title;           // Shift-JIS
    std::string defaultName;     // proposed file name
    std::string defaultExtension;
    std::string initialFolder;   // native path
    std::vector<FileFilter> filters;
    bool overwritePrompt = false;
};

struct WindowRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

class Desktop {
public:
    virtual ~Desktop() = default;

    // Modal message box owned by the main window.
    virtual MessageResult messageBox(const std::string& text, const std::string& caption,
                                     MessageButtons buttons) = 0;
    // Returns the chosen path (native, absolute) or "" when cancelled.
    virtual std::string fileDialog(const FileDialogRequest&) { return {}; }
    virtual void setWindowTitle(const std::string& /*sjisTitle*/) {}
    virtual WindowRect windowRect() const { return {}; }
    virtual void captureMouse() {}
    virtual void releaseMouse() {}
    virtual void closeWindow() {}
    virtual void openUrl(const std::string& /*address*/) {}
    // Milliseconds since an arbitrary start.
    virtual double nowMs() const { return 0; }
    virtual void sleepMs(int /*ms*/) {}
};

// Keeps every message shown; answers message boxes from a script (default Ok / Yes).
class RecordingDesktop : public Desktop {
public:
    std::vector<std::string> messages;  // Shift-JIS texts as shown
    std::vector<std::string> captions;
    std::vector<MessageResult> answers;  // consumed front to back for Yes/No boxes

    MessageResult messageBox(const std::string& text, const std::string& caption,
                             MessageButtons buttons) override {
        messages.push_back(text);
        captions.push_back(caption);
        if (buttons == MessageButtons::Ok) return MessageResult::Ok;
        if (answers.empty()) return MessageResult::Yes;
        MessageResult r = answers.front();
        answers.erase(answers.begin());
        return r;
    }
};

}  // namespace zt
